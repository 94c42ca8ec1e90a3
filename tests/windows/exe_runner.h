// Running the built velna.exe the way cmd.exe or a batch file would: in a fresh temporary folder,
// with standard input from a file, a pipe or NUL, and standard output to a file or captured.
// Names are UTF-8, as the program shows them; paths use backslashes.
//
// The child gets what CreateProcess documents, as cmd.exe gives it: an environment block sorted
// by name (the "=C:" entries of the drives' current folders first), and real standard handles.
// A test that wants to see velna.exe survive a careless parent asks for that parent's oddities
// explicitly (OddHandle, UnsortedEnvironment, RemovedEnvironment).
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

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

enum class InputKind { kNul, kFile, kPipe };
// kConsole: standard output and error are this process's console, which the child shares;
// Out and Err stay empty, and what the run wrote is read off the console's screen.
enum class OutputKind { kCapture, kFile, kFileAppend, kConsole };

// A standard handle as a careless parent may pass it instead of a real one: none (NULL),
// INVALID_HANDLE_VALUE (which is also the current process's pseudo-handle), a handle the parent
// had closed before the start, or a handle to something that is no file (an event).
enum class OddHandle { kNone, kNull, kInvalid, kClosed, kForeign };

struct ExeRun {
  // The command line after the program's name, exactly as typed (quotes included).
  std::string CommandTail;
  std::string Cwd;
  InputKind Input = InputKind::kNul;
  std::string InputPath;  // kFile
  std::string InputData;  // kPipe
  OutputKind Output = OutputKind::kCapture;
  std::string OutputPath;  // kFile, kFileAppend
  // Added to the environment, such as "=C:=C:\users", the current folder of drive C.
  std::vector<std::string> Environment;
  // Names left out of the environment (TEMP, TMP).
  std::vector<std::string> RemovedEnvironment;
  // The additions appended after the parent's entries, unsorted, as a careless parent does.
  bool UnsortedEnvironment = false;
  // In place of the real standard input, output or error; their Out or Err is then empty.
  OddHandle OddInput = OddHandle::kNone;
  OddHandle OddOutput = OddHandle::kNone;
  OddHandle OddError = OddHandle::kNone;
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
