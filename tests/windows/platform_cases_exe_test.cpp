// The cases that every host must end alike (tests/shared/platform_cases.h), run through the real
// velna.exe and compared with the table that the POSIX binary's run is compared with and writes:
// byte for byte, but for paths, the system's reasons and the help header's host words, which
// Describe writes as placeholders on both hosts (HostNeutral).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shared/platform_cases.h"
#include "tests/windows/exe_runner.h"

namespace velna::testing {
namespace {

// The `velna: ` line ends in the host's line end, CR LF here, LF where the table was written.
std::string WithLfAfterFailureLines(std::string err) {
  for (std::size_t at = err.find("velna: "); at != std::string::npos;
       at = err.find("velna: ", at + 1)) {
    std::size_t end = err.find("\r\n", at);
    if (end != std::string::npos && err.find('\n', at) == end + 1) err.erase(end, 1);
  }
  return err;
}

std::string RunCase(const PlatformCase& c) {
  WinTempDir dir;
  if (!c.NoInputFile) WriteBytes(dir / "in.log", c.Input);
  ExeRun run;
  run.Cwd = dir.Path();
  for (const std::string& word : c.Words) {
    run.CommandTail += (run.CommandTail.empty() ? "" : " ") + word;
  }
  if (c.PipedInput) {
    run.Input = InputKind::kPipe;
    run.InputData = *c.PipedInput;
  }
  ExeResult result = RunVelnaExe(run);
  PlatformEnding ending;
  ending.ExitCode = result.ExitCode;
  ending.Out = result.Out;
  ending.Err = WithLfAfterFailureLines(result.Err);
  if (Exists(dir / "out")) ending.Output = ReadBytes(dir / "out");
  if (Exists(dir / "rep.txt")) ending.Report = ReadBytes(dir / "rep.txt");
  ending.InputUnchanged = c.NoInputFile || ReadBytes(dir / "in.log") == c.Input;
  return Describe(ending, dir.Path(), '\\');
}

TEST(PlatformCasesTest, VelnaExeEndsEveryCaseAsTheTableSays) {
  const std::vector<PlatformCase> cases = PlatformCases();
  const std::string path = GoldenPath(VELNA_SOURCE_DIR);
  const auto golden = ReadGolden(path);
  ASSERT_EQ(golden.size(), cases.size()) << path << " has another set of cases";
  for (const PlatformCase& c : cases) {
    auto found = golden.find(c.Name);
    ASSERT_NE(found, golden.end()) << c.Name;
    EXPECT_EQ(RunCase(c), found->second) << c.Name;
  }
}

}  // namespace
}  // namespace velna::testing
