// The binary runner (see binary_runner.h).
#include "tests/binary/binary_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef VELNA_BINARY
#error "VELNA_BINARY must name the built program"
#endif

namespace velna::testing {
namespace {

// Runs in the forked child and never returns: it ends in an exec or in _exit, which skips the exit
// handlers and buffered output inherited from the parent. Code 126 means the setup failed, 127
// that the program could not be started.
void SetUpChild(const BinaryRun& run, int stdin_fd, int out_fd, int err_fd) {
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
  if (run.stdin_kind == StdinKind::kClosed) {
    close(0);
  } else if (stdin_fd >= 0) {
    // The copies dup2 makes do not carry close-on-exec, so descriptors 0, 1 and 2 survive the exec
    // while the O_CLOEXEC originals vanish with it.
    dup2(stdin_fd, 0);
  }
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // No controlling terminal: the help screen must not wait, as under cron.
  setsid();
  // The group goes first: once setuid has given up root, the process may no longer change its
  // group.
  if (run.gid != 0 && setgid(run.gid) != 0) _exit(126);
  if (run.uid != 0 && setuid(run.uid) != 0) _exit(126);
  std::vector<char*> argv;
  std::string program = run.program.empty() ? std::string(VELNA_BINARY) : run.program;
  // VELNA_TEST_WRAPPER runs the program under a tool such as valgrind: its words come first.
  std::vector<std::string> wrapper;
  if (const char* words = std::getenv("VELNA_TEST_WRAPPER"); words != nullptr) {
    std::istringstream split(words);
    for (std::string word; split >> word;) wrapper.push_back(word);
  }
  // argv holds pointers into wrapper, program and args, so none of these strings may change or go
  // before the exec.
  for (auto& word : wrapper) argv.push_back(word.data());
  argv.push_back(program.data());
  std::vector<std::string> args = run.args;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (wrapper.empty()) {
    execv(program.c_str(), argv.data());
  } else {
    execvp(argv[0], argv.data());
  }
  _exit(127);
}

int OpenStdin(const BinaryRun& run, int pipe_fds[2]) {
  switch (run.stdin_kind) {
    case StdinKind::kNull:
      return open("/dev/null", O_RDONLY | O_CLOEXEC);
    case StdinKind::kFile:
      return open(run.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    case StdinKind::kPipe:
      if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      return pipe_fds[0];
    case StdinKind::kClosed:
      return -1;
  }
  return -1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velna-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

BinaryResult RunBinary(const BinaryRun& run) {
  int stdin_pipe[2] = {-1, -1};
  int stdin_fd = OpenStdin(run, stdin_pipe);
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  int out_fd = out_pipe[1];
  // With output going to a file the capture pipe still exists, but nobody writes to it: its reader
  // meets the end at once and result.out stays empty.
  if (run.stdout_kind != StdoutKind::kCapture) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC |
                (run.stdout_kind == StdoutKind::kFileAppend ? O_APPEND : O_TRUNC);
    out_fd = open(run.stdout_path.c_str(), flags, 0644);
  }
  pid_t child = fork();
  if (child == 0) SetUpChild(run, stdin_fd, out_fd, err_pipe[1]);
  if (stdin_fd >= 0 && run.stdin_kind != StdinKind::kPipe) close(stdin_fd);
  if (out_fd != out_pipe[1]) close(out_fd);
  // The parent must give up its write ends, or the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  std::thread feeder;
  if (run.stdin_kind == StdinKind::kPipe) {
    close(stdin_pipe[0]);
    // Feeding from a thread of its own avoids a deadlock in which the child waits for its output
    // to be read while the runner waits for its input to be taken. With SIGPIPE ignored, a child
    // that stops reading makes write fail and ends the loop.
    feeder = std::thread([fd = stdin_pipe[1], data = run.stdin_data] {
      signal(SIGPIPE, SIG_IGN);
      std::size_t done = 0;
      while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      close(fd);
    });
  }

  BinaryResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  int open_count = 2;
  bool killed = false;
  // The loop ends when both pipes are at their end, not when the child exits. Polling for at most
  // 200 ms lets a silent child's deadline be noticed; after the kill the loop goes on draining
  // what was written.
  while (open_count > 0) {
    if (std::chrono::steady_clock::now() > deadline && !killed) {
      kill(child, SIGKILL);
      killed = true;
    }
    if (poll(fds, 2, 200) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with nothing left may report POLLHUP alone, and the read that gives 0 is
      // what retires it. Its descriptor then becomes -1, which poll skips.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char chunk[65536];
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      }
    }
  }
  if (feeder.joinable()) feeder.join();
  int status = 0;
  waitpid(child, &status, 0);
  // A run killed at the deadline by SIGKILL, signal 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::string ShellOutput(const std::string& command, const std::string& cwd) {
  std::string full = "cd '" + cwd + "' && " + command;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen");
  std::string out;
  char chunk[65536];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

}  // namespace velna::testing
