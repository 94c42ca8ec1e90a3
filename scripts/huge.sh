#!/usr/bin/env bash
# Huge values and huge inputs, checked against head, tail and wc on the same files:
# - a CR LF log of more than 4 GiB, cut in line and byte mode, from the top and the bottom, with
#   and without /INV, from a named file and from a pipe;
# - a 2 GiB input without any CR (one line);
# - an input that grows while it is cut;
# - counts at and beyond the 32-bit edges;
# - peak resident memory of every run at most 16 MiB.
# Needs about 14 GiB of free disk in $HUGE_DIR (default: a folder in /tmp); skips with a message
# when there is less. Usage: scripts/huge.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
velna=$PWD/$build/velna
# The inputs are written by python3; /usr/bin/time measures the peak memory.
need=(cmd:python3 cmd:/usr/bin/time:time)
[ -x "$velna" ] || need+=(cmd:cmake cmd:make cmd:c++:g++)
scripts/ensure_packages.sh "${need[@]}"
source scripts/lib.sh
[ -x "$velna" ] || velna_build "$build" -- --target velna

work=${HUGE_DIR:-$(mktemp -d /tmp/velna-huge-XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
free_kib=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kib" -lt $((14 * 1024 * 1024)) ]; then
  echo "huge: skipped, only $((free_kib / 1024)) MiB free in $work"
  exit 0
fi
cd "$work"

failures=0
runs=0
max_rss=0
pass() { runs=$((runs + 1)); }
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }

# Runs velna with the given arguments, recording its peak RSS; its exit code is kept in $rc.
measure() {
  set +e
  /usr/bin/time -f %M -o rss.txt "$velna" "$@" >report.txt 2>stderr.txt
  rc=$?
  set -e
  local rss
  rss=$(tail -n 1 rss.txt)
  [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  [ "$rss" -le 16384 ] || fail "peak RSS ${rss} KiB > 16 MiB: velna $*"
}

same() {  # file, peer command, description
  if cmp -s "$1" <(eval "$2"); then pass; else fail "$3: output differs from '$2'"; fi
}

echo "huge: generating inputs in $work"
# A 4.3 GiB CR LF log: the sample log, doubled up, numbered so that no two blocks are alike.
python3 - <<'PY'
import random
random.seed(7)
words = "alpha beta gamma delta request completed cache miss connection retry queue job".split()
block = []
for i in range(20000):
    n = random.randint(6, 45)
    block.append(" ".join(random.choice(words) for _ in range(n)))
with open("big.log", "wb") as out:
    total, number = 0, 0
    while total < 4_400_000_000:
        chunk = "".join(f"{number + i:010d} {line}\r\n" for i, line in enumerate(block)).encode()
        number += len(block)
        out.write(chunk)
        total += len(chunk)
PY
size=$(stat -c %s big.log)
lines=$(wc -l < big.log)
sha_before=$(sha256sum big.log | cut -d' ' -f1)
echo "huge: big.log $size bytes, $lines lines"

for n in 1000; do
  measure big.log out.log /L$n
  [ "$rc" = 0 ] && grep -q "pre-cut   : *$size *$lines" report.txt && pass || fail "/L$n report"
  same out.log "tail -n $n big.log" "/L$n"
  measure big.log out.log /TOP /L$n
  [ "$rc" = 0 ] && pass || fail "/TOP /L$n rc=$rc"
  same out.log "head -n $n big.log" "/TOP /L$n"
  measure big.log out.log /INV /L$n
  [ "$rc" = 0 ] && pass || fail "/INV /L$n rc=$rc"
  same out.log "head -n -$n big.log" "/INV /L$n"
  measure big.log out.log /TOP /INV /L$n
  [ "$rc" = 0 ] && pass || fail "/TOP /INV /L$n rc=$rc"
  same out.log "tail -n +$((n + 1)) big.log" "/TOP /INV /L$n"
  measure big.log out.log /S1000000
  [ "$rc" = 0 ] && pass || fail "/S1000000 rc=$rc"
  extracted=$(awk '/^extracted/ {print $3}' report.txt)
  same out.log "tail -c $extracted big.log" "/S1000000"
done
for options in "/S1000000 /BIN|tail -c 1000000" "/TOP /S1000000 /BIN|head -c 1000000" \
               "/INV /S1000000 /BIN|head -c -1000000" "/TOP /INV /S1000000 /BIN|tail -c +1000001"; do
  opts=${options%%|*}
  peer=${options#*|}
  # shellcheck disable=SC2086
  measure big.log out.bin $opts
  [ "$rc" = 0 ] && grep -q "pre-cut   : *$size" report.txt && pass || fail "$opts report"
  same out.bin "$peer big.log" "$opts"
done

# The same cut from a pipe, and its memory.
set +e
cat big.log | /usr/bin/time -f %M -o rss.txt "$velna" /L1000 >piped.out 2>stderr.txt
rc=$?
set -e
rss=$(tail -n 1 rss.txt)
[ "$rss" -gt "$max_rss" ] && max_rss=$rss
[ "$rss" -le 16384 ] || fail "pipe: peak RSS $rss KiB"
head -c "$(( $(stat -c %s piped.out) - $(tail -n 8 piped.out | wc -c) ))" piped.out > piped.data
[ "$rc" = 0 ] && pass || fail "pipe rc=$rc"
same piped.data "tail -n 1000 big.log" "pipe /L1000"

# Counts at the 32-bit edges, on the big file.
check_count() {  # options, expected exit code, expected text in report or stderr
  # shellcheck disable=SC2086
  measure big.log out.edge $1
  if [ "$rc" = "$2" ] && grep -qE -- "$3" report.txt stderr.txt; then pass; else
    fail "count $1: rc=$rc, wanted $2 and '$3'"; fi
}
check_count "/L2147483647" 0 "not cutted"
check_count "/L-2147483648" 0 "usage"
check_count "/L4294967296" 0 "usage"
check_count "/L99999999999999999999" 0 "usage"
check_count "/L\$100000000" 0 "usage"
check_count "/L\$FFFFFFFF /TOP" 0 "usage"
check_count "/S-1 /BIN" 0 "usage"
check_count "/S0 /BIN /TOP" 0 "extracted : *$size from top"

[ "$(sha256sum big.log | cut -d' ' -f1)" = "$sha_before" ] && pass || fail "big.log changed"
rm -f big.log out.log out.bin piped.out piped.data out.edge

# 2 GiB without any CR: one line, whatever its length.
head -c 2200000000 /dev/zero | tr '\0' 'x' > nocr.log
measure nocr.log out.log /L1
[ "$rc" = 0 ] && grep -q "pre-cut   :  *2200000000  *1$" <(tr -d '\r' < report.txt) && pass ||
  fail "no CR: report"
cmp -s out.log nocr.log && pass || fail "no CR: output is not the whole input"
rm -f nocr.log out.log

# An input that grows while it is cut: the output is a consistent piece and the report agrees.
python3 -c "
import sys
with open('grow.log','wb') as f:
    for i in range(3_000_000): f.write(b'%09d growing line of text\r\n' % i)"
( for i in $(seq 1 200); do printf 'appended line %05d\r\n' "$i" >> grow.log; sleep 0.005; done ) &
appender=$!
measure grow.log out.log /L5000
wait "$appender"
pre=$(awk '/^pre-cut/ {print $3}' report.txt)
extracted=$(awk '/^extracted/ {print $3}' report.txt)
extracted_lines=$(awk '/^extracted/ {print $4}' report.txt)
if [ "$rc" = 0 ] && [ "$(stat -c %s out.log)" = "$extracted" ] &&
   [ "$(wc -l < out.log)" = "$extracted_lines" ] &&
   cmp -s out.log <(head -c "$pre" grow.log | tail -c "$extracted"); then pass; else
  fail "growing input: output is not the last $extracted of the first $pre bytes"; fi
rm -f grow.log out.log

echo "huge: $runs checks held, $failures failed; largest input $size bytes; peak RSS ${max_rss} KiB"
[ "$failures" = 0 ]
