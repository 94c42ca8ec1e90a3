#!/usr/bin/env bash
# Holds the house style: clang-format over every tracked C and C++ file, and clang-tidy's naming
# check (.clang-tidy) over the product and test sources. Fails on any finding.
#   scripts/check-style.sh [--if-present] [BUILD]
#     BUILD          a configured build folder whose compile_commands.json clang-tidy reads
#                    (default: build; configured here if needed)
#     --if-present   where a tool of the check is missing, says so in one line and passes,
#                    instead of installing it (as root) or failing
#   VELNA_JOBS=n     at most n clang-tidy processes at once
# The Windows-only sources are checked too, from a configured (not built) MinGW cross build in
# BUILD-windows-tidy: the host's compile database never lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
if_present=false
if [[ ${1:-} == --if-present ]]; then
  if_present=true
  shift
fi
build=${1:-build}

if $if_present; then
  if ! missing=$(scripts/ensure_packages.sh --check "${velna_style_tools[@]}" 2>&1); then
    echo "check-style: skipped, $missing"
    exit 0
  fi
else
  scripts/ensure_packages.sh "${velna_style_tools[@]}"
fi

# The tracked sources; outside a git checkout (an unpacked release), every source of the tree.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.h' '*.cpp' '*.c'
else
  find . -path './build*' -prune -o \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0
fi | xargs -0 clang-format --dry-run -Werror

if [[ ! -f $build/compile_commands.json ]]; then
  velna_build "$build" -DVELNA_BUILD_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
fi
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
# The product floors and the tests; the C fault shim keeps libc's names and the benches their own.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$runner" -p "$build" -quiet -j "$velna_jobs" \
  "$PWD/(driver|cut|lines|run|platform|tests)/.*\\.cpp\$" >"$log" 2>&1 || status=$?

# The cross build's database names MinGW's g++, whose own intrinsics headers clang cannot read:
# clang takes its own, and only the C++ library and the Windows headers from MinGW.
windows=$build-windows-tidy
if [[ ! -f $windows/compile_commands.json ]]; then
  cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DVELNA_BUILD_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cross=(-extra-arg=--target=x86_64-w64-mingw32)
for dir in "$mingw_gcc/include/c++" "$mingw_gcc/include/c++/x86_64-w64-mingw32" \
  /usr/x86_64-w64-mingw32/include; do
  cross+=("-extra-arg=-isystem$dir")
done
"$runner" -p "$windows" -quiet -j "$velna_jobs" "${cross[@]}" \
  "$PWD/(platform|tests)/windows/.*\\.cpp\$" >>"$log" 2>&1 || status=$?
# run-clang-tidy's status does not count every finding; any warning or error line does.
if ((status)) || grep -q -E '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" >&2 || cat "$log" >&2
  echo "check-style: clang-tidy found names that break the rule (.clang-tidy)" >&2
  exit 1
fi
