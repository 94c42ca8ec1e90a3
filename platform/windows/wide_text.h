// Text between the program and the Windows API: the program holds names as UTF-8 (as they are
// shown in reports), the system takes and gives them as UTF-16. A console is given its text as
// UTF-16 too: the bytes of a file or pipe are read in whatever code page the reader picks, but a
// console would show UTF-8 bytes in its own code page (437, 850, ...), "Ü" as two wrong signs.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velna {

// A UTF-16 string that is not valid (an unpaired surrogate) gets U+FFFD in its place.
std::string WideToUtf8(std::wstring_view wide);
// Bytes that are not valid UTF-8 each become the character of the same value (Latin-1), so a
// name typed in a code page still reaches the system as something rather than nothing.
std::wstring Utf8ToWide(std::string_view utf8);

// Whether `handle` is a console (what GetConsoleMode answers for); false for a file, a pipe, NUL,
// and for a handle that is missing, closed or of another kind.
bool IsConsole(HANDLE handle);
// Writes UTF-8 text to a console as the characters it stands for (WriteConsoleW), whatever the
// console's code page. False when the console refused it (GetLastError says why); what was
// written before stays.
bool WriteConsoleUtf8(HANDLE console, std::string_view utf8);

}  // namespace velna
