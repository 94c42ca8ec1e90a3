// The words of a Windows command line, split as the C run-time splits it into argv: the program
// gets one string from the system (GetCommandLineW) and finds its parameters in it itself. Done
// here rather than by CommandLineToArgvW, which would load shell32 and with it the window system
// (user32, gdi32, imm32) into a filter that shows no window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velna {

// Every word of `line`, the program's name first. The name ends at the first blank outside
// quotes; quotes in it only keep blanks in, and a backslash is a backslash (it is a path). In
// the words after it, blanks (space, tab) outside quotes part words; 2n backslashes before a
// quote are n backslashes and the quote opens or closes a quoted part; 2n+1 are n and a literal
// quote; a doubled quote inside a quoted part is one literal quote and the part goes on; other
// backslashes are themselves. A quoted part left open runs to the end. An empty line gives none.
std::vector<std::wstring> CommandLineWords(std::wstring_view line);

}  // namespace velna
