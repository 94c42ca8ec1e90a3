#!/usr/bin/env bash
# Runs the tests of the built POSIX program once more with every processor busy
# (scripts/under-load.sh): the runs of the binary itself, its fault matrices under the shim, the
# terminals and the recipe, whose processes and threads then wait for a core as on a busy
# server. Needs the normal build in build/ (scripts/test.sh makes it). Exits non-zero when
# anything fails.
#   scripts/test-under-load.sh               the tests of build/
#   VELNA_JOBS=n scripts/test-under-load.sh  at most n tests at once
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELNA_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ -d build ] || {
  echo "test-under-load: no build/; run scripts/test.sh first" >&2
  exit 1
}
binary_tests='^(EndToEndTest|Binary/|BinaryNotCutTest|BinaryNegativeCountTest|BinaryCopySpanTest'
binary_tests+='|FastCopierBinaryTest|LfLogBinaryTest|PlatformCasesTest|SharedReportTest'
binary_tests+='|HelpOnATerminal|HelpWithoutATerminal|HelpInTheBackground|InputFromATerminal'
binary_tests+='|PipeOnASmallTmpdir|ClosedStandardOutputTest|SpoolMarginTest|PseudoInputTest'
binary_tests+='|TrimLogRecipe|Matrix/FaultMatrixTest|KthFailure/ShimKthFailureTest'
binary_tests+='|ReadErrors/ShimReadErrorTest)'
cd build
../scripts/under-load.sh ctest --output-on-failure --no-tests=error -j "$jobs" -R "$binary_tests"
