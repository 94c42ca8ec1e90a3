// The console in a real terminal, where Wine gives a console its input: the help screen's wait,
// which only Enter (1C0Dh) ends, not Ctrl-M, which carries the same character, nor Escape, Space
// or any other key, and after which typed keys are discarded; the keys are written into the
// console's input as key events, as the keyboard would put them. And the cursor, which comes
// back at the end exactly as it was at start-up.
//
// CTest runs these tests through `script`, in a pseudo-terminal, with VELNA_REQUIRE_CONSOLE set;
// in the ordinary run, without a terminal, they are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/console_cursor.h"
#include "driver/help_screen.h"
#include "platform/process_end.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_platform.h"
#include "tests/shared/process_runner.h"
#include "tests/shared/worked_examples.h"

namespace velna {
namespace {

INPUT_RECORD KeyEvent(WORD virtual_key, WORD scan, wchar_t character, bool down,
                      DWORD modifiers = 0) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wVirtualScanCode = scan;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = modifiers;
  return record;
}

// A key pressed and released.
void Type(HANDLE input, WORD virtual_key, WORD scan, wchar_t character, DWORD modifiers = 0) {
  INPUT_RECORD records[] = {KeyEvent(virtual_key, scan, character, true, modifiers),
                            KeyEvent(virtual_key, scan, character, false, modifiers)};
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(input, records, 2, &written));
  ASSERT_EQ(written, 2u);
}

// Enter and then two more keys, in one write: typed one by one, the wait could end and discard
// the keyboard between Enter and the others, which then would wrongly stay.
void TypeEnterAndTwoKeys(HANDLE input) {
  INPUT_RECORD records[] = {
      KeyEvent(VK_RETURN, 0x1C, L'\r', true), KeyEvent(VK_RETURN, 0x1C, L'\r', false),
      KeyEvent('A', 0x1E, L'a', true),        KeyEvent('A', 0x1E, L'a', false),
      KeyEvent('B', 0x30, L'b', true),        KeyEvent('B', 0x30, L'b', false)};
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(input, records, 6, &written));
  ASSERT_EQ(written, 6u);
}

class WindowsTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    input_ = ::CreateFileW(L"CONIN$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = ::CreateFileW(L"CONOUT$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input_ == INVALID_HANDLE_VALUE || !::GetConsoleMode(input_, &mode)) {
      if (std::getenv("VELNA_REQUIRE_CONSOLE") != nullptr) FAIL() << "no console";
      GTEST_SKIP() << "no console with an input here";
    }
  }
  void TearDown() override {
    if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
    if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

TEST_F(WindowsTerminalTest, OnlyEnterEndsTheHelpsWaitAndLaterKeysAreDiscarded) {
  HANDLE input = input_;
  ASSERT_TRUE(::FlushConsoleInputBuffer(input));

  Type(input, 'M', 0x32, L'\r', LEFT_CTRL_PRESSED);  // Ctrl-M: 320Dh
  Type(input, VK_ESCAPE, 0x01, 0x1B);
  Type(input, VK_SPACE, 0x39, L' ');
  Type(input, 'X', 0x2D, L'x');
  Type(input, VK_F1, 0x3B, 0);
  {
    WindowsPlatform platform;
    std::atomic<bool> ended{false};
    int exit_code = -1;
    std::thread waiter([&] {
      try {
        ShowHelp(platform);
      } catch (const ProcessEnd& end) {
        exit_code = end.ExitCode;
      }
      ended = true;
    });
    // The wait looks at the console five times a second: by now it has seen every key above.
    ::Sleep(800);
    EXPECT_FALSE(ended.load()) << "a key other than Enter ended the wait";
    TypeEnterAndTwoKeys(input);
    waiter.join();
    EXPECT_EQ(exit_code, 0);
  }
  DWORD left = 99;
  ASSERT_TRUE(::GetNumberOfConsoleInputEvents(input, &left));
  EXPECT_EQ(left, 0u) << "keys after Enter must not reach the next program";
}

// The cursor comes back at the end exactly as start-up found it, whatever the run did to it
// meanwhile: sizes that no standard shape of a cursor class has (10 %, 50 %, the whole cell) too,
// and a hidden one hidden with its size.
TEST_F(WindowsTerminalTest, TheStartupCursorComesBackExactly) {
  for (CONSOLE_CURSOR_INFO start :
       {CONSOLE_CURSOR_INFO{10, TRUE}, CONSOLE_CURSOR_INFO{25, TRUE}, CONSOLE_CURSOR_INFO{50, TRUE},
        CONSOLE_CURSOR_INFO{100, TRUE}, CONSOLE_CURSOR_INFO{40, FALSE}}) {
    ASSERT_TRUE(::SetConsoleCursorInfo(output_, &start));
    WindowsPlatform platform;
    InitializeConsoleModule(platform);
    CONSOLE_CURSOR_INFO meanwhile = {90, start.bVisible ? FALSE : TRUE};
    ASSERT_TRUE(::SetConsoleCursorInfo(output_, &meanwhile));
    platform.Exits().RunAll();
    CONSOLE_CURSOR_INFO now = {};
    ASSERT_TRUE(::GetConsoleCursorInfo(output_, &now));
    EXPECT_EQ(now.bVisible, start.bVisible) << start.dwSize << " " << start.bVisible;
    EXPECT_EQ(now.dwSize, start.dwSize) << start.dwSize << " " << start.bVisible;
  }
  CONSOLE_CURSOR_INFO usual = {25, TRUE};
  ::SetConsoleCursorInfo(output_, &usual);
}

// Everything on the console's screen, row by row.
std::wstring Screen(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (!::GetConsoleScreenBufferInfo(output, &info)) return {};
  std::wstring rows;
  for (SHORT row = 0; row < info.dwSize.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(output, line.data(), static_cast<DWORD>(line.size()), {0, row},
                                  &got);
    line.resize(got);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    rows += line + L"\n";
  }
  return rows;
}

void ClearScreen(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(output, &info));
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(output, L' ', cells, {0, 0}, &done);
  ::SetConsoleCursorPosition(output, {0, 0});
}

// The report, the abort lines and the `velna: ` line that velna.exe writes to its console show a
// name beyond ASCII as typed, in the console's usual code pages and in UTF-8: a console is given
// characters, not UTF-8 bytes that it would read in its code page ("\u251C\u00A3n" for "Ün").
TEST_F(WindowsTerminalTest, NamesShowAsTypedInEveryConsoleCodePage) {
  const std::string name =
      "\xC3\x9Cn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9 \xC3\x9F.txt";
  const std::wstring shown = L"\u00DCn\u00EFc\u00F6d\u00E9 \u00DF.txt";
  testing::TempDir dir;
  testing::WriteFile(dir / name, testing::kFiveLines);
  const UINT original = ::GetConsoleOutputCP();
  for (UINT code_page : {437u, 850u, 1252u, static_cast<UINT>(CP_UTF8)}) {
    SCOPED_TRACE(::testing::Message() << "code page " << code_page);
    if (!::SetConsoleOutputCP(code_page)) {
      ADD_FAILURE() << "the console does not take code page " << code_page;
      continue;
    }
    ClearScreen(output_);
    testing::ProcessRun run;
    run.Cwd = dir.Path();
    run.Stdout = testing::StdoutKind::kConsole;
    run.CommandTail = "\"" + name + "\" out.txt /L2";
    EXPECT_EQ(testing::RunProcess(run).ExitCode, 0);
    std::wstring screen = Screen(output_);
    EXPECT_NE(screen.find(L"CmdLine   : " + shown + L"  out.txt /L2"), std::wstring::npos)
        << WideToUtf8(screen);
    EXPECT_NE(screen.find(L"Infile    : " + Utf8ToWide(dir.Path()) + L"\\" + shown),
              std::wstring::npos)
        << WideToUtf8(screen);

    ClearScreen(output_);
    run.CommandTail = "\"missing " + name + "\" out.txt /L2";
    EXPECT_EQ(testing::RunProcess(run).ExitCode, 1);
    screen = Screen(output_);
    EXPECT_NE(screen.find(L"Cannot open read " + Utf8ToWide(dir.Path()) + L"\\missing " + shown),
              std::wstring::npos)
        << WideToUtf8(screen);
    EXPECT_NE(screen.find(L"velna: cannot open missing " + shown + L" for reading: "),
              std::wstring::npos)
        << WideToUtf8(screen);
  }
  ::SetConsoleOutputCP(original);
  EXPECT_EQ(testing::ReadFile(dir / name), testing::kFiveLines);
}

}  // namespace
}  // namespace velna
