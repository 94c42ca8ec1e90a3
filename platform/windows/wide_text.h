// Text between the program and the Windows API: the program holds names as UTF-8 (as they are
// shown in reports), the system takes and gives them as UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace velna {

// A UTF-16 string that is not valid (an unpaired surrogate) gets U+FFFD in its place.
std::string WideToUtf8(std::wstring_view wide);
// Bytes that are not valid UTF-8 each become the character of the same value (Latin-1), so a
// name typed in a code page still reaches the system as something rather than nothing.
std::wstring Utf8ToWide(std::string_view utf8);

}  // namespace velna
