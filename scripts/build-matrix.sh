#!/usr/bin/env bash
# Builds (without running the tests) every ordinary configuration a user or a distribution may
# choose, with warnings as errors, so that none of them breaks where the test build passes:
# - Debug, Release, RelWithDebInfo and MinSizeRel with g++, the program and the tests;
# - Release with clang++, the program and the tests;
# - the program alone with the flags of a Debian package build (dpkg-buildflags with every
#   hardening feature), which also shows that a build without tests makes no test library.
# Each lives in build-matrix/<name>/ and is kept for the next run, which only rebuilds what
# changed. Exits non-zero at the first build that fails.
#   scripts/build-matrix.sh            all of them
#   scripts/build-matrix.sh NAME...    only those (gcc-debug, clang-release, debian, ...)
#   VELNA_JOBS=n                       at most n compilers at once
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

scripts/ensure_packages.sh cmd:cmake cmd:make cmd:c++:g++ cmd:clang++:clang \
  cmd:dpkg-buildflags:dpkg-dev \
  'file:/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt:libgtest-dev'

all=(gcc-debug gcc-release gcc-relwithdebinfo gcc-minsizerel clang-release debian)
names=("$@")
((${#names[@]})) || names=("${all[@]}")

# A fresh environment's flags only: CXXFLAGS and LDFLAGS from the caller would change every build.
unset CXXFLAGS CPPFLAGS LDFLAGS

build_one() {  # name
  local name=$1 dir=build-matrix/$1
  local -a args
  case $name in
    gcc-debug) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug) ;;
    gcc-release) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release) ;;
    gcc-relwithdebinfo) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    gcc-minsizerel) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
    clang-release) args=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release) ;;
    debian)
      # What a package build passes (debhelper's cmake build: build type None, these flags).
      local -A deb
      local flag
      for flag in CXXFLAGS CPPFLAGS LDFLAGS; do
        deb[$flag]=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$flag")
      done
      args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None -DVELNA_BUILD_TESTS=OFF
        "-DCMAKE_CXX_FLAGS=${deb[CPPFLAGS]} ${deb[CXXFLAGS]}"
        "-DCMAKE_EXE_LINKER_FLAGS=${deb[LDFLAGS]}")
      ;;
    *)
      echo "build-matrix: no build named '$name' (${all[*]})" >&2
      exit 2
      ;;
  esac
  echo "build-matrix: $name"
  velna_build "$dir" "${args[@]}" >"$dir.log" 2>&1 || {
    tail -n 60 "$dir.log"
    echo "build-matrix: $name FAILED (whole log: $dir.log)" >&2
    exit 1
  }
  if [[ $name == debian ]]; then
    # Without tests nothing of them is built, the simulated platform included.
    if [[ -e $dir/libvelna_simulated.a || -e $dir/tests ]]; then
      echo "build-matrix: a build without tests made test parts in $dir" >&2
      exit 1
    fi
  fi
}

mkdir -p build-matrix
for name in "${names[@]}"; do
  build_one "$name"
done
echo "build-matrix: ${names[*]} built"
