#!/usr/bin/env bash
# Runs the tests of the built POSIX program once more with every processor busy
# (scripts/under-load.sh): the runs of the binary itself, its fault matrices under the shim, the
# terminals and the recipe, whose processes and threads then wait for a core as on a busy
# server. They are the tests labelled "binary" (tests/CMakeLists.txt: every test of
# velna_binary_tests and every script test of the built program), so none is left out. Needs the
# normal build in build/ (scripts/test.sh makes it). Exits non-zero when anything fails.
#   scripts/test-under-load.sh               the tests of build/
#   VELNA_JOBS=n scripts/test-under-load.sh  at most n tests at once
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
[ -d build ] || {
  echo "test-under-load: no build/; run scripts/test.sh first" >&2
  exit 1
}
cd build
../scripts/under-load.sh ctest --output-on-failure --no-tests=error -j "$velna_jobs" -L binary
