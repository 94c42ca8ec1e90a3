#!/usr/bin/env bash
# Builds VELNA and runs every test: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero when anything fails.
#   scripts/test.sh            both builds
#   scripts/test.sh --quick    the normal build only
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# GoogleTest from its package, or from the sources CMake then builds with the tests.
scripts/ensure_packages.sh cmd:cmake cmd:make cmd:c++:g++ \
  'file:/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt:libgtest-dev'
# The shared-extent test mounts an XFS image, which only root can; without mkfs.xfs it skips.
if [[ $(id -u) == 0 ]]; then scripts/ensure_packages.sh cmd:mkfs.xfs:xfsprogs || true; fi

run_build() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # A configure that found no GoogleTest leaves no tests: that is a failure here.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs")
}

run_build build
if command -v groff >/dev/null; then
  # The manual page must render without a warning.
  test -z "$(groff -man -ww -z velna.1 2>&1)"
fi
if [ "${1:-}" != "--quick" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_build build-sanitize -DVELNA_SANITIZE=ON
fi
