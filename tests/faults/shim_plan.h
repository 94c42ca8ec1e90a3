// The failing-I/O shim (shim/fail_io.c), preloaded into the built program: the plan that makes
// its k-th I/O call fail, the environment that loads it with that plan, and what it logged.
#pragma once

#include <string>
#include <vector>

namespace velna::testing::faults {

struct ShimPlan {
  std::string Mode;  // a mode of shim/fail_io.c; empty: count only
  long At = 0;
  long Offset = -1;  // eio-offset: the byte whose reads fail
  long Skip = 0;     // eio-offset: reads of that byte that still work; -1: none fails
  std::string LogPath;
  // A change of the file system right after the `change_when`-th opening of a file named
  // `change_on` (its last component): steps "rename:<from>:<to>", "truncate:<path>:<size>",
  // "append:<path>:<text>", separated by ';'. Empty: none. With `change_at`, the change comes
  // before the shim's `change_at`-th counted call instead (`change_on` is not needed then).
  std::string ChangeOn{};
  long ChangeWhen = 1;
  std::string Change{};
  long ChangeAt = 0;
  // The change comes right before the `change_when`-th try to open `change_on` instead of after
  // it: between the program's look at the name and its opening.
  bool ChangeBefore = false;
  // errno mode: the error that call k fails with.
  int ErrnoValue = 0;
  // Only calls of this name count towards k ("ficlonerange", "pwrite64"...); empty: all.
  std::string OnlyCall{};
};

// The environment entries that load the shim with this plan.
std::vector<std::string> ShimEnvironment(const ShimPlan& plan);
// Whether this build can preload the shim into the program at all.
bool ShimAvailable();

struct ShimLog {
  bool Met = false;              // the fault was met
  std::string Call;              // the call that met it
  std::vector<std::string> Fds;  // its descriptors as "<fd>=<what /proc names>"
  long Calls = -1;         // counted calls of the whole run (-1: the run did not end normally)
  long CoveringReads = 0;  // eio-offset: reads that covered the byte
  std::vector<std::string> AfterInterrupt;  // writes made after the raised SIGINT
};
ShimLog ReadShimLog(const std::string& path);

}  // namespace velna::testing::faults
