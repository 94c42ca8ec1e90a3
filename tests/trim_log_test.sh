#!/bin/sh
# The cron recipe examples/trim-log.sh on scratch logs with the built velna: in both forms a
# trimmed log holds the same bytes as tail and keeps its owner and mode, and every run that
# fails leaves the log as it was (same file, bytes, owner and mode) and no work files behind.
#
#   trim_log_test.sh RECIPE VELNA crlf|lf
#     crlf: trimming a CR LF log, and the failing runs
#     lf:   trimming an LF log
set -u
recipe=$1
velna=$2
ends=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trim-log-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
chmod 755 "$scratch"
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

case $ends in
  crlf) eol='\r\n' ;;
  lf) eol='\n' ;;
  *) printf 'usage: trim_log_test.sh RECIPE VELNA crlf|lf\n' >&2 && exit 2 ;;
esac

if [ "$ends" = lf ]; then
  printf 'a\nb\n' >"$scratch/probe"
  "$velna" "$scratch/probe" "$scratch/probe.out" /L1 >/dev/null 2>&1
  if [ "$(cat "$scratch/probe.out" 2>/dev/null)" != b ]; then
    echo "SKIP: this velna does not end lines at a lone LF"
    exit 77
  fi
fi

# A log of LINES lines with the chosen line ends, some of them empty, some long.
make_log() {  # path lines
  awk -v n="$2" -v eol="$eol" 'BEGIN {
    for (i = 1; i <= n; i++) {
      if (i % 7 == 0) printf "%s", eol
      else if (i % 11 == 0) { for (j = 0; j < 300; j++) printf "x"; printf " %d%s", i, eol }
      else printf "2026-12-21 03:00:%02d app[42]: request %d done%s", i % 60, i, eol
    }
  }' >"$1"
}

# Inode, mode, owner, group, size and checksum: what "untouched" means.
state_of() {
  printf '%s %s\n' "$(ls -lni -- "$1" | awk '{ print $1, $2, $4, $5, $6 }')" "$(cksum <"$1")"
}

owner_mode_of() {
  ls -ln -- "$1" | awk '{ print $1, $3, $4 }'
}

leftovers_in() {
  count=0
  for entry in "$1"/.trim-log.*; do
    [ -e "$entry" ] && count=$((count + 1))
  done
  echo "$count"
}

# As root the log gets another owner and group, which the rename form must carry over.
give_owner_mode() {  # path
  chmod 0604 "$1"
  if [ "$(id -u)" -eq 0 ]; then chown 1234:2345 "$1"; fi
}

run_recipe() {  # velna, then the recipe's arguments
  program=$1
  shift
  VELNA=$program sh "$recipe" "$@" >"$scratch/recipe.out" 2>"$scratch/recipe.err"
}

# Trimming, in the copy form and in the rename form.
check_trim() {  # name, recipe options...
  name=$1
  shift
  dir=$scratch/$name
  mkdir "$dir"
  make_log "$dir/app.log" 500
  give_owner_mode "$dir/app.log"
  before=$(owner_mode_of "$dir/app.log")
  inode_before=$(ls -i -- "$dir/app.log" | awk '{ print $1 }')
  tail -n 120 "$dir/app.log" >"$dir/expected"
  run_recipe "$velna" -n 120 -r "$dir/cut.rep" "$@" "$dir/app.log" ||
    fail "$name: exit status $?: $(cat "$scratch/recipe.err")"
  cmp -s "$dir/app.log" "$dir/expected" || fail "$name: the log is not its last 120 lines"
  [ "$(owner_mode_of "$dir/app.log")" = "$before" ] ||
    fail "$name: owner and mode $(owner_mode_of "$dir/app.log"), not $before"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "$name: work files left behind"
  grep -q 'extracted :' "$dir/cut.rep" || fail "$name: no report appended"
  inode_after=$(ls -i -- "$dir/app.log" | awk '{ print $1 }')
  case $name in
    copy*) [ "$inode_after" = "$inode_before" ] || fail "$name: the log was replaced, not rewritten" ;;
    rename*) [ -e "$dir/reopened" ] || fail "$name: the reopen command did not run" ;;
  esac
}

check_trim "copy-$ends"
check_trim "rename-$ends" -s "touch '$scratch/rename-$ends/reopened'"

# A log with fewer lines than asked is left alone, in both forms.
for form in copy rename; do
  dir=$scratch/short-$form-$ends
  mkdir "$dir"
  make_log "$dir/app.log" 39
  give_owner_mode "$dir/app.log"
  before=$(state_of "$dir/app.log")
  if [ $form = copy ]; then set --; else set -- -s true; fi
  run_recipe "$velna" -n 40 "$@" "$dir/app.log" || fail "short-$form: exit status $?"
  [ "$(state_of "$dir/app.log")" = "$before" ] || fail "short-$form: the log changed"
done

[ "$ends" = crlf ] || exit $((failures > 0))

# Stand-ins for velna that do what the recipe must not trust: an empty result with status 0,
# no result and no report with status 0 (as when velna shows its help), a part of the result
# with a failure status.
printf '#!/bin/sh\n: >"$2"\n' >"$scratch/empty-result"
printf '#!/bin/sh\nexit 0\n' >"$scratch/silent"
printf '#!/bin/sh\nhead -c 100 "$1" >"$2"\nexit 3\n' >"$scratch/partial-result"
chmod 755 "$scratch/empty-result" "$scratch/silent" "$scratch/partial-result"

# A run that must fail and leave the log untouched.
check_refused() {  # name, velna, recipe options...
  name=$1
  program=$2
  shift 2
  for form in copy rename; do
    dir=$scratch/$name-$form
    mkdir "$dir"
    make_log "$dir/app.log" 300
    give_owner_mode "$dir/app.log"
    before=$(state_of "$dir/app.log")
    if [ $form = copy ]; then
      run_recipe "$program" "$@" "$dir/app.log"
    else
      run_recipe "$program" "$@" -s "touch '$dir/reopened'" "$dir/app.log"
    fi
    status=$?
    [ "$status" -ne 0 ] || fail "$name ($form): exit status 0"
    [ -s "$scratch/recipe.err" ] || fail "$name ($form): no reason on standard error"
    [ "$(state_of "$dir/app.log")" = "$before" ] || fail "$name ($form): the log changed"
    [ ! -e "$dir/reopened" ] || fail "$name ($form): the writer was told to reopen"
    [ "$(leftovers_in "$dir")" -eq 0 ] || fail "$name ($form): work files left behind"
  done
}

check_refused missing-velna "$scratch/no-such-velna" -n 100
check_refused count-zero "$velna" -n 0
check_refused count-negative "$velna" -n -5
check_refused count-not-a-number "$velna" -n 5x
check_refused count-too-large "$velna" -n 2147483648
check_refused empty-result "$scratch/empty-result" -n 100
check_refused no-result-no-report "$scratch/silent" -n 100
check_refused partial-result "$scratch/partial-result" -n 100

# An unreadable log: velna cannot open it. Root reads everything, so the run drops to nobody,
# with its own copy of velna and a directory it may write in.
dir=$scratch/unreadable
mkdir "$dir"
make_log "$dir/app.log" 300
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null; then
    cp "$velna" "$scratch/velna" && chmod 755 "$scratch/velna"
    chown 65534:65534 "$dir"
    chmod 600 "$dir/app.log"
    before=$(state_of "$dir/app.log")
    VELNA=$scratch/velna setpriv --reuid=65534 --regid=65534 --clear-groups \
      sh "$recipe" -n 100 "$dir/app.log" >/dev/null 2>"$scratch/recipe.err"
    status=$?
  else
    echo "note: no setpriv, the unreadable log is not tried as root"
    status=unchecked
  fi
else
  chmod 000 "$dir/app.log"
  before=$(state_of "$dir/app.log")
  run_recipe "$velna" -n 100 "$dir/app.log"
  status=$?
fi
if [ "$status" != unchecked ]; then
  [ "$status" -eq 1 ] || fail "unreadable: exit status $status, not velna's 1"
  [ "$(state_of "$dir/app.log")" = "$before" ] || fail "unreadable: the log changed"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "unreadable: work files left behind"
fi

# The rename form would turn a symbolic link into a file.
dir=$scratch/symlink
mkdir "$dir"
make_log "$dir/real.log" 300
ln -s real.log "$dir/app.log"
before=$(state_of "$dir/real.log")
run_recipe "$velna" -n 100 -s true "$dir/app.log" && fail "symlink: exit status 0"
[ -L "$dir/app.log" ] || fail "symlink: the link was replaced"
[ "$(state_of "$dir/real.log")" = "$before" ] || fail "symlink: the log changed"

exit $((failures > 0))
