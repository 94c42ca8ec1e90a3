// Running the built velna binary the way a shell or cron would: in a fresh temporary directory,
// with standard input from a file, a pipe or nothing, and standard output to a file or captured;
// and the ways a run is made to fail from outside: variables added to its environment (the
// preloaded failing-I/O shim and its plan), a closed standard output, a pipe whose reader has
// gone, or a pipe that nobody reads until the test has interrupted the run.
//
// Runs are independent of each other and safe to start from several threads at once, so a table
// of cases can run side by side.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velna::testing {

// A temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A chain of `depth` directories named `component` under `base`, deeper than the system's path
// limit when depth times the component's length exceeds it: path calls cannot reach into it,
// so its files are written and read from the deepest directory's descriptor. Removed with
// everything in it when the object goes.
class DeepDirectory {
 public:
  DeepDirectory(const std::string& base, const std::string& component, int depth);
  ~DeepDirectory();
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  const std::string& Path() const { return path_; }  // the full path, however long
  void Write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> Read(const std::string& name) const;  // nothing: no such file

 private:
  std::string path_;
  std::string component_;
  std::vector<int> levels_;  // descriptors from `base` down to the deepest directory
};

enum class StdinKind {
  kNull,   // /dev/null
  kFile,   // stdin_path
  kPipe,   // a pipe fed with stdin_data, then closed
  kClosed  // no descriptor 0 at all
};

enum class StdoutKind {
  kCapture,       // a pipe the runner reads
  kFileTruncate,  // stdout_path, created or emptied by the runner (as a shell's >)
  kFileAppend,    // stdout_path, appended to (as a shell's >>)
  kClosed,        // no descriptor 1 at all
  kDeadPipe,      // a pipe that has no reader from the start
  kStalledPipe    // a pipe that is not read until it is full; then interrupt_signal is sent
};

struct BinaryRun {
  std::vector<std::string> Args;
  std::string Cwd;  // of any length (a DeepDirectory's path too)
  // "NAME=value" entries added to the test's own environment.
  std::vector<std::string> Env;
  StdinKind Stdin = StdinKind::kNull;
  std::string StdinPath;  // kFile
  std::string StdinData;  // kPipe
  StdoutKind Stdout = StdoutKind::kCapture;
  std::string StdoutPath;
  int InterruptSignal = 0;  // kStalledPipe
  // Runs the program as this user and group (0: unchanged), for permission cases under root.
  // The built binary may lie where that user cannot reach it: `program` then names a copy.
  std::string Program;
  unsigned Uid = 0;
  unsigned Gid = 0;
  // The largest file the program may write, in bytes, as `ulimit -f` sets it (0: no limit).
  unsigned long long FileSizeLimit = 0;
  int TimeoutSeconds = 60;
};

struct BinaryResult {
  int ExitCode = -1;  // 128 + signal number when killed by a signal
  std::string Out;
  std::string Err;
  bool TimedOut = false;
  bool Interrupted = false;  // kStalledPipe: the signal was sent, the program blocked and running
};

BinaryResult RunBinary(const BinaryRun& run);

// Runs `count` independent jobs on a few threads; job(i) for every i below count.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& job);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Runs `command` through /bin/sh in `cwd` and gives what it wrote to standard output.
std::string ShellOutput(const std::string& command, const std::string& cwd);

}  // namespace velna::testing
