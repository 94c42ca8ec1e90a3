// The platform on Windows, on the Win32 API.
//
// Names arrive and leave as UTF-8 and go to the system as UTF-16; the command line is the one
// the process was started with, split as Windows programs split it. Files are opened with every
// sharing mode, so a log that another program is writing (or deleting, or renaming) can still be
// cut.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_spool.h"
#include "platform/platform.h"
#include "platform/windows/windows_byte_file.h"
#include "platform/windows/windows_console.h"

namespace velna {

class WindowsPlatform final : public Platform, private InputHost {
 public:
  // Reads the command line; installs the console's control handler.
  WindowsPlatform();
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  std::vector<std::string> Parameters() override { return parameters_; }
  std::string HostName() override { return "Windows"; }
  // As FullPathName; a name the system cannot resolve stays as it is, and its opening fails.
  std::string FullPath(const std::string& name) override {
    return FullPathName(name).value_or(name);
  }
  std::optional<std::string> CurrentDirectory() override;
  bool IsSymbolicLink(const std::string& path) override;
  std::optional<FileAttributes> QueryAttributes(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfName(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfHandle(StandardHandle handle) override;
  // Lines end in CR LF (WithWindowsLineEnds). A console is given the text as its characters,
  // whatever its code page; a file or pipe gets UTF-8 bytes.
  void WriteCharacters(StandardHandle handle, const std::string& text) override;
  bool BackslashSeparatesPaths() override { return true; }
  // The system's message (FormatMessage), in English where the system has it, else in its own
  // language, as one line without the closing period, like strerror's.
  std::string DescribeSystemError(int system_error) override;
  // The processors of the process's affinity when it is held to fewer than the system has, else
  // every active processor of every group.
  unsigned Processors() override;
  // The user's temporary folder (GetTempPathW: TMP, TEMP, ...), without its closing backslash.
  std::string TemporaryDirectory() override;
  void CheckInterrupt() override;
  Console& HostConsole() override { return console_; }

  IoResult<std::unique_ptr<ByteFile>> OpenForReading(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> OpenForStreaming(const std::string& name) override;
  // The same temporary file the copy of a pipe is written to, with no copy in it.
  IoResult<std::unique_ptr<ByteFile>> CreateTemporary() override;
  IoResult<std::unique_ptr<ByteFile>> Create(const std::string& name,
                                             std::uint32_t new_file_mode) override;
  IoResult<AppendingFile> OpenForAppending(const std::string& name) override;

  // The full path of a name as the system resolves it (FullWidePath, system_name.h): the file
  // every opening of that name opens.
  std::optional<std::string> FullPathName(const std::string& name);

 private:
  // The input policy's primitives (input_spool.h): HANDLEs as its handles.
  IoResult<HostInput> OpenInputHandle(const std::string& name) override;
  std::unique_ptr<ByteFile> ReadInPlace(const HostInput& input, bool spool) override;
  std::unique_ptr<ByteFile> ReadAsFlow(const HostInput& input) override;
  IoResult<HostHandle> CreateSpoolHandle() override;
  std::unique_ptr<ByteFile> CopySource(HostHandle input) override;
  std::unique_ptr<ByteFile> SpoolWriter(HostHandle spool) override;
  IoError SpoolMarginFailure(HostHandle spool, std::int64_t bytes) override;
  void CloseHostHandle(HostHandle handle) override;
  IoResult<std::unique_ptr<ByteFile>> OpenNamed(const std::string& name, DWORD access,
                                                DWORD disposition);

  std::vector<std::string> parameters_;
  // Where a standard input that is a disk file stood before we read it at our own offsets,
  // which move the handle's position on Windows; put back at the end.
  std::optional<LARGE_INTEGER> input_position_;
  // The folder of the spool last created, whose volume keeps the margin.
  std::wstring spool_folder_;
  WindowsConsole console_;
};

// The parameters of a command line as the C run-time splits it, without the program's name.
std::vector<std::string> ParametersOfCommandLine(const wchar_t* command_line);

// The attributes a file is opened with by `disposition`. An existing hidden or system file is
// replaced by CREATE_ALWAYS as any other and keeps those marks: the system refuses CREATE_ALWAYS
// on it (access denied) unless the new file is to carry them too. Wine lets it through either
// way, so the marks are always passed.
DWORD CreationAttributes(const std::wstring& system_name, DWORD disposition);

// Text with every line ending in CR LF, as a Windows program's lines do: the lines the program
// builds for every host (the `velna: ` line) end in LF alone; those that already end in CR LF
// stay as they are.
std::string WithWindowsLineEnds(std::string_view text);

}  // namespace velna
