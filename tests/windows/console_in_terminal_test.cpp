// The console in a real terminal, where Wine gives a console its input: the help screen's wait,
// which only Enter (1C0Dh) ends, not Ctrl-M, which carries the same character, nor Escape, Space
// or any other key, and after which typed keys are discarded; the keys are written into the
// console's input as key events, as the keyboard would put them. And the cursor, whose class at
// start-up comes back in its standard shape at the end.
//
// CTest runs these tests through `script`, in a pseudo-terminal, with VELNA_REQUIRE_CONSOLE set;
// in the ordinary run, without a terminal, they are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "driver/console_cursor.h"
#include "driver/help_screen.h"
#include "platform/process_end.h"
#include "platform/windows/windows_platform.h"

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

// The class of the cursor at start-up, whatever the run did to it meanwhile, comes back at the
// end as the standard shape of that class on a colour screen: one line and underline as two
// scan lines of eight (25 %), a block as six (75 %), a hidden one hidden with its size.
TEST_F(WindowsTerminalTest, TheStartupCursorClassComesBackInItsStandardShape) {
  struct Row {
    CONSOLE_CURSOR_INFO Start;
    CONSOLE_CURSOR_INFO End;
  };
  for (Row row :
       {Row{{12, TRUE}, {25, TRUE}}, Row{{25, TRUE}, {25, TRUE}}, Row{{50, TRUE}, {75, TRUE}},
        Row{{100, TRUE}, {75, TRUE}}, Row{{40, FALSE}, {90, FALSE}}}) {
    ASSERT_TRUE(::SetConsoleCursorInfo(output_, &row.Start));
    WindowsPlatform platform;
    InitializeConsoleModule(platform);
    CONSOLE_CURSOR_INFO meanwhile = {90, row.Start.bVisible ? FALSE : TRUE};
    ASSERT_TRUE(::SetConsoleCursorInfo(output_, &meanwhile));
    platform.exit_chain().RunAll();
    CONSOLE_CURSOR_INFO now = {};
    ASSERT_TRUE(::GetConsoleCursorInfo(output_, &now));
    EXPECT_EQ(now.bVisible, row.End.bVisible) << row.Start.dwSize << " " << row.Start.bVisible;
    EXPECT_EQ(now.dwSize, row.End.dwSize) << row.Start.dwSize << " " << row.Start.bVisible;
  }
  CONSOLE_CURSOR_INFO usual = {25, TRUE};
  ::SetConsoleCursorInfo(output_, &usual);
}

}  // namespace
}  // namespace velna
