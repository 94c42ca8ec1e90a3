// The full path and the opened name of a typed name (see system_name.h).
#include "platform/windows/system_name.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace velna {
namespace {

// The length from which a path is too long for the system's plain names: CreateDirectoryW's
// limit, MAX_PATH less an 8.3 name, which CreateFileW's own (MAX_PATH - 1) lies above.
constexpr std::size_t kLongName = MAX_PATH - 12;

bool IsLiteral(const std::wstring& name) {
  return name.starts_with(L"\\\\?\\");
}

bool IsDevicePath(const std::wstring& name) {
  return name.starts_with(L"\\\\.\\");
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// "D:rel.log" or "D:", relative to that drive's own current folder.
bool IsDriveRelative(const std::wstring& name) {
  return name.size() >= 2 && name[1] == L':' && (name.size() == 2 || !IsSeparator(name[2]));
}

// A full path, too long for the system's plain names, as the system takes it literally.
std::wstring Prefixed(const std::wstring& full) {
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace

std::optional<std::wstring> FullWidePath(const std::wstring& name) {
  if (IsLiteral(name)) return name;
  // One call, into room for the longest path the system has, never a call to ask for the size:
  // Wine looks a "z:file"'s drive folder up in a buffer of the size passed and, where that is too
  // small, writes its closing backslash past the end, which corrupts the heap (a crash in a
  // later allocation or at exit).
  constexpr DWORD kLongestPath = 32767;
  std::wstring full(kLongestPath, L'\0');
  DWORD length = ::GetFullPathNameW(name.c_str(), kLongestPath, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return std::nullopt;
  full.resize(length);
  // The system upper-cases the drive it looks up a current folder for ("z:file") but keeps the
  // letter as typed before a backslash ("z:/file"): the path names its drive in one way.
  if (full.size() >= 2 && full[1] == L':' && full[0] >= L'a' && full[0] <= L'z') {
    full[0] = static_cast<wchar_t>(full[0] - L'a' + L'A');
  }
  return full;
}

std::wstring SystemName(const std::string& name) {
  std::wstring wide = Utf8ToWide(name);
  if (IsLiteral(wide) || IsDevicePath(wide)) return wide;
  std::optional<std::wstring> full = FullWidePath(wide);
  // "NUL" and "CON" resolve to their devices; the system opens them by the names typed.
  if (!full || IsDevicePath(*full)) return wide;
  if (full->size() >= kLongName) return Prefixed(*full);
  // Short, the full path opens what the typed name opens: a short name that does not need it
  // goes as typed.
  return IsDriveRelative(wide) || wide.size() >= kLongName ? *full : wide;
}

}  // namespace velna
