// The platform on Windows (see windows_platform.h).
//
// An input holds still when it is a disk file whose size can be trusted: it is read at our own
// offsets (OVERLAPPED offsets, so a standard handle's position goes back where it stood). A pipe
// and the console flow to an end; any other character device (NUL, a serial port) may never end.
// The input policy (input_spool.h) reads what flows as it flows for a cut that reads it once, and
// copies everything else that does not hold still into the user's temporary folder, where the
// copy is deleted when its handle closes, also when the process is ended from outside. Every
// sharing mode, FILE_SHARE_DELETE among them, lets a log be rotated while the cut holds it open.
#include "platform/windows/windows_platform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "platform/windows/command_line_words.h"
#include "platform/windows/spool_folder.h"
#include "platform/windows/system_name.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_byte_file.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_interrupt.h"

namespace velna {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(StandardHandle handle) {
  switch (handle) {
    case StandardHandle::kInput:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardHandle::kOutput:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardHandle::kError:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return nullptr;
}

// A process started without a standard handle has none: GetStdHandle gives a null handle.
bool Usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool IsDiskFile(HANDLE handle) {
  return ::GetFileType(handle) == FILE_TYPE_DISK;
}

// A disk file whose size says nothing about its content: a size of 0 that still gives bytes, as
// a file system that makes its files' content as they are read may report. It is cut as its
// content reads, like a pipe: copied once, by its opening.
bool SizeCannotBeTrusted(HANDLE handle) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(handle, &size) || size.QuadPart != 0) return false;
  char byte;
  DWORD got = 0;
  OVERLAPPED first = {};
  return ::ReadFile(handle, &byte, 1, &got, &first) && got > 0;
}

// Whether a bounded cut may read an input that is not a plain disk file as it flows: a pipe ends
// when its writer closes it, the console when its user types Ctrl-Z, and a disk file whose size
// cannot be trusted is short. Every other character device (NUL, a serial port) may never end;
// it is copied into the spool, so that it fails at the spool's margin instead of being read
// forever.
bool FlowsToAnEnd(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return ::GetConsoleMode(handle, &mode) != 0;
    }
    default:
      return false;
  }
}

// How the input policy reads an opened input: a disk file whose size can be trusted in place;
// anything else as it flows, when it flows to an end, or from its copy.
InputNature NatureOf(HANDLE handle) {
  if (IsDiskFile(handle) && !SizeCannotBeTrusted(handle)) return InputNature::kHoldsStill;
  return FlowsToAnEnd(handle) ? InputNature::kFlows : InputNature::kCopied;
}

HostHandle HostHandleOf(HANDLE handle) {
  return reinterpret_cast<HostHandle>(handle);
}

HANDLE WindowsHandleOf(HostHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

WindowsByteFile::Ownership OwnershipOf(const HostInput& input) {
  return input.Owned ? WindowsByteFile::Ownership::kOwned : WindowsByteFile::Ownership::kBorrowed;
}

// A flow or a copy of a disk file starts at its first byte.
void RewindDiskFile(HANDLE handle) {
  if (IsDiskFile(handle)) {
    LARGE_INTEGER first = {};
    ::SetFilePointerEx(handle, first, nullptr, FILE_BEGIN);
  }
}

// A file in `folder` that goes when its handle closes.
HANDLE CreateDeletedOnClose(const std::wstring& folder) {
  wchar_t name[MAX_PATH + 1];
  // Creates the file under a name nobody else has.
  if (::GetTempFileNameW(folder.c_str(), L"vln", 0, name) == 0) return INVALID_HANDLE_VALUE;
  HANDLE handle = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    ::DeleteFileW(name);
    ::SetLastError(error);
  }
  return handle;
}

}  // namespace

DWORD CreationAttributes(const std::wstring& system_name, DWORD disposition) {
  if (disposition != CREATE_ALWAYS) return FILE_ATTRIBUTE_NORMAL;
  DWORD existing = ::GetFileAttributesW(system_name.c_str());
  if (existing == INVALID_FILE_ATTRIBUTES) return FILE_ATTRIBUTE_NORMAL;
  DWORD kept = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

std::vector<std::string> ParametersOfCommandLine(const wchar_t* command_line) {
  std::vector<std::string> parameters;
  if (command_line == nullptr) return parameters;
  std::vector<std::wstring> words = CommandLineWords(command_line);
  for (std::size_t i = 1; i < words.size(); ++i) parameters.push_back(WideToUtf8(words[i]));
  return parameters;
}

WindowsPlatform::WindowsPlatform() : parameters_(ParametersOfCommandLine(::GetCommandLineW())) {
  InstallInterruptHandler();
}

WindowsPlatform::~WindowsPlatform() {
  if (input_position_) {
    ::SetFilePointerEx(::GetStdHandle(STD_INPUT_HANDLE), *input_position_, nullptr, FILE_BEGIN);
  }
}

std::optional<std::string> WindowsPlatform::CurrentDirectory() {
  DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring path(length, L'\0');
  length = ::GetCurrentDirectoryW(length, path.data());
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  return WideToUtf8(path);
}

std::optional<std::string> WindowsPlatform::FullPathName(const std::string& name) {
  std::optional<std::wstring> full = FullWidePath(Utf8ToWide(name));
  if (!full) return std::nullopt;
  return WideToUtf8(*full);
}

bool WindowsPlatform::IsSymbolicLink(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(SystemName(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<FileAttributes> WindowsPlatform::QueryAttributes(const std::string& name) {
  DWORD attributes = ::GetFileAttributesW(SystemName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return FileAttributes{(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

std::optional<FileIdentity> WindowsPlatform::IdentityOfName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // Attributes only: no access to the data is needed, so a file opened elsewhere without
  // sharing still tells who it is. Backup semantics lets a directory open, to be turned away.
  HANDLE handle = ::CreateFileW(SystemName(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = IdentityOfOpenHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> WindowsPlatform::IdentityOfHandle(StandardHandle handle) {
  return IdentityOfOpenHandle(HandleOf(handle));
}

std::string WithWindowsLineEnds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  return lines;
}

void WindowsPlatform::WriteCharacters(StandardHandle handle, const std::string& text) {
  HANDLE target = HandleOf(handle);
  if (!Usable(target)) return;
  std::string lines = WithWindowsLineEnds(text);
  if (IsConsole(target)) {
    WriteConsoleUtf8(target, lines);
    return;
  }
  std::size_t done = 0;
  while (done < lines.size()) {
    DWORD put = 0;
    if (!::WriteFile(target, lines.data() + done, static_cast<DWORD>(lines.size() - done), &put,
                     nullptr) ||
        put == 0) {
      return;
    }
    done += put;
  }
}

std::string WindowsPlatform::DescribeSystemError(int system_error) {
  const auto code = static_cast<DWORD>(system_error);
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t* text = nullptr;
  auto ask = [&](DWORD language) {
    return ::FormatMessageW(kFlags, nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0,
                            nullptr);
  };
  // The reasons of the other lines (the program's own) are English; a system without English
  // messages gives its own language.
  DWORD length = ask(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (length == 0) length = ask(0);
  if (length == 0 || text == nullptr) return "error " + std::to_string(system_error);
  std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(text, &::LocalFree);
  std::wstring_view message(text, length);
  // The messages are sentences ending in a period and CR LF; the line has its own end.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.remove_suffix(1);
  }
  // A few messages break into lines of their own; the reason is one line.
  std::wstring line;
  for (wchar_t c : message) {
    if (c != L'\r' && c != L'\n') {
      line += c;
    } else if (!line.empty() && line.back() != L' ') {
      line += L' ';
    }
  }
  return WideToUtf8(line);
}

unsigned WindowsPlatform::Processors() {
  // A process started with `start /affinity` or in a job limited to some processors: threads
  // beyond them only take turns on the same ones. The masks are 0 when the process already has
  // threads in several processor groups; the count of every group answers then.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0 &&
      process != system) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return std::max<unsigned>(1, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

std::string WindowsPlatform::TemporaryDirectory() {
  std::optional<std::wstring> folder = TemporaryFolder();
  if (!folder) return "%TEMP%";
  // "C:\" keeps its backslash: without it the name is the drive's current folder.
  if (folder->size() > 3 && folder->back() == L'\\') folder->pop_back();
  return WideToUtf8(*folder);
}

void WindowsPlatform::CheckInterrupt() {
  if (InterruptRequested()) throw ProcessEnd{kInterruptExitCode, {}};
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenNamed(const std::string& name,
                                                               DWORD access, DWORD disposition) {
  const std::wstring system_name = SystemName(name);
  HANDLE handle = ::CreateFileW(system_name.c_str(), access, kShareAll, nullptr, disposition,
                                CreationAttributes(system_name, disposition), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, LastWindowsFailure()};
  // OPEN_ALWAYS keeps an existing file's bytes, for the caller to empty, and its hidden and system
  // marks: such a file is replaced like any other, as DOS's create replaces it.
  bool regular = IsDiskFile(handle);
  // A device (NUL, CON, a serial port) has no position of its own to keep.
  auto mode = regular ? WindowsByteFile::Access::kPositional : WindowsByteFile::Access::kStreaming;
  return {std::make_unique<WindowsByteFile>(*this, handle, WindowsByteFile::Ownership::kOwned, mode,
                                            regular)};
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenForReading(const std::string& name) {
  return OpenHostInput(*this, name, true);
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenForStreaming(const std::string& name) {
  return OpenHostInput(*this, name, false);
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::CreateTemporary() {
  CheckInterrupt();
  std::optional<std::wstring> folder = TemporaryFolder();
  HANDLE handle = folder ? CreateDeletedOnClose(*folder) : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) {
    IoError failure = LastWindowsFailure();
    failure.Step = IoStep::kCopyCreate;
    return {nullptr, failure};
  }
  auto file = std::make_unique<WindowsByteFile>(*this, handle, WindowsByteFile::Ownership::kOwned,
                                                WindowsByteFile::Access::kPositional, true);
  // Whatever the cut keeps there of an endless line leaves the folder its margin, as the copy does.
  file->KeepSpoolMargin(*folder);
  file->MarkTemporary();
  return {std::move(file)};
}

IoResult<HostInput> WindowsPlatform::OpenInputHandle(const std::string& name) {
  CheckInterrupt();
  if (name.empty()) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!Usable(input)) return {{}, WindowsFailure(ERROR_INVALID_HANDLE)};
    if (IsDiskFile(input) && !input_position_) {
      // Read from its first byte at our own offsets, which move the handle's position here: it
      // goes back where it stood at the end. It is one open file already, whatever happens to
      // its name.
      LARGE_INTEGER here = {};
      LARGE_INTEGER none = {};
      if (::SetFilePointerEx(input, none, &here, FILE_CURRENT)) input_position_ = here;
    }
    return {{HostHandleOf(input), false, NatureOf(input)}};
  }
  HANDLE handle = ::CreateFileW(SystemName(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, LastWindowsFailure()};
  return {{HostHandleOf(handle), true, NatureOf(handle)}};
}

std::unique_ptr<ByteFile> WindowsPlatform::ReadInPlace(const HostInput& input, bool spool) {
  auto file =
      std::make_unique<WindowsByteFile>(*this, WindowsHandleOf(input.Handle), OwnershipOf(input),
                                        WindowsByteFile::Access::kPositional, true);
  if (spool) file->MarkTemporary();
  return file;
}

std::unique_ptr<ByteFile> WindowsPlatform::ReadAsFlow(const HostInput& input) {
  HANDLE handle = WindowsHandleOf(input.Handle);
  // A disk file whose size cannot be trusted was read at offset 0 to find that out, and a read at
  // an offset moves a synchronous handle's position: the flow starts at its first byte again.
  RewindDiskFile(handle);
  return std::make_unique<WindowsByteFile>(*this, handle, OwnershipOf(input),
                                           WindowsByteFile::Access::kStreaming, false);
}

IoResult<HostHandle> WindowsPlatform::CreateSpoolHandle() {
  std::optional<std::wstring> folder = TemporaryFolder();
  HANDLE copy = folder ? CreateDeletedOnClose(*folder) : INVALID_HANDLE_VALUE;
  if (copy == INVALID_HANDLE_VALUE) return {0, LastWindowsFailure()};
  spool_folder_ = *folder;
  return {HostHandleOf(copy)};
}

std::unique_ptr<ByteFile> WindowsPlatform::CopySource(HostHandle input) {
  HANDLE handle = WindowsHandleOf(input);
  RewindDiskFile(handle);
  return std::make_unique<WindowsByteFile>(*this, handle, WindowsByteFile::Ownership::kBorrowed,
                                           WindowsByteFile::Access::kStreaming, false);
}

std::unique_ptr<ByteFile> WindowsPlatform::SpoolWriter(HostHandle spool) {
  return std::make_unique<WindowsByteFile>(*this, WindowsHandleOf(spool),
                                           WindowsByteFile::Ownership::kBorrowed,
                                           WindowsByteFile::Access::kPositional, true);
}

IoError WindowsPlatform::SpoolMarginFailure(HostHandle, std::int64_t bytes) {
  return SpoolRoomFailure(spool_folder_, static_cast<std::size_t>(bytes));
}

void WindowsPlatform::CloseHostHandle(HostHandle handle) {
  ::CloseHandle(WindowsHandleOf(handle));
}

// Files here have no permission bits: `new_file_mode` has nothing to set.
IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::Create(const std::string& name,
                                                            std::uint32_t new_file_mode) {
  (void)new_file_mode;
  CheckInterrupt();
  if (name.empty()) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // A missing handle is still given a file: its writes fail as a closed handle's do (6).
    if (!Usable(output)) output = nullptr;
    bool regular = output != nullptr && IsDiskFile(output);
    return {std::make_unique<WindowsByteFile>(*this, output, WindowsByteFile::Ownership::kBorrowed,
                                              WindowsByteFile::Access::kStreaming, regular)};
  }
  return OpenNamed(name, GENERIC_WRITE, OPEN_ALWAYS);
}

IoResult<AppendingFile> WindowsPlatform::OpenForAppending(const std::string& name) {
  CheckInterrupt();
  // OPEN_ALWAYS: a missing report is created and an existing one keeps its bytes, so two runs
  // that both find the report missing cannot empty each other's. FILE_APPEND_DATA alone would
  // place every write at the end but could not cut the end-of-file mark; the appending byte file
  // writes at the end-of-file offset instead, which the system resolves at each write, so a line
  // that another program appends while we run is never overwritten.
  HANDLE handle = ::CreateFileW(SystemName(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, LastWindowsFailure()};
  bool regular = IsDiskFile(handle);
  auto access = regular ? WindowsByteFile::Access::kAppending : WindowsByteFile::Access::kStreaming;
  auto file = std::make_unique<WindowsByteFile>(*this, handle, WindowsByteFile::Ownership::kOwned,
                                                access, regular);
  AppendingFile appending;
  // A device (NUL, CON) has no end to keep; only a file is locked.
  if (regular) appending.Lock = std::make_unique<WindowsAppendLock>(*this, file->Handle());
  appending.File = std::move(file);
  return {std::move(appending)};
}

}  // namespace velna
