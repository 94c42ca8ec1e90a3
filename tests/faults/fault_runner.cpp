// The fault runner (see fault_runner.h).
//
// Everything the child needs is built before it is started, and every descriptor the runner
// makes is close-on-exec, so runs started side by side neither share pipes nor run anything
// unsafe between fork and exec.
#include "tests/faults/fault_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts one program with chosen standard streams, environment and identity, then collects its
// output, exit code and whether it was killed or interrupted. RunFault prepares arguments and
// descriptors, Spawn creates the child, and a poll loop in the calling thread drains the pipes
// while an optional thread feeds standard input. The parent's copies of the child's ends must be
// closed before that loop, since end of file is what finishes it. The remaining functions spread
// jobs over threads, turn a shim plan into environment entries, and parse the log the shim leaves.
extern char** environ;

#ifndef VELNA_BINARY
#error "VELNA_BINARY must name the built program"
#endif

namespace velna::testing::faults {
namespace {

// Each end is -1 while absent or closed. There is no destructor, so whoever holds an end has to
// close it.
struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  return {fds[0], fds[1]};
}

// Resetting the caller's variable makes a second call harmless, and lets the poll loop use -1 as
// its mark for a finished stream.
void CloseIf(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Compares the name together with its "=": for "PATH=/bin" the first five characters must be
// "PATH=", so an extra "PATHS=x" does not count as a replacement.
bool Overridden(const std::string& entry, const std::vector<std::string>& extra) {
  auto name = entry.substr(0, entry.find('='));
  return std::any_of(extra.begin(), extra.end(), [&](const std::string& mine) {
    return mine.compare(0, name.size() + 1, name + "=") == 0;
  });
}

// Only async-signal-safe calls from here to exec.
[[noreturn]] void BecomeProgram(const FaultRun& run, char* const* argv, char* const* envp,
                                int stdin_fd, int stdout_fd, int stderr_fd) {
  // The signal mask survives exec, so a signal blocked in the calling thread would otherwise stay
  // blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);  // a test process may ignore it; the program must start as a shell's
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  // A failed set-up step ends in 126 and a failed exec in 127, which the parent receives as
  // ordinary exit codes.
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
  if (run.stdin_kind == StdinKind::kClosed) {
    close(0);
  } else if (dup2(stdin_fd, 0) < 0) {
    _exit(126);
  }
  if (run.stdout_to == StdoutTo::kClosed) {
    close(1);
  } else if (dup2(stdout_fd, 1) < 0) {
    _exit(126);
  }
  if (dup2(stderr_fd, 2) < 0) _exit(126);
  setsid();  // no controlling terminal, as under cron
  // Groups go first and the user last: once setuid has given up root, setgroups and setgid would
  // be refused.
  if (run.gid != 0 && (setgroups(0, nullptr) != 0 || setgid(run.gid) != 0)) _exit(126);
  if (run.uid != 0 && setuid(run.uid) != 0) _exit(126);
  execve(argv[0], argv, envp);
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers that fork
  // copied from the test process.
  _exit(127);
}

// posix_spawn shares the test's memory until exec instead of copying its page tables, which
// matters for a sanitized test program; only a change of user needs the child code above.
pid_t Spawn(const FaultRun& run, char* const* argv, char* const* envp, int stdin_fd, int stdout_fd,
            int stderr_fd) {
  if (run.uid != 0 || run.gid != 0) {
    pid_t child = fork();
    if (child == 0) BecomeProgram(run, argv, envp, stdin_fd, stdout_fd, stderr_fd);
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, and before the exec, so a relative program path
  // is resolved from run.cwd, as it is in BecomeProgram.
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
  if (run.stdin_kind == StdinKind::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  }
  if (run.stdout_to == StdoutTo::kClosed) {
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
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and default set stored above take effect only when their flags are set here.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = -1;
  // posix_spawn returns the error number instead of setting errno, hence strerror on the result.
  int failed = posix_spawn(&child, argv[0], &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(failed)));
  return child;
}

}  // namespace

FaultResult RunFault(const FaultRun& run) {
  // A pipe feeder whose program has gone must see EPIPE, not die of SIGPIPE; the program itself
  // starts with the default action.
  static const bool ignoring = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignoring;
  std::vector<std::string> words = {run.program.empty() ? std::string(VELNA_BINARY) : run.program};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<std::string> environment;
  // Replaced entries are dropped rather than followed by the new one, because a lookup that stops
  // at the first match would still find the inherited value.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!Overridden(*entry, run.env)) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), run.env.begin(), run.env.end());
  // These pointers lead into the strings of words and environment, so neither vector may change
  // from here until the child is started.
  std::vector<char*> argv, envp;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int stdin_fd = -1;
  Pipe stdin_pipe;
  switch (run.stdin_kind) {
    case StdinKind::kNull:
      stdin_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      break;
    case StdinKind::kFile:
      stdin_fd = open(run.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case StdinKind::kPipe:
      stdin_pipe = MakePipe();
      stdin_fd = stdin_pipe.read;
      break;
    case StdinKind::kClosed:
      break;
  }
  // Made even when standard output goes to a file: with the write end closed after the spawn,
  // reading gives end of file at once and the loop needs no special case.
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  int stdout_fd = out.write;
  if (run.stdout_to == StdoutTo::kFile || run.stdout_to == StdoutTo::kAppendFile) {
    int mode = run.stdout_to == StdoutTo::kFile ? O_TRUNC : O_APPEND;
    stdout_fd = open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0644);
    if (stdout_fd < 0) throw std::runtime_error("cannot open " + run.stdout_path);
  }
  // Done before the spawn so that even the program's first write finds no reader. The -1 left
  // behind also keeps this end out of the sinks.
  if (run.stdout_to == StdoutTo::kBrokenPipe) CloseIf(out.read);

  pid_t child = Spawn(run, argv.data(), envp.data(), stdin_fd, stdout_fd, err.write);

  // A write end kept here would hold off end of file forever, and a kept stdin read end would hide
  // from the feeder that the program has gone. For kPipe stdin_fd is the same descriptor as
  // stdin_pipe.read, so the test avoids closing it twice.
  if (stdin_fd != stdin_pipe.read) CloseIf(stdin_fd);
  CloseIf(stdin_pipe.read);
  if (stdout_fd != out.write) close(stdout_fd);
  CloseIf(out.write);
  CloseIf(err.write);

  std::thread feeder;
  if (run.stdin_kind == StdinKind::kPipe) {
    // Feeding needs its own thread: a program that fills its output pipe before taking all its
    // input would deadlock with a single thread doing both. The data is captured by reference, so
    // the thread must be joined before run goes away.
    feeder = std::thread([fd = stdin_pipe.write, &data = run.stdin_data] {
      std::size_t done = 0;
      while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      // Closing the write end is what gives the program end of file on its input.
      close(fd);
    });
  }

  FaultResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  bool stalled = run.stdout_to == StdoutTo::kStalledPipe;
  auto next_sample = std::chrono::steady_clock::now();
  // Counts samples that repeat the previous byte count. The first sample never matches -1, so a
  // pipe stuck at 65536 bytes needs six samples, about 100 ms from first to last, to reach five.
  int last_queued = -1;
  int unchanged = 0;
  bool killed = false;
  struct Sink {
    int fd;
    std::string* text;
  };
  std::vector<Sink> sinks = {{err.read, &result.err}};
  if (out.read >= 0) sinks.push_back({out.read, &result.out});
  while (std::any_of(sinks.begin(), sinks.end(), [](const Sink& s) { return s.fd >= 0; })) {
    // The loop goes on after the kill to collect what is still in the pipes; clearing stalled lets
    // a held standard output be read too.
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      killed = true;
      result.timed_out = true;
      stalled = false;
    }
    if (stalled && std::chrono::steady_clock::now() >= next_sample) {
      // Full means no longer filling: a pipe of partly used pages can refuse a writer before
      // its byte count reaches the capacity.
      next_sample = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      siginfo_t state{};
      // WNOWAIT leaves an ended child to be reaped by the waitpid below. With WNOHANG, si_pid
      // stays 0 while the child runs.
      waitid(P_PID, static_cast<id_t>(child), &state, WEXITED | WNOHANG | WNOWAIT);
      bool running = state.si_pid == 0;
      int queued = 0;
      // An empty pipe never counts as stuck, so a program slow to start writing is not interrupted
      // early.
      if (ioctl(out.read, FIONREAD, &queued) == 0 && queued > 0 && queued == last_queued) {
        ++unchanged;
      } else {
        unchanged = 0;
      }
      last_queued = queued;
      if (!running) {
        stalled = false;  // it ended before the pipe was full: nothing to interrupt
      } else if (unchanged >= 5) {
        // The program is blocked in a write to the full pipe: now it is interrupted.
        kill(child, run.interrupt_signal);
        result.interrupted = true;
        stalled = false;
      }
    }
    std::vector<pollfd> fds;
    for (const Sink& sink : sinks) {
      // A held pipe asks for no events, yet poll still reports hang-up and error, which is why the
      // read loop below checks for it again.
      bool held = stalled && sink.fd == out.read;
      fds.push_back({sink.fd, static_cast<short>(held ? 0 : POLLIN), 0});
    }
    // The short wait keeps up with the 20 ms samples; the longer one still brings the loop back to
    // check the deadline. Negative descriptors are ignored by poll.
    if (poll(fds.data(), fds.size(), stalled ? 5 : 100) < 0) continue;
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      if (sinks[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (stalled && sinks[i].fd == out.read) continue;
      char chunk[65536];
      ssize_t got = read(sinks[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        CloseIf(sinks[i].fd);
      } else {
        sinks[i].text->append(chunk, static_cast<std::size_t>(got));
      }
    }
  }
  if (feeder.joinable()) feeder.join();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A run killed at the deadline by SIGKILL, signal 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// hardware_concurrency may return 0, which the clamp raises to two workers. Jobs run at the same
// time, so they must not share unguarded data, and an exception leaving one would end the process.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // The atomic increment hands out each index once. With three jobs and two workers, 0, 1 and
      // 2 are run, and the values 3 and 4 stop the workers.
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

// The result is meant for FaultRun::env, where its LD_PRELOAD replaces an inherited one.
std::vector<std::string> ShimEnvironment(const ShimPlan& plan) {
  std::string preload;
#ifdef VELNA_SANITIZER_RUNTIME
  // A sanitizer runtime that is a shared library must come first in the list, before the shim,
  // so that its interceptors see the shim as the C library they wrap.
  preload = std::string(VELNA_SANITIZER_RUNTIME) + ":";
#endif
#ifdef VELNA_FAIL_IO_SHIM
  preload += VELNA_FAIL_IO_SHIM;
#endif
  std::vector<std::string> env = {"LD_PRELOAD=" + preload, "VELNA_FAIL_IO_LOG=" + plan.log_path,
                                  "VELNA_FAIL_IO_MODE=" + plan.mode,
                                  "VELNA_FAIL_IO_AT=" + std::to_string(plan.at)};
  // A negative offset leaves both variables out, so skip has no effect without an offset.
  if (plan.offset >= 0) {
    env.push_back("VELNA_FAIL_IO_OFFSET=" + std::to_string(plan.offset));
    env.push_back("VELNA_FAIL_IO_SKIP=" + std::to_string(plan.skip));
  }
  return env;
}

bool ShimAvailable() {
#ifdef VELNA_FAIL_IO_SHIM
  return true;
#else
  return false;
#endif
}

// The first word of a line selects its meaning and other lines are ignored. A log without a
// "calls" line leaves calls at -1.
ShimLog ReadShimLog(const std::string& path) {
  ShimLog log;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "fault") {
      // The number after "fault" is read only to step over it; the call's name follows, then its
      // descriptors up to the end of the line.
      long n = 0;
      words >> n >> log.call;
      log.met = true;
      for (std::string fd; words >> fd;) log.fds.push_back(fd);
    } else if (kind == "calls") {
      words >> log.calls;
    } else if (kind == "covers") {
      ++log.covering_reads;
    } else if (kind == "after-interrupt") {
      log.after_interrupt.push_back(line);
    }
  }
  return log;
}

}  // namespace velna::testing::faults
