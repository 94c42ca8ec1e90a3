// The POSIX side of the process runner (see process_runner.h): the built binary through
// posix_spawn, or fork where the child must change its user or limits first.
//
// Everything the child needs is built before it is started, and every descriptor the runner
// makes is close-on-exec. Runs started side by side still share one moment: a child started by
// one thread copies every descriptor open in the test process at that instant, and keeps it
// until its exec. So the descriptors meant for one child are made, handed over and closed again
// under one lock; no sibling can hold a copy of them, and a pipe whose reader the runner closed
// has no reader at all.
#include "tests/shared/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

#ifndef VELNA_BINARY
#error "VELNA_BINARY must name the built program"
#endif

namespace velna::testing {
namespace {

struct Pipe {
  int Read = -1;
  int Write = -1;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  return {fds[0], fds[1]};
}

void CloseIf(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool Overridden(const std::string& entry, const std::vector<std::string>& extra) {
  auto name = entry.substr(0, entry.find('='));
  return std::any_of(extra.begin(), extra.end(), [&](const std::string& mine) {
    return mine.compare(0, name.size() + 1, name + "=") == 0;
  });
}

// A word of VELNA_TEST_WRAPPER is looked up as a shell would: a name without a slash on PATH.
std::string FindProgram(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + word;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return word;
}

// The program's words: VELNA_TEST_WRAPPER runs it under a tool such as valgrind, whose words
// come first.
std::vector<std::string> CommandWords(const ProcessRun& run) {
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("VELNA_TEST_WRAPPER"); wrapper != nullptr) {
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
    if (!words.empty()) words[0] = FindProgram(words[0]);
  }
  words.push_back(run.Program.empty() ? std::string(VELNA_BINARY) : run.Program);
  words.insert(words.end(), run.Args.begin(), run.Args.end());
  return words;
}

// Opens a directory one component at a time, so that a directory deeper than the system's path
// limit can still be the run's current directory.
int OpenDirectory(const std::string& path) {
  int at = open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string::size_type start = 0;
  while (at >= 0 && start < path.size()) {
    auto slash = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = next;
  }
  if (at < 0) throw std::runtime_error("cannot open the directory " + path.substr(0, 200));
  return at;
}

// Only async-signal-safe calls from here to exec.
[[noreturn]] void BecomeProgram(const ProcessRun& run, int cwd_fd, char* const* argv,
                                char* const* envp, int stdin_fd, int stdout_fd, int stderr_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);  // a test process may ignore it; the program must start as a shell's
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  if (cwd_fd >= 0 && fchdir(cwd_fd) != 0) _exit(126);
  if (run.Stdin == StdinKind::kClosed) {
    close(0);
  } else if (dup2(stdin_fd, 0) < 0) {
    _exit(126);
  }
  if (run.Stdout == StdoutKind::kClosed) {
    close(1);
  } else if (dup2(stdout_fd, 1) < 0) {
    _exit(126);
  }
  if (dup2(stderr_fd, 2) < 0) _exit(126);
  setsid();  // no controlling terminal: the help screen must not wait, as under cron
  if (run.Gid != 0 && (setgroups(0, nullptr) != 0 || setgid(run.Gid) != 0)) _exit(126);
  if (run.Uid != 0 && setuid(run.Uid) != 0) _exit(126);
  if (run.FileSizeLimit != 0) {
    struct rlimit limit = {run.FileSizeLimit, run.FileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

// posix_spawn shares the test's memory until exec instead of copying its page tables, which
// matters for a sanitized test program; only a change of user or a limit needs the child code.
pid_t SpawnIn(const ProcessRun& run, int cwd_fd, char* const* argv, char* const* envp, int stdin_fd,
              int stdout_fd, int stderr_fd) {
  if (run.Uid != 0 || run.Gid != 0 || run.FileSizeLimit != 0) {
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) BecomeProgram(run, cwd_fd, argv, envp, stdin_fd, stdout_fd, stderr_fd);
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cwd_fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, cwd_fd);
  if (run.Stdin == StdinKind::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  }
  if (run.Stdout == StdoutKind::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = -1;
  int failed = posix_spawn(&child, argv[0], &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(failed)));
  return child;
}

pid_t Spawn(const ProcessRun& run, char* const* argv, char* const* envp, int stdin_fd,
            int stdout_fd, int stderr_fd) {
  int cwd_fd = run.Cwd.empty() ? -1 : OpenDirectory(run.Cwd);
  try {
    pid_t child = SpawnIn(run, cwd_fd, argv, envp, stdin_fd, stdout_fd, stderr_fd);
    if (cwd_fd >= 0) close(cwd_fd);
    return child;
  } catch (...) {
    if (cwd_fd >= 0) close(cwd_fd);
    throw;
  }
}

int OpenOrThrow(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// The descriptors of one run: the test's ends stay open until the run is over, the child's ends
// only until it has been started.
struct Descriptors {
  int StdinFd = -1;  // the child's standard input
  Pipe StdinPipe;
  Pipe Out;
  Pipe Err;
  int StdoutFd = -1;  // the child's standard output

  explicit Descriptors(const ProcessRun& run) {
    switch (run.Stdin) {
      case StdinKind::kNull:
        StdinFd = OpenOrThrow("/dev/null", O_RDONLY);
        break;
      case StdinKind::kFile:
        StdinFd = OpenOrThrow(run.StdinPath, O_RDONLY);
        break;
      case StdinKind::kPipe:
        StdinPipe = MakePipe();
        StdinFd = StdinPipe.Read;
        break;
      case StdinKind::kClosed:
        break;
    }
    Out = MakePipe();
    Err = MakePipe();
    StdoutFd = Out.Write;
    if (run.Stdout == StdoutKind::kFileTruncate) {
      StdoutFd = OpenOrThrow(run.StdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
    } else if (run.Stdout == StdoutKind::kFileAppend) {
      StdoutFd = OpenOrThrow(run.StdoutPath, O_WRONLY | O_CREAT | O_APPEND);
    } else if (run.Stdout == StdoutKind::kDeadPipe) {
      CloseIf(Out.Read);
    }
  }

  void CloseChildEnds() {
    if (StdinFd != StdinPipe.Read) CloseIf(StdinFd);
    CloseIf(StdinPipe.Read);
    if (StdoutFd != Out.Write) CloseIf(StdoutFd);
    CloseIf(Out.Write);
    CloseIf(Err.Write);
  }
};

std::mutex& HandOverLock() {
  static std::mutex lock;
  return lock;
}

// The session's leader as a job-control shell: the program runs as a job in a process group of
// its own and in the terminal's foreground. When the job stops, the shell takes the terminal
// back (with `resets`, it also puts its own settings on it, as bash does, echo on; without, it
// leaves them as the job left them, as a plain sh does), says so, and waits for the test's word
// to do "fg": the terminal back to the job, SIGCONT to its group. The shell ends with the job's
// exit code; only the job returns from here, on its way to the exec. Only system calls, after
// the fork.
void RunAsShell(bool resets, int report, int go) {
  int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (terminal < 0) ::_exit(126);
  // A shell changes the terminal's foreground from the background too; the job's own disposition
  // is set back to the default before the exec.
  ::signal(SIGTTOU, SIG_IGN);
  termios shell_settings = {};
  if (::tcgetattr(terminal, &shell_settings) != 0) ::_exit(126);
  pid_t job = ::fork();
  if (job < 0) ::_exit(126);
  if (job == 0) {
    // In the foreground before the program looks for its terminal, whoever runs first.
    ::setpgid(0, 0);
    ::tcsetpgrp(terminal, ::getpgrp());
    ::close(terminal);
    ::close(report);
    ::close(go);
    return;
  }
  ::setpgid(job, job);
  ::tcsetpgrp(terminal, job);
  if (::write(report, &job, sizeof job) != sizeof job) ::_exit(126);
  for (;;) {
    int status = 0;
    while (::waitpid(job, &status, WUNTRACED) < 0) {
      if (errno != EINTR) ::_exit(126);
    }
    if (!WIFSTOPPED(status)) ::_exit(ExitCodeOf(status));
    ::tcsetpgrp(terminal, ::getpgrp());
    if (resets) ::tcsetattr(terminal, TCSANOW, &shell_settings);
    char word = kShellSawAStop;
    if (::write(report, &word, 1) != 1 || ::read(go, &word, 1) != 1) {
      ::kill(-job, SIGKILL);
      ::_exit(126);
    }
    ::tcsetpgrp(terminal, job);
    ::kill(-job, SIGCONT);
  }
}

}  // namespace

TempDir::TempDir() {
  // As the program takes it: TMPDIR when it names something, else /tmp. The library's own lookup
  // throws on a TMPDIR that is set but empty.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/velna-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

DeepDirectory::DeepDirectory(const std::string& base, const std::string& component, int depth)
    : path_(base) {
  levels_.push_back(OpenDirectory(base));
  for (int i = 0; i < depth; ++i) {
    if (mkdirat(levels_.back(), component.c_str(), 0777) != 0) {
      throw std::runtime_error("mkdirat in a deep directory");
    }
    int next = openat(levels_.back(), component.c_str(), O_DIRECTORY | O_CLOEXEC);
    if (next < 0) throw std::runtime_error("openat in a deep directory");
    levels_.push_back(next);
    path_ += "/" + component;
  }
  component_ = component;
}

DeepDirectory::~DeepDirectory() {
  // The deepest directory's files, then each directory from its parent upwards.
  if (DIR* listing = fdopendir(dup(levels_.back())); listing != nullptr) {
    while (dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlinkat(levels_.back(), name.c_str(), 0);
    }
    closedir(listing);
  }
  for (std::size_t i = levels_.size() - 1; i > 0; --i) {
    close(levels_[i]);
    unlinkat(levels_[i - 1], component_.c_str(), AT_REMOVEDIR);
  }
  close(levels_.front());
}

void DeepDirectory::Write(const std::string& name, const std::string& bytes) const {
  int fd = openat(levels_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + name + " in a deep directory");
  bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!whole) throw std::runtime_error("cannot write " + name + " in a deep directory");
}

std::optional<std::string> DeepDirectory::Read(const std::string& name) const {
  int fd = openat(levels_.back(), name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) bytes.append(block, got);
  close(fd);
  return bytes;
}

ProcessResult RunProcess(const ProcessRun& run) {
  // A pipe feeder whose program has gone must see EPIPE, not die of SIGPIPE; the program itself
  // starts with the default action.
  static const bool ignoring = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignoring;
  std::vector<std::string> words = CommandWords(run);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!Overridden(*entry, run.Env)) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), run.Env.begin(), run.Env.end());
  std::vector<char*> argv, envp;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::unique_lock hand_over(HandOverLock());
  Descriptors fds(run);
  pid_t child = -1;
  try {
    child = Spawn(run, argv.data(), envp.data(), fds.StdinFd, fds.StdoutFd, fds.Err.Write);
  } catch (...) {
    fds.CloseChildEnds();
    CloseIf(fds.StdinPipe.Write);
    CloseIf(fds.Out.Read);
    CloseIf(fds.Err.Read);
    throw;
  }
  fds.CloseChildEnds();
  hand_over.unlock();

  std::thread feeder;
  if (run.Stdin == StdinKind::kPipe) {
    feeder = std::thread([fd = fds.StdinPipe.Write, &data = run.StdinData] {
      std::size_t done = 0;
      while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      close(fd);
    });
  }

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.TimeoutSeconds);
  bool stalled = run.Stdout == StdoutKind::kStalledPipe;
  auto next_sample = std::chrono::steady_clock::now();
  int last_queued = -1;
  int unchanged = 0;
  bool killed = false;
  struct Sink {
    int Fd;
    std::string* Text;
  };
  const int out_read = fds.Out.Read;
  std::vector<Sink> sinks = {{fds.Err.Read, &result.Err}};
  if (out_read >= 0) sinks.push_back({out_read, &result.Out});
  while (std::any_of(sinks.begin(), sinks.end(), [](const Sink& s) { return s.Fd >= 0; })) {
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      killed = true;
      result.TimedOut = true;
      stalled = false;
    }
    if (stalled && std::chrono::steady_clock::now() >= next_sample) {
      // Full means no longer filling: a pipe of partly used pages can refuse a writer before
      // its byte count reaches the capacity.
      next_sample = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      siginfo_t state{};
      waitid(P_PID, static_cast<id_t>(child), &state, WEXITED | WNOHANG | WNOWAIT);
      bool running = state.si_pid == 0;
      int queued = 0;
      if (ioctl(out_read, FIONREAD, &queued) == 0 && queued > 0 && queued == last_queued) {
        ++unchanged;
      } else {
        unchanged = 0;
      }
      last_queued = queued;
      if (!running) {
        stalled = false;  // it ended before the pipe was full: nothing to interrupt
      } else if (unchanged >= 5) {
        // The program is blocked in a write to the full pipe: now it is interrupted.
        kill(child, run.InterruptSignal);
        result.Interrupted = true;
        stalled = false;
      }
    }
    std::vector<pollfd> polled;
    for (const Sink& sink : sinks) {
      bool held = stalled && sink.Fd == out_read;
      polled.push_back({sink.Fd, static_cast<short>(held ? 0 : POLLIN), 0});
    }
    if (poll(polled.data(), polled.size(), stalled ? 5 : 100) < 0) continue;
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      if (sinks[i].Fd < 0 || (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (stalled && sinks[i].Fd == out_read) continue;
      char chunk[65536];
      ssize_t got = read(sinks[i].Fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        CloseIf(sinks[i].Fd);
      } else {
        sinks[i].Text->append(chunk, static_cast<std::size_t>(got));
        if (sinks[i].Text == &result.Err && run.OnStandardError) run.OnStandardError(result.Err);
      }
    }
  }
  if (feeder.joinable()) feeder.join();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

int OpenFifoWritingEnd(const std::string& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    std::this_thread::yield();
  }
  return -1;
}

std::string ShellOutput(const std::string& command, const std::string& cwd) {
  std::string full = "cd '" + cwd + "' && " + command;
  // popen's child copies the test's descriptors like any other: it waits its turn.
  std::unique_lock hand_over(HandOverLock());
  FILE* pipe = popen(full.c_str(), "r");
  hand_over.unlock();
  if (pipe == nullptr) throw std::runtime_error("popen");
  std::string out;
  char chunk[65536];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

std::optional<std::string> WhyUserCannotReach(const std::string& path, unsigned uid, unsigned gid) {
  // Asked of the kernel as that user, since ACLs and the mount's options count as much as the
  // mode bits. The folder itself is the test's to open up.
  const std::string above = std::filesystem::path(path).parent_path().string();
  const char* wanted = above.c_str();
  std::unique_lock hand_over(HandOverLock());
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(access(wanted, X_OK) == 0 ? 0 : 1);
  }
  hand_over.unlock();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = ExitCodeOf(status);
  if (code == 0) return std::nullopt;
  const std::string user = "user " + std::to_string(uid);
  if (code == 2) return "cannot become " + user;
  return user + " cannot get to " + path +
         ": a folder above it is closed to others (as a TMPDIR that pam_tmpdir makes is); a "
         "TMPDIR that others may search lets this run";
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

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

pid_t StartJob(const JobPlan& plan) {
  EnsureStandardDescriptors();
  std::vector<char*> argv;
  for (const std::string& argument : plan.Arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : plan.Environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  std::unique_lock hand_over(HandOverLock());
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
  ::dup2(plan.InputFromTerminal ? plan.ControllingTerminal : null_input, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  for (int fd : {null_input, out, err}) ::close(fd);
  for (int fd : plan.DescriptorsToClose) ::close(fd);
  if (plan.UnderShell) RunAsShell(plan.ShellResetsTerminal, plan.ShellReport, plan.ShellGo);
  if (plan.InBackground) {
    pid_t job = ::fork();
    if (job < 0) ::_exit(126);
    if (job > 0) {
      int status = 0;
      while (::waitpid(job, &status, WUNTRACED) < 0) {
        if (errno != EINTR) ::_exit(126);
      }
      if (WIFSTOPPED(status)) {
        ::kill(job, SIGKILL);
        ::_exit(kJobStopped);
      }
      ::_exit(ExitCodeOf(status));
    }
    ::setpgid(0, 0);
  }
  // Whatever the test runner ignores or blocks (nohup, CI) must not reach the program.
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  ::sigprocmask(SIG_SETMASK, &nothing_blocked, nullptr);
  for (int signal_number : plan.IgnoredSignals) ::signal(signal_number, SIG_IGN);
  // The signals that end the program by default may dump its core; no test wants one.
  rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int WaitForJob(pid_t child, std::chrono::seconds hang_guard) {
  auto deadline = std::chrono::steady_clock::now() + hang_guard;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return ExitCodeOf(status);
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) ::kill(child, SIGKILL);
    ::usleep(10 * 1000);
  }
}

}  // namespace velna::testing
