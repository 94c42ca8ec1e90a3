// The soak: many runs at once, again and again, on one log that a writer keeps appending to and
// that is rotated by rename every second, all appending their reports to one shared report file.
//
//   soak <velna> <empty work directory> <seconds> <runners>
//
// Checks, and exits 1 with the first failures when one does not hold:
// - every run ends with 0, or with 1 when it met the moment of a rotation at which the log's
//   name is gone;
// - the output of a run that ended with 0 is a contiguous piece of one version of the log, which
//   starts and ends at line boundaries, and whose size and line count are the report's extracted
//   figures;
// - the report file holds one whole report (or not-cut line, or abort lines) per run, one after
//   the other, and nothing else;
// - no run said that it appended without the lock: runs hold it only around their one write, so
//   another run never keeps it for a run's whole patience, however busy the machine.
// The writer writes each line with one write to an O_APPEND descriptor, and its lines are
// numbered, so the line that starts a piece names the version it belongs to.
//
// Full run: scripts/soak.sh (60 s); CI runs a shorter one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Version {
  long long first_line;  // the number of its first line
  std::string path;      // where it is now: rotated versions keep their own name
  bool rotated = false;
  std::string content;  // once rotated, it no longer changes
};

struct Shared {
  std::string Dir;
  std::string velna;
  std::mutex mutex;
  std::vector<Version> versions;
  std::vector<std::string> failures;
  std::map<std::string, std::pair<long long, long long>> extracted;  // output -> bytes, lines
  long long runs = 0, exit0 = 0, exit1 = 0, not_cut = 0, lock_warnings = 0;
  std::map<int, long long> other_codes;

  long long failed = 0;
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    Record(why);
  }
  void Record(const std::string& why) {  // with the mutex held
    ++failed;
    if (failures.size() < 20) failures.push_back(why);
  }
};

// Appends numbered lines; every second renames the log to app.log.<n> and goes
// on in a new app.log.
void WriteAndRotate(Shared& shared, Clock::time_point end) {
  long long line = 0;
  int version = 0;
  const std::string log = shared.Dir + "/app.log";
  auto open_new = [&] {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.versions.push_back({line, log, false, {}});
    return open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  };
  int fd = open_new();
  auto next_rotation = Clock::now() + std::chrono::seconds(1);
  const char* letters = "abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ.";
  while (Clock::now() < end) {
    for (int i = 0; i < 20; ++i, ++line) {
      char text[128];
      // 64 bytes: no line crosses a page boundary. The kernel makes an append visible page by
      // page, so any reader (velna, tail, cat) may see a line across a boundary half-written,
      // and the half as the file's last line, without its end.
      int length = std::snprintf(text, sizeof text, "%012lld %.49s\r\n", line, letters);
      if (write(fd, text, static_cast<std::size_t>(length)) != length) shared.Fail("writer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (Clock::now() >= next_rotation) {
      next_rotation += std::chrono::seconds(1);
      const std::string rotated = log + "." + std::to_string(version++);
      close(fd);
      {
        // A check that looks for the version meanwhile finds it under one name or the other.
        std::lock_guard<std::mutex> lock(shared.mutex);
        rename(log.c_str(), rotated.c_str());
        shared.versions.back().path = rotated;
      }
      // The log's name is missing until the new one is made: a run that opens it now ends with 1.
      fd = open_new();
      std::string content = ReadWhole(rotated);
      std::lock_guard<std::mutex> lock(shared.mutex);
      Version& old = shared.versions[shared.versions.size() - 2];
      old.content = std::move(content);
      old.rotated = true;
    }
  }
  close(fd);
}

long long CountLines(const std::string& text) {
  long long lines = 0;
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    ++lines;
  }
  return lines;
}

// Whether `output` is a piece of one version, from a line boundary to a line boundary.
void CheckPiece(Shared& shared, const std::string& name, const std::string& output) {
  if (output.empty()) return;  // an empty piece lies anywhere
  if (output.size() < 2 || output.compare(output.size() - 2, 2, "\r\n") != 0) {
    shared.Fail(name + ": does not end at a line end");
    return;
  }
  long long first = std::atoll(output.substr(0, 12).c_str());
  std::string content;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    const Version* found = nullptr;
    for (const Version& version : shared.versions) {
      if (version.first_line <= first) found = &version;
    }
    if (found == nullptr) {
      shared.Record(name + ": no version holds its first line: " + output.substr(0, 24));
      return;
    }
    content = found->rotated ? found->content : ReadWhole(found->path);
  }
  char start[16];
  std::snprintf(start, sizeof start, "%012lld ", first);
  std::size_t at = content.rfind(start, 0) == 0 ? 0 : content.find(std::string("\n") + start);
  if (at == std::string::npos) {
    shared.Fail(name + ": its first line is in no version: " + output.substr(0, 24));
    return;
  }
  if (at != 0) ++at;
  if (content.compare(at, output.size(), output) != 0) {
    shared.Fail(name + ": not a contiguous piece of the version that holds its first line");
  }
}

void RunOnce(Shared& shared, int runner, long long iteration, const char* const* options) {
  const std::string output = "out-" + std::to_string(runner) + "-" + std::to_string(iteration);
  const std::string err_path = shared.Dir + "/err-" + std::to_string(runner);
  std::vector<std::string> words = {shared.velna, "app.log", output};
  for (const char* const* option = options; *option != nullptr; ++option) words.push_back(*option);
  for (const char* word : {"/REP", "shared.rep", "/APP"}) words.push_back(word);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, shared.Dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    shared.Fail("cannot start velna");
    return;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(child, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::string err = ReadWhole(err_path);
  const std::string output_path = shared.Dir + "/" + output;
  struct stat info;
  bool made = stat(output_path.c_str(), &info) == 0;
  std::string data = made ? ReadWhole(output_path) : "";
  if (made) unlink(output_path.c_str());
  if (code == 0) CheckPiece(shared, output, data);
  std::lock_guard<std::mutex> lock(shared.mutex);
  ++shared.runs;
  if (err.find("cannot lock") != std::string::npos) ++shared.lock_warnings;
  if (code == 0 && made) {
    shared.extracted[output] = {static_cast<long long>(data.size()), CountLines(data)};
    ++shared.exit0;
  } else if (code == 0) {
    ++shared.not_cut;
  } else if (code == 1) {
    ++shared.exit1;
  } else {
    ++shared.other_codes[code];
    shared.Record(output + ": exit " + std::to_string(code) + " " + err);
  }
}

// Takes the shared report apart: every entry whole, one per run, nothing in between.
void CheckReport(Shared& shared) {
  const std::string report = ReadWhole(shared.Dir + "/shared.rep");
  std::size_t at = 0;
  long long full = 0, not_cut = 0, aborted = 0;
  auto line_at = [&](std::size_t from, std::string& line) {
    std::size_t end = report.find("\r\n", from);
    if (end == std::string::npos) return false;
    line = report.substr(from, end - from);
    return true;
  };
  std::string line;
  while (at < report.size()) {
    if (report.compare(at, 2, "\r\n") == 0) {
      // A full report: the empty line and eight more.
      std::vector<std::string> lines;
      std::size_t from = at + 2;
      for (int i = 0; i < 7 && line_at(from, line); ++i) {
        lines.push_back(line);
        from += line.size() + 2;
      }
      if (lines.size() != 7 || lines[0].rfind("CmdLine   : ", 0) != 0 ||
          lines[2].rfind("Outfile   : ", 0) != 0 || lines[6].rfind("extracted : ", 0) != 0) {
        shared.Fail("a broken report at byte " + std::to_string(at));
        return;
      }
      std::string output = lines[2].substr(lines[2].rfind('/') + 1);
      long long bytes = 0, lines_extracted = 0;
      std::sscanf(lines[6].c_str() + 12, "%lld %lld", &bytes, &lines_extracted);
      auto found = shared.extracted.find(output);
      if (found == shared.extracted.end()) {
        shared.Fail("a report for no run that cut, or a second one: " + output);
      } else {
        if (found->second != std::make_pair(bytes, lines_extracted)) {
          shared.Fail(output + ": the report's extracted figures are not the output's");
        }
        shared.extracted.erase(found);
      }
      ++full;
      at = from;
    } else if (line_at(at, line) && line.size() > 11 &&
               line.compare(line.size() - 11, 11, " not cutted") == 0) {
      ++not_cut;
      at += line.size() + 2;
    } else if (line_at(at, line) && line == "VELNA aborted.") {
      std::size_t from = at + line.size() + 2;
      if (!line_at(from, line) || line.rfind("Cannot open read ", 0) != 0) {
        shared.Fail("broken abort lines at byte " + std::to_string(at));
        return;
      }
      ++aborted;
      at = from + line.size() + 2;
    } else {
      shared.Fail("something that is no report at byte " + std::to_string(at));
      return;
    }
  }
  if (!shared.extracted.empty()) shared.Fail("runs that cut without a report");
  if (not_cut != shared.not_cut) shared.Fail("not-cut lines do not match the runs");
  if (aborted != shared.exit1) shared.Fail("abort lines do not match the runs that ended with 1");
  std::printf("report: %lld full reports, %lld not-cut lines, %lld abort entries, %zu bytes\n",
              full, not_cut, aborted, report.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: soak <velna> <work directory> <seconds> <runners>\n");
    return 2;
  }
  Shared shared;
  shared.velna = argv[1];
  shared.Dir = argv[2];
  const int seconds = std::atoi(argv[3]);
  const int runners = std::atoi(argv[4]);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  // The cuts the runners take turns with.
  static const char* const kCuts[][4] = {
      {"/L100", nullptr},          {"/TOP", "/L50", nullptr}, {"/S4000", nullptr},
      {"/TOP", "/S4000", nullptr}, {"/L20", "/INV", nullptr}, {"/TOP", "/L20", "/INV", nullptr},
  };
  std::thread writer(WriteAndRotate, std::ref(shared), end);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a first few lines
  std::vector<std::thread> threads;
  for (int runner = 0; runner < runners; ++runner) {
    threads.emplace_back([&, runner] {
      for (long long i = 0; Clock::now() < end; ++i) {
        RunOnce(shared, runner, i, kCuts[(runner + i) % 6]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  writer.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  CheckReport(shared);
  std::printf(
      "runs: %lld in %.1f s with %d runners; exit 0: %lld cut, %lld not cut; exit 1 "
      "(log renamed away): %lld; lock warnings: %lld; versions: %zu\n",
      shared.runs, took, runners, shared.exit0, shared.not_cut, shared.exit1, shared.lock_warnings,
      shared.versions.size());
  for (const auto& [code, count] : shared.other_codes) {
    std::printf("exit %d: %lld runs\n", code, count);
  }
  if (shared.failed > 0) std::printf("%lld failed checks, the first ones:\n", shared.failed);
  for (const auto& failure : shared.failures) std::printf("FAILED: %s\n", failure.c_str());
  if (shared.lock_warnings > 0) {
    std::printf("FAILED: %lld runs waited for the lock in vain\n", shared.lock_warnings);
  }
  return shared.failures.empty() && shared.other_codes.empty() && shared.lock_warnings == 0 ? 0 : 1;
}
