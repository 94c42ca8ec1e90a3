#!/bin/sh
# The trimming harness: a writer (tests/trim/velna_log_writer) logs numbered lines every
# millisecond, or in bursts, while the cron recipe trims its log every 0.2 s the way cron runs
# it (env -i PATH=/usr/bin:/bin /bin/sh -c '...'), with rotations between the trims; after every
# trim the log is copied, and at the end the audit (tests/trim/velna_log_audit) counts from
# those files alone the lines lost, doubled and torn. What it asserts does not hang on timing:
# a slow machine makes fewer lines per trim, never a different verdict.
#
#   trim_harness_test.sh RECIPE VELNA TOOLS FORM WHERE [OPTION...]
#
#   RECIPE  the recipe (examples/trim-log.sh or an installed velna-trim-log)
#   VELNA   the velna it runs (passed as VELNA)
#   TOOLS   the folder holding velna_log_writer and velna_log_audit
#   FORM    inplace  no -s: the log keeps its file; nothing may be lost, doubled or torn
#           rename   -s 'kill -HUP PID': the same, the carried block's order aside
#           fallback no -s where the head cannot be removed in place (tmpfs): its losses are
#                    only recorded; torn or doubled lines still fail, and so does a run whose
#                    trims never said on standard error that they used the copy form
#   WHERE   here     the file system of ${TMPDIR:-/tmp} (said in the output)
#           xfs      an XFS loop image (root, mkfs.xfs and a loop device; skipped otherwise)
#           tmpfs    a tmpfs (root and a private mount namespace; skipped otherwise)
#
#   --trims N          trims in the run (default 20, 8 for the rename form run by a user; one
#                      every 0.2 s)
#   --rotations LIST   rotations between trims, comma-separated, spread evenly over the run:
#                      rename (mv, HUP), create (mv, a new empty log, HUP), copytruncate (cp and
#                      truncate with the writer stopped, so that the rotation itself loses
#                      nothing), race (the same copytruncate inside the trim, after velna cut
#                      the log and before the recipe looks at it again, and the writer's
#                      regrowth past the log's old size before the recipe goes on), none
#                      (default: rename,create,copytruncate)
#   --burst K          lines per burst (default 1)
#   --interval-us N    microseconds between bursts (default 1000)
#   --split-us N       the writer writes each line in two pieces, N microseconds apart
#   --keep N           the recipe's -n (default 300)
#   --load             beside CPU load (a busy loop per two cores) and an fdatasync load (small
#                      appends, each synced, to another file on the same file system)
#   --keep-failed DIR  when the run fails, keep its files (snapshots, rotated files, the final
#                      log, the audit's findings) in DIR/<form>-<where>-<pid>, to look at later
#   --table FILE       append the run's row (form, file system, number of rotations, writer,
#                      load, trims, trims that cut, trims that left a long log alone, lost,
#                      doubled, torn) to FILE
#
# Exit status 0 when the run holds what FORM promises, 1 when not (the audit's findings on
# standard error), 77 when WHERE cannot be had here (the reason on standard output). Nothing is
# left behind: the scratch folder (under ${TMPDIR:-/tmp}), its mounts and every process started
# go at the end, also when the run is interrupted.
set -eu

me=trim_harness_test
if [ $# -lt 5 ]; then
  echo "usage: $me RECIPE VELNA TOOLS FORM WHERE [OPTION...]" >&2
  exit 2
fi
recipe=$1
velna=$2
tools=$3
case $0 in
  /*) self=$0 ;;
  *) self=$PWD/$0 ;;
esac
form=$4
where=$5
shift 5

trims=
rotations=rename,create,copytruncate
burst=1
interval=1000
split=0
keep=300
load=no
table=
keep_failed=
inside=no
while [ $# -gt 0 ]; do
  case $1 in
    --trims) trims=$2; shift 2 ;;
    --rotations) rotations=$2; shift 2 ;;
    --burst) burst=$2; shift 2 ;;
    --interval-us) interval=$2; shift 2 ;;
    --split-us) split=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --load) load=yes; shift ;;
    --table) table=$2; shift 2 ;;
    --keep-failed) keep_failed=$2; shift 2 ;;
    --inside) inside=$2; shift 2 ;;  # the scratch folder, given to the run in its namespace
    *) echo "$me: unknown option $1" >&2; exit 2 ;;
  esac
done
case $form in
  inplace | rename | fallback) ;;
  *) echo "$me: FORM is inplace, rename or fallback, not $form" >&2; exit 2 ;;
esac
if [ -z "$trims" ]; then
  # A user who cannot read every process's descriptors makes the rename form wait for the old
  # file's size to stay still for 5 s at each trim; fewer trims keep the case short, with every
  # rotation still in it.
  if [ "$form" = rename ] && [ "$(id -u)" -ne 0 ]; then trims=8; else trims=20; fi
fi
for path in "$recipe" "$velna" "$tools"; do
  case $path in
    *\'*) echo "$me: a path with a single quote cannot be passed through sh -c: $path" >&2
      exit 2 ;;
  esac
done
writer=$tools/velna_log_writer
audit=$tools/velna_log_audit

skip() {
  echo "$me: skipped: $*"
  exit 77
}

fail() {
  echo "$me: $*" >&2
  if [ -n "$keep_failed" ] && [ -d "${keep_dir:-}" ]; then
    kept=$keep_failed/$form-$where-$$
    mkdir -p "$kept" && cp -p "$keep_dir"/* "$kept"/ 2>/dev/null
    cp -p "$log" "$scratch/audit.err" "$scratch/trims.err" "$kept"/ 2>/dev/null
    echo "$me: the run's files are kept in $kept" >&2
  fi
  exit 1
}

# --- The scratch folder, and WHERE: a private mount namespace for the mounts, so that they go
# with the run even when it is killed.
if [ "$inside" = no ]; then
  case $where in
    here) ;;
    xfs | tmpfs)
      [ "$(id -u)" -eq 0 ] || skip "$where needs root for its mount"
      command -v unshare >/dev/null 2>&1 || skip "$where needs unshare (util-linux)"
      unshare -m --propagation private true 2>/dev/null ||
        skip "$where needs a private mount namespace, which this machine refuses"
      if [ "$where" = xfs ]; then
        command -v mkfs.xfs >/dev/null 2>&1 || skip "xfs needs mkfs.xfs (xfsprogs)"
      fi
      ;;
    *) echo "$me: WHERE is here, xfs or tmpfs, not $where" >&2; exit 2 ;;
  esac
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/velna-trim-harness.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP
  trap 'exit 141' PIPE
  if [ "$where" = here ]; then
    run_dir=$scratch
  else
    # The same script runs the case inside the namespace; its exit status is the case's.
    status=0
    load_word=
    [ "$load" = no ] || load_word=--load
    # shellcheck disable=SC2086  # no word, or the one option
    unshare -m --propagation private sh "$self" "$recipe" "$velna" "$tools" "$form" "$where" \
      --trims "$trims" --rotations "$rotations" --burst "$burst" --interval-us "$interval" \
      --split-us "$split" --keep "$keep" $load_word \
      ${table:+--table "$table"} ${keep_failed:+--keep-failed "$keep_failed"} \
      --inside "$scratch" || status=$?
    exit "$status"
  fi
else
  scratch=$inside
  mkdir "$scratch/mnt"
  if [ "$where" = xfs ]; then
    truncate -s 512M "$scratch/xfs.img"
    mkfs.xfs -q "$scratch/xfs.img" 2>"$scratch/mkfs.err" ||
      skip "mkfs.xfs failed: $(head -n 1 "$scratch/mkfs.err")"
    # A loop mount clears its loop device when it is unmounted, which the namespace's end does.
    mount -o loop "$scratch/xfs.img" "$scratch/mnt" 2>"$scratch/mount.err" ||
      skip "no loop mount of an XFS image here: $(head -n 1 "$scratch/mount.err")"
  else
    mount -t tmpfs -o size=256m tmpfs "$scratch/mnt" 2>"$scratch/mount.err" ||
      skip "no tmpfs mount here: $(head -n 1 "$scratch/mount.err")"
  fi
  run_dir=$scratch/mnt
fi

# --- Everything started is stopped at the end, whatever ends the run.
writer_pid=
load_pids=
stop_all() {
  for pid in $writer_pid $load_pids; do
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $writer_pid $load_pids; do
    wait "$pid" 2>/dev/null || true
  done
  writer_pid=
  load_pids=
}
if [ "$inside" = no ]; then
  trap 'stop_all; rm -rf "$scratch"' EXIT
else
  # The mounts go with the namespace; the outer run removes the folder.
  trap 'stop_all; umount "$scratch/mnt" 2>/dev/null || true' EXIT
fi
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 141' PIPE

# stat names ext4 "ext2/ext3"; the mount table knows better where findmnt can read it.
fs=$(findmnt -n -o FSTYPE -T "$run_dir" 2>/dev/null || stat -f -c %T "$run_dir" 2>/dev/null ||
  echo unknown)
# The in-place form on the test folder needs a file system that removes a file's head in place
# (a TMPDIR on tmpfs does not); there the recipe takes the copy form, which the fallback cases try.
if [ "$form" = inplace ]; then
  block=$(stat -f -c %S -- "$run_dir")
  head -c $((block * 2)) /dev/zero >"$run_dir/collapse-probe"
  collapses=yes
  fallocate --collapse-range --offset 0 --length "$block" -- "$run_dir/collapse-probe" \
    2>/dev/null || collapses=no
  rm -f -- "$run_dir/collapse-probe"
  [ "$collapses" = yes ] ||
    skip "the $fs file system of $run_dir cannot remove a file's head in place (the fallback cases try the copy form)"
fi
log=$run_dir/app.log
keep_dir=$scratch/files  # snapshots beside the run, outside a small tmpfs's room
mkdir -p "$keep_dir"

# --- Load: a busy loop per two cores, and small synced appends on the log's file system.
if [ "$load" = yes ]; then
  cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
  n=0
  while [ "$n" -lt $(((cores + 1) / 2)) ]; do
    sh -c 'while :; do :; done' &
    load_pids="$load_pids $!"
    n=$((n + 1))
  done
  sh -c 'while :; do
      dd if=/dev/zero of="$1" bs=512 count=1 oflag=append conv=notrunc,fdatasync 2>/dev/null
      [ "$(stat -c %s "$1")" -lt 4194304 ] || : >"$1"
    done' sh "$run_dir/fdatasync.load" &
  load_pids="$load_pids $!"
fi

# --- The writer.
"$writer" "$log" --interval-us "$interval" --burst "$burst" --split-us "$split" \
  --pid-file "$scratch/writer.pid" >"$scratch/writer.out" 2>"$scratch/writer.err" &
writer_pid=$!
waited=0
until [ -s "$scratch/writer.pid" ]; do
  [ "$waited" -lt 600 ] || fail "the writer did not start: $(cat "$scratch/writer.err")"
  sleep 0.05
  waited=$((waited + 1))
done

# Waits until the writer writes to the log's name again after a rotation: the new file gets a
# line. Until then the rotated file may still grow, so it is read only after this.
wait_for_new_log() {
  waited=0
  until [ -s "$log" ]; do
    [ "$waited" -lt 3000 ] || fail "the writer did not reopen $log after the rotation"
    sleep 0.01
    waited=$((waited + 1))
  done
}

# Stops the writer between two lines and waits until it is stopped: a SIGSTOP takes effect only
# on the writer's way back from the kernel, so a write in progress ends first; a writer stopped
# between the pieces of a line (--split-us) goes on until the log ends with a line end again.
pause_writer() {
  waited=0
  while :; do
    kill -STOP "$writer_pid"
    until [ "$(sed -n 's/^[^)]*) \(.\).*/\1/p' "/proc/$writer_pid/stat" 2>/dev/null)" = T ]; do
      [ "$waited" -lt 3000 ] || fail "the writer did not stop"
      sleep 0.01
      waited=$((waited + 1))
    done
    [ -n "$(tail -c 1 "$log")" ] || return 0
    kill -CONT "$writer_pid"
    [ "$waited" -lt 3000 ] || fail "the writer stopped only inside lines"
    sleep 0.001
    waited=$((waited + 1))
  done
}

rotated=0
rotate() {  # kind
  rotated=$((rotated + 1))
  old=$keep_dir/app.log.$rotated
  case $1 in
    rename)
      mv "$log" "$run_dir/app.log.$rotated"
      kill -HUP "$writer_pid"
      wait_for_new_log
      mv "$run_dir/app.log.$rotated" "$old"
      ;;
    create)
      mv "$log" "$run_dir/app.log.$rotated"
      : >"$log"
      kill -HUP "$writer_pid"
      wait_for_new_log
      mv "$run_dir/app.log.$rotated" "$old"
      ;;
    copytruncate)
      pause_writer
      cp "$log" "$old"
      : >"$log"
      kill -CONT "$writer_pid"
      ;;
    race)
      # The velna the recipe runs does it (see below); the trim after this is armed.
      rotated=$((rotated - 1))
      : >"$scratch/race.armed"
      return 0
      ;;
    none) return 0 ;;
    *) fail "unknown rotation $1" ;;
  esac
  audit_files="$audit_files --rotated $old"
  read_files="$read_files $old"
}

# For the race: a velna that cuts, then once when armed stops the writer, copies and truncates
# the log, lets the writer go on and waits until it has written more than the log held. The
# recipe then finds the log with its inode, larger than it was: only its content tells.
trim_velna=$velna
case ,$rotations, in
  *,race,*)
    trim_velna=$scratch/velna-with-race
    cat >"$trim_velna" <<WRAPPER
#!/bin/sh
'$velna' "\$@"
status=\$?
if [ -e '$scratch/race.armed' ]; then
  rm -f '$scratch/race.armed'
  size=\$(stat -c %s '$log')
  n=0
  while :; do
    kill -STOP $writer_pid
    until [ "\$(sed -n 's/^[^)]*) \(.\).*/\1/p' /proc/$writer_pid/stat)" = T ] || [ \$n -ge 3000 ]; do
      sleep 0.01; n=\$((n + 1))
    done
    [ -n "\$(tail -c 1 '$log')" ] && [ \$n -lt 3000 ] || break
    kill -CONT $writer_pid
    sleep 0.001; n=\$((n + 1))
  done
  cp '$log' '$scratch/race.copy'
  : >'$log'
  kill -CONT $writer_pid
  n=0
  until [ "\$(stat -c %s '$log')" -gt "\$size" ] || [ \$n -ge 3000 ]; do
    sleep 0.01; n=\$((n + 1))
  done
fi
exit \$status
WRAPPER
    chmod +x "$trim_velna"
    ;;
esac

# The trim as cron runs it: an empty environment but for PATH and the velna to use.
if [ "$form" = rename ]; then
  trim_words="-n $keep -s 'kill -HUP $writer_pid'"
else
  trim_words="-n $keep"
fi
failed_trims=0
copy_notes=0
trim_once() {  # [words: the last trim's, when the writer is gone]
  status=0
  env -i PATH=/usr/bin:/bin VELNA="$trim_velna" /bin/sh -c "'$recipe' ${1:-$trim_words} '$log'" \
    2>"$scratch/trim.err" || status=$?
  if [ "$status" -ne 0 ]; then
    failed_trims=$((failed_trims + 1))
    [ "$failed_trims" -gt 3 ] || echo "$me: a trim failed ($status): $(cat "$scratch/trim.err")" >&2
  fi
  if grep -q 'copy form' "$scratch/trim.err"; then copy_notes=$((copy_notes + 1)); fi
  cat "$scratch/trim.err" >>"$scratch/trims.err"
}

# Rotations spread evenly: the k-th of R comes before trim k*T/(R+1).
set -f
IFS=,
# shellcheck disable=SC2086  # the list's words are wanted
set -- $rotations
unset IFS
set +f
rotation_count=$#
audit_files=
read_files=
trim=1
k=1
while [ "$trim" -le "$trims" ]; do
  if [ "$k" -le "$rotation_count" ] && [ "$trim" -ge $((k * trims / (rotation_count + 1))) ]; then
    kind=
    eval "kind=\${$k}"
    rotate "$kind"
    k=$((k + 1))
  fi
  trim_once
  if [ -e "$scratch/race.armed" ]; then
    fail "the recipe did not run velna in the trim the race was armed for"
  elif [ -e "$scratch/race.copy" ]; then
    rotated=$((rotated + 1))
    mv "$scratch/race.copy" "$keep_dir/app.log.$rotated"
    audit_files="$audit_files --rotated $keep_dir/app.log.$rotated"
    read_files="$read_files $keep_dir/app.log.$rotated"
  fi
  cp "$log" "$keep_dir/snapshot.$trim"
  audit_files="$audit_files $keep_dir/snapshot.$trim"
  read_files="$read_files $keep_dir/snapshot.$trim"
  sleep 0.2
  trim=$((trim + 1))
done

# The writer stops, the log is trimmed once more, and the files are audited.
kill -TERM "$writer_pid"
wait "$writer_pid" || fail "the writer failed: $(cat "$scratch/writer.err")"
writer_pid=
last=$(cat "$scratch/writer.out")
if [ "$form" = rename ]; then
  trim_once "-n $keep -s :"  # no writer left to signal
else
  trim_once
fi
stop_all

reorder=
[ "$form" = rename ] && reorder=--reorder
# shellcheck disable=SC2086  # the file names are words of the scratch folder, without blanks
before=$(cksum "$log" $read_files)
status=0
# shellcheck disable=SC2086  # the file names are words of the scratch folder, without blanks
figures=$("$audit" --keep "$keep" --last "$last" $reorder $audit_files --final "$log" \
  2>"$scratch/audit.err") || status=$?
# shellcheck disable=SC2086
[ "$(cksum "$log" $read_files)" = "$before" ] || fail "the audit changed the files it read"
[ "$status" -le 1 ] || fail "the audit failed: $(cat "$scratch/audit.err")"

figure() { printf '%s\n' "$figures" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
writer_shape="${interval}us"
[ "$burst" -eq 1 ] || writer_shape="${burst}x${interval}us"
[ "$split" -eq 0 ] || writer_shape="$writer_shape/split${split}us"
rotation_figure=$rotation_count
[ "$rotations" != none ] || rotation_figure=0
row="$form $fs $rotation_figure $writer_shape $load $trims $(figure cuts) $(figure uncut) \
$(figure lost) $(figure doubled) $(figure torn)"
echo "$me: $form on $fs ($where), rotations $rotations, writer $writer_shape, load $load:" \
  "$last lines, $trims trims, $figures, $copy_notes copy-form notes"
[ -z "$table" ] || echo "$row" >>"$table"

[ "$failed_trims" -eq 0 ] || fail "$failed_trims of $((trims + 1)) trims failed"
# The copy form says on standard error that it was used, and why.
if [ "$form" = fallback ] && [ "$(figure cuts)" -gt 0 ] && [ "$copy_notes" -eq 0 ]; then
  fail "the recipe cut the log $(figure cuts) times on $fs and never said it used the copy form"
fi
if [ "$status" -ne 0 ]; then
  head -n 40 "$scratch/audit.err" >&2
  if [ "$form" = fallback ]; then
    # The copy form may lose what the writer adds inside its window; anything else fails.
    [ "$(figure doubled)" -eq 0 ] && [ "$(figure torn)" -eq 0 ] &&
      [ "$(figure uncut)" -eq 0 ] && ! grep -q 'not trimmed' "$scratch/audit.err" && exit 0
  fi
  fail "the audit of the $form form on $fs found faults (above)"
fi
