// Devices as inputs of the built program. A block device (a loop device over a small image, made
// when the test runs as root) has a size and positions: it is read in place like a file, so a
// byte cut reads only what it needs and no cut of it touches $TMPDIR. A character device has
// neither and is read as it flows: /dev/null is an empty input, and /dev/zero with a cut that
// keeps a bounded part is read on in bounded memory and without a temporary file until the user
// interrupts the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr std::size_t kImageSize = 16 << 20;

// The report without the lines that name the files, and with `input` written IN elsewhere.
std::string ReportFigures(const std::string& report, const std::string& input) {
  std::string kept;
  std::size_t at = 0;
  while (at < report.size()) {
    std::size_t end = report.find('\n', at);
    end = end == std::string::npos ? report.size() : end + 1;
    const std::string line = report.substr(at, end - at);
    if (!line.starts_with("CmdLine") && !line.starts_with("Infile") &&
        !line.starts_with("Outfile")) {
      kept += line;
    }
    at = end;
  }
  for (std::size_t found; (found = kept.find(input)) != std::string::npos;) {
    kept.replace(found, input.size(), "IN");
  }
  return kept;
}

// A loop device over a file, detached when the object goes; empty when none can be made here.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    if (::geteuid() != 0 || ::access("/usr/sbin/losetup", X_OK) != 0) return;
    path_ = ShellOutput("losetup -f --show '" + image + "' 2>/dev/null", "/");
    while (!path_.empty() && path_.back() == '\n') path_.pop_back();
  }
  ~LoopDevice() {
    if (!path_.empty()) ShellOutput("losetup -d '" + path_ + "'", "/");
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Each cut of a loop device by name and as standard input, with $TMPDIR naming no directory: a
// temporary file would fail to be created, so a cut that succeeds used none.
TEST(BlockDeviceInput, IsReadInPlaceWithoutTemporarySpace) {
  TempDir dir;
  std::string image(kImageSize, '\0');
  const std::string head = "first line\r\nsecond line\r\n";
  const std::string tail = "next to last\r\nlast line\r\n";
  image.replace(0, head.size(), head);
  image.replace(image.size() - tail.size(), tail.size(), tail);
  for (std::size_t at = 4096; at < image.size() - 4096; at += 1 << 20) image[at] = 'm';
  WriteFile(dir / "disk.img", image);
  LoopDevice device(dir / "disk.img");
  if (device.Path().empty()) GTEST_SKIP() << "needs root and a free loop device";

  struct Row {
    std::vector<std::string> Options;
    std::string Output;
  };
  const Row rows[] = {
      {{"/TOP", "/S512", "/BIN"}, image.substr(0, 512)},
      {{"/S512", "/BIN"}, image.substr(image.size() - 512)},
      {{"/TOP", "/S512", "/BIN", "/INV"}, image.substr(512)},
      {{"/TOP", "/L1"}, "first line\r\n"},
      {{"/L1"}, "last line\r\n"},
      {{"/L1", "/INV"}, image.substr(0, image.size() - 11)},
  };
  for (const Row& row : rows) {
    for (const bool named : {true, false}) {
      SCOPED_TRACE(row.Options.front() + " " + row.Options.back() +
                   (named ? ", named" : ", as standard input"));
      ProcessRun run;
      run.Cwd = dir.Path();
      run.Env = {"TMPDIR=" + (dir / "missing")};
      if (named) {
        run.Args = {device.Path(), "out.bin"};
      } else {
        run.Stdin = StdinKind::kFile;
        run.StdinPath = device.Path();
        run.Stdout = StdoutKind::kFileTruncate;
        run.StdoutPath = dir / "out.bin";
      }
      run.Args.insert(run.Args.end(), row.Options.begin(), row.Options.end());
      run.Args.insert(run.Args.end(), {"/REP", "rep.txt"});
      const ProcessResult result = RunProcess(run);
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
      EXPECT_EQ(result.Err, "");
      EXPECT_TRUE(ReadFile(dir / "out.bin") == row.Output) << "the cut differs";
      const std::string report = ReadFile(dir / "rep.txt");
      EXPECT_NE(report.find("pre-cut   :   " + std::to_string(kImageSize)), std::string::npos)
          << report;
      ::unlink((dir / "rep.txt").c_str());
    }
  }
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_TRUE(ReadFile(dir / "disk.img") == image) << "the input changed";
}

// A disk read in place is as much the input as a file is: naming it as the output too, or
// redirecting standard output onto it, would write its own bytes over the part still to be read.
// Both are refused with code 2 before a byte is written.
TEST(BlockDeviceInput, AsItsOwnOutputIsRefused) {
  TempDir dir;
  std::string image(1 << 20, 'x');
  for (std::size_t at = 99; at < image.size(); at += 100) image[at] = '\n';
  WriteFile(dir / "disk.img", image);
  LoopDevice device(dir / "disk.img");
  if (device.Path().empty()) GTEST_SKIP() << "needs root and a free loop device";

  for (const bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "standard output onto the device" : "the device named twice");
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Args = {device.Path()};
    if (redirected) {
      run.Stdout = StdoutKind::kFileAppend;
      run.StdoutPath = device.Path();
      run.Args.insert(run.Args.end(), {"/S512", "/BIN", "/REP", "rep.txt"});
    } else {
      run.Args.insert(run.Args.end(), {device.Path(), "/S512", "/BIN"});
    }
    const ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 2) << result.Err;
    EXPECT_NE(result.Err.find("it is the input file"), std::string::npos) << result.Err;
    ::unlink((dir / "rep.txt").c_str());
  }
  EXPECT_TRUE(ReadFile(dir / "disk.img") == image) << "the input changed";
}

// /dev/zero never ends. A cut of it that keeps a bounded part reads on, with $TMPDIR naming no
// directory (so any temporary file would end the run with abort code 1 at once), until SIGINT
// ends it with 255; no output is created, since the pre-cut size is never known.
TEST(CharacterDeviceInput, EndlessDeviceRunsUntilInterrupted) {
  if (::access("/usr/bin/timeout", X_OK) != 0) GTEST_SKIP() << "no timeout";
  TempDir dir;
  const char* const cuts[] = {
      "/dev/zero out.bin /TOP /S100 /BIN",
      "/dev/zero out.bin /S100 /BIN",
      "/TOP /S100 /BIN </dev/zero >out.bin",
  };
  for (const char* cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string status =
        ShellOutput("TMPDIR='" + (dir / "missing") + "' timeout --preserve-status -s INT 2 '" +
                        VELNA_BINARY + "' " + cut + " 2>err.txt; echo $?",
                    dir.Path());
    EXPECT_EQ(status, "255\n") << ReadFile(dir / "err.txt");
    // A shell's > creates the output itself; the program wrote nothing into it.
    if (FileExists(dir / "out.bin")) {
      EXPECT_EQ(ReadFile(dir / "out.bin"), "");
    }
    ::unlink((dir / "out.bin").c_str());
  }
  EXPECT_FALSE(FileExists(dir / "missing"));
}

// /dev/null reads as an empty file does: the same ending, output and report figures for every
// kind of cut, also for /INV, whose copy of the empty device is empty.
TEST(CharacterDeviceInput, NullDeviceIsAnEmptyInput) {
  TempDir dir;
  WriteFile(dir / "empty.txt", "");
  ::mkdir((dir / "tmp").c_str(), 0700);
  const std::vector<std::vector<std::string>> cuts = {
      {"/L5"},         {"/TOP", "/L5"},         {"/S5"},         {"/TOP", "/S5", "/BIN"},
      {"/L5", "/INV"}, {"/TOP", "/S5", "/INV"}, {"/S5", "/BIN"}, {"/TOP", "/S5", "/BIN", "/INV"},
  };
  for (const std::vector<std::string>& cut : cuts) {
    SCOPED_TRACE(cut.front() + " " + cut.back());
    ProcessResult results[2];
    std::string outputs[2];
    std::string reports[2];
    const std::string inputs[2] = {"/dev/null", "empty.txt"};
    const std::string shown[2] = {"/dev/null", std::filesystem::canonical(dir / "empty.txt")};
    for (int i = 0; i < 2; ++i) {
      ProcessRun run;
      run.Cwd = dir.Path();
      run.Env = {"TMPDIR=" + (dir / "tmp")};
      run.Args = {inputs[i], "out.txt"};
      run.Args.insert(run.Args.end(), cut.begin(), cut.end());
      run.Args.insert(run.Args.end(), {"/REP", "rep.txt"});
      results[i] = RunProcess(run);
      outputs[i] = "none";
      if (FileExists(dir / "out.txt")) {
        outputs[i] = '[';
        outputs[i] += ReadFile(dir / "out.txt");
        outputs[i] += ']';
      }
      reports[i] = ReportFigures(ReadFile(dir / "rep.txt"), shown[i]);
      ::unlink((dir / "out.txt").c_str());
      ::unlink((dir / "rep.txt").c_str());
    }
    EXPECT_EQ(results[0].ExitCode, results[1].ExitCode) << results[0].Err;
    EXPECT_EQ(results[0].Err, "");
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(reports[0], reports[1]);
  }
  EXPECT_EQ(ReadFile(dir / "empty.txt"), "");
}

}  // namespace
}  // namespace velna::testing
