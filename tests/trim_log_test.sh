#!/bin/sh
# The cron recipe examples/trim-log.sh on scratch logs with the built velna: a log trimmed in
# place keeps its inode and holds the same bytes as tail after at most one line of blanks, the
# copy form (where the file system refuses) and the rename form hold the same bytes as tail and
# keep owner and mode, every run that fails leaves the log as it was (same file, bytes, owner
# and mode) and no work files behind, a log rotated while the recipe runs is left alone (no line
# doubled or lost by the recipe), a writer that goes on appending loses no line in place or by
# rename, the result reaches the disk before it replaces the log, one trim runs per directory,
# several logs are trimmed each on its own, and the installed command, its systemd units and the
# crontab lines of the manual pages and the script run as printed.
#
#   trim_log_test.sh RECIPE VELNA MODE [CMAKE BUILD_DIR SOURCE_DIR WRITER]
#     crlf:      trimming a CR LF log, and the failing runs
#     lf:        trimming an LF log
#     inplace:   where the block boundary falls in the log, and a log too short to lose a block
#     fallback:  the copy form on a tmpfs (mounted in a private mount namespace as root)
#     rotation:  a writer (WRITER, velna_log_writer) appending while the log is rotated in the
#                middle of the recipe, and a name missing when the recipe starts
#     lock:      two trims at once, and one that finds the lock held too long
#     several:   several logs in one call, two of them failing
#     flush:     the order of the flushes, the collapse, the copy, the rename and the reopen,
#                traced with strace
#     installed: `cmake --install` of BUILD_DIR, where the recipe finds velna, and the crontab
#                lines of SOURCE_DIR's docs run under `env -i PATH=/usr/bin:/bin`
#     units:     the systemd units as both installs make them, under `systemd-analyze verify`
set -u
recipe=$1
velna=$2
mode=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trim-log-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
chmod 755 "$scratch"
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

case $mode in
  crlf | inplace | fallback | fallback-here | rotation | lock | several | flush | installed | units) eol='\r\n' ;;
  lf) eol='\n' ;;
  *) printf 'usage: trim_log_test.sh RECIPE VELNA crlf|lf|inplace|fallback|rotation|lock|several|flush|installed|units\n' >&2 && exit 2 ;;
esac
ends=$mode

if [ "$mode" = lf ] || [ "$mode" = rotation ]; then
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

inode_of() {
  ls -i -- "$1" | awk '{ print $1 }'
}

size_of() {
  wc -c <"$1" | tr -d ' '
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

# Whether the file system of DIR removes a file's head in place, tried on a scratch file.
collapses_in() {  # dir
  block=$(stat -f -c %S -- "$1") || return 1
  head -c $((block * 2)) /dev/zero >"$1/collapse-probe"
  fallocate --collapse-range --offset 0 --length "$block" -- "$1/collapse-probe" 2>/dev/null
  probed=$?
  rm -f -- "$1/collapse-probe"
  return "$probed"
}

# Whether LOG is EXPECTED after at most one line of blanks, as the trim in place leaves it: the
# blanks are what the cut's CUT bytes leave in their last block (the collapse removes whole
# blocks), the line end after them is one of the log's own, and no byte is NUL.
check_padded() {  # name log expected cut
  want=$(size_of "$3")
  pad=$(($(size_of "$2") - want))
  if [ "$(tr -d '\000' <"$2" | size_of /dev/stdin)" -ne "$(size_of "$2")" ]; then
    fail "$1: a NUL byte in the log"
  fi
  if ! tail -c "$want" -- "$2" | cmp -s - "$3"; then
    fail "$1: the log does not end with the kept lines"
    return
  fi
  [ "$pad" -eq $(($4 % block)) ] ||
    fail "$1: $pad bytes before the kept lines, not the $(($4 % block)) the cut leaves in its last block"
  [ "$pad" -gt 0 ] || return
  ending=$(head -c "$pad" -- "$2" | tr -d ' ' | od -An -tx1 | tr -d ' \n')
  case $ending in
    0d0a | 0a | 0d) ;;
    *) fail "$1: the padding is not one line of blanks (after the blanks: $ending)" ;;
  esac
}

# The kept lines of a log trimmed in place, on a file system that may fall back to the copy
# form: padded there, the same bytes as EXPECTED and a line about the copy form here.
check_kept() {  # name log expected cut errors
  if [ "$in_place" = yes ]; then
    check_padded "$1" "$2" "$3" "$4"
    [ ! -s "$5" ] || fail "$1: $(cat "$5")"
  else
    cmp -s "$2" "$3" || fail "$1: the log is not its last lines"
    grep -q 'the copy form was used, since its file system' "$5" || fail "$1: no line about the copy form"
  fi
}
in_place=no
if collapses_in "$scratch"; then in_place=yes; fi
block=$(stat -f -c %S -- "$scratch")

# Trimming, in place (or by copy) and in the rename form.
check_trim() {  # name, recipe options...
  name=$1
  shift
  dir=${base:-$scratch}/$name
  mkdir "$dir"
  make_log "$dir/app.log" 500
  give_owner_mode "$dir/app.log"
  before=$(owner_mode_of "$dir/app.log")
  inode_before=$(inode_of "$dir/app.log")
  tail -n 120 "$dir/app.log" >"$dir/expected"
  cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
  run_recipe "$velna" -n 120 -r "$dir/cut.rep" "$@" "$dir/app.log" ||
    fail "$name: exit status $?: $(cat "$scratch/recipe.err")"
  case $name in
    inplace*) check_kept "$name" "$dir/app.log" "$dir/expected" "$cut" "$scratch/recipe.err" ;;
    *) cmp -s "$dir/app.log" "$dir/expected" || fail "$name: the log is not its last 120 lines" ;;
  esac
  [ "$(owner_mode_of "$dir/app.log")" = "$before" ] ||
    fail "$name: owner and mode $(owner_mode_of "$dir/app.log"), not $before"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "$name: work files left behind"
  grep -q 'extracted :' "$dir/cut.rep" || fail "$name: no report appended"
  case $name in
    inplace*) [ "$(inode_of "$dir/app.log")" = "$inode_before" ] || fail "$name: the log was replaced, not rewritten" ;;
    rename*) [ -e "$dir/reopened" ] || fail "$name: the reopen command did not run" ;;
  esac
}

# ---- inplace: where the block boundary falls ----

# A log of LINES lines of WIDTH bytes each, line end included, after a first line of FIRST
# bytes: the cut then falls where the case wants it.
make_even_log() {  # path first width lines
  awk -v first="$2" -v width="$3" -v n="$4" -v eol="$eol" 'BEGIN {
    e = length(sprintf("%s", eol))
    for (i = 1; i <= n; i++) {
      w = (i == 1 ? first : width) - e
      line = sprintf("%08d ", i)
      while (length(line) < w) line = line "v"
      printf "%s%s", substr(line, 1, w), eol
    }
  }' >"$1"
}

inplace_cases() {
  if ! command -v fallocate >/dev/null; then
    echo "SKIP: no fallocate command (util-linux)"
    exit 77
  fi
  if [ "$in_place" != yes ]; then
    echo "SKIP: the file system of $scratch cannot remove a file's head (fallocate --collapse-range)"
    exit 77
  fi
  # name | line ends | first line | other lines | lines | kept | what the cut leaves in its block
  while read -r name ends first width count keep _; do
    if [ "$ends" = crlf ]; then eol='\r\n'; else eol='\n'; fi
    dir=$scratch/$name
    mkdir "$dir"
    make_even_log "$dir/app.log" "$first" "$width" "$count"
    give_owner_mode "$dir/app.log"
    before=$(owner_mode_of "$dir/app.log")
    inode_before=$(inode_of "$dir/app.log")
    tail -n "$keep" "$dir/app.log" >"$dir/expected"
    cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
    run_recipe "$velna" -n "$keep" "$dir/app.log" || fail "$name: exit status $?: $(cat "$scratch/recipe.err")"
    check_padded "$name" "$dir/app.log" "$dir/expected" "$cut"
    [ ! -s "$scratch/recipe.err" ] || fail "$name: $(cat "$scratch/recipe.err")"
    [ "$(inode_of "$dir/app.log")" = "$inode_before" ] || fail "$name: the log was replaced"
    [ "$(owner_mode_of "$dir/app.log")" = "$before" ] || fail "$name: owner and mode changed"
    [ "$(leftovers_in "$dir")" -eq 0 ] || fail "$name: work files left behind"
    # A second run finds at most the padding line more than asked: nothing to remove.
    again=$(state_of "$dir/app.log")
    run_recipe "$velna" -n "$keep" "$dir/app.log" || fail "$name, again: exit status $?"
    [ "$(state_of "$dir/app.log")" = "$again" ] || fail "$name, again: the log changed"
  done <<TABLE
aligned-crlf crlf 64 64 300 172 none: the cut ends on a block boundary
aligned-lf lf 64 64 300 172 none
torn-crlf crlf 64 100 400 250 blanks and CR LF
torn-lf lf 64 100 400 250 blanks and LF
ending-only-crlf crlf $((block + 2)) 64 200 199 only the CR LF of the first line
half-ending-crlf crlf $((block + 1)) 64 200 199 only the LF: its CR lies in the removed block
ending-only-lf lf $((block + 1)) 64 200 199 only the LF
large-crlf crlf 64 90 20000 3000 many blocks
TABLE

  # A collapse refused for another reason than the file system (an append-only log, EPERM) is
  # a failure that leaves the log as it was, not a reason for the copy form.
  dir=$scratch/append-only
  mkdir "$dir"
  make_log "$dir/app.log" 500
  if [ "$(id -u)" -eq 0 ] && command -v chattr >/dev/null && chattr +a "$dir/app.log" 2>/dev/null; then
    before=$(state_of "$dir/app.log")
    run_recipe "$velna" -n 100 "$dir/app.log"
    status=$?
    chattr -a "$dir/app.log"
    [ "$status" -eq 1 ] && grep -q "cannot remove the head of $dir/app.log in place (.*); $dir/app.log is unchanged" \
      "$scratch/recipe.err" || fail "append-only: exit status $status: $(cat "$scratch/recipe.err")"
    [ "$(state_of "$dir/app.log")" = "$before" ] || fail "append-only: the log changed"
    [ "$(leftovers_in "$dir")" -eq 0 ] || fail "append-only: work files left behind"
  else
    echo "note: no root with chattr +a here; the append-only log is not tried"
  fi

  # Less than a block of lines to cut: the log stays as it is, with no word, and exit 0.
  eol='\r\n'
  dir=$scratch/short-of-a-block
  mkdir "$dir"
  make_even_log "$dir/app.log" 64 40 120 60
  before=$(state_of "$dir/app.log")
  run_recipe "$velna" -n 60 "$dir/app.log" || fail "short-of-a-block: exit status $?"
  [ "$(state_of "$dir/app.log")" = "$before" ] || fail "short-of-a-block: the log changed"
  [ ! -s "$scratch/recipe.err" ] || fail "short-of-a-block: $(cat "$scratch/recipe.err")"
}

# ---- fallback: the copy form where the file system cannot collapse ----

fallback_cases() {
  if [ "$(stat -f -c %T -- "$scratch")" = tmpfs ]; then
    exec sh "$0" "$recipe" "$velna" fallback-here "$scratch" "${7:-}"
  fi
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null ||
    ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: no tmpfs to try the copy form on (TMPDIR is no tmpfs, and no root with unshare -m to mount one)"
    exit 77
  fi
  mkdir "$scratch/tmpfs"
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64m tmpfs "$1" && exec sh "$2" "$3" "$4" fallback-here "$1" "$5"' \
    sh "$scratch/tmpfs" "$0" "$recipe" "$velna" "${7:-}"
  exit $?
}

# In the tmpfs DIR: the copy form's result, and a writer that goes on while it runs.
fallback_here_cases() {  # dir writer
  here=$4
  writer=$5
  if collapses_in "$here"; then
    fail "fallback: the tmpfs $here removes a file's head in place"
    return
  fi
  in_place=no
  base=$here
  check_trim inplace-refused
  [ "$(wc -l <"$scratch/recipe.err")" -eq 1 ] &&
    grep -q "^trim-log.sh: $dir/app.log: the copy form was used, since its file system (tmpfs) refused to remove the head in place (.*)\$" \
      "$scratch/recipe.err" || fail "inplace-refused: not the one line about the copy form: $(cat "$scratch/recipe.err")"

  # The lines the writer adds while velna copies are caught up on: the log goes on without a gap
  # at least to the last line written before the recipe looked again.
  if [ -n "$writer" ]; then
    prepare_writer_cases
    check_rotation copy none "$here"
  fi
  if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
    check_flush copy 'sync:result copy sync:log ' "$here"
  else
    echo "note: no strace that may trace here; the copy form's flushes are not traced"
  fi
}

# ---- rotation: a writer appending to the log while the recipe runs ----

# The numbers of the writer's lines as runs of consecutive ones ("1-2999 3100-3300"), or
# "torn at line N" when a line is not one whole line of the writer's; a line of blanks at the
# start (the padding of a trim in place) is left out.
runs_of() {  # files...
  cat -- "$@" | awk '
    NR == 1 && /^ *$/ { pad = 1; next }
    !/^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9] [a-z]+$/ || length($0) != 60 + ($1 * 37) % 41 {
      print "torn at line " NR; bad = 1; exit
    }
    { n = $1 + 0
      if (!seen || n != last + 1) { if (seen) printf "%d-%d ", first, last; first = n }
      last = n; seen = 1 }
    END { if (!bad && seen) printf "%d-%d\n", first, last }'
}

# The writer's numbers in FILES as one range when each of first..last is there exactly once,
# else what is wrong.
set_of() {  # files...
  runs_of "$@" | tr ' ' '\n' | awk -F- 'NF == 2 { for (i = $1; i <= $2; i++) print i } NF != 2 && NF { print "x" $0 }' |
    sort -n | awk '
      /^x/ { print "not lines: " substr($0, 2); bad = 1; exit }
      NR > 1 && $1 == last { print "line " $1 " doubled"; bad = 1; exit }
      NR > 1 && $1 != last + 1 { print "lines " last + 1 "-" $1 - 1 " lost"; bad = 1; exit }
      NR == 1 { first = $1 }
      { last = $1 }
      END { if (!bad) print first "-" last }'
}

last_number_in() {  # file
  tail -n 1 -- "$1" 2>/dev/null | cut -c1-8 | sed 's/^0*//'
}

# Waits (a minute at most, for a loaded machine) until FILE has at least COUNT lines.
wait_lines() {  # file count
  tries=0
  while [ "$(cat -- "$1" 2>/dev/null | wc -l)" -lt "$2" ] && [ "$tries" -lt 6000 ]; do
    tries=$((tries + 1))
    sleep 0.01
  done
  [ "$tries" -lt 6000 ]
}

# A velna that cuts, and then rotates the log as $ROTATION says before the recipe goes on: the
# slowest the recipe could be, at the worst moment.
#   rename        mv LOG LOG.1 and SIGHUP to the writer, as logrotate does with postrotate
#   moved         only mv LOG LOG.1: the name holds no file until the writer is told to reopen
#   copytruncate  cp LOG LOG.1 and LOG truncated in place
#   regrow        the same, and the writer refills LOG past the size it had before
#   none          only a pause, in which the writer goes on; then the last line written is
#                 noted in $AFTER_CUT
# After a rotation but "moved" it waits until the writer has put 5 lines into the log again.
write_slow_velna() {
  cat >"$scratch/slow-velna" <<'SH'
#!/bin/sh
"$REAL_VELNA" "$@"
status=$?
size=$(wc -c <"$1")
case $ROTATION in
  rename) mv -- "$1" "$1.1" && kill -HUP "$WRITER_PID" ;;
  moved) mv -- "$1" "$1.1" && exit "$status" ;;
  copytruncate | regrow) cp -- "$1" "$1.1" && : >"$1" ;;
  none) sleep 0.2 && tail -n 1 "$1" | cut -c1-8 >>"$AFTER_CUT" ;;
esac
tries=0
while [ "$ROTATION" != none ] && [ "$(cat -- "$1" 2>/dev/null | wc -l)" -lt 5 ] && [ "$tries" -lt 6000 ]; do
  tries=$((tries + 1))
  sleep 0.01
done
while [ "$ROTATION" = regrow ] && [ "$(wc -c <"$1")" -le "$size" ] && [ "$tries" -lt 6000 ]; do
  tries=$((tries + 1))
  sleep 0.01
done
exit "$status"
SH
  chmod 755 "$scratch/slow-velna"
}

prepare_writer_cases() {
  write_slow_velna
}

# One form of the recipe (inplace, copy, rename) under one ROTATION, on a log of 3000 lines that
# the writer goes on appending to; the recipe keeps 1000.
check_rotation() {  # form rotation [dir]
  form=$1
  rotation=$2
  name=$form-$rotation
  dir=${3:-$scratch}/$name
  mkdir "$dir"
  log=$dir/app.log
  "$writer" "$log" --interval-us 500 >"$dir/writer.out" 2>"$dir/writer.err" &
  writer_pid=$!
  if ! wait_lines "$log" 3000; then
    fail "$name: the writer did not write 3000 lines"
    kill "$writer_pid" 2>/dev/null
    return
  fi
  written_before=$(last_number_in "$log")
  if [ "$form" = rename ]; then set -- -s "touch '$dir/reopen-asked' && kill -HUP $writer_pid"; else set --; fi
  ROTATION=$rotation REAL_VELNA=$velna WRITER_PID=$writer_pid AFTER_CUT=$dir/after-cut VELNA=$scratch/slow-velna \
    sh "$recipe" -n 1000 "$@" "$log" >"$dir/recipe.out" 2>"$dir/recipe.err"
  status=$?
  if [ "$rotation" = moved ]; then
    # What logrotate's postrotate does once the rotation is complete.
    kill -HUP "$writer_pid"
    wait_lines "$log" 5 || fail "$name: the writer did not reopen its log"
  fi
  # A few more lines after the trim: they must land in the log too.
  wait_lines "$log" $(($(cat -- "$log" | wc -l) + 20)) || fail "$name: the writer stopped"
  kill -TERM "$writer_pid"
  wait "$writer_pid"
  total=$(cat "$dir/writer.out")

  [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat "$dir/recipe.err")"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "$name: work files left behind"
  [ ! -s "$dir/recipe.out" ] || fail "$name: output on standard output"
  if [ "$rotation" = none ]; then
    case $form in
      copy) [ "$(wc -l <"$dir/recipe.err")" -eq 1 ] || fail "$name: $(cat "$dir/recipe.err")" ;;
      *) [ ! -s "$dir/recipe.err" ] || fail "$name: $(cat "$dir/recipe.err")" ;;
    esac
    [ "$form" != rename ] || [ -e "$dir/reopen-asked" ] || fail "$name: the writer was not told to reopen"
  else
    case $rotation in
      rename) change='the name holds another file now' ;;
      moved) change='the name holds no file now' ;;
      copytruncate) change='it shrank from [0-9]* to [0-9]* bytes' ;;
      regrow) change='its first bytes are not the ones it was cut with' ;;
    esac
    [ "$(wc -l <"$dir/recipe.err")" -eq 1 ] &&
      grep -q "^trim-log.sh: $log was rotated during the trim ($change); it is left alone\$" "$dir/recipe.err" ||
      fail "$name: not the one line about the rotation on standard error: $(cat "$dir/recipe.err")"
    [ ! -e "$dir/reopen-asked" ] || fail "$name: the writer was told to reopen after a rotation"
  fi

  case $rotation in
    rename | moved)
      # The recipe touched neither file: every line is in one of them, once and in order.
      runs=$(runs_of "$log.1" "$log")
      [ "$runs" = "1-$total" ] || fail "$name: lines of the rotated log and the new one: $runs, not 1-$total"
      ;;
    copytruncate | regrow)
      # The lines written between the copy and the truncation are lost to the rotation itself;
      # the recipe copied nothing over the lines written since.
      old=$(runs_of "$log.1")
      new=$(runs_of "$log")
      case $old in 1-*) ;; *) fail "$name: the rotated log holds $old" ;; esac
      case $new in *-"$total") ;; *) fail "$name: the new log holds $new, not lines up to $total" ;; esac
      case $new in *' '*) fail "$name: the new log holds $new, not one run" ;; esac
      [ "${new%%-*}" -gt "${old#1-}" ] 2>/dev/null || fail "$name: the new log holds $new after $old"
      ;;
    none)
      # The kept 1000 lines, from the last one written before the recipe started or later, then
      # every line written since: in place in order, by rename with the old file's last lines
      # after those written to the new log before the writer let go of the old one.
      if [ "$form" = rename ]; then runs=$(set_of "$log"); else runs=$(runs_of "$log"); fi
      case $runs in
        [0-9]*-[0-9]*) ;;
        *) fail "$name: the log holds $runs" && return ;;
      esac
      first=${runs%%-*}
      [ $((first + 999)) -ge "$written_before" ] ||
        fail "$name: the kept lines from $first end before line $written_before, written before the recipe ran"
      if [ "$form" = copy ]; then
        # Only the copy form may lose lines: those written after its last look, never those
        # written while velna copied (they are caught up on), and none is doubled.
        caught=$(sed 's/^0*//' "$dir/after-cut" | tail -n 1)
        end=${runs%% *}
        end=${end#*-}
        [ "$end" -ge "$caught" ] ||
          fail "$name: the log holds $runs: lines up to $caught, written during the copy, are missing"
        case $runs in *-"$total") ;; *) fail "$name: the log holds $runs, not lines up to $total" ;; esac
        case $(set_of "$log") in *doubled*) fail "$name: $(set_of "$log")" ;; esac
      else
        [ "$runs" = "$first-$total" ] ||
          fail "$name: the log holds $runs, not every line from the kept ones to $total, once and in order"
        [ $((total - first)) -ge 999 ] || fail "$name: fewer than 1000 lines kept: $runs"
      fi
      ;;
  esac
}

# A name that holds no file when the recipe starts: waited for while a create rotation makes
# the new file, an error when nothing comes.
check_missing_name() {
  dir=$scratch/missing-then-created
  mkdir "$dir"
  make_log "$dir/app.log.new" 300
  tail -n 100 "$dir/app.log.new" >"$dir/expected"
  cut=$(($(size_of "$dir/app.log.new") - $(size_of "$dir/expected")))
  (sleep 0.5 && mv "$dir/app.log.new" "$dir/app.log") &
  creator=$!
  run_recipe "$velna" -n 100 "$dir/app.log"
  status=$?
  wait "$creator"
  [ "$status" -eq 0 ] || fail "missing-then-created: exit status $status: $(cat "$scratch/recipe.err")"
  check_kept missing-then-created "$dir/app.log" "$dir/expected" "$cut" "$scratch/recipe.err"

  dir=$scratch/missing
  mkdir "$dir"
  run_recipe "$velna" -n 100 "$dir/app.log"
  status=$?
  [ "$status" -eq 1 ] && grep -q "$dir/app.log does not exist" "$scratch/recipe.err" ||
    fail "missing: exit status $status: $(cat "$scratch/recipe.err")"
  [ ! -e "$dir/app.log" ] || fail "missing: a log was made"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "missing: work files left behind"
}

rotation_cases() {
  writer=${7:-}
  if [ -z "$writer" ] || [ ! -x "$writer" ]; then
    fail "no log writer (velna_log_writer) given"
    return
  fi
  prepare_writer_cases
  if [ "$in_place" = yes ]; then forms='inplace rename'; else forms='copy rename'; fi
  for form in $forms; do
    for rotation in rename moved copytruncate regrow none; do
      check_rotation "$form" "$rotation"
    done
  done
  check_missing_name
}

# ---- lock: one trim per directory ----

# A velna that notes when it starts and ends in $TRACE and takes a second between.
write_noting_velna() {
  cat >"$scratch/noting-velna" <<'SH'
#!/bin/sh
echo start >>"$TRACE"
sleep 1
"$REAL_VELNA" "$@"
status=$?
echo end >>"$TRACE"
exit "$status"
SH
  chmod 755 "$scratch/noting-velna"
}

lock_cases() {
  if ! command -v flock >/dev/null; then
    echo "SKIP: no flock command (util-linux)"
    exit 77
  fi
  write_noting_velna
  # Two trims of one log at once, in both forms: the second waits for the first.
  for form in inplace rename; do
    dir=$scratch/twice-$form
    mkdir "$dir"
    make_log "$dir/app.log" 500
    tail -n 120 "$dir/app.log" >"$dir/expected"
    cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
    if [ "$form" = rename ]; then set -- -s true; else set --; fi
    TRACE=$dir/trace REAL_VELNA=$velna VELNA=$scratch/noting-velna \
      sh "$recipe" -n 120 "$@" "$dir/app.log" 2>"$dir/first.err" &
    first=$!
    TRACE=$dir/trace REAL_VELNA=$velna VELNA=$scratch/noting-velna \
      sh "$recipe" -n 120 "$@" "$dir/app.log" 2>"$dir/second.err"
    second=$?
    wait "$first"
    first=$?
    [ "$first" -eq 0 ] && [ "$second" -eq 0 ] ||
      fail "twice-$form: exit status $first and $second: $(cat "$dir/first.err" "$dir/second.err")"
    # Each velna run ends before the next starts (the copy form runs it twice in one trim).
    trace=$(tr '\n' ' ' <"$dir/trace")
    case $(printf '%s' "$trace" | sed 's/start end //g') in
      '') [ -n "$trace" ] || fail "twice-$form: velna never ran" ;;
      *) fail "twice-$form: the two trims overlapped: $trace" ;;
    esac
    if [ "$form" = rename ]; then
      cmp -s "$dir/app.log" "$dir/expected" || fail "twice-$form: the log is not its last 120 lines"
    else
      # Either may take the lock first and make the cut.
      cat "$dir/first.err" "$dir/second.err" >"$dir/both.err"
      check_kept "twice-$form" "$dir/app.log" "$dir/expected" "$cut" "$dir/both.err"
    fi
    [ "$(leftovers_in "$dir")" -eq 0 ] || fail "twice-$form: work files left behind"
  done

  # A lock held longer than the trim waits: it leaves the log alone with one line, status 75.
  dir=$scratch/held
  mkdir "$dir"
  make_log "$dir/app.log" 500
  before=$(state_of "$dir/app.log")
  flock "$dir" sh -c 'touch "$1/held"; while [ ! -e "$1/release" ]; do sleep 0.05; done' sh "$dir" &
  holder=$!
  tries=0
  while [ ! -e "$dir/held" ] && [ "$tries" -lt 6000 ]; do tries=$((tries + 1)); sleep 0.01; done
  run_recipe "$velna" -n 100 -w 1 "$dir/app.log"
  status=$?
  touch "$dir/release"
  wait "$holder"
  rm -f "$dir/held" "$dir/release"
  [ "$status" -eq 75 ] || fail "held: exit status $status, not 75"
  [ "$(wc -l <"$scratch/recipe.err")" -eq 1 ] &&
    grep -q "^trim-log.sh: $dir/app.log: another trim in $dir has held its lock for 1 s; $dir/app.log is left to it\$" \
      "$scratch/recipe.err" || fail "held: not the one line about the lock: $(cat "$scratch/recipe.err")"
  [ "$(state_of "$dir/app.log")" = "$before" ] || fail "held: the log changed"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "held: work files left behind"
}

# ---- several: logs in one call, each on its own ----

several_cases() {
  # Fails with 3 for a log whose name holds "bad", as velna does for a read error.
  printf '#!/bin/sh\ncase $1 in *bad*) echo "velna: cannot read $1" >&2; exit 3 ;; esac\nexec "%s" "$@"\n' "$velna" \
    >"$scratch/picky-velna"
  chmod 755 "$scratch/picky-velna"
  dir=$scratch/several
  mkdir "$dir"
  for each in one bad three; do
    make_log "$dir/$each.log" 400
    tail -n 100 "$dir/$each.log" >"$dir/$each.expected"
  done
  bad_before=$(state_of "$dir/bad.log")
  run_recipe "$scratch/picky-velna" -n 100 "$dir/one.log" "$dir/missing.log" "$dir/bad.log" "$dir/three.log"
  status=$?
  [ "$status" -eq 3 ] || fail "several: exit status $status, not the worst one (3)"
  for each in one three; do
    tail -n 100 "$dir/$each.log" | cmp -s - "$dir/$each.expected" && [ "$(wc -l <"$dir/$each.log")" -le 101 ] ||
      fail "several: $each.log is not trimmed to its last 100 lines"
  done
  [ "$(state_of "$dir/bad.log")" = "$bad_before" ] || fail "several: bad.log changed"
  grep -q "$dir/missing.log does not exist" "$scratch/recipe.err" || fail "several: the missing log is not named"
  grep -q "velna failed with exit status 3; $dir/bad.log is unchanged" "$scratch/recipe.err" ||
    fail "several: the failing log is not named"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "several: work files left behind"
}

# ---- flush: what reaches the disk before what ----

# The events of a strace log in order: "sync:result" and "sync:log" for an fsync of the result
# or the log by the sync command, "sync:dir" for the log's directory, "copy" for the opening of
# the log that truncates it, "rename" for the result's rename over the log, "collapse" for the
# removal of the log's head, "pad" for its opening to blank the torn line, "reopen" for the
# reopen command's mark.
events_of() {  # trace log
  # A call that another process's call interrupts comes in two lines, joined here.
  awk '
    / <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); pending[$1] = $0; next }
    / <\.\.\. [a-z0-9_]+ resumed>/ && ($1 in pending) {
      rest = $0; sub(/^.* resumed>/, "", rest); $0 = pending[$1] rest; delete pending[$1]
    }
    { print }' "$1" | awk -v logpath="$2" -v dir="${2%/*}" '
    function path_of(line) { sub(/^[^"]*"/, "", line); sub(/".*/, "", line); return line }
    { pid = $1 }
    / execve\(/ { program[pid] = path_of($0); sub(/.*\//, "", program[pid]) }
    / openat\(/ && / = [0-9]+$/ {
      path = path_of($0)
      fd[pid, $NF] = path
      if (path == logpath && /O_TRUNC/) print "copy"
      else if (path == logpath && /O_RDWR/ && program[pid] != "fallocate") print "pad"
      else if (path == dir "/reopened") print "reopen"
    }
    / fsync\([0-9]+\) += 0$/ && program[pid] == "sync" {
      n = $2; sub(/^fsync\(/, "", n); sub(/\).*/, "", n)
      path = fd[pid, n]
      if (path ~ /\/result$/) print "sync:result"
      else if (path == logpath) print "sync:log"
      else if (path == dir) print "sync:dir"
    }
    / fallocate\(.*FALLOC_FL_COLLAPSE_RANGE.* = 0$/ { print "collapse" }
    / rename(at2?)?\(/ && / = 0$/ && /\/result"/ && index($0, "\"" logpath "\"") { print "rename" }
  ' | uniq | tr '\n' ' '
}

check_flush() {  # form expected [dir]
  form=$1
  expected=$2
  dir=${3:-$scratch}/flush-$form
  mkdir "$dir"
  make_log "$dir/app.log" 500
  tail -n 100 "$dir/app.log" >"$dir/expected"
  cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
  if [ "$form" = rename ]; then set -- -s "touch '$dir/reopened'"; else set --; fi
  # LeakSanitizer cannot work under ptrace: a sanitized velna would fail its run.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 VELNA=$velna \
    strace -f -qq -o "$dir/trace" -e trace=execve,openat,fsync,rename,renameat,renameat2,fallocate \
    sh "$recipe" -n 100 "$@" "$dir/app.log" 2>"$dir/recipe.err" || fail "flush-$form: exit status $?"
  if [ "$form" = inplace ]; then
    check_padded "flush-$form" "$dir/app.log" "$dir/expected" "$cut"
  else
    cmp -s "$dir/app.log" "$dir/expected" || fail "flush-$form: the log is not its last 100 lines"
  fi
  events=$(events_of "$dir/trace" "$dir/app.log")
  [ "$events" = "$expected" ] || fail "flush-$form: the flushes come as '$events', not '$expected'"
}

flush_cases() {
  if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "SKIP: no strace that may trace here"
    exit 77
  fi
  # The reopen comes right after the rename, before anything slow.
  check_flush rename 'sync:result rename reopen sync:log sync:dir '
  if [ "$in_place" = yes ]; then
    check_flush inplace 'collapse pad sync:log '
  else
    echo "note: $scratch cannot collapse; the fallback mode traces the copy form"
  fi
}

# ---- installed: the command on PATH, and the crontab lines as the docs print them ----

# The crontab lines of a doc page, as cron reads them (a manual page's escapes and the script
# header's comment marks undone).
crontab_lines_of() {  # file
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/^#   \(0 3 \)/\1/' -- "$1" | grep '^0 3 \* \* \*  '
}

installed_cases() {
  cmake=$4
  build=$5
  source=$6
  prefix=$scratch/prefix
  DESTDIR='' "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.out" 2>&1 ||
    fail "cmake --install: $(cat "$scratch/install.out")"
  installed=$prefix/bin/velna-trim-log
  [ -x "$installed" ] && cmp -s "$installed" "$recipe" || fail "no $installed, or not the recipe"
  page=$prefix/share/man/man1/velna-trim-log.1
  if [ -e "$page.gz" ]; then
    gzip -dc "$page.gz" | cmp -s - "$source/velna-trim-log.1" || fail "$page.gz is not the manual page"
  else
    cmp -s "$page" "$source/velna-trim-log.1" || fail "no manual page $page"
  fi

  # Where the recipe finds velna: a stand-in for each place notes its letter and runs velna.
  look=$scratch/look
  mkdir -p "$look/beside" "$look/path" "$look/alone" "$look/link" "$look/given"
  for place in beside path given; do
    printf '#!/bin/sh\necho %s >>"$MARK"\nexec "%s" "$@"\n' "$place" "$velna" >"$look/$place/velna"
    chmod 755 "$look/$place/velna"
  done
  cp "$recipe" "$look/beside/trim-log.sh"
  cp "$recipe" "$look/alone/trim-log.sh"
  chmod 755 "$look/beside/trim-log.sh" "$look/alone/trim-log.sh"
  ln -s ../beside/trim-log.sh "$look/link/velna-trim-log"
  # script | VELNA | the velna that must run
  while read -r script given want; do
    dir=$scratch/look-$want-${script%%/*}
    mkdir "$dir"
    make_log "$dir/app.log" 300
    tail -n 100 "$dir/app.log" >"$dir/expected"
    cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
    if [ "$given" = - ]; then set --; else set -- "VELNA=$look/$given/velna"; fi
    env -i PATH="$look/path:/usr/bin:/bin" MARK="$dir/mark" "$@" "$look/$script" -n 100 "$dir/app.log" \
      2>"$dir/recipe.err" || fail "lookup $script: exit status $?: $(cat "$dir/recipe.err")"
    # The copy form (a file system that cannot remove the head in place) runs velna twice.
    [ "$(sort -u "$dir/mark" 2>/dev/null)" = "$want" ] ||
      fail "lookup $script (VELNA $given): ran $(sort -u "$dir/mark" 2>/dev/null), not the velna $want"
    check_kept "lookup $script" "$dir/app.log" "$dir/expected" "$cut" "$dir/recipe.err"
  done <<'TABLE'
beside/trim-log.sh - beside
link/velna-trim-log - beside
alone/trim-log.sh - path
beside/trim-log.sh given given
TABLE
  if ! env -i PATH=/usr/bin:/bin sh -c 'command -v velna' >/dev/null; then
    dir=$scratch/look-nowhere
    mkdir "$dir"
    make_log "$dir/app.log" 300
    before=$(state_of "$dir/app.log")
    env -i PATH=/usr/bin:/bin "$look/alone/trim-log.sh" -n 100 "$dir/app.log" 2>"$dir/recipe.err"
    status=$?
    [ "$status" -eq 1 ] && grep -q 'cannot find the velna program' "$dir/recipe.err" ||
      fail "lookup with no velna anywhere: exit status $status: $(cat "$dir/recipe.err")"
    [ "$(state_of "$dir/app.log")" = "$before" ] || fail "lookup with no velna anywhere: the log changed"
  fi

  # Each crontab line of the manual pages, with its paths moved into the scratch
  # directory, run as cron runs it: sh -c with nothing but cron's environment, the installed
  # command not on its PATH.
  for doc in velna.1 velna-trim-log.1 examples/trim-log.sh; do
    count=0
    crontab_lines_of "$source/$doc" >"$scratch/crontab" || fail "$doc: no crontab line"
    while IFS= read -r line; do
      count=$((count + 1))
      dir=$scratch/cron-${doc%%[./]*}-$count
      mkdir "$dir"
      make_log "$dir/app.log" 6000
      tail -n 5000 "$dir/app.log" >"$dir/expected"
      cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
      # Stands in for the daemon: it notes the SIGHUP that tells it to reopen its log.
      sh -c 'trap ": >\"$1\"; exit 0" HUP; while :; do sleep 0.05; done' sh "$dir/hup" &
      daemon=$!
      echo "$daemon" >"$dir/app.pid"
      command=$(printf '%s\n' "${line#0 3 \* \* \*  }" | sed \
        -e "s|/usr/local/bin/|$prefix/bin/|g" -e "s|/usr/bin/velna-trim-log|$prefix/bin/velna-trim-log|g" -e "s|/srv/app/log/app.log|$dir/app.log|g" \
        -e "s|/run/app.pid|$dir/app.pid|g" -e "s|/var/log/trim-app.rep|$dir/trim-app.rep|g")
      case $command in *%*) fail "$doc: a % in a crontab line ends the command there: $line" ;; esac
      env -i PATH=/usr/bin:/bin HOME="$dir" LOGNAME=root SHELL=/bin/sh /bin/sh -c "$command" \
        </dev/null >"$dir/cron.out" 2>&1 || fail "$doc line $count: exit status $?: $(cat "$dir/cron.out")"
      case $line in
        *' -s '*)
          cmp -s "$dir/app.log" "$dir/expected" || fail "$doc line $count: the log is not its last 5000 lines"
          [ ! -s "$dir/cron.out" ] || fail "$doc line $count: cron would mail: $(cat "$dir/cron.out")"
          ;;
        # In place cron mails nothing; the copy form (where it must be used) says so.
        *) check_kept "$doc line $count" "$dir/app.log" "$dir/expected" "$cut" "$dir/cron.out" ;;
      esac
      case $line in
        *' -s '*)
          tries=0
          while [ ! -e "$dir/hup" ] && [ "$tries" -lt 6000 ]; do
            tries=$((tries + 1))
            sleep 0.01
          done
          [ -e "$dir/hup" ] || fail "$doc line $count: the daemon was not signalled"
          ;;
        *' -r '*) grep -q 'extracted :' "$dir/trim-app.rep" || fail "$doc line $count: no report" ;;
      esac
      kill "$daemon" 2>/dev/null
      wait "$daemon" 2>/dev/null
    done <"$scratch/crontab"
    [ "$count" -ge 2 ] || fail "$doc: $count crontab lines, not one per form"
  done
}

# ---- units: the systemd units as installed ----

units_cases() {
  cmake=$4
  build=$5
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: no systemd-analyze (apt-get install systemd)"
    exit 77
  fi
  # Installs of one build side by side (as the tests themselves run them): each service names
  # its own prefix's recipe, not the one another install wrote at the same moment.
  for i in 1 2 3 4 5 6; do
    DESTDIR='' "$cmake" --install "$build" --prefix "$scratch/side$i" >"$scratch/side$i.out" 2>&1 &
  done
  wait
  for i in 1 2 3 4 5 6; do
    grep -q "^ExecStart=$scratch/side$i/bin/velna-trim-log " \
      "$scratch/side$i/lib/systemd/system/velna-trim-log@.service" 2>/dev/null ||
      fail "side by side install $i: $(cat "$scratch/side$i.out")
$(grep '^ExecStart=' "$scratch/side$i/lib/systemd/system/velna-trim-log@.service" 2>&1)"
  done

  # prefix | DESTDIR | where the service must find the recipe
  while read -r prefix destdir bindir; do
    root=$scratch/$destdir
    DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.out" 2>&1 ||
      fail "cmake --install --prefix $prefix: $(cat "$scratch/install.out")"
    units=$root$prefix/lib/systemd/system
    for unit in velna-trim-log@.service velna-trim-log@.timer; do
      [ -f "$units/$unit" ] || fail "$prefix: no $units/$unit"
    done
    exec_start=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$units/velna-trim-log@.service")
    [ "$exec_start" = "$bindir/velna-trim-log" ] ||
      fail "$prefix: the service runs $exec_start, not $bindir/velna-trim-log"
    [ -x "$root$exec_start" ] || fail "$prefix: the service's $exec_start is not installed"
    # verify wants an instance and the program where ExecStart says: the service as it will
    # be after an install, with the path moved into the scratch install.
    checked=$scratch/$destdir-checked
    mkdir "$checked"
    instance=$(systemd-escape --path /srv/app/log/app.log)
    sed "s|^ExecStart=$bindir/|ExecStart=$root$bindir/|" "$units/velna-trim-log@.service" \
      >"$checked/velna-trim-log@$instance.service"
    cp "$units/velna-trim-log@.timer" "$checked/velna-trim-log@$instance.timer"
    (cd "$checked" && systemd-analyze verify --man=no "./velna-trim-log@$instance.service" \
      "./velna-trim-log@$instance.timer") >"$scratch/verify.out" 2>&1 ||
      fail "$prefix: systemd-analyze verify failed: $(cat "$scratch/verify.out")"
    [ ! -s "$scratch/verify.out" ] || fail "$prefix: systemd-analyze verify says: $(cat "$scratch/verify.out")"

    # The service's command as systemd runs it with the defaults: each \${VAR} one word, the
    # empty ones empty words, which mean no report and the form without -s.
    dir=$scratch/$destdir-service
    mkdir "$dir"
    make_log "$dir/app.log" 6000
    tail -n 5000 "$dir/app.log" >"$dir/expected"
    cut=$(($(size_of "$dir/app.log") - $(size_of "$dir/expected")))
    inode_before=$(inode_of "$dir/app.log")
    set -f
    # shellcheck disable=SC2046  # the words of ExecStart
    set -- $(sed -n 's/^ExecStart=//p' "$units/velna-trim-log@.service")
    set +f
    words=
    for word; do
      case $word in
        '${VELNA_TRIM_LINES}') words="$words 5000" ;;
        '${VELNA_TRIM_REPORT}' | '${VELNA_TRIM_REOPEN}') words="$words ''" ;;
        %f) words="$words '$dir/app.log'" ;;
        "$bindir/velna-trim-log") words="$words '$root$bindir/velna-trim-log'" ;;
        -?) words="$words $word" ;;
        *) fail "$prefix: an unexpected word in ExecStart: $word" ;;
      esac
    done
    eval "env -i PATH=/usr/bin:/bin $words" >"$dir/service.out" 2>&1 ||
      fail "$prefix: the service's command failed: $(cat "$dir/service.out")"
    check_kept "$prefix service" "$dir/app.log" "$dir/expected" "$cut" "$dir/service.out"
    [ "$(inode_of "$dir/app.log")" = "$inode_before" ] || fail "$prefix service: not trimmed in place"
  done <<TABLE
/usr/local local /usr/local/bin
/usr package /usr/bin
TABLE
}

case $mode in
  inplace | fallback | rotation | lock | several | flush | installed | units)
    "${mode}_cases" "$@"
    exit $((failures > 0))
    ;;
  fallback-here)
    fallback_here_cases "$@"
    exit $((failures > 0))
    ;;
esac

check_trim "inplace-$ends"
check_trim "rename-$ends" -s "touch '$scratch/rename-$ends/reopened'"

# A log with fewer lines than asked is left alone, in both forms.
for form in inplace rename; do
  dir=$scratch/short-$form-$ends
  mkdir "$dir"
  make_log "$dir/app.log" 39
  give_owner_mode "$dir/app.log"
  before=$(state_of "$dir/app.log")
  if [ $form = inplace ]; then set --; else set -- -s true; fi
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
  for form in inplace rename; do
    dir=$scratch/$name-$form
    mkdir "$dir"
    make_log "$dir/app.log" 300
    give_owner_mode "$dir/app.log"
    before=$(state_of "$dir/app.log")
    if [ $form = inplace ]; then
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
# with its own copies of velna and the recipe (the checkout may lie where nobody cannot go) and
# a directory it may write in.
dir=$scratch/unreadable
mkdir "$dir"
make_log "$dir/app.log" 300
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv >/dev/null; then
    echo "note: no setpriv, the unreadable log is not tried as root"
    status=unchecked
  elif ! setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'cd -- "$1"' _ "$scratch" \
    2>/dev/null; then
    # A TMPDIR inside a 0700 folder (pam_tmpdir makes one) keeps nobody out of the scratch folder.
    echo "note: nobody cannot reach $scratch, the unreadable log is not tried as root"
    status=unchecked
  else
    cp "$velna" "$scratch/velna" && chmod 755 "$scratch/velna"
    cp "$recipe" "$scratch/trim-log.sh" && chmod 644 "$scratch/trim-log.sh"
    chown 65534:65534 "$dir"
    chmod 600 "$dir/app.log"
    before=$(state_of "$dir/app.log")
    VELNA=$scratch/velna setpriv --reuid=65534 --regid=65534 --clear-groups \
      sh "$scratch/trim-log.sh" -n 100 "$dir/app.log" >/dev/null 2>"$scratch/recipe.err"
    status=$?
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

# A reopen command that fails: the log is trimmed (the rename is done), the lines that reached
# the old file are carried over, and the failure is named with status 1.
dir=$scratch/reopen-fails
mkdir "$dir"
make_log "$dir/app.log" 300
tail -n 100 "$dir/app.log" >"$dir/expected"
run_recipe "$velna" -n 100 -s false "$dir/app.log"
status=$?
[ "$status" -eq 1 ] && grep -q "$dir/app.log is trimmed, but the command to reopen it failed: false" "$scratch/recipe.err" ||
  fail "reopen-fails: exit status $status: $(cat "$scratch/recipe.err")"
cmp -s "$dir/app.log" "$dir/expected" || fail "reopen-fails: the log is not its last 100 lines"
[ "$(leftovers_in "$dir")" -eq 0 ] || fail "reopen-fails: work files left behind"

# A line still being written when velna reads the log: the rename form carries it over whole,
# after the line the reopened writer wrote first, instead of leaving its start at the result's
# end, where the writer's line would join it. The test's own link keeps the old file reachable,
# so the "writer" can finish the line there once it has reopened the log.
dir=$scratch/torn-end
mkdir "$dir"
make_log "$dir/app.log" 300
printf 'half a li' >>"$dir/app.log"
ln "$dir/app.log" "$dir/old.lnk"
{ tail -n 100 "$dir/app.log" | head -n 99 && printf 'reopened\n' && printf 'half a line\n'; } >"$dir/expected"
run_recipe "$velna" -n 100 -s "printf 'reopened\\n' >>'$dir/app.log' && printf 'ne\\n' >>'$dir/old.lnk'" \
  "$dir/app.log" || fail "torn-end: exit status $?: $(cat "$scratch/recipe.err")"
cmp -s "$dir/app.log" "$dir/expected" || fail "torn-end: the line being written was torn: $(tail -n 3 "$dir/app.log" | od -c | tail -n 4)"
[ "$(leftovers_in "$dir")" -eq 0 ] || fail "torn-end: work files left behind"

# A user who cannot see every process's descriptors: the rename form cannot ask /proc who still
# holds the old file, so it waits until the old file's size has stayed still, and the line that
# reached it after the cut is carried all the same. Run as nobody, where root can drop to it.
dir=$scratch/as-user
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "note: not root or no setpriv, the rename form is not tried as another user"
elif ! setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'cd -- "$1"' _ "$scratch" \
  2>/dev/null; then
  echo "note: nobody cannot reach $scratch, the rename form is not tried as another user"
elif setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '[ -r /proc/1/fd ]'; then
  echo "note: nobody can read every process's descriptors here, the wait on a still size is not tried"
else
  mkdir "$dir"
  make_log "$dir/app.log" 300
  cp "$velna" "$scratch/velna-user" && chmod 755 "$scratch/velna-user"
  cp "$recipe" "$scratch/trim-log-user.sh" && chmod 644 "$scratch/trim-log-user.sh"
  ln "$dir/app.log" "$dir/old.lnk"
  chown -R 65534:65534 "$dir"
  { tail -n 100 "$dir/app.log" && printf "late line$eol"; } >"$dir/expected"
  VELNA=$scratch/velna-user setpriv --reuid=65534 --regid=65534 --clear-groups \
    sh "$scratch/trim-log-user.sh" -n 100 -s "printf 'late line$eol' >>'$dir/old.lnk'" \
    "$dir/app.log" >/dev/null 2>"$scratch/recipe.err" ||
    fail "as-user: exit status $?: $(cat "$scratch/recipe.err")"
  cmp -s "$dir/app.log" "$dir/expected" || fail "as-user: the late line was not carried over"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "as-user: work files left behind"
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
