// The failing-I/O shim's plan and log (see shim_plan.h).
#include "tests/faults/shim_plan.h"

#include <sstream>

#include "tests/shared/process_runner.h"

namespace velna::testing::faults {

// Turns a plan into the environment strings that drive the preloaded shim, and parses the log the
// shim leaves behind into a ShimLog. The two halves meet only at LogPath: the run started with
// these strings appends to that file, which is read back afterwards. Built without
// VELNA_FAIL_IO_SHIM, the strings preload no shim, so no fault is injected; ShimAvailable tells
// the cases apart.
std::vector<std::string> ShimEnvironment(const ShimPlan& plan) {
  std::string preload;
#ifdef VELNA_SANITIZER_RUNTIME
  // A sanitizer runtime that is a shared library must come first in the list, before the shim,
  // so that its interceptors see the shim as the C library they wrap.
  preload = std::string(VELNA_SANITIZER_RUNTIME) + ":";
#endif
#ifdef VELNA_FAIL_IO_SHIM
  preload += VELNA_FAIL_IO_SHIM;
#endif
  std::vector<std::string> env = {"LD_PRELOAD=" + preload, "VELNA_FAIL_IO_LOG=" + plan.LogPath,
                                  "VELNA_FAIL_IO_MODE=" + plan.Mode,
                                  "VELNA_FAIL_IO_AT=" + std::to_string(plan.At)};
  // ChangeAt alone is enough: the shim then ignores openings and goes by the call number, so
  // ChangeOn may be empty.
  if (!plan.ChangeOn.empty() || plan.ChangeAt > 0) {
    env.push_back("VELNA_FAIL_IO_CHANGE_ON=" + plan.ChangeOn);
    env.push_back("VELNA_FAIL_IO_CHANGE_WHEN=" + std::to_string(plan.ChangeWhen));
    env.push_back("VELNA_FAIL_IO_CHANGE=" + plan.Change);
    if (plan.ChangeBefore) env.push_back("VELNA_FAIL_IO_CHANGE_BEFORE=1");
  }
  if (plan.ChangeAt > 0) env.push_back("VELNA_FAIL_IO_CHANGE_AT=" + std::to_string(plan.ChangeAt));
  if (plan.ErrnoValue != 0) env.push_back("VELNA_FAIL_IO_ERRNO=" + std::to_string(plan.ErrnoValue));
  if (!plan.OnlyCall.empty()) env.push_back("VELNA_FAIL_IO_CALL=" + plan.OnlyCall);
  // Offset 0 is a valid first byte; a negative one is left out, and the shim then never enters
  // eio-offset mode.
  if (plan.Offset >= 0) {
    env.push_back("VELNA_FAIL_IO_OFFSET=" + std::to_string(plan.Offset));
    env.push_back("VELNA_FAIL_IO_SKIP=" + std::to_string(plan.Skip));
  }
  return env;
}

bool ShimAvailable() {
#ifdef VELNA_FAIL_IO_SHIM
  return true;
#else
  return false;
#endif
}

ShimLog ReadShimLog(const std::string& path) {
  ShimLog log;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "fault") {
      long n = 0;
      words >> n >> log.Call;
      log.Met = true;
      // Splitting on blanks works because the shim writes blanks in file names as '_': "fault 3
      // sendfile 4=/a_b 5=/c" yields two entries, source first.
      for (std::string fd; words >> fd;) log.Fds.push_back(fd);
    } else if (kind == "calls") {
      // Written by the shim's destructor, so a run killed by a signal leaves Calls at its initial
      // value.
      words >> log.Calls;
    } else if (kind == "covers") {
      ++log.CoveringReads;
    } else if (kind == "after-interrupt") {
      log.AfterInterrupt.push_back(line);
    }
  }
  return log;
}

}  // namespace velna::testing::faults
