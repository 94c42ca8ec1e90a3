// Running the built velna binary the way a shell or cron would: in a fresh temporary directory,
// with standard input from a file, a pipe or nothing, and standard output to a file or captured.
#pragma once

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

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

enum class StdinKind { kNull, kFile, kPipe, kClosed };
enum class StdoutKind { kCapture, kFileTruncate, kFileAppend };

struct BinaryRun {
  std::vector<std::string> args;
  std::string cwd;
  StdinKind stdin_kind = StdinKind::kNull;
  std::string stdin_path;  // kFile
  std::string stdin_data;  // kPipe
  StdoutKind stdout_kind = StdoutKind::kCapture;
  std::string stdout_path;
  // Runs the program as this user and group (0: unchanged), for permission cases under root.
  // The built binary may lie where that user cannot reach it: `program` then names a copy.
  std::string program;
  unsigned uid = 0;
  unsigned gid = 0;
  int timeout_seconds = 60;
};

struct BinaryResult {
  int exit_code = -1;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

BinaryResult RunBinary(const BinaryRun& run);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Runs `command` through /bin/sh in `cwd` and gives what it wrote to standard output.
std::string ShellOutput(const std::string& command, const std::string& cwd);

}  // namespace velna::testing
