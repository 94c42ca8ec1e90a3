// The platform on Windows (see windows_platform.h).
//
// Inputs are always read from something that holds still: a disk file read at our own offsets,
// or a temporary copy of a pipe, console or device, taken once at its first opening, because the
// line cut reads its input several times from the first byte and the copier positions it by
// byte offsets. The copy lies in the user's temporary folder and is deleted when its handle
// closes, also when the process is ended from outside.
#include "platform/windows/windows_platform.h"

#include <shellapi.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/process_end.h"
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

// A full path as the system takes it: one of MAX_PATH or more characters only reaches the file
// with the "\\?\" prefix, which turns off the system's own parsing (the name is already full).
std::wstring SystemName(const std::string& name) {
  std::wstring wide = Utf8ToWide(name);
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
    return wide;
  }
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  return wide;
}

// Volume serial and file index of an open handle, for a disk file that is not a directory.
std::optional<FileIdentity> IdentityOfOpenHandle(HANDLE handle) {
  if (!Usable(handle) || !IsDiskFile(handle)) return std::nullopt;
  FILE_STANDARD_INFO standard = {};
  if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
      standard.Directory) {
    return std::nullopt;
  }
  // FileIdInfo also answers for Wine's redirected standard handles, where the older query
  // fails; a 128-bit index (ReFS) is folded, its upper half being 0 on NTFS.
  FILE_ID_INFO id = {};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    return FileIdentity{id.VolumeSerialNumber, low ^ high};
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A file in the user's temporary folder that goes when its handle closes.
HANDLE CreateDeletedOnClose() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0) return INVALID_HANDLE_VALUE;
  if (length > MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  wchar_t name[MAX_PATH + 1];
  // Creates the file under a name nobody else has.
  if (::GetTempFileNameW(folder, L"vln", 0, name) == 0) return INVALID_HANDLE_VALUE;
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

std::vector<std::string> ParametersOfCommandLine(const wchar_t* command_line) {
  std::vector<std::string> parameters;
  int count = 0;
  // An empty command line would give the program's own path as its only word.
  if (command_line == nullptr || *command_line == L'\0') return parameters;
  std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(::CommandLineToArgvW(command_line, &count),
                                                        &::LocalFree);
  if (!words) return parameters;
  for (int i = 1; i < count; ++i) parameters.push_back(WideToUtf8(words.get()[i]));
  return parameters;
}

WindowsPlatform::WindowsPlatform() : parameters_(ParametersOfCommandLine(::GetCommandLineW())) {
  InstallInterruptHandler();
}

WindowsPlatform::~WindowsPlatform() {
  for (auto& [name, handle] : spooled_) ::CloseHandle(handle);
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
  std::wstring wide = Utf8ToWide(name);
  DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return std::nullopt;
  full.resize(length);
  return WideToUtf8(full);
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

void WindowsPlatform::WriteCharacters(StandardHandle handle, const std::string& text) {
  HANDLE target = HandleOf(handle);
  if (!Usable(target)) return;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    if (!::WriteFile(target, text.data() + done, static_cast<DWORD>(text.size() - done), &put,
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

void WindowsPlatform::CheckInterrupt() {
  if (InterruptRequested()) throw ProcessEnd{kInterruptExitCode, {}};
}

IoResult<HANDLE> WindowsPlatform::SpooledCopy(const std::string& name, HANDLE source) {
  if (auto found = spooled_.find(name); found != spooled_.end()) return {found->second};
  HANDLE copy = CreateDeletedOnClose();
  if (copy == INVALID_HANDLE_VALUE) {
    IoError failure = LastWindowsFailure();
    failure.step = IoStep::kCopyCreate;
    return {INVALID_HANDLE_VALUE, failure};
  }
  WindowsByteFile from(*this, source, WindowsByteFile::Ownership::kBorrowed,
                       WindowsByteFile::Access::kStreaming, false);
  WindowsByteFile to(*this, copy, WindowsByteFile::Ownership::kBorrowed,
                     WindowsByteFile::Access::kPositional, true);
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(WindowsByteFile::kReadAheadSize);
  IoError failure;
  auto note = [&failure](IoError error, IoStep step) {
    failure = error;
    failure.step = step;
  };
  for (;;) {
    IoResult<std::size_t> got = from.Read(block.get(), WindowsByteFile::kReadAheadSize);
    if (!got.ok()) {
      note(got.error, IoStep::kCopyRead);
      break;
    }
    if (got.value == 0) break;
    if (IoResult<std::size_t> put = to.Write(block.get(), got.value); !put.ok()) {
      note(put.error, IoStep::kCopyWrite);
      break;
    }
  }
  // A later failure (the flush's) replaces an earlier one.
  if (IoStatus flushed = to.Flush(); !flushed.ok()) note(flushed.error, IoStep::kCopyWrite);
  if (failure.failed()) {
    ::CloseHandle(copy);
    return {INVALID_HANDLE_VALUE, failure};
  }
  spooled_[name] = copy;
  return {copy};
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenSpooled(const std::string& name,
                                                                 HANDLE source) {
  IoResult<HANDLE> copy = SpooledCopy(name, source);
  if (!copy.ok()) return {nullptr, copy.error};
  return {std::make_unique<WindowsByteFile>(*this, copy.value,
                                            WindowsByteFile::Ownership::kBorrowed,
                                            WindowsByteFile::Access::kPositional, true)};
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenNamed(const std::string& name,
                                                               DWORD access, DWORD disposition) {
  HANDLE handle = ::CreateFileW(SystemName(name).c_str(), access, kShareAll, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, LastWindowsFailure()};
  bool regular = IsDiskFile(handle);
  // A device (NUL, CON, a serial port) has no position of its own to keep.
  auto mode = regular ? WindowsByteFile::Access::kPositional : WindowsByteFile::Access::kStreaming;
  return {std::make_unique<WindowsByteFile>(*this, handle, WindowsByteFile::Ownership::kOwned, mode,
                                            regular)};
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenForReading(const std::string& name) {
  CheckInterrupt();
  if (name.empty()) {
    if (spooled_.count(name) != 0) return OpenSpooled(name, INVALID_HANDLE_VALUE);
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!Usable(input)) return {nullptr, WindowsFailure(ERROR_INVALID_HANDLE)};
    if (!IsDiskFile(input)) return OpenSpooled(name, input);
    if (!input_position_) {
      LARGE_INTEGER here = {};
      LARGE_INTEGER none = {};
      if (::SetFilePointerEx(input, none, &here, FILE_CURRENT)) input_position_ = here;
    }
    // Read from its first byte at our own offsets.
    return {std::make_unique<WindowsByteFile>(*this, input, WindowsByteFile::Ownership::kBorrowed,
                                              WindowsByteFile::Access::kPositional, true)};
  }
  if (spooled_.count(name) != 0) return OpenSpooled(name, INVALID_HANDLE_VALUE);
  IoResult<std::unique_ptr<ByteFile>> file = OpenNamed(name, GENERIC_READ, OPEN_EXISTING);
  if (!file.ok() || file.value->IsRegular()) return file;
  // A device or a named pipe: read once, as it comes, into the copy.
  auto* device = static_cast<WindowsByteFile*>(file.value.get());
  return OpenSpooled(name, device->handle());
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::Create(const std::string& name) {
  CheckInterrupt();
  if (name.empty()) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // A missing handle is still given a file: its writes fail as a closed handle's do (6).
    if (!Usable(output)) output = nullptr;
    bool regular = output != nullptr && IsDiskFile(output);
    return {std::make_unique<WindowsByteFile>(*this, output, WindowsByteFile::Ownership::kBorrowed,
                                              WindowsByteFile::Access::kStreaming, regular)};
  }
  return OpenNamed(name, GENERIC_WRITE, CREATE_ALWAYS);
}

IoResult<std::unique_ptr<ByteFile>> WindowsPlatform::OpenForUpdate(const std::string& name) {
  CheckInterrupt();
  return OpenNamed(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

}  // namespace velna
