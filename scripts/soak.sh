#!/usr/bin/env bash
# The soak: 200 runs at once, each in a loop, cutting one log that a writer keeps appending to and
# that is rotated by rename every second, all with /REP shared.rep /APP (bench/soak.cpp says what
# it checks). Exits non-zero when a check fails.
#   scripts/soak.sh            the full soak: one minute
#   scripts/soak.sh 20         a shorter one (CI), in seconds
# Environment: RUNNERS (default 200), VELNA (a built binary to use instead of building one).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runners=${RUNNERS:-200}
# The soak program is a target of the build (bench/CMakeLists.txt), and so is the program under
# test unless VELNA names one: one build of both.
source scripts/lib.sh
targets=(velna_soak)
[ -n "${VELNA:-}" ] || targets+=(velna)
velna_build build -- --target "${targets[@]}" >/dev/null
VELNA=${VELNA:-$PWD/build/velna}
soak=build/bench/velna_soak
# No folder name may hold an option's letters after a slash (/s, /l, /t, /b, /i, /r, /a).
work=$(mktemp -d "${TMPDIR:-/tmp}/velna-XXXXXX")
trap 'rm -rf "$work"' EXIT
ulimit -n 4096 2>/dev/null || true
"$soak" "$VELNA" "$work" "$seconds" "$runners"
