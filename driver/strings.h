// String and character utilities the command-line parser is built from: text to a 32-bit count,
// trimming of blanks and control characters, upper-casing by the program's own code page 437
// mapping, the search for the blank that ends an option's value, and the small 1-based
// find/copy/delete helpers the parser's position arithmetic uses.
//
// Positions are 1-based and 0 means "not found", so the parser's arithmetic (an option at p, its
// value from p + 2) reads the same as the command-line rules. They are signed because the parser
// computes lengths such as q - p - 2 that go negative when nothing was found; such a part is empty.
// No operation keeps state; every string result is a new string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velna {

// What a count's text converted to: its value, or where it stopped being a count.
struct CountConversion {
  std::optional<std::int32_t> Value;
  // Without a value, the 1-based position at which the conversion failed (never a partial value);
  // 0 with one.
  std::int32_t FailedAt = 0;
};

// Converts a count: leading and trailing spaces (code 32 only), an optional sign, then decimal
// digits or "$" and hexadecimal digits.
CountConversion StrToCount(std::string_view text);

// Without the leading characters of code 0 to 32.
std::string TrimLeft(std::string_view text);

// Without the leading and trailing characters of code 0 to 32.
std::string TrimBoth(std::string_view text);

// The upper-case form by the program's code page 437 mapping (not the host's locale): a to z,
// and the accented small letters 81h to A7h to their own capital or the plain capital letter.
char UpperCaseChar(char character);

// Every character through UpperCaseChar; the length is kept.
std::string UpperCaseStr(std::string_view text);

// The 1-based position of the first occurrence of `wanted` in `text`; 0 when absent or empty.
std::ptrdiff_t FindText(std::string_view text, std::string_view wanted);

// The `count` characters from 1-based `start` on. A start outside the text or a count of 0 or
// less gives the empty string; a part running past the end stops there.
std::string CopyPart(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count);

// Deletes the `count` characters from 1-based `start` on. A start outside the text or a count of
// 0 or less deletes nothing; a part running past the end stops there.
void DeletePart(std::string& text, std::ptrdiff_t start, std::ptrdiff_t count);

// The 1-based index of the first `wanted` at an index greater than `start`, or 0 when there is
// none. A start of 0 scans the whole text; a start at or beyond the end gives 0. The comparison is
// exact (no case folding). Callers pass a start of 0 or more.
std::ptrdiff_t FindCharAfter(char wanted, std::ptrdiff_t start, std::string_view text);

}  // namespace velna
