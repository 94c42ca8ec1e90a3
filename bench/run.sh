#!/usr/bin/env bash
# VELNA's benchmark: each cut runs side by side with the standard tool that does the same job (or
# with `wc -l`, the cost of one read), on realistic inputs in the page cache, alternating the two
# in every round, and the table gives the medians, the ratio VELNA/peer against its target, the
# peak memory of every VELNA run and the system calls of the large cuts.
#
#   bench/run.sh            the full run: 1 GiB and 4.5 GiB CR LF logs, a 1 GiB LF log and a
#                           1 GiB random binary file in bench/data (kept for the next run); the
#                           1 GiB logs also on one and two cores (taskset), against wc -l there
#                           and against the one-thread limit of a count (velna_count_limit); the
#                           /INV cuts into a fresh output and over an existing one against cp of
#                           the whole input; an 8 GiB sparse log with 8 MiB of data
#   bench/run.sh --smoke    small inputs, no timing: checks that every VELNA cut writes exactly
#                           what the matching standard tool writes; CI runs this
#
# Environment: RUNS (rounds per case, default 7), VELNA (a built binary to measure instead of
# building one), BIG_LOG_GIB (size of the large log, default 4.5; 0 leaves it out),
# KEEP_DATA=0 (delete bench/data afterwards), PIN (the two cores of the one- and two-core rows,
# default 0,1; the one-core rows take the first), ROWS (a regular expression: only the rows whose
# name it matches, e.g. ROWS=pipe; ROWS=extents: the shared-extent rows; ROWS=cold: the cold
# rows; the system-call table comes only when ROWS is unset or matches "strace").
#
# The cold rows read the logs from the device: before every run of either side the file is dropped
# from the page cache (velna_evict: posix_fadvise, no root needed, and mincore to check that it
# went). Their peers are the device's limit, four `dd` readers over the file's quarters at once,
# and `cat FILE > /dev/null`.
#
# The shared-extent rows run the cuts that keep a log from its first byte on an XFS image with
# reflink=1, which the run makes, mounts on a loop device and removes again: as root, with
# mkfs.xfs (xfsprogs) and a loop device; otherwise it says that it left them out.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
mode=full
if [[ ${1:-} == --smoke ]]; then mode=smoke; fi
runs=${RUNS:-7}
# The cores of the one- and two-core rows: on a shared machine other pinned runs land on 0 and 1.
pin=${PIN:-0,1}
if [[ ! $pin =~ ^[0-9]+,[0-9]+$ ]]; then
  echo "PIN must name two cores, as 5,6, not '$pin'" >&2
  exit 2
fi
ONE=${pin%%,*} TWO=$pin
# The two modes keep their inputs apart, so a smoke run leaves the large inputs in place. No
# folder name may begin with an option's letters (/s, /l, /t, /b, /i, /r, /a): VELNA finds options
# anywhere on its command line, also inside the report name that the pipe case passes.
data=$here/data/$([[ $mode == smoke ]] && echo quick || echo full)
mkdir -p "$data"

log() { printf '%s\n' "$*" >&2; }

# --- Tools: what the run needs, installed from Debian's packages when missing.
need=(cmd:c++:g++ cmd:taskset:util-linux cmd:cmake cmd:make)
[[ $mode == smoke ]] || need+=(cmd:/usr/bin/time:time cmd:strace)
"$root/scripts/ensure_packages.sh" "${need[@]}"
# The shared-extent rows, when any is asked for.
extent_rows=("/INV /L1000, shared extents" "/INV /S1000000 /BIN, shared extents")
want_extents=0
for row in "${extent_rows[@]}"; do
  if [[ -z ${ROWS:-} || $row =~ $ROWS ]]; then want_extents=1; fi
done
if ((want_extents)) && [[ $(id -u) == 0 ]]; then
  "$root/scripts/ensure_packages.sh" cmd:mkfs.xfs:xfsprogs || true
fi

# --- The program under test: an optimised build of this tree, unless VELNA names one; the input
# generator is a target of the same build.
build=$root/build-bench
targets=(velna_gen_input velna_evict)
# The count's limit is built for x86-64 only (AVX2); its rows are left out elsewhere.
case $(uname -m) in x86_64 | amd64) targets+=(velna_count_limit) ;; esac
[[ -n ${VELNA:-} ]] || targets+=(velna)
# Built and its jobs counted as every script builds (scripts/lib.sh), from the repository root.
source "$root/scripts/lib.sh"
(cd "$root" && velna_build "$build" -DCMAKE_BUILD_TYPE=Release -DVELNA_BUILD_TESTS=OFF \
  -- --target "${targets[@]}") >/dev/null
VELNA=${VELNA:-$build/velna}
gen=$build/bench/velna_gen_input
evict=$build/bench/velna_evict
LIMIT=$build/bench/velna_count_limit
[[ -x $LIMIT ]] || LIMIT=

# --- Inputs.
gib=$((1 << 30))
if [[ $mode == smoke ]]; then
  sizes=(log:crlf:3000000 big:crlf:7000000 lf:lf:2000000 bin:binary:3000000)
else
  big_bytes=$(awk -v g="${BIG_LOG_GIB:-4.5}" 'BEGIN { printf "%.0f", g * 1073741824 }')
  sizes=(log:crlf:$gib lf:lf:$gib bin:binary:$gib)
  if ((big_bytes > 0)); then
    # The large log, its largest output and the spooled copies of a pipe must fit.
    free_kib=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
    have=$(stat -c %s "$data/big.in" 2>/dev/null || echo 0)
    if (((free_kib * 1024 + have) > (2 * big_bytes + 4 * gib))); then
      sizes+=(big:crlf:$big_bytes)
    else
      log "not enough space in $data for the large log: its cases are left out"
    fi
  fi
fi
declare -A input
for recipe in "${sizes[@]}"; do
  IFS=: read -r name kind bytes <<<"$recipe"
  file=$data/$name.in
  stamp=$data/$name.made
  if [[ ! -f $file || "$(cat "$stamp" 2>/dev/null)" != "$kind $bytes" ]]; then
    log "generating $file ($kind, $bytes bytes)"
    "$gen" "$kind" "$bytes" "$file"
    echo "$kind $bytes" >"$stamp"
  fi
  input[$name]=$file
done
# A sparse log, as copytruncate leaves one behind a writer without O_APPEND: a hole, then the
# lines of the log's start. It occupies only its data.
if [[ $mode == smoke ]]; then sparse_hole=$((64 << 20)) sparse_data=$((1 << 20)); else
  sparse_hole=$(((8 << 30) - (8 << 20))) sparse_data=$((8 << 20))
fi
sparse=$data/sparse.in
if [[ "$(cat "$data/sparse.made" 2>/dev/null)" != "sparse $sparse_hole $sparse_data" ]]; then
  log "making $sparse ($sparse_hole bytes of hole, $sparse_data of lines)"
  rm -f "$sparse"
  truncate -s "$sparse_hole" "$sparse"
  head -c "$sparse_data" "${input[log]}" >>"$sparse"
  echo "sparse $sparse_hole $sparse_data" >"$data/sparse.made"
fi
input[sparse]=$sparse

# --- The XFS image for the shared-extent rows: the logs copied onto it, and the outputs of both
# tools written there. Big enough for the inputs and the largest peer output.
xfs_image=$data/xfs.img
xfs_mount=$data/xfs
xfs_device=
declare -A out_dir
unmount_xfs() {
  if mountpoint -q "$xfs_mount" 2>/dev/null; then umount "$xfs_mount" || umount -l "$xfs_mount"; fi
  if [[ -n $xfs_device ]]; then losetup -d "$xfs_device" 2>/dev/null || true; fi
  xfs_device=
  rm -f "$xfs_image"
}
# Makes and mounts the image and copies the logs onto it; or sets `why` and fails.
mount_xfs() {
  local bytes=$((1 << 30)) name free_kib
  for name in log big; do
    [[ -n ${input[$name]:-} ]] || continue
    bytes=$((bytes + 2 * $(stat -c %s "${input[$name]}")))
  done
  ((bytes >= 512 << 20)) || bytes=$((512 << 20))
  free_kib=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
  if ((free_kib * 1024 < bytes)); then
    why="not enough space in $data for the XFS image"
    return 1
  fi
  mkdir -p "$xfs_mount"
  rm -f "$xfs_image"
  if ! truncate -s "$bytes" "$xfs_image" ||
    ! mkfs.xfs -q -b size=4096 -m reflink=1 "$xfs_image" >/dev/null 2>&1; then
    why="mkfs.xfs could not make an image with reflink=1"
    return 1
  fi
  if ! xfs_device=$(losetup --find --show "$xfs_image" 2>/dev/null); then
    xfs_device=
    why="no loop device could be attached"
    return 1
  fi
  if ! mount -t xfs "$xfs_device" "$xfs_mount" 2>/dev/null; then
    why="the XFS image could not be mounted"
    return 1
  fi
  for name in log big; do
    [[ -n ${input[$name]:-} ]] || continue
    cp "${input[$name]}" "$xfs_mount/$name.in"
    input[xfs_$name]=$xfs_mount/$name.in
    out_dir[xfs_$name]=$xfs_mount
  done
}
if ((want_extents)); then
  why=
  if [[ $(id -u) != 0 ]]; then
    why="not root"
  elif ! command -v mkfs.xfs >/dev/null || [[ ! -e /dev/loop-control ]]; then
    why="no mkfs.xfs or no loop device"
  else
    trap unmount_xfs EXIT  # until the full cleanup below takes over
  fi
  if [[ -z $why ]] && ! mount_xfs; then
    unmount_xfs
  fi
  [[ -z $why ]] || log "the shared-extent rows are left out: $why"
fi

# The eviction the cold rows rely on: a file read into the cache must leave it.
if [[ $mode == smoke ]]; then
  cat "${input[log]}" >/dev/null
  if [[ $("$evict" --resident "${input[log]}") -lt 500 ]] || ! "$evict" "${input[log]}" ||
  [[ $("$evict" --resident "${input[log]}") -gt 10 ]]; then
    log "FAIL  $evict does not drop ${input[log]} from the page cache"
    exit 1
  fi
  log "ok    $evict drops a file from the page cache"
fi

log "warming the page cache"
for file in "${input[@]}"; do
  if [[ $file == "$sparse" ]]; then tail -c "$sparse_data" "$file" >/dev/null; else cat "$file" >/dev/null; fi
done

outv=$data/velna.out
outp=$data/peer.out
rep=$data/velna.rep
# A $TMPDIR far smaller than the pipes (root only): the pipe cuts must succeed in it.
small_tmpdir=
if [[ $mode == full && $(id -u) == 0 ]]; then
  mkdir -p "$data/tmpdir64"
  if mountpoint -q "$data/tmpdir64" || mount -t tmpfs -o size=64m tmpfs "$data/tmpdir64"; then
    small_tmpdir=$data/tmpdir64
  fi
fi
[[ -n $small_tmpdir || $mode == smoke ]] || log "not root: the rows with a 64 MiB TMPDIR are left out"
export SMALL_TMPDIR=$small_tmpdir
cleanup() {
  rm -f "$outv" "$outp" "$rep"
  unmount_xfs
  if [[ -n $small_tmpdir ]]; then umount "$small_tmpdir" 2>/dev/null || true; fi
  if [[ ${KEEP_DATA:-1} == 0 ]]; then rm -rf "$here/data"; fi
}
trap cleanup EXIT

# --- The cases: name, input, VELNA's command, the peer's command, target, the command whose
# output VELNA's must equal ("" for no output file). $IN, $OUTV, $OUTP, $REP and $VELNA are
# expanded when a case runs. A case whose name says "cold" runs on an evicted input.
cases=()
sep=$'\x1f'  # the fields' separator: commands hold "|"
add() {
  if [[ -n ${ROWS:-} && ! $1 =~ $ROWS ]]; then return; fi
  cases+=("$1$sep$2$sep$3$sep$4$sep$5$sep$6")
}
# The device's limit: four readers over the file's quarters at once, as many as keep it busy.
read_quarters() {
  local size quarter i
  size=$(stat -c %s "$1")
  quarter=$(((size + 3) / 4))
  for i in 0 1 2 3; do
    dd if="$1" of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip=$((i * quarter)) \
      count=$quarter status=none &
  done
  wait
}
# A case's name tells its input's size.
gib_label() {
  awk -v s="$(stat -c %s "${input[$1]}")" 'BEGIN {
    if (s >= 1000000000) printf " (%.1f GiB)", s / 1073741824; else printf " (%.1f MiB)", s / 1048576
  }'
}
for name in log big; do
  [[ -n ${input[$name]:-} ]] || continue
  label=$(gib_label $name)
  add "/L1000 bottom$label" $name '$VELNA $IN $OUTV /L1000' 'wc -l $IN' \
    "$([[ $name == log ]] && echo 0.3 || echo 0.5)" 'tail -n 1000 $IN'
  if [[ $name == log ]]; then
    # Per core: both tools held to the same cores, so neither wins by using more of them.
    add "/L1000 bottom, one core$label" $name 'taskset -c $ONE $VELNA $IN $OUTV /L1000' \
      'taskset -c $ONE wc -l $IN' 0.8 'tail -n 1000 $IN'
    add "/L1000 bottom, two cores$label" $name 'taskset -c $TWO $VELNA $IN $OUTV /L1000' \
      'taskset -c $TWO wc -l $IN' 0.5 'tail -n 1000 $IN'
    # The limit of a count on one thread: the whole log mapped at once, counted with AVX2 and
    # nothing else. `wc -l` is no stable anchor on one core (0.55-1.09 against the same build).
    if [[ -n $LIMIT ]]; then
      add "/L1000 bottom, one core, against the count's limit$label" $name \
        'taskset -c $ONE $VELNA $IN $OUTV /L1000' 'taskset -c $ONE $LIMIT $IN' 1.05 \
        'tail -n 1000 $IN'
      add "/L1000 bottom, two cores, against the count's limit$label" $name \
        'taskset -c $TWO $VELNA $IN $OUTV /L1000' 'taskset -c $ONE $LIMIT $IN' 0.6 \
        'tail -n 1000 $IN'
    fi
    # A cut that keeps nearly all of the log is a copy: `cp` of the whole log is its limit. The
    # outputs of both sides are removed before every run (untimed), as a cron recipe's result
    # is; the row that replaces an output finds one there, which the truncation then flushes.
    add "/INV /L1000, fresh output, against cp$label" $name '$VELNA $IN $OUTV /INV /L1000' \
      'cp $IN $OUTP' 1.05 'head -n -1000 $IN'
    add "/INV /L1000, replacing an output, against cp$label" $name \
      '$VELNA $IN $OUTV /INV /L1000' 'cp $IN $OUTP' 1.05 'head -n -1000 $IN'
  fi
  add "/TOP /L1000$label" $name '$VELNA $IN $OUTV /TOP /L1000' 'wc -l $IN' 0.5 'head -n 1000 $IN'
  # What a user compares with: tail and head read only the end or the start, while the report's
  # totals need every line of the input counted. No target.
  add "/L1000 bottom against tail$label" $name '$VELNA $IN $OUTV /L1000' 'tail -n 1000 $IN' - \
    'tail -n 1000 $IN'
  add "/TOP /L10 against head$label" $name '$VELNA $IN $OUTV /TOP /L10' 'head -n 10 $IN' - \
    'head -n 10 $IN'
  add "/S1000000 (lines)$label" $name '$VELNA $IN $OUTV /S1000000' 'wc -l $IN' 0.5 \
    'tail -c 1000001 $IN | tail -n +2'
  add "/INV /L1000$label" $name '$VELNA $IN $OUTV /INV /L1000' 'head -n -1000 $IN' 0.5 \
    'head -n -1000 $IN'
  add "/TOP /INV /L1000$label" $name '$VELNA $IN $OUTV /TOP /INV /L1000' 'tail -n +1001 $IN' 0.5 \
    'tail -n +1001 $IN'
  # A pipe is read once and only the kept lines are held: no copy of it in $TMPDIR, whatever
  # its size. A top cut still reads and counts the whole pipe, which is what `wc -l` does.
  add "pipe /L1000$label" $name 'cat $IN | $VELNA /L1000 /REP $REP' 'cat $IN | tail -n 1000' \
    0.6 'tail -n 1000 $IN'
  add "pipe /TOP /L1000$label" $name 'cat $IN | $VELNA /TOP /L1000 /REP $REP' 'cat $IN | wc -l' \
    1.0 'head -n 1000 $IN'
  if [[ -n $small_tmpdir ]]; then
    add "pipe /L1000, 64 MiB TMPDIR$label" $name \
      'cat $IN | env TMPDIR=$SMALL_TMPDIR $VELNA /L1000 /REP $REP' 'cat $IN | tail -n 1000' 0.6 \
      'tail -n 1000 $IN'
    add "pipe /TOP /L1000, 64 MiB TMPDIR$label" $name \
      'cat $IN | env TMPDIR=$SMALL_TMPDIR $VELNA /TOP /L1000 /REP $REP' 'cat $IN | wc -l' 1.0 \
      'head -n 1000 $IN'
  fi
done
for name in bin big; do
  [[ -n ${input[$name]:-} ]] || continue
  label=$(gib_label $name)$([[ $name == big ]] && echo " log" || echo " binary")
  add "/S1000000 /BIN$label" $name '$VELNA $IN $OUTV /S1000000 /BIN' 'tail -c 1000000 $IN' 1.5 \
    'tail -c 1000000 $IN'
  add "/TOP /S1000000 /BIN$label" $name '$VELNA $IN $OUTV /TOP /S1000000 /BIN' \
    'head -c 1000000 $IN' 1.5 'head -c 1000000 $IN'
  add "/INV /S1000000 /BIN$label" $name '$VELNA $IN $OUTV /INV /S1000000 /BIN' \
    'head -c -1000000 $IN' 0.5 'head -c -1000000 $IN'
  if [[ $name == bin ]]; then
    add "/INV /S1000000 /BIN, fresh output, against cp$label" $name \
      '$VELNA $IN $OUTV /INV /S1000000 /BIN' 'cp $IN $OUTP' 1.05 'head -c -1000000 $IN'
  fi
done
# The sparse log on two cores, where the input is mapped: only its data is read, while `wc -l`
# reads the hole's zeros.
label=$(gib_label sparse)
add "/L1000 bottom, two cores, sparse log$label" sparse \
  'taskset -c $TWO $VELNA $IN $OUTV /L1000' 'taskset -c $TWO wc -l $IN' 0.1 'tail -n 1000 $IN'
# The LF log: a lone LF ends a line, so its cuts give what head and tail give.
if [[ -n ${input[lf]:-} ]]; then
  label=$(gib_label lf)" LF"
  add "/L1000 bottom$label" lf '$VELNA $IN $OUTV /L1000' 'wc -l $IN' 0.3 'tail -n 1000 $IN'
  add "/L1000 bottom, one core$label" lf 'taskset -c $ONE $VELNA $IN $OUTV /L1000' \
    'taskset -c $ONE wc -l $IN' 0.8 'tail -n 1000 $IN'
  add "/L1000 bottom, two cores$label" lf 'taskset -c $TWO $VELNA $IN $OUTV /L1000' \
    'taskset -c $TWO wc -l $IN' 0.5 'tail -n 1000 $IN'
  add "/TOP /L1000$label" lf '$VELNA $IN $OUTV /TOP /L1000' 'wc -l $IN' 0.5 'head -n 1000 $IN'
  add "/INV /L1000$label" lf '$VELNA $IN $OUTV /INV /L1000' 'head -n -1000 $IN' 0.5 \
    'head -n -1000 $IN'
  add "/TOP /INV /L1000$label" lf '$VELNA $IN $OUTV /TOP /INV /L1000' 'tail -n +1001 $IN' 0.5 \
    'tail -n +1001 $IN'
fi
# Cold: the LF log and the large log read from the device, against the device's limit and cat.
if [[ $mode == full ]]; then
  for name in lf big; do
    [[ -n ${input[$name]:-} ]] || continue
    label=$(gib_label $name)
    if [[ $name == lf ]]; then label+=" LF"; fi
    for peer in 'read_quarters $IN:1.1' 'cat $IN:0.8'; do
      add "/L1000 bottom, cold$label" $name '$VELNA $IN $OUTV /L1000' "${peer%:*}" "${peer##*:}" \
        'tail -n 1000 $IN'
      add "/TOP /L1000, cold$label" $name '$VELNA $IN $OUTV /TOP /L1000' "${peer%:*}" \
        "${peer##*:}" 'head -n 1000 $IN'
      add "/S1000000 (lines), cold$label" $name '$VELNA $IN $OUTV /S1000000' "${peer%:*}" \
        "${peer##*:}" 'tail -c 1000001 $IN | tail -n +2'
    done
  done
fi
# On a file system with shared extents (the XFS image), against the same tools writing there:
# the cuts that keep a log from its first byte share its blocks and copy only the last one.
for name in log big; do
  [[ -n ${input[xfs_$name]:-} ]] || continue
  label=$(gib_label xfs_$name)
  add "${extent_rows[0]}$label" xfs_$name '$VELNA $IN $OUTV /INV /L1000' 'head -n -1000 $IN' 0.1 \
    'head -n -1000 $IN'
  add "${extent_rows[1]}$label" xfs_$name '$VELNA $IN $OUTV /INV /S1000000 /BIN' \
    'head -c -1000000 $IN' 0.1 'head -c -1000000 $IN'
done
# No target: the engine on random bytes, where Ctrl-Z bytes are everywhere and reading stops
# early.
add "/L1000 on random bytes" bin '$VELNA $IN $OUTV /L1000' 'wc -l $IN' - ''

# The outputs of a case go next to its input when that lies on the XFS image, else into $data.
outputs_for() {
  local dir=${out_dir[$1]:-$data}
  outv=$dir/velna.out
  outp=$dir/peer.out
}

run_case() {  # command with IN, OUTV, OUTP, REP, VELNA set; writes to $1 when it has output
  local command=$1 to=$2
  if [[ $to == none ]]; then eval "$command" >/dev/null; else eval "$command" >"$to"; fi
}

# Microseconds of one run of `command`, its output going where `to` says (none, or a file); with
# `cold` set, the input leaves the page cache first.
time_once() {
  local command=$1 to=$2 t0 t1
  rm -f "$outv" "$outp" "$rep"
  if ((cold)); then "$evict" "$IN" || exit 1; fi
  if ((replacing)); then printf 'an older cut\r\n' | tee "$outv" >"$outp"; fi
  t0=${EPOCHREALTIME/./}
  run_case "$command" "$to"
  t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Where VELNA's run leaves the data: the named output, or standard output for the pipe case.
velna_sink() { [[ $1 == *'$OUTV'* ]] && echo none || echo "$outv"; }
peer_sink() {
  [[ $1 == *'wc -l'* || $1 == *'$LIMIT'* || $1 == 'cp '* || $1 == 'read_quarters $IN' ||
    $1 == 'cat $IN' ]] && echo none || echo "$outp"
}

# --- Smoke: outputs only.
if [[ $mode == smoke ]]; then
  failed=0
  for entry in "${cases[@]}"; do
    IFS=$sep read -r name which vcmd pcmd target check <<<"$entry"
    outputs_for "$which"
    IN=${input[$which]} OUTV=$outv OUTP=$outp REP=$rep
    rm -f "$outv" "$outp" "$rep"
    sum_before=$(cksum <"$IN")
    run_case "$vcmd" "$(velna_sink "$vcmd")"
    if [[ -n $check ]]; then
      eval "$check" >"$outp"
      if cmp -s "$outv" "$outp"; then
        log "ok    $name"
      else
        log "FAIL  $name: output differs from: $check"
        failed=1
      fi
    elif [[ -e $outv ]]; then
      log "FAIL  $name: an output was written for an input that is not cut"
      failed=1
    else
      log "ok    $name (not cut)"
    fi
    if [[ "$(cksum <"$IN")" != "$sum_before" ]]; then
      log "FAIL  $name: the input changed"
      failed=1
    fi
  done
  if ((failed)); then
    log "smoke: FAILED"
    exit 1
  fi
  log "smoke: every VELNA output equals its peer's"
  exit 0
fi

# --- Full: timing, memory, system calls.
printf '# VELNA benchmark, %s\n\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
printf '%s; %s cores (the one- and two-core rows on %s); %s rounds per case, alternating;' \
  "$(uname -sr)" "$(nproc)" "$pin" "$runs"
printf ' medians in seconds.\n\n'
for name in "${!input[@]}"; do
  printf -- '- %s: %s bytes\n' "$name" "$(stat -c %s "${input[$name]}")"
done
printf '\nLoad at the start: %s (the load column: the 1-minute average after each row).\n' \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n| cut | peer | VELNA s | peer s | ratio | target | peak RSS | load | |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
missed=0
for entry in "${cases[@]}"; do
  IFS=$sep read -r name which vcmd pcmd target check <<<"$entry"
  outputs_for "$which"
  IN=${input[$which]} OUTV=$outv OUTP=$outp REP=$rep
  cold=$([[ $name == *cold* ]] && echo 1 || echo 0)
  replacing=$([[ $name == *replacing* ]] && echo 1 || echo 0)
  vsink=$(velna_sink "$vcmd")
  psink=$(peer_sink "$pcmd")
  # One untimed round each: caches and the output's first allocation, and VELNA's output,
  # which must be the standard tool's.
  rm -f "$outv" "$rep"
  wrong=""
  if ! run_case "$vcmd" "$vsink"; then wrong=" (FAILED)"; fi
  if [[ -n $check ]] && ! cmp -s "$outv" <(eval "$check"); then wrong=" (WRONG OUTPUT)"; fi
  [[ -z $wrong ]] || missed=1
  run_case "$pcmd" "$psink"
  vt=() pt=()
  for ((round = 0; round < runs; ++round)); do
    if ((round % 2 == 0)); then
      vt+=("$(time_once "$vcmd" "$vsink")")
      pt+=("$(time_once "$pcmd" "$psink")")
    else
      pt+=("$(time_once "$pcmd" "$psink")")
      vt+=("$(time_once "$vcmd" "$vsink")")
    fi
  done
  vmed=$(printf '%s\n' "${vt[@]}" | median)
  pmed=$(printf '%s\n' "${pt[@]}" | median)
  rss=$(
    rm -f "$outv" "$rep"
    if [[ $vsink == none ]]; then
      eval "/usr/bin/time -f %M -o \"$data/rss\" $vcmd" >/dev/null
    else
      # A pipe case: VELNA's memory, not cat's.
      cat "$IN" | eval "/usr/bin/time -f %M -o \"$data/rss\" ${vcmd#'cat $IN | '}" >"$outv"
    fi
    cat "$data/rss"
  )
  ratio=$(awk -v v="$vmed" -v p="$pmed" 'BEGIN { printf "%.3f", v / p }')
  verdict=""
  if [[ $target != - ]]; then
    if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then verdict=met; else
      verdict=MISSED
      missed=1
    fi
  fi
  rss_verdict=$(awk -v k="$rss" 'BEGIN { print (k <= 16384) ? "" : " (over 16 MiB)" }')
  [[ -z $rss_verdict ]] || missed=1
  shown=${pcmd//\$IN/$which}
  shown=${shown//\$ONE/$ONE}
  shown=${shown//\$LIMIT/velna_count_limit}
  printf '| %s | `%s` | %.4f | %.4f | %s | %s | %.1f MiB%s | %s | %s |\n' "$name" \
    "${shown//\$TWO/$TWO}" \
    "$(awk -v u="$vmed" 'BEGIN { print u / 1e6 }')" "$(awk -v u="$pmed" 'BEGIN { print u / 1e6 }')" \
    "$ratio" "${target/#-/none}" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$rss_verdict" \
    "$(cut -d' ' -f1 /proc/loadavg)" "$verdict$wrong"
done

outputs_for log
# --- System calls: proportional to the size in megabytes, not to the lines. With ROWS, only when
# it matches "strace".
if [[ -z ${ROWS:-} || strace =~ $ROWS ]]; then
  printf '\n## System calls (strace -c -f)\n\n'
  printf '| cut | input MiB | lines | calls | largest counts |\n|---|---|---|---|---|\n'
  strace_case() {
    local label=$1 which=$2 command=$3
    local IN=${input[$which]} OUTV=$outv REP=$rep
    rm -f "$outv" "$rep"
    if [[ $command == pipe ]]; then
      cat "$IN" | strace -c -f -o "$data/strace" "$VELNA" /L1000 /REP "$rep" >"$outv"
    else
      eval "strace -c -f -o \"$data/strace\" $command" >/dev/null
    fi
    local calls top
    calls=$(awk '$NF == "total" { print $4 }' "$data/strace")
    top=$(awk '/^-/ { n++; next } n == 1 { print $4, $NF }' "$data/strace" | sort -rn | head -4 |
      awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }')
    printf '| %s | %d | %d | %s | %s |\n' "$label" $(($(stat -c %s "$IN") >> 20)) \
      "$(wc -l <"$IN")" "$calls" "$top"
  }
  strace_case "/L1000" log '$VELNA $IN $OUTV /L1000'
  strace_case "/INV /L1000" log '$VELNA $IN $OUTV /INV /L1000'
  strace_case "/INV /S1000000 /BIN" bin '$VELNA $IN $OUTV /INV /S1000000 /BIN'
  strace_case "pipe /L1000" log pipe
  if [[ -n ${input[big]:-} ]]; then
    strace_case "/L1000 (large log)" big '$VELNA $IN $OUTV /L1000'
    strace_case "/INV /L1000 (large log)" big '$VELNA $IN $OUTV /INV /L1000'
  fi
fi
if ((missed)); then
  printf '\nSome targets were missed (see the rows marked MISSED or over 16 MiB).\n'
fi
