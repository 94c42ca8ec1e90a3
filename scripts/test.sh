#!/usr/bin/env bash
# Builds VELNA and runs every test: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero when anything fails.
#   scripts/test.sh            both builds
#   scripts/test.sh --quick    the normal build only
#   VELNA_JOBS=n scripts/test.sh   at most n compilers and test programs at once
# Warnings are errors in both builds (VELNA_WERROR); after the normal build, scripts/check-style.sh
# holds the layout and the names.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# GoogleTest from its package, or from the sources CMake then builds with the tests; the cron
# recipe's tests run a log writer in perl and trace the recipe's flushes with strace.
scripts/ensure_packages.sh cmd:cmake cmd:make cmd:c++:g++ \
  'file:/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt:libgtest-dev' \
  cmd:perl:perl-base cmd:strace
# The shared-extent test mounts an XFS image, which only root can; without mkfs.xfs it skips.
if [[ $(id -u) == 0 ]]; then scripts/ensure_packages.sh cmd:mkfs.xfs:xfsprogs || true; fi

run_build() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  # Tests on, also in a folder that the quick start configured without them.
  velna_build "$dir" -DVELNA_BUILD_TESTS=ON "$@"
  # A configure that found no GoogleTest leaves no tests: that is a failure here.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$velna_jobs")
}

# The normal build also writes the compile database that the style check's clang-tidy reads.
run_build build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
scripts/check-style.sh build
if command -v groff >/dev/null; then
  # The manual pages must render without a warning.
  test -z "$(groff -man -ww -z velna.1 velna-trim-log.1 2>&1)"
fi
if [ "${1:-}" != "--quick" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_build build-sanitize -DVELNA_SANITIZE=ON
fi
