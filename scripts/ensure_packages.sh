#!/usr/bin/env bash
# Makes sure the tools and files a script needs are there, installing the Debian packages that
# hold the missing ones. As root it runs apt-get (one update, then one install); otherwise it
# prints the one command that installs them and fails, so nothing is half-done.
#
#   scripts/ensure_packages.sh [--check] WANT...
#     --check               installs nothing, also as root: only says what is missing
#     cmd:NAME[:PACKAGE]    a command on PATH, or an executable path; PACKAGE defaults to NAME
#     file:PATH:PACKAGE     a file; PATH may be a glob
#   NAME and PATH may list alternatives separated by "|": any one of them is enough.
#
# Exits 0 when everything is there (afterwards), 1 when something is still missing, 2 on a
# malformed WANT.
set -euo pipefail
install=true
if [[ ${1:-} == --check ]]; then
  install=false
  shift
fi

present() {  # kind, alternatives
  local kind=$1 alternative
  local -a alternatives
  IFS='|' read -ra alternatives <<<"$2"
  for alternative in "${alternatives[@]}"; do
    case $kind in
      cmd) command -v "$alternative" >/dev/null 2>&1 && return 0 ;;
      file) compgen -G "$alternative" >/dev/null && return 0 ;;
    esac
  done
  return 1
}

# Fills `missing` (what, for the messages) and `packages` (each once) from the WANTs absent now.
survey() {
  missing=()
  packages=()
  local want kind rest what package
  for want in "$@"; do
    kind=${want%%:*}
    rest=${want#*:}
    case $kind in
      cmd)
        what=${rest%%:*}
        package=${rest#*:}
        ;;
      file)
        what=${rest%:*}
        package=${rest##*:}
        [[ $rest == *:* ]] || kind=
        ;;
      *) kind= ;;
    esac
    if [[ -z $kind || -z $what || -z $package || $package == */* ]]; then
      echo "ensure_packages: cannot read '$want' (cmd:NAME[:PACKAGE] or file:PATH:PACKAGE)" >&2
      exit 2
    fi
    present "$kind" "$what" && continue
    missing+=("$what")
    [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  done
}

survey "$@"
((${#packages[@]})) || exit 0

if $install && [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
  echo "installing ${packages[*]} (for ${missing[*]})" >&2
  export DEBIAN_FRONTEND=noninteractive
  # A failed install is judged by what is still missing afterwards.
  { apt-get update -qq && apt-get install -y -qq "${packages[@]}"; } >&2 || true
  survey "$@"
  ((${#packages[@]})) || exit 0
fi

shown=$(printf '%s, ' "${missing[@]}")
shown=${shown%, }
echo "missing ${shown//|/ or }; install with: $([[ $(id -u) == 0 ]] || echo 'sudo ')apt-get install ${packages[*]}" >&2
exit 1
