#!/usr/bin/env bash
# Builds VELNA and runs every test: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero when anything fails.
#   scripts/test.sh            both builds
#   scripts/test.sh --quick    the normal build only
#   VELNA_JOBS=n scripts/test.sh   at most n compilers and test programs at once
# Warnings are errors in both builds (VELNA_WERROR); after the normal build, scripts/check-style.sh
# holds the layout and the names. The quick run checks the style only where its tools are (CI,
# which sets CI=true, always checks it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
quick=false
[[ ${1:-} == --quick ]] && quick=true

# GoogleTest from its package, or from the sources CMake then builds with the tests (the cron
# recipe's tests write their logs with a writer of the tests' own, so no perl is needed). The
# style check's tools are asked for here too, so that one install command names everything.
need=(cmd:cmake cmd:make cmd:c++:g++
  'file:/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt:libgtest-dev')
if ! $quick || [[ ${CI:-} == true ]]; then need+=("${velna_style_tools[@]}"); fi
scripts/ensure_packages.sh "${need[@]}"
# Two tests skip without their tool, so only root gets them: the recipe's flush order is traced
# with strace; the shared-extent test mounts an XFS image, which only root can.
if [[ $(id -u) == 0 ]]; then scripts/ensure_packages.sh cmd:strace cmd:mkfs.xfs:xfsprogs || true; fi

# The tests' files go into a folder of this run, removed at its end, so that a test killed at
# its timeout leaves nothing in TMPDIR. Others may search it (not list it): the tests that drop
# to another user open their own folders to that user.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velna-tests.XXXXXX")
trap 'rm -rf --one-file-system -- "$scratch"' EXIT
# A script ended by a signal also removes it.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 711 "$scratch"
export TMPDIR=$scratch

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
if $quick && [[ ${CI:-} != true ]]; then
  scripts/check-style.sh --if-present build
else
  scripts/check-style.sh build
fi
if command -v groff >/dev/null; then
  # The manual pages must render without a warning.
  test -z "$(groff -man -ww -z velna.1 velna-trim-log.1 2>&1)"
fi
if ! $quick; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_build build-sanitize -DVELNA_SANITIZE=ON
fi
