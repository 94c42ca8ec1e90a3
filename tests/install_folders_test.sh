#!/bin/sh
# `cmake --install` under a packager's umask 077: every folder the install makes is 0755, the
# installed files 0644 or 0755, and a folder that was there before keeps its own mode.
#   install_folders_test.sh CMAKE BUILD_DIR SOURCE_DIR
# Each case installs into a fresh scratch folder; the sources it copies must not change.
cmake=$1
build=$2
source_dir=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/install-folders-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
# The scratch folders themselves as anyone makes them; only the install runs under 077.
umask 022
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The mode of every folder and file under $1, as "MODE PATH" with PATH relative to $1.
modes() {
  (cd "$1" && find . -printf '%m %y %p\n' | sort -k3)
}

sources_before=$(cd "$source_dir" && cat README.md docs/usage.md velna.1 | cksum)

# Case: DESTDIR, with how the folder above the staging tree is made beforehand, and the prefix.
#   staged      DESTDIR a new folder, prefix /usr: all of it is the install's
#   nested      no DESTDIR, a prefix two new folders deep: those two are the install's too
#   kept        no DESTDIR, a prefix that is there (0700) with share/ there (2775): both keep
#               their modes, and the folders made below share/ keep the set-group-ID bit it
#               hands down
for case in staged nested kept; do
  top=$scratch/$case
  destdir=
  case $case in
    staged)
      destdir=$top/stage
      prefix=/usr
      root=$destdir$prefix
      ;;
    nested)
      prefix=$top/a/b
      root=$prefix
      ;;
    kept)
      prefix=$top/prefix
      root=$prefix
      mkdir -p "$prefix/share" && chmod 700 "$prefix" && chmod 2775 "$prefix/share"
      ;;
  esac
  if ! (umask 077 && DESTDIR=$destdir "$cmake" --install "$build" --prefix "$prefix") \
    >"$scratch/install.out" 2>&1; then
    fail "$case: cmake --install: $(cat "$scratch/install.out")"
    continue
  fi
  [ -x "$root/bin/velna" ] || fail "$case: no $root/bin/velna"
  cmp -s "$root/share/doc/velna/README.md" "$source_dir/README.md" ||
    fail "$case: the installed README is not the source's"
  listing=$(modes "$top")
  while read -r mode type path; do
    want=
    case $case:$type:$path in
      kept:d:./prefix) want=700 ;;
      kept:d:./prefix/share) want=2775 ;;
      kept:d:./prefix/share/*) want=2755 ;;
      *:d:*) want=755 ;;
      *:f:*/bin/*) want=755 ;;
      *:f:*) want=644 ;;
    esac
    [ "$mode" = "$want" ] || fail "$case: $path is $mode, not $want"
  done <<EOF
$listing
EOF
done

[ "$(cd "$source_dir" && cat README.md docs/usage.md velna.1 | cksum)" = "$sources_before" ] ||
  fail "the installed sources changed"
exit "$failed"
