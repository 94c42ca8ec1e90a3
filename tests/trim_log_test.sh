#!/bin/sh
# The cron recipe examples/trim-log.sh on scratch logs with the built velna: in both forms a
# trimmed log holds the same bytes as tail and keeps its owner and mode, every run that fails
# leaves the log as it was (same file, bytes, owner and mode) and no work files behind, a log
# rotated while the recipe runs is left alone (no line doubled or lost by the recipe), the
# result reaches the disk before it replaces the log, and the installed command finds velna
# and runs the crontab lines of the manual pages under cron's bare environment.
#
#   trim_log_test.sh RECIPE VELNA MODE [CMAKE BUILD_DIR SOURCE_DIR]
#     crlf:      trimming a CR LF log, and the failing runs
#     lf:        trimming an LF log
#     rotation:  a writer appending every 2 ms, its log rotated in the middle of the recipe
#     flush:     the order of the flushes, the copy and the rename, traced with strace
#     installed: `cmake --install` of BUILD_DIR, where the recipe finds velna, and the crontab
#                lines of SOURCE_DIR's docs run under `env -i PATH=/usr/bin:/bin`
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
  crlf | rotation | flush | installed) eol='\r\n' ;;
  lf) eol='\n' ;;
  *) printf 'usage: trim_log_test.sh RECIPE VELNA crlf|lf|rotation|flush|installed\n' >&2 && exit 2 ;;
esac
ends=$mode

if [ "$mode" = lf ]; then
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

# ---- rotation: a writer appending to the log while the recipe runs ----

# Appends numbered CR LF lines through one O_APPEND descriptor every 2 ms, as a daemon writes
# its log; reopens the log on SIGHUP, tells its count on SIGUSR1 and stops on SIGTERM. Each of
# these is noted in STATE as "WHAT COUNT", COUNT being the last line written before it.
write_writer() {
  cat >"$scratch/writer.pl" <<'PERL'
use strict;
use warnings;
use Fcntl;
use Time::HiRes qw(usleep);
my ($log, $state, $n) = @ARGV;
my ($reopen, $tell, $stop) = (0, 0, 0);
$SIG{HUP} = sub { $reopen = 1 };
$SIG{USR1} = sub { $tell = 1 };
$SIG{TERM} = sub { $stop = 1 };
sub note {
  open(my $s, '>', "$state.new") or die "$state.new: $!";
  print $s "@_\n";
  close $s or die "$state.new: $!";
  rename("$state.new", $state) or die "$state: $!";
}
sub open_log {
  sysopen(my $fh, $log, O_WRONLY | O_APPEND | O_CREAT, 0644) or die "$log: $!";
  return $fh;
}
my $fh = open_log();
note('started', $n);
until ($stop) {
  if ($reopen) { $reopen = 0; close $fh; $fh = open_log(); note('reopened', $n) }
  if ($tell) { $tell = 0; note('count', $n) }
  $n++;
  my $line = sprintf("2026-12-21 03:00:00 app[42]: line %08d\r\n", $n);
  syswrite($fh, $line) == length($line) or die "$log: $!";
  usleep(2000);
}
note('stopped', $n);
PERL
}

# Waits (a minute at most, for a loaded machine) until the writer's last note is WHAT, and
# prints its count.
wait_note() {  # state what
  tries=0
  while [ "$tries" -lt 6000 ]; do
    note=$(cat "$1" 2>/dev/null)
    case $note in "$2 "*) echo "${note#* }" && return 0 ;; esac
    tries=$((tries + 1))
    sleep 0.01
  done
  return 1
}

# The numbers of the writer's lines as runs of consecutive ones ("1-2999 3100-3300"), or
# "torn" when a line is not one whole line of the writer's.
runs_of() {  # files...
  cat -- "$@" | awk '
    !sub(/\r$/, "") || !/^2026-12-21 03:00:00 app\[42\]: line [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$/ {
      print "torn at line " NR; bad = 1; exit
    }
    { n = $NF + 0
      if (NR == 1 || n != last + 1) { if (NR > 1) printf "%d-%d ", first, last; first = n }
      last = n }
    END { if (!bad && NR) printf "%d-%d\n", first, last }'
}

# A velna that cuts, and then rotates the log as $ROTATION says before the recipe goes on: the
# slowest the recipe could be, at the worst moment.
#   rename        mv LOG LOG.1 and SIGHUP to the writer, as logrotate does with postrotate
#   moved         only mv LOG LOG.1: the name holds no file until the writer is told to reopen
#   copytruncate  cp LOG LOG.1 and LOG truncated in place
#   none          only a pause, in which the writer goes on
# After a rotation but "moved" it waits until the writer has put 5 lines into the log again.
write_slow_velna() {
  cat >"$scratch/slow-velna" <<'SH'
#!/bin/sh
"$REAL_VELNA" "$@"
status=$?
case $ROTATION in
  rename) mv -- "$1" "$1.1" && kill -HUP "$WRITER_PID" ;;
  moved) mv -- "$1" "$1.1" && exit "$status" ;;
  copytruncate) cp -- "$1" "$1.1" && : >"$1" ;;
  none) sleep 0.2 ;;
esac
tries=0
while [ "$ROTATION" != none ] && [ "$(cat -- "$1" 2>/dev/null | wc -l)" -lt 5 ] && [ "$tries" -lt 6000 ]; do
  tries=$((tries + 1))
  sleep 0.01
done
exit "$status"
SH
  chmod 755 "$scratch/slow-velna"
}

# One form of the recipe (copy, rename) under one ROTATION, on a log of 3000 lines that the
# writer goes on appending to; the recipe keeps 1000.
check_rotation() {  # form rotation
  form=$1
  rotation=$2
  name=$form-$rotation
  dir=$scratch/$name
  mkdir "$dir"
  log=$dir/app.log
  state=$dir/writer.state
  awk 'BEGIN { for (i = 1; i <= 3000; i++) printf "2026-12-21 03:00:00 app[42]: line %08d\r\n", i }' >"$log"
  perl "$scratch/writer.pl" "$log" "$state" 3000 &
  writer=$!
  if ! wait_note "$state" started >/dev/null; then
    fail "$name: the writer did not start"
    kill "$writer" 2>/dev/null
    return
  fi
  rm -f -- "$state"
  kill -USR1 "$writer"
  written_before=$(wait_note "$state" count) || written_before=0
  if [ "$form" = copy ]; then set --; else set -- -s "touch '$dir/reopen-asked' && kill -HUP $writer"; fi
  ROTATION=$rotation REAL_VELNA=$velna WRITER_PID=$writer VELNA=$scratch/slow-velna \
    sh "$recipe" -n 1000 "$@" "$log" >"$dir/recipe.out" 2>"$dir/recipe.err"
  status=$?
  if [ "$rotation" = moved ]; then
    # What logrotate's postrotate does once the rotation is complete.
    kill -HUP "$writer"
    wait_note "$state" reopened >/dev/null || fail "$name: the writer did not reopen its log"
  elif [ "$form-$rotation" = rename-none ]; then
    reopened_at=$(wait_note "$state" reopened) || fail "$name: the writer did not reopen its log"
  fi
  rm -f -- "$state"
  kill -USR1 "$writer"
  written_after=$(wait_note "$state" count) || written_after=0
  rm -f -- "$state"
  kill -TERM "$writer"
  wait "$writer"
  total=$(wait_note "$state" stopped) || total=0

  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  [ "$(leftovers_in "$dir")" -eq 0 ] || fail "$name: work files left behind"
  [ ! -s "$dir/recipe.out" ] || fail "$name: output on standard output"
  if [ "$rotation" = none ]; then
    [ ! -s "$dir/recipe.err" ] || fail "$name: $(cat "$dir/recipe.err")"
    [ "$form" = copy ] || [ -e "$dir/reopen-asked" ] || fail "$name: the writer was not told to reopen"
  else
    case $rotation in
      rename) change='the name holds another file now' ;;
      moved) change='the name holds no file now' ;;
      copytruncate) change='it shrank from [0-9]* to [0-9]* bytes' ;;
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
    copytruncate)
      # The lines written between the copy and the truncation are lost to the rotation itself.
      old=$(runs_of "$log.1")
      new=$(runs_of "$log")
      case $old in 1-*) ;; *) fail "$name: the rotated log holds $old" ;; esac
      case $new in *-"$total") ;; *) fail "$name: the new log holds $new, not lines up to $total" ;; esac
      [ "${new%%-*}" -gt "${old#1-}" ] 2>/dev/null || fail "$name: the new log holds $new after $old"
      ;;
    none)
      # The kept 1000 lines, from the last one written before the recipe started or later,
      # then what the writer added after the copy or after it reopened; what it wrote in between
      # is the loss the forms accept.
      runs=$(runs_of "$log")
      case $runs in
        [0-9]*-[0-9]*) ;;
        *) fail "$name: the log holds $runs" && return ;;
      esac
      set -- $runs
      first=${1%-*}
      first_end=${1#*-}
      if [ $# -gt 2 ] || [ "$first_end" -lt $((first + 999)) ]; then
        fail "$name: the log holds $runs, not 1000 lines and what came after them"
      elif [ $((first + 999)) -lt "$written_before" ]; then
        fail "$name: the kept lines $1 end before line $written_before, written before the recipe ran"
      elif [ "${runs##*-}" != "$total" ]; then
        fail "$name: the log holds $runs, not lines up to $total"
      elif [ $# -eq 2 ]; then
        resumed=${2%-*}
        if [ "$form" = rename ] && [ "$resumed" -ne $((reopened_at + 1)) ]; then
          fail "$name: the log goes on at line $resumed, not at $((reopened_at + 1)) after the reopen"
        elif [ "$form" = copy ] && [ "$resumed" -gt $((written_after + 1)) ]; then
          fail "$name: the log goes on at line $resumed, lines written after the recipe ended ($written_after) are lost"
        fi
      fi
      ;;
  esac
}

rotation_cases() {
  if ! command -v perl >/dev/null; then
    fail "the writer needs perl (scripts/ensure_packages.sh cmd:perl:perl-base)"
    return
  fi
  write_writer
  write_slow_velna
  for form in copy rename; do
    for rotation in rename moved copytruncate none; do
      check_rotation "$form" "$rotation"
    done
  done
}

# ---- flush: what reaches the disk before what ----

# The events of a strace log in order: "sync:result" and "sync:log" for an fsync of the result
# or the log by the sync command, "sync:dir" for the log's directory, "copy" for the opening of
# the log that truncates it, "rename" for the result's rename over the log.
events_of() {  # trace log
  awk -v logpath="$2" -v dir="${2%/*}" '
    function path_of(line) { sub(/^[^"]*"/, "", line); sub(/".*/, "", line); return line }
    { pid = $1 }
    / execve\(/ { program[pid] = path_of($0); sub(/.*\//, "", program[pid]) }
    / openat\(/ && / = [0-9]+$/ {
      path = path_of($0)
      fd[pid, $NF] = path
      if (path == logpath && /O_TRUNC/) print "copy"
    }
    / fsync\([0-9]+\) += 0$/ && program[pid] == "sync" {
      n = $2; sub(/^fsync\(/, "", n); sub(/\).*/, "", n)
      path = fd[pid, n]
      if (path ~ /\/result$/) print "sync:result"
      else if (path == logpath) print "sync:log"
      else if (path == dir) print "sync:dir"
    }
    / rename(at2?)?\(/ && / = 0$/ && /\/result"/ && index($0, "\"" logpath "\"") { print "rename" }
  ' "$1" | uniq | tr '\n' ' '
}

flush_cases() {
  if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "SKIP: no strace that may trace here"
    exit 77
  fi
  for form in copy rename; do
    dir=$scratch/flush-$form
    mkdir "$dir"
    make_log "$dir/app.log" 500
    tail -n 100 "$dir/app.log" >"$dir/expected"
    if [ $form = copy ]; then
      set --
      expected='sync:result copy sync:log '
    else
      set -- -s true
      expected='sync:result rename sync:dir '
    fi
    # LeakSanitizer cannot work under ptrace: a sanitized velna would fail its run.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 VELNA=$velna \
      strace -f -qq -o "$dir/trace" -e trace=execve,openat,fsync,rename,renameat,renameat2 \
      sh "$recipe" -n 100 "$@" "$dir/app.log" 2>"$dir/recipe.err" || fail "flush-$form: exit status $?"
    cmp -s "$dir/app.log" "$dir/expected" || fail "flush-$form: the log is not its last 100 lines"
    events=$(events_of "$dir/trace" "$dir/app.log")
    [ "$events" = "$expected" ] || fail "flush-$form: the flushes come as '$events', not '$expected'"
  done
}

# ---- installed: the command on PATH, and the crontab lines as the docs print them ----

# The crontab lines of a doc page, as cron reads them (a manual page's escapes undone).
crontab_lines_of() {  # file
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -- "$1" | grep '^0 3 \* \* \*  '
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
    if [ "$given" = - ]; then set --; else set -- "VELNA=$look/$given/velna"; fi
    env -i PATH="$look/path:/usr/bin:/bin" MARK="$dir/mark" "$@" "$look/$script" -n 100 "$dir/app.log" \
      2>"$dir/recipe.err" || fail "lookup $script: exit status $?: $(cat "$dir/recipe.err")"
    [ "$(cat "$dir/mark" 2>/dev/null)" = "$want" ] ||
      fail "lookup $script (VELNA $given): ran $(cat "$dir/mark" 2>/dev/null), not the velna $want"
    cmp -s "$dir/app.log" "$dir/expected" || fail "lookup $script: the log is not its last 100 lines"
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
  for doc in velna.1 velna-trim-log.1; do
    count=0
    crontab_lines_of "$source/$doc" >"$scratch/crontab" || fail "$doc: no crontab line"
    while IFS= read -r line; do
      count=$((count + 1))
      dir=$scratch/cron-${doc%%[./]*}-$count
      mkdir "$dir"
      make_log "$dir/app.log" 6000
      tail -n 5000 "$dir/app.log" >"$dir/expected"
      # Stands in for the daemon: it notes the SIGHUP that tells it to reopen its log.
      sh -c 'trap ": >\"$1\"; exit 0" HUP; while :; do sleep 0.05; done' sh "$dir/hup" &
      daemon=$!
      echo "$daemon" >"$dir/app.pid"
      command=$(printf '%s\n' "${line#0 3 \* \* \*  }" | sed \
        -e "s|/usr/local/bin/|$prefix/bin/|g" -e "s|/srv/app/log/app.log|$dir/app.log|g" \
        -e "s|/run/app.pid|$dir/app.pid|g" -e "s|/var/log/trim-app.rep|$dir/trim-app.rep|g")
      case $command in *%*) fail "$doc: a % in a crontab line ends the command there: $line" ;; esac
      env -i PATH=/usr/bin:/bin HOME="$dir" LOGNAME=root SHELL=/bin/sh /bin/sh -c "$command" \
        </dev/null >"$dir/cron.out" 2>&1 || fail "$doc line $count: exit status $?: $(cat "$dir/cron.out")"
      [ ! -s "$dir/cron.out" ] || fail "$doc line $count: cron would mail: $(cat "$dir/cron.out")"
      cmp -s "$dir/app.log" "$dir/expected" || fail "$doc line $count: the log is not its last 5000 lines"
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

case $mode in
  rotation | flush | installed)
    "${mode}_cases" "$@"
    exit $((failures > 0))
    ;;
esac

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
# with its own copies of velna and the recipe (the checkout may lie where nobody cannot go) and
# a directory it may write in.
dir=$scratch/unreadable
mkdir "$dir"
make_log "$dir/app.log" 300
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null; then
    cp "$velna" "$scratch/velna" && chmod 755 "$scratch/velna"
    cp "$recipe" "$scratch/trim-log.sh" && chmod 644 "$scratch/trim-log.sh"
    chown 65534:65534 "$dir"
    chmod 600 "$dir/app.log"
    before=$(state_of "$dir/app.log")
    VELNA=$scratch/velna setpriv --reuid=65534 --regid=65534 --clear-groups \
      sh "$scratch/trim-log.sh" -n 100 "$dir/app.log" >/dev/null 2>"$scratch/recipe.err"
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
