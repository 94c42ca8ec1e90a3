// Running the built program under a fault: what tests/binary_runner.h does, plus what faults need.
//
// A fault run may add variables to the program's environment (the preloaded failing-I/O shim and
// its plan), close its standard output, hand it a pipe whose reader has gone, or a pipe that
// nobody reads until the test has interrupted the run. Runs are independent of each other and
// safe to start from several threads at once, so a k-loop can run its cases side by side: the
// child does nothing between fork and exec but set up descriptors and identities.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/binary/binary_runner.h"

namespace velna::testing::faults {

enum class StdoutTo {
  kCapture,     // a pipe the runner reads
  kFile,        // stdout_path, created or emptied by the runner (as a shell's >)
  kAppendFile,  // stdout_path, appended to (as a shell's >>)
  kClosed,      // no descriptor 1 at all
  kBrokenPipe,  // a pipe whose reader closed before the program started
  kStalledPipe  // a pipe that is not read until it is full; then interrupt_signal is sent
};

struct FaultRun {
  std::vector<std::string> args;
  std::string cwd;
  // "NAME=value" entries added to the test's own environment.
  std::vector<std::string> env;
  StdinKind stdin_kind = StdinKind::kNull;
  std::string stdin_path;  // kFile
  std::string stdin_data;  // kPipe
  StdoutTo stdout_to = StdoutTo::kCapture;
  std::string stdout_path;
  int interrupt_signal = 0;  // kStalledPipe
  // Another user for permission cases under root; `program` then names a copy they can run.
  std::string program;
  unsigned uid = 0;
  unsigned gid = 0;
  int timeout_seconds = 60;
};

struct FaultResult {
  int exit_code = -1;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
  bool timed_out = false;
  bool interrupted = false;  // kStalledPipe: the signal was sent, the program blocked and running
};

FaultResult RunFault(const FaultRun& run);

// Runs `count` independent jobs on a few threads; job(i) for every i below count.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& job);

// The failing-I/O shim (shim/fail_io.c) and what it logged.
struct ShimPlan {
  std::string mode;  // a mode of shim/fail_io.c; empty: count only
  long at = 0;
  long offset = -1;  // eio-offset: the byte whose reads fail
  long skip = 0;     // eio-offset: reads of that byte that still work; -1: none fails
  std::string log_path;
};

// The environment entries that load the shim with this plan.
std::vector<std::string> ShimEnvironment(const ShimPlan& plan);
// Whether this build can preload the shim into the program at all.
bool ShimAvailable();

struct ShimLog {
  bool met = false;              // the fault was met
  std::string call;              // the call that met it
  std::vector<std::string> fds;  // its descriptors as "<fd>=<what /proc names>"
  long calls = -1;          // counted calls of the whole run (-1: the run did not end normally)
  long covering_reads = 0;  // eio-offset: reads that covered the byte
  std::vector<std::string> after_interrupt;  // writes made after the raised SIGINT
};
ShimLog ReadShimLog(const std::string& path);

}  // namespace velna::testing::faults
