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
if [ -z "${VELNA:-}" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target velna >/dev/null
  VELNA=$PWD/build/velna
fi
soak=build/soak
# With VELNA given, nothing has made build/ yet on a fresh clone.
mkdir -p "$(dirname "$soak")"
if [[ ! -x $soak || bench/soak.cpp -nt $soak ]]; then
  c++ -O2 -std=c++20 -Wall -Wextra -Werror -pthread -o "$soak" bench/soak.cpp
fi
# No folder name may hold an option's letters after a slash (/s, /l, /t, /b, /i, /r, /a).
work=$(mktemp -d "${TMPDIR:-/tmp}/velna-XXXXXX")
trap 'rm -rf "$work"' EXIT
ulimit -n 4096 2>/dev/null || true
"$soak" "$VELNA" "$work" "$seconds" "$runners"
