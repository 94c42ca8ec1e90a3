// The simulated console (see simulated_console.h).
#include "platform/simulated/simulated_console.h"

#include "platform/process_end.h"

namespace velna {

void SimulatedConsole::SetCursor(const ConsoleCursor& cursor) {
  if (cursor.Size < kSmallestCursorSize || cursor.Size > kLargestCursorSize) {
    throw std::logic_error("a cursor size outside 1 to 100, which a console refuses");
  }
  ShownCursor = cursor;
  cursors_set_.push_back(cursor);
}

std::uint16_t SimulatedConsole::ReadKey() {
  if (Keys.empty()) {
    if (InterruptWhenWaiting) {
      Write("^C\r\n");
      throw ProcessEnd{kInterruptExitCode, {}};
    }
    throw SimulatedKeyboardEmpty();
  }
  std::uint16_t key = Keys.front();
  Keys.pop_front();
  ++keys_read_;
  if (session_depth_ == 0) ++keys_read_outside_session_;
  return key;
}

void SimulatedConsole::BeginKeyboardSession() {
  ++session_depth_;
  ++sessions_begun_;
}

void SimulatedConsole::EndKeyboardSession() {
  if (session_depth_ > 0) --session_depth_;
}

void SimulatedConsole::Write(std::string_view cp437_text) {
  writes_.emplace_back(cp437_text);
  for (char c : cp437_text) PutCharacter(c);
}

// The BIOS teletype: CR to the row's start, LF one row down in the same column, every other byte
// at the cursor and one column on, the next row after the 80th column.
void SimulatedConsole::PutCharacter(char c) {
  if (c == '\r') {
    cursor_column_ = 0;
    return;
  }
  if (c == '\n') {
    ++cursor_row_;
    return;
  }
  if (static_cast<int>(screen_rows_.size()) <= cursor_row_) screen_rows_.resize(cursor_row_ + 1);
  std::string& row = screen_rows_[cursor_row_];
  if (static_cast<int>(row.size()) <= cursor_column_) row.resize(cursor_column_ + 1, ' ');
  row[cursor_column_] = c;
  if (++cursor_column_ == kConsoleColumns) {
    cursor_column_ = 0;
    ++cursor_row_;
  }
}

}  // namespace velna
