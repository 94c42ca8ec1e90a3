// UTF-8 and UTF-16 for the Windows API (see wide_text.h).
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace velna {

std::string WideToUtf8(std::wstring_view wide) {
  // An empty view leaves early because the system call rejects a length of 0 as an error.
  if (wide.empty()) return {};
  // Measures only: with no buffer the call returns the bytes needed, without a terminator since
  // the length is explicit.
  int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, 0);
  // One invalid byte fails the strict measuring call, so the whole string is taken as Latin-1: C3
  // 9C FF gives three characters, not "Ü" and one more.
  if (length <= 0) {
    std::wstring latin1;
    latin1.reserve(utf8.size());
    // Through unsigned char, or a signed char FC would widen to FFFC instead of 00FC.
    for (char c : utf8) latin1 += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return latin1;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool WriteConsoleUtf8(HANDLE console, std::string_view utf8) {
  std::wstring text = Utf8ToWide(utf8);
  // Older consoles refuse a single write much larger than 64 KiB; a pair of surrogates is not
  // split between two writes.
  constexpr std::size_t kLargestWrite = 8192;
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t want = std::min(text.size() - done, kLargestWrite);
    // With 10000 units left and a high surrogate at the 8192nd, 8191 go now and the pair opens the
    // next write.
    if (want < text.size() - done && IS_HIGH_SURROGATE(text[done + want - 1])) --want;
    DWORD put = 0;
    if (!::WriteConsoleW(console, text.data() + done, static_cast<DWORD>(want), &put, nullptr)) {
      return false;
    }
    // Success without progress would loop forever.
    if (put == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace velna
