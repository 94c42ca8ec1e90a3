// velna_log_writer: a service's logging as the trimming harness needs it. It appends numbered
// lines (writer_line.h) to LOG, one write() per line through O_APPEND, on an absolute schedule,
// reopens LOG by name on SIGHUP as a service does after a rotation, and says at the end which
// number it wrote last, so that an audit of the files alone can tell what reached them.
//
//   velna_log_writer LOG [--interval-us N] [--burst K] [--lines N] [--pid-file F] [--split-us N]
//
//   --interval-us N  microseconds from one burst to the next (default 1000; 0: no pause)
//   --burst K        lines per burst, each its own write() (default 1)
//   --split-us N     each line in two write()s N microseconds apart, its first 20 bytes and the
//                    rest, as a logger that writes a line in pieces (default: one write())
//   --lines N        stop after N lines (default: until SIGTERM or SIGINT)
//   --pid-file F     write the process id to F (through a rename, so a reader never sees half)
//
// It stops too when the process that started it ends (on Linux), so that a harness killed
// from outside leaves no writer behind.
//
// On its end it prints the last number written (0 for none) and a newline on standard output;
// exit status 0, or 1 after a write that failed (named on standard error), 2 for a usage error.
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/trim/writer_line.h"

namespace {

// The only state shared with the signal handlers; set there, read and cleared by the loop.
volatile sig_atomic_t g_reopen_requested = 0;
volatile sig_atomic_t g_stop_requested = 0;

void OnHangUp(int) {
  g_reopen_requested = 1;
}
void OnStop(int) {
  g_stop_requested = 1;
}

struct WriterOptions {
  std::string Log;
  std::uint64_t IntervalMicroseconds = 1000;
  std::uint64_t Burst = 1;
  std::uint64_t SplitMicroseconds = 0;  // 0: each line in one write()
  std::uint64_t Lines = 0;              // 0: no limit
  std::string PidFile;
};

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "velna_log_writer: %s\nusage: velna_log_writer LOG [--interval-us N] [--burst K] "
               "[--lines N] [--pid-file F] [--split-us N]\n",
               message);
  std::exit(2);
}

std::uint64_t CountOrDie(std::string_view text, std::uint64_t smallest, const char* option) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < smallest) {
    const std::string message =
        std::string(option) + " wants a number, not '" + std::string(text) + "'";
    Usage(message.c_str());
  }
  return value;
}

WriterOptions ParseOptions(int argc, char** argv) {
  WriterOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.starts_with("--")) {
      if (i + 1 >= argc) Usage("an option lacks its value");
      const std::string_view value = argv[++i];
      if (word == "--interval-us") {
        options.IntervalMicroseconds = CountOrDie(value, 0, "--interval-us");
      } else if (word == "--split-us") {
        options.SplitMicroseconds = CountOrDie(value, 0, "--split-us");
      } else if (word == "--burst") {
        options.Burst = CountOrDie(value, 1, "--burst");
      } else if (word == "--lines") {
        options.Lines = CountOrDie(value, 1, "--lines");
      } else if (word == "--pid-file") {
        options.PidFile = value;
      } else {
        Usage("unknown option");
      }
    } else if (options.Log.empty()) {
      options.Log = word;
    } else {
      Usage("one log only");
    }
  }
  if (options.Log.empty()) Usage("no log named");
  if (options.Lines > velna::trim::kLargestLineNumber) Usage("--lines is too large");
  return options;
}

void InstallHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal must end the sleep at once.
  action.sa_handler = OnHangUp;
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = OnStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

int OpenLog(const std::string& log) {
  return open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool WritePidFile(const std::string& pid_file) {
  const std::string temporary = pid_file + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fprintf(file, "%ld\n", static_cast<long>(getpid())) > 0;
  if (std::fclose(file) != 0 || !written) return false;
  return std::rename(temporary.c_str(), pid_file.c_str()) == 0;
}

// One write() for BYTES, as a service's logger writes a line; a short write is finished with a
// second one and said, since the audit will then see the line torn or interleaved.
bool AppendBytes(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0 && static_cast<std::size_t>(written) < bytes.size()) {
      std::fprintf(stderr, "velna_log_writer: short write (%zd of %zu bytes)\n", written,
                   bytes.size());
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The line in one write(), or, for a logger that writes a line in pieces, its first bytes and
// the rest SPLIT_US microseconds later: a reader then often finds the log ending inside a line.
bool AppendLine(int fd, const std::string& line, std::uint64_t split_us) {
  if (split_us == 0) return AppendBytes(fd, line);
  constexpr std::size_t kFirstPiece = 20;
  if (!AppendBytes(fd, std::string_view(line).substr(0, kFirstPiece))) return false;
  timespec pause{static_cast<time_t>(split_us / 1000000),
                 static_cast<long>(split_us % 1000000) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
  }
  return AppendBytes(fd, std::string_view(line).substr(kFirstPiece));
}

void AddMicroseconds(timespec& moment, std::uint64_t microseconds) {
  const std::uint64_t nanoseconds =
      static_cast<std::uint64_t>(moment.tv_nsec) + (microseconds % 1000000) * 1000;
  moment.tv_sec += static_cast<time_t>(microseconds / 1000000 + nanoseconds / 1000000000);
  moment.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const WriterOptions options = ParseOptions(argc, argv);
  InstallHandlers();
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the call.
  if (getppid() == 1) g_stop_requested = 1;
#endif
  int fd = OpenLog(options.Log);
  if (fd < 0) {
    std::fprintf(stderr, "velna_log_writer: cannot open %s: %s\n", options.Log.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!options.PidFile.empty() && !WritePidFile(options.PidFile)) {
    std::fprintf(stderr, "velna_log_writer: cannot write %s: %s\n", options.PidFile.c_str(),
                 std::strerror(errno));
    return 1;
  }

  std::uint64_t last = 0;
  int status = 0;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (g_stop_requested == 0) {
    for (std::uint64_t k = 0; k < options.Burst && g_stop_requested == 0; ++k) {
      if (options.Lines != 0 && last >= options.Lines) g_stop_requested = 1;
      if (last >= velna::trim::kLargestLineNumber) g_stop_requested = 1;
      if (g_stop_requested != 0) break;
      if (g_reopen_requested != 0) {
        g_reopen_requested = 0;
        const int reopened = OpenLog(options.Log);
        if (reopened >= 0) {
          close(fd);
          fd = reopened;
        } else {
          // The old file keeps the lines until the name holds a file again.
          std::fprintf(stderr, "velna_log_writer: cannot reopen %s: %s\n", options.Log.c_str(),
                       std::strerror(errno));
          g_reopen_requested = 1;
        }
      }
      if (!AppendLine(fd, velna::trim::WriterLine(last + 1), options.SplitMicroseconds)) {
        std::fprintf(stderr, "velna_log_writer: cannot write to %s: %s\n", options.Log.c_str(),
                     std::strerror(errno));
        status = 1;
        g_stop_requested = 1;
        break;
      }
      ++last;
    }
    if (g_stop_requested != 0 || options.IntervalMicroseconds == 0) continue;
    AddMicroseconds(next, options.IntervalMicroseconds);
    // After a stop (SIGSTOP, a loaded machine) the schedule starts again from now: catching up
    // would turn the pause into one long burst that the caller did not ask for.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec late = next;
    AddMicroseconds(late, options.IntervalMicroseconds);
    if (Before(late, now)) next = now;
    // A SIGHUP does not end the sleep: the reopen waits for the next line, as a service's does.
    while (g_stop_requested == 0 &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
  close(fd);
  std::printf("%llu\n", static_cast<unsigned long long>(last));
  return status;
}
