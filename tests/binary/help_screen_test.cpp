// The help screen of the built binary on a real terminal, and without one.
//
// A pseudo-terminal stands in for the user's terminal: the program runs as the leader of a new
// session whose controlling terminal is the pty's slave side, with standard input from /dev/null
// and standard output and error in files, so whatever it shows or reads on the terminal can only
// have gone through /dev/tty. The test plays the user on the master side. It keeps a descriptor of
// the slave open itself, so the terminal's settings can be compared before and after the run.
//
// Every wait here has a generous deadline that only keeps a broken program from hanging the
// suite; nothing is asserted about how long anything takes.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace velna {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);
const std::string kRule(80, '-');
const std::string kPrompt = "press [Enter] ...";

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of its own for the files of one run, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/velna-terminal-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    for (const char* name : {"out", "err"}) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The fields `stty -g` shows, so a difference reads as a difference of settings.
std::string SettingsText(const termios& settings) {
  std::ostringstream text;
  text << std::hex << "iflag=" << settings.c_iflag << " oflag=" << settings.c_oflag
       << " cflag=" << settings.c_cflag << " lflag=" << settings.c_lflag << " cc=";
  for (cc_t c : settings.c_cc) text << int(c) << ':';
  text << " speed=" << cfgetispeed(&settings) << '/' << cfgetospeed(&settings);
  return text.str();
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// CI may start the tests with a standard descriptor closed; a descriptor opened later would then
// take its number, and the child's redirections would close or replace it. /dev/null fills the
// gaps first.
void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null_device = ::open("/dev/null", O_RDWR);
      if (null_device >= 0 && null_device != fd) {
        ::dup2(null_device, fd);
        ::close(null_device);
      }
    }
  }
}

// Everything for the child is prepared before the fork; after it the child only makes system
// calls and execs.
struct ChildPlan {
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::string OutPath;
  std::string ErrPath;
  int ControllingTerminal = -1;  // -1: none, a session without a terminal
  std::vector<int> DescriptorsToClose;
};

pid_t StartChild(const ChildPlan& plan) {
  EnsureStandardDescriptors();
  std::vector<char*> argv;
  for (const std::string& argument : plan.Arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : plan.Environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  pid_t child = ::fork();
  if (child != 0) return child;
  ::setsid();
  if (plan.ControllingTerminal >= 0 && ::ioctl(plan.ControllingTerminal, TIOCSCTTY, 0) != 0) {
    ::_exit(126);
  }
  int null_input = ::open("/dev/null", O_RDONLY);
  int out = ::open(plan.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open(plan.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null_input < 0 || out < 0 || err < 0) ::_exit(126);
  ::dup2(null_input, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  for (int fd : {null_input, out, err}) ::close(fd);
  for (int fd : plan.DescriptorsToClose) ::close(fd);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Waits for the child's end; a child that outlives the hang guard is killed (exit code 137).
int WaitForExit(pid_t child) {
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return ExitCodeOf(status);
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) ::kill(child, SIGKILL);
    ::usleep(10 * 1000);
  }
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

  bool opened() const { return opened_; }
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

  void Start(const ScratchDir& dir, const char* locale) {
    ChildPlan plan;
    plan.Arguments = {VELNA_BINARY};
    plan.Environment = {std::string("LC_ALL=") + locale, "PATH=/usr/bin:/bin"};
    plan.OutPath = dir.File("out");
    plan.ErrPath = dir.File("err");
    plan.ControllingTerminal = slave_;
    plan.DescriptorsToClose = {master_, slave_};
    child_ = StartChild(plan);
  }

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
      exit_code_ = WaitForExit(child_);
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

  const std::string& screen() const { return screen_; }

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
  ScratchDir dir;
  TerminalRun terminal;
  ASSERT_TRUE(terminal.opened()) << "no pseudo-terminal: " << std::strerror(errno);
  const std::string before = terminal.Settings();
  terminal.Start(dir, "C.UTF-8");

  ASSERT_TRUE(terminal.WaitForScreenText(kPrompt)) << terminal.screen();
  EXPECT_TRUE(terminal.Running()) << "the program must wait for Enter";
  termios waiting = terminal.RawSettings();
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u) << "keys come one by one, unechoed";
  EXPECT_NE(waiting.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";

  terminal.Type("x \x1b");
  EXPECT_TRUE(terminal.Running());
  terminal.Type("\r");
  EXPECT_EQ(terminal.Finish(), 0);

  EXPECT_EQ(ReadWholeFile(dir.File("out")), "") << "standard output stays empty";
  EXPECT_EQ(ReadWholeFile(dir.File("err")), "");
  EXPECT_EQ(terminal.Settings(), before);
  const std::string& screen = terminal.screen();
  EXPECT_NE(screen.find(kRule + "\r"), std::string::npos) << "a full row gets its line end";
  EXPECT_NE(screen.find("VELNA.EXE  V1.13  29.01.1996"), std::string::npos);
  EXPECT_NE(screen.find("save last \xE2\x89\x88"
                        "4000 Byte"),
            std::string::npos)
      << "the code page's almost-equal sign in UTF-8";
  EXPECT_EQ(screen.find("x \x1b"), std::string::npos) << "typed keys are not echoed";
}

struct WayOut {
  const char* Name;
  std::string Keys;  // typed during the wait, or
  int SignalNumber;  // sent to the program
  int ExitCode;
};

TEST(HelpOnATerminal, EveryWayOutOfTheWaitRestoresTheSettings) {
  const WayOut ways_out[] = {
      {"Ctrl-C", "\x03", 0, 255},
      {"Ctrl-\\", "\x1c", 0, 255},
      {"SIGTERM from outside", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP from outside", "", SIGHUP, 128 + SIGHUP},
  };
  for (const WayOut& way : ways_out) {
    SCOPED_TRACE(way.Name);
    ScratchDir dir;
    TerminalRun terminal;
    ASSERT_TRUE(terminal.opened());
    const std::string before = terminal.Settings();
    terminal.Start(dir, "C");

    ASSERT_TRUE(terminal.WaitForScreenText(kPrompt)) << terminal.screen();
    if (way.SignalNumber != 0) {
      terminal.Signal(way.SignalNumber);
    } else {
      terminal.Type(way.Keys);
    }
    EXPECT_EQ(terminal.Finish(), way.ExitCode);
    EXPECT_EQ(terminal.Settings(), before);
    EXPECT_EQ(ReadWholeFile(dir.File("out")), "");
    if (way.ExitCode == 255) {
      EXPECT_NE(terminal.screen().find(kPrompt + "^C"), std::string::npos) << terminal.screen();
    }
  }
}

TEST(HelpOnATerminal, AnEnterTypedBeforeTheHelpEndsTheWaitAndLaterKeysAreFlushed) {
  ScratchDir dir;
  TerminalRun terminal;
  ASSERT_TRUE(terminal.opened());
  const std::string before = terminal.Settings();
  // Typed while nothing reads the terminal yet, in its ordinary line mode.
  terminal.Type("\r");
  terminal.Start(dir, "C");
  EXPECT_EQ(terminal.Finish(), 0);
  EXPECT_NE(terminal.screen().find(kPrompt), std::string::npos) << terminal.screen();
  EXPECT_EQ(terminal.Settings(), before);

  TerminalRun second;
  ASSERT_TRUE(second.opened());
  second.Start(dir, "C");
  ASSERT_TRUE(second.WaitForScreenText(kPrompt)) << second.screen();
  // One write: the keys after Enter are in the terminal's input before the program reads Enter.
  second.Type("\rabc");
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_EQ(second.PendingInput(), "") << "keys after Enter must not reach the next program";
}

TEST(HelpWithoutATerminal, GoesToStandardErrorAndEndsAtOnce) {
  struct Case {
    const char* Locale;
    std::string AlmostEqual;
  };
  for (const Case& c : {Case{"C", "\xF7"}, Case{"C.UTF-8", "\xE2\x89\x88"}}) {
    SCOPED_TRACE(c.Locale);
    ScratchDir dir;
    ChildPlan plan;
    plan.Arguments = {VELNA_BINARY};
    plan.Environment = {std::string("LC_ALL=") + c.Locale};
    plan.OutPath = dir.File("out");
    plan.ErrPath = dir.File("err");
    EXPECT_EQ(WaitForExit(StartChild(plan)), 0);

    EXPECT_EQ(ReadWholeFile(dir.File("out")), "");
    const std::string err = ReadWholeFile(dir.File("err"));
    EXPECT_EQ(err.substr(0, 82), kRule + "\r\n");
    EXPECT_EQ(err.substr(82, 28), "VELNA.EXE  V1.13  29.01.1996");
    EXPECT_EQ(err.substr(82 + 80, 84), "\r\n" + kRule + "\r\n");
    EXPECT_NE(err.find("\r\nexample1 : VELNA F.TXT /S4000           save last " + c.AlmostEqual +
                       "4000 Byte\r\n"),
              std::string::npos);
    const std::string ending = kRule + "\r\n" + kPrompt + "\r\n";
    ASSERT_GE(err.size(), ending.size());
    EXPECT_EQ(err.substr(err.size() - ending.size()), ending);
  }
}

}  // namespace
}  // namespace velna
