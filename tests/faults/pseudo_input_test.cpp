// Inputs whose reported size says nothing about their content: files of the kernel's own file
// systems (/proc reports 0 bytes, /sys 4096). Each is cut exactly as a regular copy of its content
// is cut, by name and from standard input, in every cut kind; the regular copy's cut is checked
// against the model of the fault tests elsewhere, so a difference here is the pseudo file's.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

// A process whose environment is one variable of CR LF lines, 20 kB, so that its
// /proc/<pid>/environ is larger than a copy block and holds lines to cut.
class ProcessWithLines {
 public:
  ProcessWithLines() : variable_("VELNA_LOG=" + LogLines(20000)) {
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("120"), nullptr};
    char* envp[] = {variable_.data(), nullptr};
    if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, envp) != 0) pid_ = -1;
  }
  ~ProcessWithLines() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ProcessWithLines(const ProcessWithLines&) = delete;
  ProcessWithLines& operator=(const ProcessWithLines&) = delete;

  std::string EnvironPath() const { return "/proc/" + std::to_string(pid_) + "/environ"; }
  std::string Content() const { return variable_ + '\0'; }
  bool Running() const { return pid_ > 0; }

 private:
  std::string variable_;
  pid_t pid_ = -1;
};

// The run as the user types it, by name or from standard input, into a report of its own.
ProcessRun CutOf(const std::string& dir, const std::string& input, bool named,
                 const std::vector<std::string>& options, const std::string& tag) {
  ProcessRun run;
  run.Cwd = dir;
  if (named) {
    run.Args = {input, tag + ".out"};
  } else {
    run.Stdin = StdinKind::kFile;
    run.StdinPath = input;
  }
  run.Args.insert(run.Args.end(), options.begin(), options.end());
  run.Args.insert(run.Args.end(), {"/REP", tag + ".rep"});
  return run;
}

// The report without its names, which differ between the two runs by design.
std::string Figures(const std::string& report) {
  std::string kept;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CmdLine", 0) == 0 || line.rfind("Infile", 0) == 0 ||
        line.rfind("Outfile", 0) == 0) {
      continue;
    }
    if (line.find(" not cutted") != std::string::npos) line = "not cutted";
    kept += line + "\n";
  }
  return kept;
}

void ExpectCutAsItsCopy(const std::string& pseudo, const std::string& content, bool large) {
  TempDir temp;
  const std::string dir = std::filesystem::canonical(temp.Path()).string();
  WriteFile(dir + "/copy.log", content);
  for (const CutKind& kind : AllCutKinds()) {
    // Content without CR LF is one line, which only a byte cut divides.
    if (!kind.Binary && content.find("\r\n") == std::string::npos) continue;
    for (bool named : {true, false}) {
      SCOPED_TRACE(pseudo + " " + kind.Name + (named ? " by name" : " from standard input"));
      const auto options = CutFor(kind, content, kShare).Options;
      ProcessResult copy = RunProcess(CutOf(dir, dir + "/copy.log", named, options, "copy"));
      ProcessResult real = RunProcess(CutOf(dir, pseudo, named, options, "pseudo"));
      EXPECT_EQ(ReadFile(pseudo), content) << "the input changed";
      EXPECT_EQ(ReadFile(dir + "/copy.log"), content) << "the copy changed";
      ASSERT_EQ(copy.ExitCode, 0) << copy.Err;
      EXPECT_EQ(real.ExitCode, 0) << real.Err;
      EXPECT_EQ(real.Err, "");
      EXPECT_TRUE(real.Out == copy.Out) << "the data or the report differ";
      EXPECT_EQ(FileExists(dir + "/pseudo.out"), FileExists(dir + "/copy.out"));
      if (FileExists(dir + "/copy.out")) {
        EXPECT_TRUE(ReadFile(dir + "/pseudo.out") == ReadFile(dir + "/copy.out"))
            << "the output differs";
      }
      const std::string copy_report = ReadFile(dir + "/copy.rep");
      EXPECT_EQ(Figures(ReadFile(dir + "/pseudo.rep")), Figures(copy_report));
      // A large copy is cut in every kind: the comparison is of two cuts, not two refusals.
      if (large) {
        EXPECT_NE(copy_report.find("extracted : "), std::string::npos) << copy_report;
      }
      for (const char* made : {"/copy.out", "/pseudo.out", "/copy.rep", "/pseudo.rep"}) {
        std::filesystem::remove(dir + made);
      }
    }
  }
}

// /proc/<pid>/environ reports 0 bytes: it was "not cutted", and a /TOP /BIN cut reported a pre-cut
// size of one copy block.
TEST(PseudoInputTest, ProcFileIsCutAsItsContent) {
  ProcessWithLines process;
  ASSERT_TRUE(process.Running());
  // The environment is readable once the process has started; it may take a moment.
  for (int tries = 0; tries < 200 && ReadFile(process.EnvironPath()) != process.Content();
       ++tries) {
    usleep(10'000);
  }
  ASSERT_EQ(ReadFile(process.EnvironPath()), process.Content());
  ExpectCutAsItsCopy(process.EnvironPath(), process.Content(), true);
}

// A /sys file reports 4096 bytes whatever it holds.
TEST(PseudoInputTest, SysFileIsCutAsItsContent) {
  const std::string path = "/sys/devices/system/cpu/possible";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not there";
  const std::string content = ReadFile(path);
  ASSERT_NE(std::filesystem::file_size(path), content.size()) << "a size that is right after all";
  ExpectCutAsItsCopy(path, content, false);
}

}  // namespace
}  // namespace velna::testing::faults
