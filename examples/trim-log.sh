#!/bin/sh
# trim-log.sh: keep the last lines of a log file; made to run from cron.
#
#   trim-log.sh [-n LINES] [-r REPORT] [-s COMMAND] LOG
#
#   -n LINES    lines to keep, 1 to 2147483647 (default 5000)
#   -r REPORT   append velna's status report to REPORT (default: no report is kept)
#   -s COMMAND  rename form, for a writer that reopens its log on a signal: the trimmed log
#               replaces LOG by a rename, with LOG's owner, group and mode, and then COMMAND
#               runs (through sh) to make the writer reopen it, for example
#               -s 'kill -HUP "$(cat /run/app.pid)"'
#               Without -s, the copy form, for a writer that keeps LOG open: the trimmed lines
#               are copied back into the same file, which keeps its owner and mode; lines the
#               writer adds between the cut and the copy are lost.
#
#   VELNA       the program to run (default: velna, found on PATH)
#
# LOG is changed only after velna succeeded and left a non-empty result; a log with fewer than
# LINES lines is left alone. Exit status: 0 when LOG was trimmed or had nothing to trim;
# otherwise velna's exit status or 1, with the reason on standard error.
#
# crontab entry:  0 3 * * *  /usr/local/bin/trim-log.sh -n 5000 /srv/app/log/app.log

velna=${VELNA:-velna}
lines=5000
report=
reopen=
work=
keep_work=

die() {
  printf 'trim-log.sh: %s\n' "$*" >&2
  exit 1
}

usage() {
  printf 'usage: trim-log.sh [-n LINES] [-r REPORT] [-s COMMAND] LOG\n' >&2
  exit 1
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

while getopts n:r:s: option; do
  case $option in
    n) lines=$OPTARG ;;
    r) report=$OPTARG ;;
    s) reopen=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
log=$1
set -f  # the words of ls must not be taken as patterns

# velna shows its help and exits with 0 for a count it does not accept, which would look like a
# log too short to cut: only plain counts it accepts are passed on.
case $lines in
  '' | *[!0-9]*) die "-n wants a number of lines from 1 to 2147483647, not '$lines'" ;;
esac
if [ ${#lines} -gt 10 ] || [ "$lines" -lt 1 ] || [ "$lines" -gt 2147483647 ]; then
  die "-n wants a number of lines from 1 to 2147483647, not '$lines'"
fi

command -v -- "$velna" >/dev/null 2>&1 || die "cannot find the velna program ($velna)"
[ -f "$log" ] || die "$log is not a regular file"
if [ -n "$reopen" ]; then
  [ ! -L "$log" ] || die "$log is a symbolic link; the rename form would replace the link"
  owner_mode=$(file_owner_mode "$log") || die "cannot read the owner and mode of $log"
  case $owner_mode in
    -[r-][w-][x-][r-][w-][x-][r-][w-][x-]' '*) ;;
    *) die "$log has set-id or sticky bits or an access list ($owner_mode); use the copy form" ;;
  esac
fi

# The result lies beside the log, on the same file system, so the rename form is one rename;
# mkdir fails rather than reuse what someone else put there.
dir=$(dirname -- "$log")
work=$dir/.trim-log.$$
mkdir -m 700 -- "$work" || die "cannot make the work directory $work"
trap '[ -n "$keep_work" ] || rm -rf -- "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$velna" "$log" "$work/result" "/L$lines" >"$work/report"
status=$?
if [ -n "$report" ]; then
  cat -- "$work/report" >>"$report" || printf 'trim-log.sh: cannot append to %s\n' "$report" >&2
fi
if [ "$status" -ne 0 ]; then
  cat -- "$work/report" >&2
  printf 'trim-log.sh: velna failed with exit status %s; %s is unchanged\n' "$status" "$log" >&2
  exit "$status"
fi

if [ ! -e "$work/result" ]; then
  # No result is right only for a log with no more lines than asked, and velna then says so.
  grep -q ' not cutted' "$work/report" && exit 0
  die "velna made no cut and gave no reason; $log is unchanged"
fi
[ -s "$work/result" ] || die "velna's result is empty; $log is unchanged"

if [ -z "$reopen" ]; then
  # The same file keeps its owner, mode and open descriptors. A writer that opened it without
  # O_APPEND would go on at its old offset, leaving a hole: use the rename form for it.
  if ! cat -- "$work/result" >"$log"; then
    keep_work=yes
    die "copying the result back into $log failed; the trimmed lines are kept in $work/result"
  fi
  exit 0
fi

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
mv -f -- "$work/result" "$log" || die "cannot rename the result over $log; $log is unchanged"
sh -c "$reopen" || die "$log is trimmed, but the command to reopen it failed: $reopen"
exit 0
