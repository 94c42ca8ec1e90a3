// The cases that every host must end alike (tests/shared/platform_cases.h), run through the built
// binary and compared with the one table that velna.exe's run is compared with too. With
// VELNA_UPDATE_GOLDEN set the table is written from this run instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/binary/binary_runner.h"
#include "tests/shared/platform_cases.h"

namespace velna::testing {
namespace {

std::string RunCase(const PlatformCase& c) {
  TempDir dir;
  if (!c.no_input_file) WriteFile(dir / "in.log", c.input);
  BinaryRun run;
  run.cwd = dir.path();
  run.args = c.words;
  // Text for the user in code page 437, as a Windows program writes it to a redirected standard
  // error; a UTF-8 locale would show it converted.
  run.env = {"LC_ALL=C"};
  if (c.piped_input) {
    run.stdin_kind = StdinKind::kPipe;
    run.stdin_data = *c.piped_input;
  }
  BinaryResult result = RunBinary(run);
  PlatformEnding ending;
  ending.exit_code = result.exit_code;
  ending.out = result.out;
  ending.err = result.err;
  if (FileExists(dir / "out")) ending.output = ReadFile(dir / "out");
  if (FileExists(dir / "rep.txt")) ending.report = ReadFile(dir / "rep.txt");
  ending.input_unchanged = c.no_input_file || ReadFile(dir / "in.log") == c.input;
  return Describe(ending, dir.path(), '/');
}

TEST(PlatformCasesTest, TheBinaryEndsEveryCaseAsTheTableSays) {
  const std::vector<PlatformCase> cases = PlatformCases();
  std::vector<std::string> entries(cases.size());
  ForEachInParallel(cases.size(), [&](std::size_t i) { entries[i] = RunCase(cases[i]); });
  const std::string path = GoldenPath(VELNA_SOURCE_DIR);
  if (std::getenv("VELNA_UPDATE_GOLDEN") != nullptr) WriteGolden(path, cases, entries);
  const auto golden = ReadGolden(path);
  ASSERT_EQ(golden.size(), cases.size()) << path << " has another set of cases";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto found = golden.find(cases[i].name);
    ASSERT_NE(found, golden.end()) << cases[i].name;
    EXPECT_EQ(entries[i], found->second) << cases[i].name;
  }
}

}  // namespace
}  // namespace velna::testing
