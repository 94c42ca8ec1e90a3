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

std::string RunCase(const PlatformCase& c) {
  WinTempDir dir;
  if (!c.no_input_file) WriteBytes(dir / "in.log", c.Input);
  ExeRun run;
  run.Cwd = dir.path();
  for (const std::string& word : c.words) {
    run.command_tail += (run.command_tail.empty() ? "" : " ") + word;
  }
  if (c.piped_input) {
    run.Input = InputKind::kPipe;
    run.input_data = *c.piped_input;
  }
  ExeResult result = RunVelnaExe(run);
  PlatformEnding ending;
  ending.ExitCode = result.ExitCode;
  ending.Out = result.Out;
  ending.Err = result.Err;
  if (Exists(dir / "out")) ending.Output = ReadBytes(dir / "out");
  if (Exists(dir / "rep.txt")) ending.Report = ReadBytes(dir / "rep.txt");
  ending.InputUnchanged = c.no_input_file || ReadBytes(dir / "in.log") == c.Input;
  return Describe(ending, dir.path(), '\\');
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
