// The console: the display's cursor and the keyboard as the program gets them from the host, and
// the console text output that the help screen is written to.
//
// The cursor is described as a console has it: visible or hidden, and its size in percent of the
// character cell (what a Windows console keeps); the cursor module maps it onto the BIOS's scan
// lines, where its type rules are stated. The keyboard keeps the BIOS's 16-bit key codes, and the
// display the video mode recorded at start-up, which selects the monochrome shapes.
// SimulatedConsole implements the interface exactly, PosixConsole maps it onto the controlling
// terminal as far as a terminal allows. Two things a BIOS console never needed are added for
// hosts: a keyboard session (a terminal has to be put into raw mode for keys to arrive one by one,
// unechoed, and put back afterwards) and the character set that code page 437 text is shown in.
// The helpers below turn console text into what a host terminal or standard error must receive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velna {

// Key codes: the BIOS scan code in the high byte, the character code in the low byte.
namespace key_code {
inline constexpr std::uint16_t kEnter = 0x1C0D;
inline constexpr std::uint16_t kCtrlM = 0x320D;  // same character as Enter, another key
inline constexpr std::uint16_t kEscape = 0x011B;
inline constexpr std::uint16_t kSpace = 0x3920;
inline constexpr std::uint16_t kBackspace = 0x0E08;
inline constexpr std::uint16_t kTab = 0x0F09;
inline constexpr std::uint16_t kCtrlC = 0x2E03;
}  // namespace key_code

// The console's cursor: visible or hidden, and how much of the character cell it fills, from the
// bottom up, in percent (kSmallestCursorSize to kLargestCursorSize). A hidden cursor keeps its
// size for when it is shown again.
struct ConsoleCursor {
  bool Visible = true;
  std::uint8_t Size = 25;
  friend bool operator==(const ConsoleCursor&, const ConsoleCursor&) = default;
};
inline constexpr std::uint8_t kSmallestCursorSize = 1;
inline constexpr std::uint8_t kLargestCursorSize = 100;

// The character set that the user's terminal (and standard error) shows. kAscii is every other
// host character set: its upper half means something else in each, so only ASCII is safe there.
enum class HostCharset { kCp437, kUtf8, kAscii };

class Console {
 public:
  virtual ~Console() = default;

  // --- The display.
  // The cursor as the console shows it now.
  virtual ConsoleCursor Cursor() = 0;
  // Shows the cursor so; its size is within kSmallestCursorSize to kLargestCursorSize.
  virtual void SetCursor(const ConsoleCursor& cursor) = 0;
  // The video mode recorded at start-up: the BIOS mode, plus 256 with more than 25 rows. A
  // console without video modes is a colour text screen of 25 rows: 3.
  virtual std::uint16_t RecordedVideoMode() = 0;

  // --- The keyboard.
  // BIOS keyboard service 01h: a key is waiting (it stays in the buffer).
  virtual bool KeyAvailable() = 0;
  // BIOS keyboard service 00h: waits for a key, removes it, gives its 16-bit key code. A user
  // interrupt while it waits ends the run (ProcessEnd with kInterruptExitCode), after "^C" and a
  // line end have been written to the console.
  virtual std::uint16_t ReadKey() = 0;
  // Whether the console text driver has registered a Ctrl-Break (on a host: Ctrl-C).
  virtual bool BreakRegistered() = 0;
  // Keys reach ReadKey one by one and unechoed only between these two calls; the second puts the
  // keyboard back as it was and must not fail. Use KeyboardSession rather than calling them.
  virtual void BeginKeyboardSession() = 0;
  virtual void EndKeyboardSession() = 0;

  // --- Text.
  // Whether a console is there at all (on a host: a controlling terminal).
  virtual bool IsPresent() = 0;
  // Console text output of code page 437 text at the cursor.
  virtual void Write(std::string_view cp437_text) = 0;
  // The character set that text shown to the user is converted to; standard error included.
  virtual HostCharset Charset() = 0;
};

// A keyboard session for the time of a scope. The end of a run unwinds through it, so the
// keyboard (a terminal's settings) comes back on every way out, an interrupt included.
class KeyboardSession {
 public:
  explicit KeyboardSession(Console& console) : console_(console) {
    console_.BeginKeyboardSession();
  }
  ~KeyboardSession() { console_.EndKeyboardSession(); }
  KeyboardSession(const KeyboardSession&) = delete;
  KeyboardSession& operator=(const KeyboardSession&) = delete;

 private:
  Console& console_;
};

// The console's row width: a BIOS console moves to the next row after this column.
inline constexpr int kConsoleColumns = 80;

// Code page 437 text in a host character set: unchanged for kCp437; for kUtf8 every byte from 80h
// up becomes its Unicode character (F7h is U+2248, ≈); for kAscii it becomes one ASCII character
// that looks like it (F7h is "~", a box line "-", "|" or "+"), so each row keeps its width. Bytes
// below 80h stay as they are.
std::string Cp437ToHost(std::string_view cp437_text, HostCharset charset);

// The character set that a locale name (the value of LC_ALL, LC_CTYPE or LANG) stands for:
// UTF-8 when the name says so ("UTF-8" or "utf8", in any case), ASCII otherwise.
HostCharset CharsetOfLocaleName(std::string_view locale_name);

// Console text for a host terminal or stream, piece by piece. A BIOS console wraps after column
// 80 by itself, so the console text leaves the line end out after a full row; a host terminal
// wider than 80 columns would run the next row on, and a stream would get one long line. The
// formatter therefore adds CR LF after each 80th column (on an 80-column terminal the pending
// wrap absorbs it) and converts the characters. It follows the column across pieces: CR goes back
// to column 0, LF keeps the column, every other byte takes one.
class HostTextFormatter {
 public:
  explicit HostTextFormatter(HostCharset charset) : charset_(charset) {}

  std::string Format(std::string_view cp437_text);
  // The column the next character goes to, 0 at the start of a row.
  int Column() const { return column_; }

 private:
  HostCharset charset_;
  int column_ = 0;
};

}  // namespace velna
