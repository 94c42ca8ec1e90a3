// The command line's words as the C run-time splits them, checked against the rules' own
// examples and, wherever the shell's splitter follows the same rules, against
// CommandLineToArgvW on the same line (the test program may load shell32; velna.exe does not).
#include "platform/windows/command_line_words.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace velna {
namespace {

using Words = std::vector<std::wstring>;

Words ShellWords(const std::wstring& line) {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(::CommandLineToArgvW(line.c_str(), &count),
                                                        &::LocalFree);
  Words result;
  if (!words) return result;
  for (int i = 0; i < count; ++i) result.emplace_back(words.get()[i]);
  return result;
}

std::string Shown(const Words& words) {
  std::string text;
  for (const std::wstring& word : words) text += "[" + WideToUtf8(word) + "]";
  return text;
}

TEST(CommandLineWordsTest, WordsFollowTheRunTimesRules) {
  struct Row {
    std::wstring Line;
    Words Expected;
    // CommandLineToArgvW differs on doubled quotes inside quotes (it leaves the quoted part) and
    // on quotes inside the program's name that does not start with one.
    bool ShellAgrees;
  };
  const std::vector<Row> rows = {
      // The rules' own examples.
      {L"p \"a b c\" d e", {L"p", L"a b c", L"d", L"e"}, true},
      {L"p \"ab\\\"c\" \"\\\\\" d", {L"p", L"ab\"c", L"\\", L"d"}, true},
      {L"p a\\\\\\b d\"e f\"g h", {L"p", L"a\\\\\\b", L"de fg", L"h"}, true},
      {L"p a\\\\\\\"b c d", {L"p", L"a\\\"b", L"c", L"d"}, true},
      {L"p a\\\\\\\\\"b c\" d e", {L"p", L"a\\\\b c", L"d", L"e"}, true},
      {L"p a\"b\"\" c d", {L"p", L"ab\" c d"}, false},
      // Empty words, and blanks that part nothing.
      {L"p \"\" out /L1", {L"p", L"", L"out", L"/L1"}, true},
      {L"p \"\"", {L"p", L""}, true},
      {L"p a \"\"\t\"\" b", {L"p", L"a", L"", L"", L"b"}, true},
      {L"p\ta\t\tb", {L"p", L"a", L"b"}, true},
      {L"p a b  \t ", {L"p", L"a", L"b"}, true},
      {L"p   ", {L"p"}, true},
      {L"p", {L"p"}, true},
      {L"", {}, false},
      // A quoted part left open runs to the end, blanks and all.
      {L"p \"a b  ", {L"p", L"a b  "}, true},
      {L"p a\"", {L"p", L"a"}, true},
      // Backslashes before anything but a quote, and at the very end.
      {L"p C:\\dir\\ \\\\server\\share\\x.log",
       {L"p", L"C:\\dir\\", L"\\\\server\\share\\x.log"},
       true},
      {L"p \"C:\\My Dir\\\\\" x", {L"p", L"C:\\My Dir\\", L"x"}, true},
      {L"p a\\\\", {L"p", L"a\\\\"}, true},
      // The program's name: quotes keep its blanks, its backslashes stay, its quotes go.
      {L"\"C:\\Program Files\\velna.exe\" \"My Log.txt\" /l5",
       {L"C:\\Program Files\\velna.exe", L"My Log.txt", L"/l5"},
       true},
      {L"\"C:\\dir\\\\\" a", {L"C:\\dir\\\\", L"a"}, true},
      {L"\"a\\\"b c", {L"a\\b", L"c"}, false},
      {L"C:\\x\\velna.exe \"a\"", {L"C:\\x\\velna.exe", L"a"}, true},
      {L"C:\\My\" \"Dir\\velna.exe a", {L"C:\\My Dir\\velna.exe", L"a"}, false},
      {L"\"p\"\"q\" a", {L"pq", L"a"}, false},
      // Doubled quotes inside a quoted part are one quote each, and the part goes on.
      {L"p \"a\"\"b c\" d", {L"p", L"a\"b c", L"d"}, false},
      {L"p \"\"\"\"", {L"p", L"\""}, false},
      // Characters beyond ASCII, one of them outside the basic plane, pass as they are.
      {L"p \x00E4rger.log \"\x00DCn\x00EF c\x00F6"
       L"d\x00E9 \x00DF.txt\" \xD83D\xDE00",
       {L"p", L"\x00E4rger.log",
        L"\x00DCn\x00EF c\x00F6"
        L"d\x00E9 \x00DF.txt",
        L"\xD83D\xDE00"},
       true},
  };
  for (const Row& row : rows) {
    Words words = CommandLineWords(row.Line);
    EXPECT_EQ(words, row.Expected) << WideToUtf8(row.Line) << " gave " << Shown(words);
    if (row.ShellAgrees) {
      EXPECT_EQ(words, ShellWords(row.Line)) << WideToUtf8(row.Line);
    }
  }
}

}  // namespace
}  // namespace velna
