#!/usr/bin/env bash
# Cross-builds VELNA for 64-bit Windows with MinGW-w64 and runs every test that does not need
# POSIX under Wine: the units, the in-process runs, the model grid, the simulated fault matrices,
# the fuzz replay, and the runs of the real velna.exe, which then run a second time with every
# processor busy. Exits non-zero when anything fails.
#   scripts/test-windows.sh              build in build-windows, run the tests
#   VELNA_JOBS=n scripts/test-windows.sh at most n compilers and test programs at once
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
wine_loader=/usr/lib/wine/wine64

scripts/ensure_packages.sh cmd:cmake cmd:make \
  cmd:x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix \
  cmd:wineserver:wine "file:$wine_loader:wine64" \
  file:/usr/src/googletest/CMakeLists.txt:googletest cmd:tmux cmd:script:bsdutils cmd:groff:groff-base

# A prefix of our own, so nothing of the user's Wine is touched and every run starts clean.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/velna-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap stop_wine EXIT

# Making the prefix takes 7 to 19 s: it runs while the cross build compiles.
"$wine_loader" wineboot -i </dev/null >/dev/null 2>&1 &
prefix_maker=$!

# Tests are listed when ctest runs them (PRE_TEST), not after each link, so the build needs no
# Wine yet.
velna_build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST

wait "$prefix_maker" || true
wineserver -w

# The Wine tests, from the server that lives across them to the second run beside busy loops.
# VELNA_FULL_VOLUME (when set) is a folder where a volume of 1 MiB is mounted first, which the
# full-disk test fills.
wine_tests() {
  set -euo pipefail
  if [[ -n ${VELNA_FULL_VOLUME-} ]] &&
    ! mount -t tmpfs -o size=1m,mode=0777 velna-full "$full_volume" 2>/dev/null; then
    unset VELNA_FULL_VOLUME
  fi
  # A server that lives across the tests, detached from every pipe: otherwise each test's start
  # waits on pipes that a freshly started server inherited (2.7 s instead of 0.07 s each).
  wineserver -p </dev/null >/dev/null 2>&1
  "$wine_loader" cmd /c exit </dev/null >/dev/null 2>&1 || true

  (cd build-windows && ctest --output-on-failure -j "$velna_jobs")

  # Every run of velna.exe once more with every processor busy (scripts/under-load.sh):
  # velna.exe has crashed at its exit on a loaded machine only, after its whole report was out,
  # so a quiet run alone cannot show that such a fault is gone.
  local exe_tests='VelnaExe|PlatformCasesTest|SharedReportTest|WindowsInterrupt|WindowsHelp'
  exe_tests+='|WindowsNames|WindowsTerminalTest'
  (cd build-windows &&
    ../scripts/under-load.sh ctest --output-on-failure -j "$velna_jobs" -R "$exe_tests")
  # The server sees the volume only from inside the namespace: it ends there.
  wineserver -k >/dev/null 2>&1 || true
}

# As root, the tests run in a mount namespace of their own, so the full volume is seen by them
# alone and goes with them, however they end; elsewhere the full-disk test skips.
full_volume=$prefix/full-volume
mkdir "$full_volume"
if unshare -m --propagation private true 2>/dev/null; then
  export VELNA_FULL_VOLUME="Z:${full_volume//\//\\}"
  export full_volume velna_jobs wine_loader
  export -f wine_tests
  unshare -m --propagation private bash -c wine_tests
else
  wine_tests
fi

# The release zip: the program, the licence, the README, the usage page and the manual as text at
# its top folder.
(cd build-windows && cpack >/dev/null)
zip=build-windows/velna-$(sed -n 's/^project(velna VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-windows-x86_64.zip
listing=$(cmake -E tar tf "$zip")
for member in velna.exe LICENSE README.md usage.md velna.txt; do
  grep -qx "velna-[0-9.]*-windows-x86_64/$member" <<<"$listing" || {
    echo "$zip lacks $member" >&2
    exit 1
  }
done
echo "made $zip"
