// The console on a POSIX host (see posix_console.h).
#include "platform/posix/posix_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/interrupt.h"
#include "platform/process_end.h"

namespace velna {
namespace {

// Calls `visit` with each signal whose default action ends the process and that a process can
// block: everything but the signals that stop, continue or are ignored by default, and SIGKILL.
// The real-time signals all end the process by default.
template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  constexpr int kEndingSignals[] = {
      SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
      SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
      SIGPOLL,
#endif
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (int signal_number : kEndingSignals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

}  // namespace

std::uint16_t KeyCodeOfTerminalByte(unsigned char byte) {
  switch (byte) {
    case '\r':
    case '\n':  // an Enter typed before the session began went through ICRNL
      return key_code::kEnter;
    case 0x1B:
      return key_code::kEscape;
    case ' ':
      return key_code::kSpace;
    case 0x08:
      return key_code::kBackspace;
    case 0x7F:  // what most terminals send for Backspace: the BIOS's Ctrl-Backspace code
      return 0x0E7F;
    case '\t':
      return key_code::kTab;
    case 0x03:
      return key_code::kCtrlC;
    default:
      return byte;
  }
}

HostCharset CharsetOfEnvironment(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') return CharsetOfLocaleName(value);
  }
  return HostCharset::kAscii;
}

PosixConsole::~PosixConsole() {
  RestoreSettings();
  if (terminal_ >= 0) ::close(terminal_);
}

int PosixConsole::Terminal() {
  if (!open_tried_) {
    open_tried_ = true;
    // O_NOCTTY: a process without a controlling terminal must not acquire one by asking.
    terminal_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A background job (started with "&" or nohup) has a terminal that belongs to someone else:
    // changing its settings would stop us with SIGTTOU, and the next Enter typed there is meant
    // for the shell or the program in front.
    if (terminal_ >= 0 && (!::isatty(terminal_) || ::tcgetpgrp(terminal_) != ::getpgrp())) {
      ::close(terminal_);
      terminal_ = -1;
    }
  }
  return terminal_;
}

HostCharset PosixConsole::Charset() {
  if (!charset_) {
    charset_ =
        CharsetOfEnvironment(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  }
  return *charset_;
}

HostTextFormatter& PosixConsole::Formatter() {
  if (!formatter_) formatter_.emplace(Charset());
  return *formatter_;
}

bool PosixConsole::WriteText(std::string_view cp437_text) {
  int fd = Terminal();
  if (fd < 0) return true;
  std::string bytes = Formatter().Format(cp437_text);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      if (InterruptRequested() || StopRequested() != 0) return false;
    } else {
      return true;  // a console write does not fail; a hung-up terminal shows nothing
    }
  }
  return true;
}

void PosixConsole::Write(std::string_view cp437_text) {
  if (!WriteText(cp437_text)) EndOnInterrupt();
}

void PosixConsole::EndOnInterrupt() {
  CheckStop();  // a stop ends as a stop, without the interrupt's "^C"
  WriteText("^C\r\n");
  // The keyboard session's end, reached while this unwinds, puts the settings back.
  throw ProcessEnd{kInterruptExitCode, {}};
}

bool PosixConsole::KeyAvailable() {
  int fd = Terminal();
  if (fd < 0 || hung_up_) return false;
  pollfd waiting = {fd, POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

std::uint16_t PosixConsole::ReadKey() {
  int fd = Terminal();
  // Without a terminal nobody can ever press a key; the one key a wait can end on stands in.
  if (fd < 0 || hung_up_) return key_code::kEnter;
  // Wakes up now and then: an interrupt that came just before the poll, and a held-back signal,
  // would not make it return.
  constexpr int kLookAgainMilliseconds = 200;
  for (;;) {
    CheckStop();
    if (InterruptRequested()) EndOnInterrupt();
    if (EndingSignalPending()) EndOnEndingSignal();
    FollowJobControl();
    pollfd waiting = {fd, POLLIN, 0};
    int ready = ::poll(&waiting, 1, kLookAgainMilliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    unsigned char byte = 0;
    ssize_t got = ready > 0 ? ::read(fd, &byte, 1) : -1;
    if (got == 1) return KeyCodeOfTerminalByte(byte);
    if (got < 0 && errno == EINTR) continue;
    hung_up_ = true;
    return key_code::kEnter;
  }
}

bool PosixConsole::EndingSignalPending() const {
  if (!saved_signal_mask_) return false;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  bool any = false;
  ForEachEndingSignal([&](int signal_number) {
    any = any || (::sigismember(&held_back_, signal_number) == 1 &&
                  ::sigismember(&pending, signal_number) == 1);
  });
  return any;
}

void PosixConsole::EndOnEndingSignal() {
  RestoreSettings();
  // Not reached while the signal's action is the default one; should it have changed meanwhile,
  // the user still asked for the end.
  throw ProcessEnd{kInterruptExitCode, {}};
}

bool PosixConsole::JobControlPending(int signal_number) const {
  if (!saved_signal_mask_ || ::sigismember(&held_back_job_control_, signal_number) != 1) {
    return false;
  }
  sigset_t pending;
  return ::sigpending(&pending) == 0 && ::sigismember(&pending, signal_number) == 1;
}

void PosixConsole::HoldBackEndingSignals() {
  const auto action_of = [](int signal_number) {
    struct sigaction action = {};
    if (::sigaction(signal_number, nullptr, &action) != 0) return SIG_ERR;
    return action.sa_handler;
  };
  sigemptyset(&held_back_);
  ForEachEndingSignal([&](int signal_number) {
    // A signal that is ignored or handled does not end the process with the terminal raw; the
    // user's interrupt (SIGINT, SIGQUIT) and a stop (SIGTERM, SIGHUP) are handled, and end the
    // wait by themselves.
    if (action_of(signal_number) == SIG_DFL) sigaddset(&held_back_, signal_number);
  });
  sigemptyset(&held_back_job_control_);
  // An ignored SIGTSTP stops nothing. SIGCONT continues the process whatever its action; held
  // back, ignored or not, it stays pending until the wait takes it.
  if (action_of(SIGTSTP) == SIG_DFL) sigaddset(&held_back_job_control_, SIGTSTP);
  const auto continue_action = action_of(SIGCONT);
  if (continue_action == SIG_DFL || continue_action == SIG_IGN) {
    sigaddset(&held_back_job_control_, SIGCONT);
  }
  sigset_t blocked = held_back_;
  for (int signal_number : {SIGTSTP, SIGCONT}) {
    if (::sigismember(&held_back_job_control_, signal_number) == 1) {
      sigaddset(&blocked, signal_number);
    }
  }
  sigset_t previous;
  if (::pthread_sigmask(SIG_BLOCK, &blocked, &previous) != 0) return;
  // One that was blocked already stays the business of whoever blocked it.
  ForEachEndingSignal([&](int signal_number) {
    if (::sigismember(&previous, signal_number) == 1) sigdelset(&held_back_, signal_number);
  });
  for (int signal_number : {SIGTSTP, SIGCONT}) {
    if (::sigismember(&previous, signal_number) == 1) {
      sigdelset(&held_back_job_control_, signal_number);
    }
  }
  saved_signal_mask_ = previous;
}

bool PosixConsole::InForeground() {
  return terminal_ >= 0 && ::tcgetpgrp(terminal_) == ::getpgrp();
}

void PosixConsole::FollowJobControl() {
  if (JobControlPending(SIGTSTP)) {
    // Stopped, we leave the terminal to the shell as the user had it. Only a process in the
    // foreground may set it; one in the background would be stopped by SIGTTOU instead.
    if (saved_settings_ && InForeground()) ApplySettings(*saved_settings_);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    // Let through, the signal stops the process right here; it goes on from here once continued.
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  }
  if (JobControlPending(SIGCONT)) {
    sigset_t resume;
    sigemptyset(&resume);
    sigaddset(&resume, SIGCONT);
    int taken = 0;
    ::sigwait(&resume, &taken);  // pending: returns at once
    // The shell set its own settings while we were stopped (echo on, lines); a job continued in
    // the background waits for "fg", which sends SIGCONT again.
    if (saved_settings_ && InForeground()) ApplySettings(session_settings_);
  }
}

bool PosixConsole::ApplySettings(const termios& settings) {
  int result = 0;
  do {
    result = ::tcsetattr(terminal_, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool PosixConsole::BreakRegistered() {
  return InterruptRequested();
}

void PosixConsole::BeginKeyboardSession() {
  if (session_depth_++ > 0) return;
  int fd = Terminal();
  termios settings = {};
  if (fd < 0 || ::tcgetattr(fd, &settings) != 0) return;
  termios raw = settings;
  // ISIG stays on: Ctrl-C and Ctrl-\ must still interrupt the wait.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // CR must arrive as CR, and Ctrl-S / Ctrl-Q are keys like any other here.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-Z is a key like any other here, as on the PC's keyboard: the wait is not suspended by
  // it. A stop sent from outside is followed (FollowJobControl).
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // Held back before the terminal turns raw, so that no signal can end us in between.
  HoldBackEndingSignals();
  // TCSANOW, not TCSAFLUSH: keys typed before the help belong to the wait.
  if (ApplySettings(raw)) {
    saved_settings_ = settings;
    session_settings_ = raw;
  } else {
    // With the settings unchanged, a signal may end us as it would have anyway.
    RestoreSettings();
  }
}

void PosixConsole::EndKeyboardSession() {
  if (session_depth_ == 0 || --session_depth_ > 0) return;
  // The prompt row has no line end; the user's shell should not start its prompt behind it.
  if (formatter_ && formatter_->Column() != 0) WriteText("\r\n");
  RestoreSettings();
}

void PosixConsole::RestoreSettings() {
  if (saved_settings_) {
    ApplySettings(*saved_settings_);
    saved_settings_.reset();
  }
  // A signal that came during the session and would have ended the process ends it here, by
  // that signal, with the terminal as it was; a stop that came too late for the wait happens
  // here, with the terminal as it was too.
  if (saved_signal_mask_) {
    sigset_t previous = *saved_signal_mask_;
    saved_signal_mask_.reset();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

}  // namespace velna
