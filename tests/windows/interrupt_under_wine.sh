#!/usr/bin/env bash
# Ctrl-C during a long copy, for the cross build under Wine: Wine turns SIGINT into the console's
# CTRL_C_EVENT, so the program's control handler runs as it would for a key press. The copy
# writes into a pipe whose reader waits, so the run is still copying when the interrupt comes;
# it must end with 255 before the whole input is through.
#   interrupt_under_wine.sh <velna.exe> <wine runner>
set -euo pipefail
exe=$1
runner=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 64000000 /dev/zero | tr '\0' 'x' >"$work/big.txt"
( set +e
  "$runner" "$exe" "$work/big.txt" /S100000000 /BIN /TOP </dev/null 2>"$work/err" \
    | { sleep 4; wc -c >"$work/count"; }
  echo "${PIPESTATUS[0]}" >"$work/code" ) &
sleep 2
pid=$(pgrep -n -f "velna.exe $work/big.txt" || true)
[ -n "$pid" ] || { echo "velna.exe is not running"; exit 1; }
kill -INT "$pid"
wait
code=$(cat "$work/code")
count=$(cat "$work/count")
echo "exit code $code, $count bytes copied"
[ "$code" = 255 ] && [ "$count" -lt 64000000 ]
