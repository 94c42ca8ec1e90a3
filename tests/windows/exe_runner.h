// Running the built velna.exe the way cmd.exe or a batch file would: in a fresh temporary folder,
// with standard input from a file, a pipe or NUL, and standard output to a file or captured.
// Names are UTF-8, as the program shows them; paths use backslashes.
#pragma once

#include <string>
#include <vector>

namespace velna::testing {

// A folder in the user's temporary folder, removed with everything in it when the object goes.
class WinTempDir {
 public:
  WinTempDir();
  ~WinTempDir();
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

enum class InputKind { kNul, kFile, kPipe };
enum class OutputKind { kCapture, kFile, kFileAppend };

struct ExeRun {
  // The command line after the program's name, exactly as typed (quotes included).
  std::string command_tail;
  std::string Cwd;
  InputKind Input = InputKind::kNul;
  std::string InputPath;   // kFile
  std::string input_data;  // kPipe
  OutputKind Output = OutputKind::kCapture;
  std::string OutputPath;  // kFile, kFileAppend
  // Added to the environment, such as "=C:=C:\users", the current folder of drive C.
  std::vector<std::string> Environment;
  int TimeoutSeconds = 60;
};

struct ExeResult {
  int ExitCode = -1;  // -1: did not end in time, and was ended
  std::string Out;
  std::string Err;
};

ExeResult RunVelnaExe(const ExeRun& run);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

}  // namespace velna::testing
