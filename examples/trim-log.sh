#!/bin/sh
# trim-log.sh: keep the last lines of log files without losing a line; made to run from cron
# or a systemd timer. Installed as the command velna-trim-log (manual page velna-trim-log(1)).
#
#   velna-trim-log [-n LINES] [-r REPORT] [-s COMMAND] [-w SECONDS] LOG...
#
#   -n LINES    lines to keep, 1 to 2147483647 (default 5000)
#   -r REPORT   append velna's status reports to REPORT (default: no report is kept)
#   -s COMMAND  rename form, for a writer that reopens its log on a signal: the trimmed log
#               replaces LOG by a rename, with LOG's owner, group and mode; COMMAND runs at
#               once (through sh) to make the writer reopen it, for example
#               -s 'kill -HUP "$(cat /run/app.pid)"'; the lines that still reach the old file
#               until the writer has let go of it are appended to the new LOG.
#   -w SECONDS  how long to wait for another trim in LOG's directory (default 60)
#
#   VELNA       the program to run; by default the velna beside this script (symbolic links
#               to the script followed), else the one found on PATH, so that cron's short
#               PATH does not matter
#
# Without -s, in place, for a writer that keeps LOG open and appends (O_APPEND): velna finds
# where the last LINES lines begin, and fallocate --collapse-range removes the whole blocks
# before them from the file itself. The file keeps its inode, owner, mode and descriptors, the
# writer needs no signal, and nothing of the kept part is copied. What is left of the cut lines
# in the first kept block becomes one line of blanks. Where the file system cannot do that
# (tmpfs, btrfs, NFS), the copy form runs instead, says so in one line on standard error, and
# may lose the lines written in its short window.
#
# LOG is changed only after velna succeeded; a log with fewer than LINES lines is left alone.
# A log rotated during the run (another file under the name, a smaller file, or other first
# bytes) is left alone, with one line on standard error. Each LOG is trimmed on its own.
#
# Exit status: 0 when every LOG was trimmed, had nothing to trim, or was rotated during the
# run; 75 when another trim held the lock for SECONDS; otherwise velna's exit status or 1, with
# the reason on standard error. With several logs, the highest status of them.
#
# It needs Linux, util-linux (fallocate, flock), GNU coreutils or BusyBox (sync FILE, stat -c,
# head -c, dd oflag=append).
#
# crontab entries, Debian package and cmake --install:
#   0 3 * * *  /usr/bin/velna-trim-log -n 5000 /srv/app/log/app.log
#   0 3 * * *  /usr/local/bin/velna-trim-log -n 5000 /srv/app/log/app.log

me=${0##*/}
lines=5000
report=
reopen=
lock_wait=60

say() {
  printf '%s: %s\n' "$me" "$*" >&2
}

die() {
  say "$@"
  exit 1
}

usage() {
  printf 'usage: %s [-n LINES] [-r REPORT] [-s COMMAND] [-w SECONDS] LOG...\n' "$me" >&2
  exit 1
}

# The directory the script really lies in: links to it are followed, since an installed
# command may be a link into another directory.
script_dir() {
  self=$0
  hops=0
  while [ -L "$self" ] && [ "$hops" -lt 40 ]; do
    target=$(readlink -- "$self") || break
    case $target in
      /*) self=$target ;;
      *) self=$(dirname -- "$self")/$target ;;
    esac
    hops=$((hops + 1))
  done
  CDPATH='' cd -P -- "$(dirname -- "$self")" 2>/dev/null && pwd -P
}

# The first three `ls -l` mode letters of LETTERS as a chmod clause for WHO; the set-id and
# sticky bits are left out, since the caller refuses them.
mode_clause() {  # who letters
  clause=$1=
  case $2 in r*) clause=${clause}r ;; esac
  case $2 in ?w*) clause=${clause}w ;; esac
  case $2 in ??x*) clause=${clause}x ;; esac
  printf '%s' "$clause"
}

# Prints "MODE UID GID" of a file as `ls -ldn` shows them.
file_owner_mode() {
  # shellcheck disable=SC2046  # the words of ls are wanted
  set -- $(ls -ldn -- "$1") || return 1
  printf '%s %s %s\n' "$1" "$3" "$4"
}

# Prints "DEVICE INODE SIZE" of the file a name holds, through a symbolic link.
identity_of() {
  stat -L -c '%d %i %s' -- "$1" 2>/dev/null
}

# A checksum of the log's first bytes, as many as it had when the run began (at most 4096): a
# log truncated and written again past its old size has other first bytes.
head_print() {
  head -c "$print_length" -- "$log" 2>/dev/null | cksum
}

# A number of a velna report: the byte column of its "pre-cut" or "deleted" line.
report_bytes() {  # report label
  awk -v label="$2" '$1 == label && $2 == ":" { print $3; exit }' "$1"
}

is_count() {
  case $1 in '' | *[!0-9]*) return 1 ;; esac
  [ ${#1} -le 10 ] && [ "$1" -le 2147483647 ]
}

# Whether LOG still holds the file velna cut, at least SIZE bytes long and with its first
# bytes. Otherwise the log was rotated during the run: it is left alone, and that is said once.
still_the_cut_log() {  # size
  least=$1
  # shellcheck disable=SC2046,SC2086  # then and now, three words each
  set -- $identity $(identity_of "$log")
  if [ $# -ne 6 ]; then
    change='the name holds no file now'
  elif [ "$1" != "$4" ] || [ "$2" != "$5" ]; then
    change='the name holds another file now'
  elif [ "$6" -lt "$3" ] || [ "$6" -lt "$least" ]; then
    change="it shrank from $least to $6 bytes"
  elif [ "$(head_print)" != "$print" ]; then
    change='its first bytes are not the ones it was cut with'
  else
    return 0
  fi
  say "$log was rotated during the trim ($change); it is left alone"
  return 1
}

# Runs velna on the log with OUTPUT as the result and checks what it did. Returns 0 with
# "$work/report" when velna cut the log, 2 when the log has no more lines than asked; every
# other outcome ends the trim with the reason.
cut_log() {  # output
  "$velna" "$log" "$1" "/L$lines" /REP "$work/report" >"$work/velna.out" 9<&-
  cut_status=$?
  [ -f "$work/report" ] || : >"$work/report"
  if [ -n "$report" ] && [ -s "$work/report" ]; then
    cat -- "$work/report" >>"$report" || say "cannot append to $report"
  fi
  if [ "$cut_status" -ne 0 ]; then
    cat -- "$work/velna.out" "$work/report" >&2 2>/dev/null
    say "velna failed with exit status $cut_status; $log is unchanged"
    exit "$cut_status"
  fi
  # velna writes no output and says so only for a log with no more lines than asked.
  tr -d '\r' <"$work/report" | grep -q ' not cutted$' && return 2
  [ "$1" = /dev/null ] || [ -s "$1" ] || die "velna's result is empty; $log is unchanged"
  cut_size=$(report_bytes "$work/report" pre-cut)
  cut_deleted=$(report_bytes "$work/report" deleted)
  if ! is_count "$cut_size" || ! is_count "$cut_deleted" || [ "$cut_deleted" -ge "$cut_size" ]; then
    die "velna made no cut and gave no reason; $log is unchanged"
  fi
  return 0
}

# The bytes of FILE up to its last line end (LF, CR LF or a lone CR); a CR at its very end may
# be the first half of a CR LF, so it waits for the next look.
whole_line_bytes() {  # file
  od -An -v -tx1 -- "$1" | awk '
    { for (i = 1; i <= NF; i++) {
        n++
        if ($i == "0a") end = n
        else if (cr) end = n - 1
        cr = $i == "0d"
      } }
    END { print end + 0 }'
}

# Appends BYTES bytes of FILE to the log in a single write through O_APPEND, so that it cannot
# interleave with a line the writer appends at the same moment. TRUNCATE empties the log first
# in the same open: a line the writer adds after that lands before the bytes, not inside them.
append_at_once() {  # file bytes [truncate]
  if [ "${3:-}" = truncate ]; then keep=; else keep=conv=notrunc; fi
  # shellcheck disable=SC2086  # no word when the log is to be emptied
  dd if="$1" of="$log" bs="$2" count=1 iflag=fullblock oflag=append $keep 2>"$work/dd.err" 9<&- ||
    { cat -- "$work/dd.err" >&2; return 1; }
}

# ---- in place ----

# The log's head up to the cut removed by whole blocks, then the torn rest of the first kept
# block, all but its last line end, overwritten with blanks. Returns 1 with REASON when the
# file system refuses, the log unchanged.
trim_in_place() {
  # Before the log is looked at again: a rotated log is not the one velna cut.
  still_the_cut_log "$cut_size" || exit 0
  command -v fallocate >/dev/null 2>&1 || { reason='there is no fallocate command' && return 1; }
  block=$(stat -f -c %S -- "$log" 2>/dev/null) || block=
  if ! is_count "$block" || [ "$block" -eq 0 ]; then
    reason='the block size of its file system is unknown'
    return 1
  fi
  removed=$((cut_deleted / block * block))
  # Less than a block of cut lines: the log keeps them until a later run finds a whole block.
  [ "$removed" -gt 0 ] || exit 0
  torn=$((cut_deleted - removed))
  # The last line end before the cut stays: the padding is a line of its own.
  skip=$((cut_deleted >= 2 ? cut_deleted - 2 : 0))
  # shellcheck disable=SC2046  # the two bytes as words
  set -- $(od -An -tx1 -j "$skip" -N $((cut_deleted - skip)) -- "$log")
  eval "last=\${$#}"
  case $last in
    0a) if [ $# -eq 2 ] && [ "$1" = 0d ] && [ "$torn" -ge 2 ]; then ending=2; else ending=1; fi ;;
    0d) ending=1 ;;
    *) reason="velna's cut at byte $cut_deleted does not follow a line end" && return 1 ;;
  esac
  [ "$ending" -le "$torn" ] || ending=$torn
  # And right before the collapse, for a rotation while the log was looked at.
  still_the_cut_log "$cut_size" || exit 0
  # The collapse comes first: when it is refused, the log is still as it was.
  if ! LC_ALL=C fallocate --collapse-range --offset 0 --length "$removed" -- "$log" \
    2>"$work/fallocate.err" 9<&-; then
    refusal=$(cat -- "$work/fallocate.err")
    case $refusal in
      *'Operation not supported'* | *'Invalid argument'*)
        reason="its file system ($(stat -f -c %T -- "$log" 2>/dev/null)) refused to remove the head in place (${refusal#fallocate: })"
        return 1
        ;;
    esac
    die "cannot remove the head of $log in place ($refusal); $log is unchanged"
  fi
  # Opened for reading and writing, without truncation: only the padding's bytes change.
  if [ $((torn - ending)) -gt 0 ] &&
    ! head -c $((torn - ending)) /dev/zero | tr '\0' ' ' 1<>"$log"; then
    die "$log lost its first $removed bytes, but its first line could not be blanked"
  fi
  sync -- "$log" 9<&- || die "$log is trimmed, but it could not be flushed to disk"
  exit 0
}

# ---- copy ----

# Adds to the result the whole lines the log has beyond the COPIED bytes; returns 1 when there
# are none. Few commands, since the last of these looks is the copy form's window.
catch_up() {
  tail -c +$((copied + 1)) -- "$log" >"$work/added" 2>/dev/null || return 1
  added=$(whole_line_bytes "$work/added")
  [ "$added" -gt 0 ] || return 1
  head -c "$added" -- "$work/added" >>"$work/result" || die "cannot add to the result; $log is unchanged"
  copied=$((copied + added))
  result_size=$((result_size + added))
}

# The result, caught up on the lines added since the cut, written back in one write right
# after the log is emptied. Lines added between the last look and the emptying are lost.
trim_by_copy() {
  say "$log: the copy form was used, since $reason"
  cut_log "$work/result" || exit 0
  # On disk before the log is emptied: after a power loss the trimmed lines are still in the
  # work directory.
  sync -- "$work/result" 9<&- || die "cannot flush the result to disk; $log is unchanged"
  copied=$cut_size
  result_size=$(identity_of "$work/result" | cut -d' ' -f3)
  passes=0
  while [ "$passes" -lt 20 ] && catch_up; do
    passes=$((passes + 1))
  done
  still_the_cut_log "$copied" || exit 0
  # The lines added while the log was looked at, in as few commands as can be: from this read
  # to the write back is the window. Its end is nearly always a line end (a writer writes a
  # line at once); when not, the whole lines are taken the slow way.
  tail -c +$((copied + 1)) -- "$log" >>"$work/result" 2>/dev/null
  result_end=$(tail -c 1 -- "$work/result")
  if [ -z "$result_end" ]; then
    # The size is not known without one more command: a block larger than what the writer can
    # have added since the last look still goes in one write.
    result_size=$((result_size + 16777216))
  else
    dd if=/dev/null of="$work/result" bs=1 seek="$result_size" 2>/dev/null ||
      die "cannot add to the result; $log is unchanged"
    catch_up
  fi
  # The same file keeps its owner, mode and open descriptors. A writer that opened it without
  # O_APPEND would go on at its old offset, leaving a hole: use the rename form for it.
  if ! append_at_once "$work/result" "$result_size" truncate; then
    keep_work=yes
    die "copying the result back into $log failed; the trimmed lines are kept in $work/result"
  fi
  sync -- "$log" 9<&- || die "$log is trimmed, but it could not be flushed to disk"
  exit 0
}

# ---- rename ----

# Whether a process other than this one has the old log (descriptor 8) open. Sets COMPLETE to
# no when a process's descriptors cannot be read, for then nobody can tell.
old_log_held() {
  complete=yes
  set +f
  for fds in /proc/[0-9]*/fd; do
    [ "$fds" = "/proc/$own_pid/fd" ] && continue
    if [ -e "$fds" ] && ! [ -r "$fds" ]; then
      complete=no
      continue
    fi
    for fd in "$fds"/*; do
      # shellcheck disable=SC3013  # dash, bash and BusyBox sh all have -ef
      [ "$fd" -ef /proc/self/fd/8 ] && set -f && return 0
    done
  done
  set -f
  return 1
}

# Waits until the writer has let go of the old log: no other process has it open (where /proc
# shows every process's descriptors) and its size is still for 0.2 s, else its size still for
# 5 s; 30 s at most. Returns 1 when the time is up.
wait_for_writer() {
  still=0
  last=
  tries=0
  while [ "$tries" -lt 300 ]; do
    size=$(identity_of /proc/self/fd/8 | cut -d' ' -f3)
    if [ "$size" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$size
    [ "$still" -ge 50 ] && return 0
    if [ "$still" -ge 2 ] && [ -n "$own_pid" ] && ! old_log_held && [ "$complete" = yes ]; then
      return 0
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  return 1
}

trim_by_rename() {
  cut_log "$work/result" || exit 0
  # shellcheck disable=SC2086  # the three words are wanted
  set -- $owner_mode
  mode=$1 uid=$2 gid=$3
  chown -- "$uid:$gid" "$work/result" || die "cannot give the result the owner of $log; $log is unchanged"
  chmod -- "$(mode_clause u "${mode#?}"),$(mode_clause g "${mode#????}"),$(mode_clause o "${mode#???????}")" \
    "$work/result" || die "cannot give the result the mode of $log; $log is unchanged"
  # What chown and chmod cannot carry (an access control list, say) shows in ls; then the rename
  # would change the log's access.
  [ "$(file_owner_mode "$work/result")" = "$owner_mode" ] ||
    die "the result cannot get the owner and mode of $log ($owner_mode); $log is unchanged"
  # A rename that reaches the disk before the data would leave an empty log after a power loss.
  sync -- "$work/result" 9<&- || die "cannot flush the result to disk; $log is unchanged"
  still_the_cut_log "$cut_size" || exit 0
  # The old file stays reachable after the rename, for the lines still written to it.
  exec 8<"$log" || die "cannot open $log; it is unchanged"
  if [ -e /proc/self/fd/8 ] &&
    [ "$(identity_of /proc/self/fd/8 | cut -d' ' -f1,2)" != "$(identity_of "$log" | cut -d' ' -f1,2)" ]; then
    say "$log was rotated during the trim (the name holds another file now); it is left alone"
    exit 0
  fi
  mv -f -- "$work/result" "$log" || die "cannot rename the result over $log; $log is unchanged"
  # At once: every line until the writer reopens goes to the old file.
  sh -c "$reopen" 8<&- 9<&- || reopen_failed=yes
  if [ -n "${reopen_failed:-}" ]; then
    held_on=no
  elif wait_for_writer; then
    held_on=no
  else
    held_on=yes
  fi
  tail -c +$((cut_size + 1)) <&8 >"$work/carried" 9<&- ||
    die "$log is trimmed, but the lines written to the old file after the cut could not be read"
  exec 8<&-
  carried=$(identity_of "$work/carried" | cut -d' ' -f3)
  if [ "$carried" -gt 0 ] && ! append_at_once "$work/carried" "$carried"; then
    keep_work=yes
    die "$log is trimmed, but the lines written to the old file after the cut could not be added; they are kept in $work/carried"
  fi
  # The rename lasts once the directory is on disk.
  sync -- "$log" "$dir" 9<&- || say "$log is trimmed, but it or its directory could not be flushed"
  [ -z "${reopen_failed:-}" ] || die "$log is trimmed, but the command to reopen it failed: $reopen"
  [ "$held_on" = no ] ||
    die "$log is trimmed, but after 30 s the old file still grew or was open; its lines up to now were added to $log"
  exit 0
}

# ---- one log ----

# Trims one log; runs in a subshell of its own, so that its exit ends only this log's trim.
trim_one() {
  log=$1
  dir=$(dirname -- "$log")
  # A create rotation leaves the name empty between its rename and its new file.
  tries=0
  while [ ! -e "$log" ] && [ "$tries" -lt 20 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  [ -e "$log" ] || die "$log does not exist"
  [ -f "$log" ] || die "$log is not a regular file"
  if [ -n "$reopen" ]; then
    [ ! -L "$log" ] || die "$log is a symbolic link; the rename form would replace the link"
    owner_mode=$(file_owner_mode "$log") || die "cannot read the owner and mode of $log"
    case $owner_mode in
      -[r-][w-][x-][r-][w-][x-][r-][w-][x-]' '*) ;;
      *) die "$log has set-id or sticky bits or an access list ($owner_mode); use the form without -s" ;;
    esac
  fi

  # One trim per directory at a time: the directory stays the same file through the rename
  # form, whatever name the log is given.
  if command -v flock >/dev/null 2>&1; then
    exec 9<"$dir" || die "cannot open the directory of $log"
    if ! flock -w "$lock_wait" 9; then
      say "$log: another trim in $dir has held its lock for $lock_wait s; $log is left to it"
      exit 75
    fi
  fi
  read -r own_pid _ </proc/self/stat 2>/dev/null || own_pid=

  # The work files lie beside the log, on the same file system, so the rename form is one
  # rename; mkdir fails rather than reuse what someone else put there.
  work=$dir/.trim-log.${own_pid:-$$}
  mkdir -m 700 -- "$work" || die "cannot make the work directory $work"
  keep_work=
  trap '[ -n "$keep_work" ] || rm -rf -- "$work"' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # Taken before velna opens the log, so a rotation at any moment after it is seen.
  identity=$(identity_of "$log") || die "cannot read the device and inode of $log"
  print_length=${identity##* }
  [ "$print_length" -le 4096 ] || print_length=4096
  print=$(head_print)

  if [ -n "$reopen" ]; then
    trim_by_rename
  fi
  cut_log /dev/null || exit 0
  trim_in_place || trim_by_copy
}

while getopts n:r:s:w: option; do
  case $option in
    n) lines=$OPTARG ;;
    r) report=$OPTARG ;;
    s) reopen=$OPTARG ;;
    w) lock_wait=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
set -f  # the words of ls and stat must not be taken as patterns

# velna shows its help and exits with 0 for a count it does not accept, which would look like a
# log too short to cut: only plain counts it accepts are passed on.
if ! is_count "$lines" || [ "$lines" -lt 1 ]; then
  die "-n wants a number of lines from 1 to 2147483647, not '$lines'"
fi
is_count "$lock_wait" || die "-w wants a number of seconds, not '$lock_wait'"

# cron's PATH (/usr/bin:/bin) rarely holds /usr/local/bin: the velna installed with this script
# comes first.
if [ -n "${VELNA:-}" ]; then
  velna=$VELNA
else
  here=$(script_dir) || here=
  if [ -n "$here" ] && [ -f "$here/velna" ] && [ -x "$here/velna" ]; then
    velna=$here/velna
  else
    velna=velna
  fi
fi
command -v -- "$velna" >/dev/null 2>&1 || die "cannot find the velna program ($velna)"

worst=0
for each; do
  (trim_one "$each")
  status=$?
  [ "$status" -le "$worst" ] || worst=$status
done
exit "$worst"
