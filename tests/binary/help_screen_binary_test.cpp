// The help screen of the built binary on a real terminal, and without one; and the terminal as
// standard input.
//
// A pseudo-terminal stands in for the user's terminal: the program runs as a job (StartJob) in a
// new session whose controlling terminal is the pty's slave side (or as a background job beside
// the leader), with standard input from /dev/null and standard output and error in files, so
// whatever it shows or reads on the terminal can only have gone through /dev/tty; only the input
// tests read standard input from the terminal. The test plays the user on the master side. It keeps
// a descriptor of the slave open itself, so the terminal's settings can be compared before and
// after the run.
//
// Every wait here has a generous deadline that only keeps a broken program from hanging the
// suite; nothing is asserted about how long anything takes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);
const std::string kRule(80, '-');
const std::string kPrompt = "press [Enter] ...";

// The fields `stty -g` shows, so a difference reads as a difference of settings.
std::string SettingsText(const termios& settings) {
  std::ostringstream text;
  text << std::hex << "iflag=" << settings.c_iflag << " oflag=" << settings.c_oflag
       << " cflag=" << settings.c_cflag << " lflag=" << settings.c_lflag << " cc=";
  for (cc_t c : settings.c_cc) text << int(c) << ':';
  text << " speed=" << cfgetispeed(&settings) << '/' << cfgetospeed(&settings);
  return text.str();
}

// The program on a pseudo-terminal of its own, and the user at the other end.
class TerminalRun {
 public:
  TerminalRun() {
    EnsureStandardDescriptors();
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    opened_ = ::openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (opened_) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~TerminalRun() {
    if (child_ > 0 && !exited_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (opened_) {
      ::close(master_);
      ::close(slave_);
    }
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool Opened() const { return opened_; }
  std::string Settings() const {
    termios settings = {};
    if (::tcgetattr(slave_, &settings) != 0) return "tcgetattr failed";
    return SettingsText(settings);
  }
  termios RawSettings() const {
    termios settings = {};
    ::tcgetattr(slave_, &settings);
    return settings;
  }

  // The program on this terminal, showing the help; callers may change the plan before Start.
  JobPlan Plan(const TempDir& dir, const char* locale) const {
    JobPlan plan;
    plan.Arguments = {VELNA_BINARY};
    // A sanitizer build handles the fault signals itself and would end with its own report
    // instead of by the signal; the program's own handling is what is tested.
    plan.Environment = {std::string("LC_ALL=") + locale, "PATH=/usr/bin:/bin",
                        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0"};
    plan.OutPath = dir / "out";
    plan.ErrPath = dir / "err";
    plan.ControllingTerminal = slave_;
    plan.DescriptorsToClose = {master_, slave_};
    return plan;
  }
  void Start(const JobPlan& plan) { child_ = StartJob(plan); }
  void Start(const TempDir& dir, const char* locale) { Start(Plan(dir, locale)); }

  // Types on the terminal's keyboard.
  void Type(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
      ssize_t put = ::write(master_, keys.data() + done, keys.size() - done);
      if (put > 0) done += static_cast<std::size_t>(put);
    }
  }

  // Collects what the terminal shows until `text` has appeared; false when the program ended (or
  // the hang guard ran out) first.
  bool WaitForScreenText(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (screen_.find(text) == std::string::npos) {
      if (!Running() || std::chrono::steady_clock::now() > deadline) {
        CollectScreen();
        return screen_.find(text) != std::string::npos;
      }
      CollectScreen();
      ::usleep(10 * 1000);
    }
    return true;
  }

  void Signal(int signal_number) { ::kill(child_, signal_number); }

  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      exited_ = true;
      exit_code_ = ExitCodeOf(status);
    }
    return !exited_;
  }

  int Finish() {
    if (!exited_) {
      exit_code_ = WaitForJob(child_);
      exited_ = true;
    }
    CollectScreen();
    return exit_code_;
  }

  // What is still waiting in the terminal's input for whoever reads next.
  std::string PendingInput() {
    termios settings = RawSettings();
    termios peek = settings;
    peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    peek.c_cc[VMIN] = 0;
    peek.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &peek);
    std::string pending;
    char buffer[256];
    for (ssize_t got; (got = ::read(slave_, buffer, sizeof buffer)) > 0;)
      pending.append(buffer, got);
    ::tcsetattr(slave_, TCSANOW, &settings);
    return pending;
  }

  const std::string& Screen() const { return screen_; }

 private:
  void CollectScreen() {
    char buffer[4096];
    for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
      screen_.append(buffer, got);
  }

  int master_ = -1;
  int slave_ = -1;
  bool opened_ = false;
  pid_t child_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  std::string screen_;
};

TEST(HelpOnATerminal, ShowsTheHelpOnTheTerminalWaitsForEnterAndRestoresTheSettings) {
  TempDir dir;
  TerminalRun terminal;
  ASSERT_TRUE(terminal.Opened()) << "no pseudo-terminal: " << std::strerror(errno);
  const std::string before = terminal.Settings();
  terminal.Start(dir, "C.UTF-8");

  ASSERT_TRUE(terminal.WaitForScreenText(kPrompt)) << terminal.Screen();
  EXPECT_TRUE(terminal.Running()) << "the program must wait for Enter";
  termios waiting = terminal.RawSettings();
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u) << "keys come one by one, unechoed";
  EXPECT_NE(waiting.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";

  terminal.Type("x \x1b");
  EXPECT_TRUE(terminal.Running());
  terminal.Type("\r");
  EXPECT_EQ(terminal.Finish(), 0);

  EXPECT_EQ(ReadFile(dir / "out"), "") << "standard output stays empty";
  EXPECT_EQ(ReadFile(dir / "err"), "");
  EXPECT_EQ(terminal.Settings(), before);
  const std::string& screen = terminal.Screen();
  EXPECT_NE(screen.find(kRule + "\r"), std::string::npos) << "a full row gets its line end";
  EXPECT_NE(screen.find("VELNA.EXE  V1.13  29.01.1996"), std::string::npos);
  EXPECT_NE(screen.find("save last \xE2\x89\x88"
                        "4000 Byte"),
            std::string::npos)
      << "the code page's almost-equal sign in UTF-8";
  EXPECT_EQ(screen.find("x \x1b"), std::string::npos) << "typed keys are not echoed";
}

struct WayOut {
  std::string Name;
  std::string Keys;  // typed during the wait, or
  int SignalNumber;  // sent to the program
  int ExitCode;
};

// Every signal whose default action ends a process, sent from outside: the process must still
// end by it, but only once the terminal is back. SIGPIPE and SIGXFSZ are not among them: the run
// ignores both, so that a closed pipe and a file-size limit are write errors. The user's interrupt
// keys' signals end the run with 255 instead, as when they are typed.
std::vector<WayOut> WaysOutOfTheWait() {
  std::vector<WayOut> ways_out = {
      {"Ctrl-C", "\x03", 0, 255},
      {"Ctrl-\\", "\x1c", 0, 255},
      {"SIGINT", "", SIGINT, 255},
      {"SIGQUIT", "", SIGQUIT, 255},
  };
  struct Named {
    const char* Name;
    int SignalNumber;
  };
  // Not SIGXFSZ: it is ignored, so a file-size limit shows as a failed write.
  const Named ending[] = {
      {"SIGHUP", SIGHUP},     {"SIGTERM", SIGTERM},   {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},   {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},   {"SIGPOLL", SIGPOLL},   {"SIGXCPU", SIGXCPU},
      {"SIGSYS", SIGSYS},     {"SIGTRAP", SIGTRAP},   {"SIGABRT", SIGABRT},
      {"SIGBUS", SIGBUS},     {"SIGFPE", SIGFPE},     {"SIGILL", SIGILL},
      {"SIGSEGV", SIGSEGV},   {"SIGPWR", SIGPWR},     {"SIGSTKFLT", SIGSTKFLT},
      {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
  };
  for (const Named& signal : ending) {
    ways_out.push_back({signal.Name, "", signal.SignalNumber, 128 + signal.SignalNumber});
  }
  return ways_out;
}

TEST(HelpOnATerminal, EveryWayOutOfTheWaitRestoresTheSettings) {
  // All at once, each on a terminal of its own: a held-back signal is only looked for now and
  // then, and one after the other would add up.
  struct Run {
    WayOut Way;
    TempDir Dir;
    TerminalRun Terminal;
    std::string Before;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const WayOut& way : WaysOutOfTheWait()) {
    auto run = std::make_unique<Run>();
    run->Way = way;
    ASSERT_TRUE(run->Terminal.Opened());
    run->Before = run->Terminal.Settings();
    run->Terminal.Start(run->Dir, "C");
    runs.push_back(std::move(run));
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(run->Way.Name);
    ASSERT_TRUE(run->Terminal.WaitForScreenText(kPrompt)) << run->Terminal.Screen();
    if (run->Way.SignalNumber != 0) {
      run->Terminal.Signal(run->Way.SignalNumber);
    } else {
      run->Terminal.Type(run->Way.Keys);
    }
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(run->Way.Name);
    TerminalRun& terminal = run->Terminal;
    EXPECT_EQ(terminal.Finish(), run->Way.ExitCode);
    EXPECT_EQ(terminal.Settings(), run->Before);
    EXPECT_EQ(ReadFile(run->Dir / "out"), "");
    if (run->Way.ExitCode == 255) {
      EXPECT_NE(terminal.Screen().find(kPrompt + "^C"), std::string::npos) << terminal.Screen();
    }
  }
}

// Reads exactly `size` bytes from a pipe; false when the writer is gone or the hang guard ran out.
bool ReadExactly(int fd, void* data, std::size_t size) {
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  std::size_t done = 0;
  while (done < size && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting = {fd, POLLIN, 0};
    if (::poll(&waiting, 1, 100) != 1) continue;
    ssize_t got = ::read(fd, static_cast<char*>(data) + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return done == size;
}

// "kill -TSTP" and "fg" during the wait: stopped, the program leaves the terminal as the user had
// it; continued, it makes it raw and silent again, whatever the shell did meanwhile, and Enter
// still ends the wait.
TEST(HelpOnATerminal, AStopAndAContinueGiveTheWaitItsRawSilentTerminalBack) {
  struct Case {
    const char* Name;
    bool ShellResetsTerminal;
  };
  for (const Case& c : {Case{"a shell that sets its own settings at a stop", true},
                        Case{"a shell that leaves the terminal alone", false}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TerminalRun terminal;
    ASSERT_TRUE(terminal.Opened());
    int report[2];
    int go[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const std::string before = terminal.Settings();
    JobPlan plan = terminal.Plan(dir, "C");
    plan.UnderShell = true;
    plan.ShellResetsTerminal = c.ShellResetsTerminal;
    plan.ShellReport = report[1];
    plan.ShellGo = go[0];
    plan.DescriptorsToClose.push_back(report[0]);
    plan.DescriptorsToClose.push_back(go[1]);
    terminal.Start(plan);
    ::close(report[1]);
    ::close(go[0]);

    pid_t job = 0;
    ASSERT_TRUE(ReadExactly(report[0], &job, sizeof job));
    ASSERT_TRUE(terminal.WaitForScreenText(kPrompt)) << terminal.Screen();
    EXPECT_EQ(terminal.RawSettings().c_lflag & (ICANON | ECHO), 0u);

    ::kill(job, SIGTSTP);
    char word = 0;
    ASSERT_TRUE(ReadExactly(report[0], &word, 1)) << "the job never stopped";
    EXPECT_EQ(word, kShellSawAStop);
    EXPECT_EQ(terminal.Settings(), before) << "stopped, the terminal is the user's again";

    word = 'C';
    ASSERT_EQ(::write(go[1], &word, 1), 1);
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while ((terminal.RawSettings().c_lflag & (ICANON | ECHO)) != 0 &&
           std::chrono::steady_clock::now() < deadline && terminal.Running()) {
      ::usleep(10 * 1000);
    }
    const termios resumed = terminal.RawSettings();
    EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO), 0u) << "continued, keys come unechoed again";
    EXPECT_NE(resumed.c_lflag & ISIG, 0u);
    EXPECT_TRUE(terminal.Running());

    const std::size_t shown = terminal.Screen().size();
    terminal.Type("x");
    terminal.Type("\r");
    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(terminal.Screen().find('x', shown), std::string::npos) << terminal.Screen();
    EXPECT_EQ(terminal.Settings(), before);
    EXPECT_EQ(ReadFile(dir / "out"), "");
    EXPECT_EQ(ReadFile(dir / "err"), "");
    ::close(report[0]);
    ::close(go[1]);
  }
}

TEST(HelpOnATerminal, AnEnterTypedBeforeTheHelpEndsTheWaitAndLaterKeysAreFlushed) {
  TempDir dir;
  TerminalRun terminal;
  ASSERT_TRUE(terminal.Opened());
  const std::string before = terminal.Settings();
  // Typed while nothing reads the terminal yet, in its ordinary line mode.
  terminal.Type("\r");
  terminal.Start(dir, "C");
  EXPECT_EQ(terminal.Finish(), 0);
  EXPECT_NE(terminal.Screen().find(kPrompt), std::string::npos) << terminal.Screen();
  EXPECT_EQ(terminal.Settings(), before);
  EXPECT_NE(terminal.Screen().find("save last ~4000 Byte"), std::string::npos)
      << "the C locale shows ASCII stand-ins";
  for (char c : terminal.Screen()) EXPECT_GE(static_cast<signed char>(c), 0) << terminal.Screen();

  TerminalRun second;
  ASSERT_TRUE(second.Opened());
  second.Start(dir, "C");
  ASSERT_TRUE(second.WaitForScreenText(kPrompt)) << second.Screen();
  // One write: the keys after Enter are in the terminal's input before the program reads Enter.
  second.Type("\rabc");
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_EQ(second.PendingInput(), "") << "keys after Enter must not reach the next program";
}

// "velna --help" typed at the terminal, or piped into a pager: the text goes to standard output at
// once and nothing waits for Enter, although a terminal is there to wait on.
TEST(HelpOnATerminal, ALoneHelpOrVersionGoesToStandardOutputWithoutAWait) {
  struct Case {
    const char* Argument;
    bool Help;  // else the version
  };
  for (const Case& c : {Case{"--help", true}, Case{"-h", true}, Case{"--version", false}}) {
    SCOPED_TRACE(c.Argument);
    TempDir dir;
    TerminalRun terminal;
    ASSERT_TRUE(terminal.Opened()) << "no pseudo-terminal: " << std::strerror(errno);
    const std::string before = terminal.Settings();
    JobPlan plan = terminal.Plan(dir, "C.UTF-8");
    plan.Arguments = {VELNA_BINARY, c.Argument};
    terminal.Start(plan);

    // Nobody types anything: only a program that does not wait ends here.
    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(terminal.Screen(), "") << "nothing on the terminal";
    EXPECT_EQ(terminal.Settings(), before);
    EXPECT_EQ(ReadFile(dir / "err"), "");
    const std::string out = ReadFile(dir / "out");
    if (!c.Help) {
      EXPECT_EQ(out, "velna 1.13\n");
      continue;
    }
    EXPECT_EQ(out.substr(0, 82), kRule + "\r\n");
    EXPECT_EQ(out.substr(82, 28), "VELNA.EXE  V1.13  29.01.1996");
    EXPECT_NE(out.find("\r\nexample1 : VELNA F.TXT /S4000           save last \xE2\x89\x88"
                       "4000 Byte\r\n"),
              std::string::npos)
        << out;
    const std::string ending = "\r\n" + kRule + "\r\n";
    ASSERT_GE(out.size(), ending.size());
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending) << "the closing rule ends the text";
    EXPECT_EQ(out.find(kPrompt), std::string::npos) << out;
  }
}

TEST(HelpInTheBackground, TreatsTheTerminalAsAbsent) {
  struct Case {
    const char* Name;
    std::vector<int> IgnoredSignals;
  };
  const Case cases[] = {
      {"velna /X &", {}},
      {"nohup velna /X &", {SIGHUP}},
      // Not stopped when it touches the terminal, so it could take the next Enter typed there.
      {"a job that ignores the terminal's stop signals", {SIGTTOU, SIGTTIN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TerminalRun terminal;
    ASSERT_TRUE(terminal.Opened());
    const std::string before = terminal.Settings();
    JobPlan plan = terminal.Plan(dir, "C");
    plan.InBackground = true;
    plan.IgnoredSignals = c.IgnoredSignals;
    terminal.Start(plan);

    // Nobody types anything: only a program that does not wait ends here.
    EXPECT_EQ(terminal.Finish(), 0) << (terminal.Finish() == kJobStopped ? "stopped" : "");
    EXPECT_EQ(terminal.Screen(), "") << "the terminal belongs to the job in front";
    EXPECT_EQ(terminal.Settings(), before);
    EXPECT_EQ(ReadFile(dir / "out"), "");
    const std::string err = ReadFile(dir / "err");
    EXPECT_EQ(err.substr(0, 82), kRule + "\r\n");
    EXPECT_EQ(err.find(kPrompt), std::string::npos) << err;
  }
}

TEST(InputFromATerminal, EndsAtOneCtrlDAtTheStartOfALine) {
  struct Case {
    const char* Name;
    std::string Keys;
  };
  const Case cases[] = {
      {"Ctrl-D after the last line", "one\ntwo\n\x04"},
      // Within a line it only passes the line on so far, as for cat.
      {"Ctrl-D within a line, then at its end", "one\ntw\x04o\n\x04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TerminalRun terminal;
    ASSERT_TRUE(terminal.Opened());
    JobPlan plan = terminal.Plan(dir, "C");
    plan.Arguments = {VELNA_BINARY, "/S4", "/BIN"};
    plan.InputFromTerminal = true;
    terminal.Start(plan);
    terminal.Type(c.Keys);

    // The user types nothing more: a second Ctrl-D would be needed for a program that reads on.
    EXPECT_EQ(terminal.Finish(), 0);
    const std::string out = ReadFile(dir / "out");
    EXPECT_EQ(out.substr(0, 4), "two\n") << "the last 4 of the 8 bytes typed, then the report";
    EXPECT_NE(out.find("extracted"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(dir / "err"), "");
  }
}

TEST(HelpWithoutATerminal, GoesToStandardErrorAndEndsAtOnce) {
  struct Case {
    const char* Locale;
    std::string AlmostEqual;
  };
  // The C locale is cron's: its character set is ASCII, and a raw F7h would show as garbage.
  for (const Case& c : {Case{"C", "~"}, Case{"C.UTF-8", "\xE2\x89\x88"}}) {
    SCOPED_TRACE(c.Locale);
    TempDir dir;
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Env = {std::string("LC_ALL=") + c.Locale};
    const ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 0);

    EXPECT_EQ(result.Out, "");
    const std::string& err = result.Err;
    EXPECT_EQ(err.substr(0, 82), kRule + "\r\n");
    EXPECT_EQ(err.substr(82, 28), "VELNA.EXE  V1.13  29.01.1996");
    EXPECT_EQ(err.substr(82 + 80, 84), "\r\n" + kRule + "\r\n");
    EXPECT_NE(err.find("\r\nexample1 : VELNA F.TXT /S4000           save last " + c.AlmostEqual +
                       "4000 Byte\r\n"),
              std::string::npos);
    const std::string ending = "\r\n" + kRule + "\r\n";
    ASSERT_GE(err.size(), ending.size());
    EXPECT_EQ(err.substr(err.size() - ending.size()), ending) << "the closing rule ends the text";
    EXPECT_EQ(err.find("press [Enter]"), std::string::npos) << "nothing waits for Enter";
  }
}

}  // namespace
}  // namespace velna::testing
