#!/usr/bin/env bash
# Runs the end-to-end tests with every run of the program under valgrind's memcheck: any
# invalid access, use of uninitialised memory or leak makes the run exit 99, which fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure_packages.sh cmd:valgrind cmd:cmake cmd:make cmd:c++:g++ \
  'file:/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt:libgtest-dev'
source scripts/lib.sh
velna_build build -DVELNA_BUILD_TESTS=ON
export VELNA_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect"
build/tests/velna_binary_tests --gtest_filter='EndToEnd*' --gtest_brief=1
