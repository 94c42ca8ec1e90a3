// libFuzzer target: whole runs, the line reader and the line cut's passes, each compared with
// the reference model.
// The check lives in tests/model/fuzz_checks.cpp, so that the GoogleTest suite replays this
// target's corpus through the same code; a failed check aborts, and libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/model/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = velna::fuzzing::CheckAgainstModel(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
