// The words of a Windows command line (see command_line_words.h).
#include "platform/windows/command_line_words.h"

#include <cstddef>

namespace velna {
namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

}  // namespace

// An empty line gives no words. Otherwise the first word is always pushed, and is empty when the
// line starts with a blank.
std::vector<std::wstring> CommandLineWords(std::wstring_view line) {
  std::vector<std::wstring> words;
  if (line.empty()) return words;
  std::size_t at = 0;
  std::wstring name;
  bool quoted = false;
  while (at < line.size() && (quoted || !IsBlank(line[at]))) {
    // In the program name a backslash is an ordinary character, so `"C:\a b\"` ends at its second
    // quote.
    if (line[at] == L'"') {
      quoted = !quoted;
    } else {
      name += line[at];
    }
    ++at;
  }
  words.push_back(std::move(name));

  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    // Trailing blanks end here without adding an empty word.
    if (at == line.size()) break;
    std::wstring word;
    quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
      if (line[at] == L'\\') {
        std::size_t backslashes = 0;
        while (at < line.size() && line[at] == L'\\') {
          ++backslashes;
          ++at;
        }
        if (at < line.size() && line[at] == L'"') {
          word.append(backslashes / 2, L'\\');
          // Three backslashes and a quote give `\"`; with two, one backslash is added and the
          // quote stays for the next pass to toggle `quoted`.
          if (backslashes % 2 == 1) {
            word += L'"';
            ++at;
          }
        } else {
          word.append(backslashes, L'\\');
        }
      } else if (line[at] == L'"') {
        // The word stays quoted: `"a""b c"` is the one word `a"b c`.
        if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          word += L'"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
      } else {
        word += line[at];
        ++at;
      }
    }
    // Pushed even when empty, so `""` counts as a word.
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace velna
