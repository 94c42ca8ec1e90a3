#!/usr/bin/env bash
# Runs a test program under Wine (scripts/wine-run.sh) for ctest and gtest's discovery, which
# only collect its output and status.
#
# Under load Wine has been seen to end a start at once, failing, before the program ran: a test
# then failed in 0.01 s without a word. A test program that ran always wrote something (its
# header, or the test names it lists), so a failed run that wrote nothing at all was no run: it
# is started again, twice at most, and said so on standard error. The tests that need Wine on a
# terminal or its signals run scripts/wine-run.sh itself.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
retried=""
for attempt in 1 2 3; do
  "$here/wine-run.sh" "$@" >"$out" 2>"$err"
  status=$?
  if ((status == 0)) || [[ -s $out || -s $err ]]; then break; fi
  retried+=" $status"
done
cat "$out"
cat "$err" >&2
[[ -z $retried ]] || echo "wine-test-run: $1 did not start (status$retried), started again" >&2
exit "$status"
