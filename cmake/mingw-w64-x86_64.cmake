# Cross build for 64-bit Windows with MinGW-w64 (the posix-threads variant, which std::thread
# needs), run under Wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: with only the C++ run-time linked statically the program still needs
# libwinpthread-1.dll, and without it Wine ends the process with code 53 and no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and gtest's discovery run through Wine; the wrapper keeps Wine's own chatter and
# crash debugger out of the programs' output, and starts again a run Wine never began. The tests
# that need Wine on a terminal or its signals take the plain runner (VELNA_WINE_RUNNER).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run.sh)
set(VELNA_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
