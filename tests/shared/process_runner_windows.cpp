// The Windows side of the process runner (see process_runner.h): velna.exe through
// CreateProcessW.
#include "tests/shared/process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/windows/wide_text.h"

namespace velna::testing {
namespace {

// The program as CMake names it; under Wine a POSIX path, which the current drive (Z:, the
// root of the POSIX tree) resolves.
std::wstring ProgramPath() {
  std::wstring given = Utf8ToWide(VELNA_BINARY);
  wchar_t full[MAX_PATH * 2];
  DWORD length = ::GetFullPathNameW(given.c_str(), MAX_PATH * 2, full, nullptr);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : given;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

// Everything a handle gives until its writer closes it.
std::string Drain(HANDLE handle) {
  std::string bytes;
  char block[65536];
  DWORD got = 0;
  while (::ReadFile(handle, block, sizeof block, &got, nullptr) && got > 0)
    bytes.append(block, got);
  return bytes;
}

HANDLE Inheritable(HANDLE handle) {
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

HANDLE OpenShared(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(Utf8ToWide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The name of an environment entry: up to its first '=' after the first character, so that the
// hidden "=C:=C:\users" entries are named "=C:".
std::wstring EntryName(std::wstring_view entry) {
  std::size_t equals = entry.find(L'=', 1);
  std::wstring name(entry.substr(0, equals));
  for (wchar_t& c : name) c = static_cast<wchar_t>(::towupper(c));
  return name;
}

// The parent's environment with the additions and without the removed names, as CreateProcessW
// takes it: sorted by name, case-blind, in Unicode order, as the system keeps an environment and
// cmd.exe passes it on. An addition replaces the parent's entry of the same name: with both in
// the block, which one the child sees would be up to the system.
std::wstring Environment(const ProcessRun& run) {
  std::vector<std::wstring> left_out;
  for (const auto& addition : run.Env) left_out.push_back(EntryName(Utf8ToWide(addition)));
  for (const auto& removed : run.RemovedEnvironment) {
    left_out.push_back(EntryName(Utf8ToWide(removed)));
  }
  std::vector<std::wstring> entries;
  wchar_t* current = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (std::find(left_out.begin(), left_out.end(), EntryName(entry)) != left_out.end()) continue;
    entries.emplace_back(entry);
  }
  ::FreeEnvironmentStringsW(current);
  auto by_name = [](const std::wstring& a, const std::wstring& b) {
    return EntryName(a) < EntryName(b);
  };
  if (!run.UnsortedEnvironment) std::stable_sort(entries.begin(), entries.end(), by_name);
  std::vector<std::wstring> added;
  for (const auto& addition : run.Env) added.push_back(Utf8ToWide(addition));
  if (run.UnsortedEnvironment) {
    entries.insert(entries.end(), added.begin(), added.end());
  } else {
    for (const std::wstring& entry : added) {
      entries.insert(std::upper_bound(entries.begin(), entries.end(), entry, by_name), entry);
    }
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// What the child is given in place of a real standard handle. A foreign handle (an event, no
// file) is inheritable and stays open in the parent until the child has started: `keep` holds
// it for the caller to close.
HANDLE OddStandardHandle(OddHandle odd, HANDLE real, std::vector<HANDLE>& keep) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  switch (odd) {
    case OddHandle::kNone:
      return real;
    case OddHandle::kNull:
      return nullptr;
    case OddHandle::kInvalid:
      return INVALID_HANDLE_VALUE;
    case OddHandle::kClosed: {
      HANDLE gone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      ::CloseHandle(gone);
      return gone;
    }
    case OddHandle::kForeign: {
      HANDLE event = ::CreateEventW(&inherit, TRUE, FALSE, nullptr);
      keep.push_back(event);
      return event;
    }
  }
  return real;
}

// The command line after the program's name: as typed, or the words joined by blanks.
std::string CommandTailOf(const ProcessRun& run) {
  if (!run.CommandTail.empty()) return run.CommandTail;
  std::string tail;
  for (const std::string& word : run.Args) tail += (tail.empty() ? "" : " ") + word;
  return tail;
}

}  // namespace

TempDir::TempDir() {
  wchar_t folder[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, folder);
  static int serial = 0;
  for (;;) {
    std::wstring candidate = std::wstring(folder) + L"velna-test-" +
                             std::to_wstring(::GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++serial);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = WideToUtf8(candidate);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
  }
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(Utf8ToWide(path_));
}

ProcessResult RunProcess(const ProcessRun& run) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  ::CreatePipe(&out_read, &out_write, &inherit, 0);
  ::CreatePipe(&err_read, &err_write, &inherit, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  HANDLE child_in = INVALID_HANDLE_VALUE;
  HANDLE in_write = nullptr;
  // Only what CreateProcess documents reaches the child unless a test asks for an odd handle: a
  // pipe or file that could not be made fails the test instead of starting the child with
  // INVALID_HANDLE_VALUE, which the child would take for the current process.
  switch (run.Stdin) {
    case StdinKind::kNull:
      child_in = OpenShared("NUL", GENERIC_READ, OPEN_EXISTING);
      break;
    case StdinKind::kFile:
      child_in = OpenShared(run.StdinPath, GENERIC_READ, OPEN_EXISTING);
      break;
    case StdinKind::kPipe:
      ::CreatePipe(&child_in, &in_write, &inherit, 0);
      ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
      break;
  }
  HANDLE child_out = out_write;
  if (run.Stdout == StdoutKind::kFileTruncate) {
    child_out = OpenShared(run.StdoutPath, GENERIC_WRITE, CREATE_ALWAYS);
  } else if (run.Stdout == StdoutKind::kFileAppend) {
    child_out = OpenShared(run.StdoutPath, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  } else if (run.Stdout == StdoutKind::kConsole) {
    child_out = OpenShared("CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  }
  const bool on_console = run.Stdout == StdoutKind::kConsole;
  for (HANDLE made : {out_read, out_write, err_read, err_write, child_in, child_out}) {
    if (made == nullptr || made == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot make velna.exe's standard handles: error " << ::GetLastError();
      for (HANDLE handle :
           {out_read, out_write, err_read, err_write, child_in, child_out, in_write}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
      }
      return {};
    }
  }

  std::vector<HANDLE> odd_handles;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OddStandardHandle(run.OddInput, Inheritable(child_in), odd_handles);
  startup.hStdOutput = OddStandardHandle(run.OddOutput, Inheritable(child_out), odd_handles);
  startup.hStdError =
      OddStandardHandle(run.OddError, on_console ? child_out : err_write, odd_handles);
  std::wstring program = ProgramPath();
  std::wstring command = L"\"" + program + L"\" " + Utf8ToWide(CommandTailOf(run));
  std::wstring environment = Environment(run);
  std::wstring cwd = Utf8ToWide(run.Cwd);
  PROCESS_INFORMATION process = {};
  ProcessResult result;
  auto start = [&] {
    DWORD console = on_console ? 0 : DETACHED_PROCESS;
    return ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | console, environment.data(),
                            cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  };
  BOOL started = start();
  // Wine has been seen, once, to refuse a start with ERROR_INTERNAL_ERROR while other starts ran
  // at the same time; the same start a moment later goes through. Any other refusal is the
  // test's to report.
  if (!started && ::GetLastError() == ERROR_INTERNAL_ERROR) {
    ::Sleep(100);
    started = start();
  }
  for (HANDLE odd : odd_handles) ::CloseHandle(odd);
  // Only the child holds the writing ends now, so the pipes end when it does.
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  ::CloseHandle(child_in);
  if (child_out != out_write) ::CloseHandle(child_out);
  if (!started) {
    ADD_FAILURE() << "cannot start velna.exe: error " << ::GetLastError();
    if (in_write) ::CloseHandle(in_write);
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return result;
  }
  std::thread feeder([&] {
    if (!in_write) return;
    DWORD put = 0;
    // A child that stops reading early makes the write fail: that is its business.
    ::WriteFile(in_write, run.StdinData.data(), static_cast<DWORD>(run.StdinData.size()), &put,
                nullptr);
    ::CloseHandle(in_write);
  });
  std::thread error_reader([&] { result.Err = Drain(err_read); });
  result.Out = Drain(out_read);
  DWORD waited = ::WaitForSingleObject(process.hProcess, run.TimeoutSeconds * 1000);
  if (waited != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    result.TimedOut = true;
    ADD_FAILURE() << "velna.exe did not end within " << run.TimeoutSeconds << " s";
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.ExitCode = static_cast<int>(code);
  }
  error_reader.join();
  feeder.join();
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

std::string ReadFile(const std::string& path) {
  HANDLE file = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::string bytes = Drain(file);
  ::CloseHandle(file);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE file = OpenShared(path, GENERIC_WRITE, CREATE_ALWAYS);
  DWORD put = 0;
  if (file == INVALID_HANDLE_VALUE ||
      !::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
      put != bytes.size()) {
    ADD_FAILURE() << "cannot write " << path;
  }
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace velna::testing
