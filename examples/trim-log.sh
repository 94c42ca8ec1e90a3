#!/bin/sh
# trim-log.sh: keep the last lines of a log file; made to run from cron. Installed as the
# command velna-trim-log (manual page velna-trim-log(1)).
#
#   velna-trim-log [-n LINES] [-r REPORT] [-s COMMAND] LOG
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
#   VELNA       the program to run; by default the velna beside this script (symbolic links
#               to the script followed), else the one found on PATH, so that cron's short PATH
#               does not matter
#
# LOG is changed only after velna succeeded and left a non-empty result; a log with fewer than
# LINES lines is left alone. The result is flushed to disk before it replaces LOG (and LOG
# after the copy), so a power loss cannot leave an empty log behind.
#
# Rotation: LOG's device, inode and size are taken before velna runs and again right before LOG
# is replaced. When the name no longer holds that file (logrotate moved it away), or the file
# has shrunk (copytruncate), the log was rotated during the run: whatever LOG is now is left
# alone, COMMAND does not run, and one line on standard error says so. That is no failure: the
# log is short again.
#
# Exit status: 0 when LOG was trimmed, had nothing to trim, or was rotated during the run;
# otherwise velna's exit status or 1, with the reason on standard error.
#
# Besides POSIX sh and its utilities it uses `sync FILE` (GNU coreutils 8.24 or later, BusyBox;
# an older sync flushes everything), `stat -c` (GNU, BusyBox) or `stat -f` (BSD) for the
# device and inode, falling back to the inode of `ls -i`, and `readlink` when the script is
# started through a symbolic link.
#
# crontab entry:  0 3 * * *  /usr/local/bin/velna-trim-log -n 5000 /srv/app/log/app.log

me=${0##*/}
lines=5000
report=
reopen=
work=
keep_work=

die() {
  printf '%s: %s\n' "$me" "$*" >&2
  exit 1
}

usage() {
  printf 'usage: %s [-n LINES] [-r REPORT] [-s COMMAND] LOG\n' "$me" >&2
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

# Prints "DEVICE INODE SIZE" of the file a name holds (through a symbolic link, which the copy
# form writes through). Without a stat that tells the device, "-" stands for it: the name lies
# in the log's directory, so a file put there by a rotation is on that file system anyway.
if stat -L -c '%d %i %s' -- / >/dev/null 2>&1; then
  identity_of() { stat -L -c '%d %i %s' -- "$1" 2>/dev/null; }
elif stat -L -f '%d %i %z' -- / >/dev/null 2>&1; then
  identity_of() { stat -L -f '%d %i %z' -- "$1" 2>/dev/null; }
else
  identity_of() {
    # shellcheck disable=SC2046  # the words of ls are wanted: inode mode links uid gid size
    set -- $(ls -diLn -- "$1" 2>/dev/null)
    [ $# -ge 6 ] && printf '%s %s %s\n' - "$1" "$6"
  }
fi

# Whether LOG still holds the file velna cut, at least as large as it was then. Otherwise the
# log was rotated during the run: it is left alone, and that is said once.
still_the_cut_log() {
  # shellcheck disable=SC2046,SC2086  # then and now, three words each
  set -- $identity $(identity_of "$log")
  if [ $# -ne 6 ]; then
    change='the name holds no file now'
  elif [ "$1" != "$4" ] || [ "$2" != "$5" ]; then
    change='the name holds another file now'
  elif [ "$6" -lt "$3" ]; then
    change="it shrank from $3 to $6 bytes"
  else
    return 0
  fi
  printf '%s: %s was rotated during the trim (%s); it is left alone\n' "$me" "$log" "$change" >&2
  return 1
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
set -f  # the words of ls and stat must not be taken as patterns

# velna shows its help and exits with 0 for a count it does not accept, which would look like a
# log too short to cut: only plain counts it accepts are passed on.
case $lines in
  '' | *[!0-9]*) die "-n wants a number of lines from 1 to 2147483647, not '$lines'" ;;
esac
if [ ${#lines} -gt 10 ] || [ "$lines" -lt 1 ] || [ "$lines" -gt 2147483647 ]; then
  die "-n wants a number of lines from 1 to 2147483647, not '$lines'"
fi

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

# Taken before velna opens the log, so a rotation at any moment after it is seen below.
identity=$(identity_of "$log") || die "cannot read the device and inode of $log"

"$velna" "$log" "$work/result" "/L$lines" >"$work/report"
status=$?
if [ -n "$report" ]; then
  cat -- "$work/report" >>"$report" || printf '%s: cannot append to %s\n' "$me" "$report" >&2
fi
if [ "$status" -ne 0 ]; then
  cat -- "$work/report" >&2
  printf '%s: velna failed with exit status %s; %s is unchanged\n' "$me" "$status" "$log" >&2
  exit "$status"
fi

if [ ! -e "$work/result" ]; then
  # No result is right only for a log with no more lines than asked, and velna then says so.
  grep -q ' not cutted' "$work/report" && exit 0
  die "velna made no cut and gave no reason; $log is unchanged"
fi
[ -s "$work/result" ] || die "velna's result is empty; $log is unchanged"

if [ -z "$reopen" ]; then
  # On disk before the log is emptied: after a power loss during the copy the trimmed lines
  # are still in the work directory.
  sync -- "$work/result" || die "cannot flush the result to disk; $log is unchanged"
  still_the_cut_log || exit 0
  # The same file keeps its owner, mode and open descriptors. A writer that opened it without
  # O_APPEND would go on at its old offset, leaving a hole: use the rename form for it.
  if ! cat -- "$work/result" >"$log" || ! sync -- "$log"; then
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
# A rename that reaches the disk before the data would leave an empty log after a power loss.
sync -- "$work/result" || die "cannot flush the result to disk; $log is unchanged"
still_the_cut_log || exit 0
mv -f -- "$work/result" "$log" || die "cannot rename the result over $log; $log is unchanged"
# The rename itself lasts once the directory is on disk.
sync -- "$dir" || printf '%s: %s is trimmed, but its directory could not be flushed\n' "$me" "$log" >&2
sh -c "$reopen" || die "$log is trimmed, but the command to reopen it failed: $reopen"
exit 0
