// The console on a POSIX host: the controlling terminal (/dev/tty).
//
// The console is the terminal even when standard input and output are redirected, as a BIOS
// console is the screen and keyboard whatever DOS handles were redirected. It is opened at its
// first use, not at construction, so a platform object costs nothing when no help is shown. A
// process outside the terminal's foreground process group (a background job) has no console.
//
// What a terminal can and cannot give:
// - Keys arrive as bytes, not as BIOS key codes. CR and LF both become Enter (1C0Dh): the one key
//   that matters. A terminal sends CR for Ctrl-M as for Enter, so Ctrl-M ends the wait here, and
//   Ctrl-J (LF) too; the BIOS could tell them apart.
// - Ctrl-C and Ctrl-\ stay signals in the keyboard session (ISIG is kept), so they interrupt the
//   wait: the read comes back with EINTR and the run ends with exit code 255, "^C" shown, the
//   terminal's settings restored on the way out.
// - Any other signal whose default action ends the process (SIGTERM, SIGHUP, SIGUSR1, SIGALRM,
//   the real-time signals, ...) would end it with the terminal still raw, since the process can
//   restore nothing then. The session holds each of them back (blocked) unless it is ignored,
//   handled or already blocked, and the wait looks for them; one that comes is let through only
//   after the settings are back, and ends the process by that signal as it would have.
// - Job control: a stop from outside (kill -TSTP; Ctrl-Z is a key like any other during the
//   wait) must not leave the user's shell with a raw, silent terminal, and after "fg" the wait
//   must not go on with echo on, as the shell sets its own settings while we are stopped. The
//   session holds SIGTSTP and SIGCONT back (when their action is the default one and nobody
//   blocked them), and the wait looks for them: at a SIGTSTP it puts the settings back and lets
//   the stop happen; at a SIGCONT (after a stop, or sent on its own) it makes the terminal raw
//   and silent again, when the process is in the terminal's foreground once more. A blocked
//   SIGCONT still continues a stopped process; it only stays pending for the wait to see.
// - A terminal cannot report its cursor's shape, and setting one is not portable: the display
//   reports the usual underline of a colour text screen (a visible cursor of 25 %, mode 3), and
//   SetCursor changes nothing, so the cursor module's exit action leaves the cursor alone.
// - Text is shown in UTF-8 when the locale's character set is UTF-8, and with ASCII stand-ins for
//   the code page's upper half otherwise (no host locale shows code page 437's bytes as meant),
//   with a line end after each full 80-column row so a wider terminal shows the same rows.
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
  // Whether a signal came while the session held it back.
  bool EndingSignalPending() const;
  // Puts the settings back, then lets a held-back signal through, which ends the process.
  [[noreturn]] void EndOnEndingSignal();
  void HoldBackEndingSignals();
  // Whether `signal_number` is held back by the session as a job-control signal and has come.
  bool JobControlPending(int signal_number) const;
  // A held-back SIGTSTP: the user's settings back, then the stop; a held-back SIGCONT: the
  // session's settings again.
  void FollowJobControl();
  // Sets `settings` on the terminal, waiting out interrupted calls; false when it fails.
  bool ApplySettings(const termios& settings);
  bool InForeground();
  void RestoreSettings();

  int terminal_ = -1;
  bool open_tried_ = false;
  // Set once the terminal has hung up: no key can come any more.
  bool hung_up_ = false;
  int session_depth_ = 0;
  // The settings from before the keyboard session, while the session has the terminal raw.
  std::optional<termios> saved_settings_;
  // The session's own settings (raw, silent), to be set again after the process was stopped.
  termios session_settings_ = {};
  // The signal mask from before the session, while the session holds signals back.
  std::optional<sigset_t> saved_signal_mask_;
  sigset_t held_back_ = {};
  sigset_t held_back_job_control_ = {};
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
