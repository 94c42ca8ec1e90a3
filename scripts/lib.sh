# Sourced by the build and test scripts (scripts/test.sh, scripts/test-windows.sh, ...) from the
# repository root: how many compilers and test programs run at once, and the one way a build
# folder is configured and built, with warnings as errors as CI wants them.
#   VELNA_JOBS=n    at most n at once (default: the processors this process may use)

velna_jobs=${VELNA_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $velna_jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "VELNA_JOBS must be a whole number from 1 up, not '$velna_jobs'" >&2
  exit 2
fi

# velna_build DIR [CMAKE_ARGUMENT...] [-- BUILD_ARGUMENT...]
# Configures DIR (a RelWithDebInfo build unless an argument says otherwise; later -D arguments
# win) and builds it, or only the targets given after "--" (`-- --target velna`).
velna_build() {
  local dir=$1
  shift
  local -a configure=() build=()
  while (($#)) && [[ $1 != -- ]]; do
    configure+=("$1")
    shift
  done
  (($#)) && shift
  build=("$@")
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNA_WERROR=ON "${configure[@]}" \
    >/dev/null
  cmake --build "$dir" -j "$velna_jobs" "${build[@]}"
}

# What scripts/check-style.sh needs, as scripts/ensure_packages.sh WANTs: the formatter, the
# naming check, and the MinGW cross compiler with GoogleTest's sources for the Windows-only files.
velna_style_tools=(cmd:clang-format cmd:clang-tidy 'cmd:run-clang-tidy|run-clang-tidy-14:clang-tidy'
  cmd:x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
  file:/usr/src/googletest/CMakeLists.txt:googletest)
