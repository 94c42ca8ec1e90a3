// The console on a POSIX host: the controlling terminal (/dev/tty).
//
// The console is the terminal even when standard input and output are redirected, as a BIOS
// console is the screen and keyboard whatever DOS handles were redirected. It is opened at its
// first use, not at construction, so a platform object costs nothing when no help is shown.
//
// What a terminal can and cannot give:
// - Keys arrive as bytes, not as BIOS key codes. CR and LF both become Enter (1C0Dh): the one key
//   that matters. A terminal sends CR for Ctrl-M as for Enter, so Ctrl-M ends the wait here, and
//   Ctrl-J (LF) too; the BIOS could tell them apart.
// - Ctrl-C and Ctrl-\ stay signals in the keyboard session (ISIG is kept), so they interrupt the
//   wait: the read comes back with EINTR and the run ends with exit code 255, "^C" shown, the
//   terminal's settings restored on the way out.
// - SIGTERM and SIGHUP would end the process with the terminal still raw. The session holds them
//   back (blocked) and the wait looks for them; one that comes is let through only after the
//   settings are back, and ends the process as it would have.
// - A terminal cannot report its cursor's shape, and setting one is not portable: the display
//   reports the usual underline of a colour text screen (a visible cursor of 25 %, mode 3), and
//   SetCursor changes nothing, so the cursor module's exit action leaves the cursor alone.
// - Text is shown in the locale's character set (UTF-8 or the code page's bytes), with a line end
//   after each full 80-column row so a wider terminal shows the same rows.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.h"

namespace velna {

class PosixConsole final : public Console {
 public:
  PosixConsole() = default;
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  ConsoleCursor Cursor() override { return ConsoleCursor{true, 25}; }
  void SetCursor(const ConsoleCursor&) override {}
  std::uint16_t RecordedVideoMode() override { return 3; }

  bool KeyAvailable() override;
  std::uint16_t ReadKey() override;
  bool BreakRegistered() override;
  void BeginKeyboardSession() override;
  void EndKeyboardSession() override;

  bool IsPresent() override { return Terminal() >= 0; }
  void Write(std::string_view cp437_text) override;
  HostCharset Charset() override;

 private:
  // The terminal's descriptor, opened at the first call; -1 without a controlling terminal.
  int Terminal();
  HostTextFormatter& Formatter();
  // False when a user interrupt stopped the writing; never throws.
  bool WriteText(std::string_view cp437_text);
  [[noreturn]] void EndOnInterrupt();
  // Whether SIGTERM or SIGHUP came while the session held them back.
  bool EndingSignalPending() const;
  // Puts the settings back, then lets a held-back signal through, which ends the process.
  [[noreturn]] void EndOnEndingSignal();
  void HoldBackEndingSignals();
  void RestoreSettings();

  int terminal_ = -1;
  bool open_tried_ = false;
  // Set once the terminal has hung up: no key can come any more.
  bool hung_up_ = false;
  int session_depth_ = 0;
  // The settings from before the keyboard session, while the session has the terminal raw.
  std::optional<termios> saved_settings_;
  // The signal mask from before the session, while the session holds signals back.
  std::optional<sigset_t> saved_signal_mask_;
  sigset_t held_back_ = {};
  std::optional<HostCharset> charset_;
  std::optional<HostTextFormatter> formatter_;
};

// The key code that a byte typed on the terminal stands for; a byte without a key of its own gets
// scan code 0, as the BIOS gives a character typed on the numeric keypad with Alt.
std::uint16_t KeyCodeOfTerminalByte(unsigned char byte);

// The character set of the locale the environment selects: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty decides, as for setlocale; none at all is the "C" locale.
HostCharset CharsetOfEnvironment(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace velna
