// A simulated console for tests: a BIOS-like display and a scripted keyboard.
//
// The display keeps the cursor as a console does (visible or hidden, and its size) and records
// every cursor set, and it renders the text written to it on an unbounded screen of
// 80-column rows with the BIOS's teletype rules, so a test sees the rows a user would see. The
// keyboard is a queue of key codes typed in advance. A program that waits for a key when the queue
// is empty would hang on a real console; here the wait either ends the run as a Ctrl-C would
// (InterruptWhenWaiting) or throws SimulatedKeyboardEmpty, which fails the test.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace velna {

struct SimulatedKeyboardEmpty : std::logic_error {
  SimulatedKeyboardEmpty()
      : std::logic_error("the program waits for a key that the test never typed") {}
};

class SimulatedConsole final : public Console {
 public:
  ConsoleCursor Cursor() override { return ShownCursor; }
  void SetCursor(const ConsoleCursor& cursor) override;
  std::uint16_t RecordedVideoMode() override { return VideoMode; }

  bool KeyAvailable() override { return !Keys.empty(); }
  std::uint16_t ReadKey() override;
  bool BreakRegistered() override { return BreakIsRegistered; }
  void BeginKeyboardSession() override;
  void EndKeyboardSession() override;

  bool IsPresent() override { return Present; }
  void Write(std::string_view cp437_text) override;
  HostCharset Charset() override { return ShownCharset; }

  // The screen as far as it was written: row 0 is the row the cursor stood on at the start.
  const std::vector<std::string>& ScreenRows() const { return screen_rows_; }
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  // Everything written, piece by piece, as the program passed it.
  const std::vector<std::string>& Writes() const { return writes_; }
  // Every cursor set, in order.
  const std::vector<ConsoleCursor>& CursorsSet() const { return cursors_set_; }
  bool InKeyboardSession() const { return session_depth_ > 0; }
  int KeyboardSessions() const { return sessions_begun_; }
  int KeysRead() const { return keys_read_; }
  // Keys read while no keyboard session was open: on a terminal they would have been echoed.
  int KeysReadOutsideSession() const { return keys_read_outside_session_; }

  // --- The scripted state; a test sets these before the run.
  // The usual underline of a colour text screen.
  ConsoleCursor ShownCursor = {true, 25};
  std::uint16_t VideoMode = 3;
  std::deque<std::uint16_t> Keys;
  // A wait on an empty keyboard ends the run as a user interrupt.
  bool InterruptWhenWaiting = false;
  bool BreakIsRegistered = false;
  bool Present = true;
  HostCharset ShownCharset = HostCharset::kCp437;

 private:
  void PutCharacter(char c);

  std::vector<std::string> screen_rows_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  std::vector<std::string> writes_;
  std::vector<ConsoleCursor> cursors_set_;
  int session_depth_ = 0;
  int sessions_begun_ = 0;
  int keys_read_ = 0;
  int keys_read_outside_session_ = 0;
};

}  // namespace velna
