// The cases that every host must end alike (tests/shared/platform_cases.h), run through the built
// program, the POSIX binary or velna.exe, and compared with the one table: byte for byte, but for
// paths, the system's reasons and the help header's host words (HostNeutral). With
// VELNA_UPDATE_GOLDEN set the POSIX run writes the table instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shared/platform_cases.h"
#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

#ifdef _WIN32
// The `velna: ` line ends in the host's line end, CR LF here, LF where the table was written.
std::string WithLfAfterFailureLines(std::string err) {
  for (std::size_t at = err.find("velna: "); at != std::string::npos;
       at = err.find("velna: ", at + 1)) {
    std::size_t end = err.find("\r\n", at);
    if (end != std::string::npos && err.find('\n', at) == end + 1) err.erase(end, 1);
  }
  return err;
}
#endif

std::string RunCase(const PlatformCase& c) {
  TempDir dir;
  if (!c.NoInputFile) WriteFile(dir / "in.log", c.Input);
  ProcessRun run;
  run.Cwd = dir.Path();
  run.Args = c.Words;
#ifndef _WIN32
  // Text for the user in ASCII stand-ins, as velna.exe writes it to a redirected standard error
  // under a code page that is not UTF-8; a UTF-8 locale would show it converted.
  run.Env = {"LC_ALL=C"};
#endif
  if (c.PipedInput) {
    run.Stdin = StdinKind::kPipe;
    run.StdinData = *c.PipedInput;
  }
  ProcessResult result = RunProcess(run);
  PlatformEnding ending;
  ending.ExitCode = result.ExitCode;
  ending.Out = result.Out;
#ifdef _WIN32
  ending.Err = WithLfAfterFailureLines(result.Err);
#else
  ending.Err = result.Err;
#endif
  if (FileExists(dir / "out")) ending.Output = ReadFile(dir / "out");
  if (FileExists(dir / "rep.txt")) ending.Report = ReadFile(dir / "rep.txt");
  ending.InputUnchanged = c.NoInputFile || ReadFile(dir / "in.log") == c.Input;
  return Describe(ending, dir.Path(), kPathSeparator);
}

// The placeholders hide only the host's words: the program's own reasons, the rest of each line
// and a header row that lost its 80 columns still differ.
TEST(PlatformCasesTest, OnlyTheHostsOwnWordsBecomePlaceholders) {
  EXPECT_EQ(HostNeutral("velna: cannot open a.log for reading: No such file or directory\n"),
            "velna: cannot open a.log for reading: <reason>\n");
  EXPECT_EQ(HostNeutral("velna: cannot write o: Disk full; then cannot write r: Invalid name\n"),
            "velna: cannot write o: <reason>; then cannot write r: <reason>\n");
  EXPECT_EQ(HostNeutral("velna: cannot create in.log: it is the input file\n"),
            "velna: cannot create in.log: it is the input file\n");
  EXPECT_EQ(HostNeutral("VELNA aborted.: x\r\n"), "VELNA aborted.: x\r\n");
  std::string row = "VELNA.EXE  V1.13  29.01.1996  C++20 port for Windows: same options and cuts";
  row.resize(80, ' ');
  const std::string neutral =
      "VELNA.EXE  V1.13  29.01.1996  C++20 port for <host>: same options and cuts\r\n";
  EXPECT_EQ(HostNeutral(row + "\r\n"), neutral);
  EXPECT_EQ(HostNeutral(row.substr(0, 79) + "\r\n"), row.substr(0, 79) + "\r\n");
  EXPECT_EQ(HostNeutral(row.substr(0, 78) + "xy\r\n"), row.substr(0, 78) + "xy\r\n");
}

TEST(PlatformCasesTest, TheProgramEndsEveryCaseAsTheTableSays) {
  const std::vector<PlatformCase> cases = PlatformCases();
  std::vector<std::string> entries(cases.size());
  ForEachInParallel(cases.size(), [&](std::size_t i) { entries[i] = RunCase(cases[i]); });
  const std::string path = GoldenPath(VELNA_SOURCE_DIR);
#ifndef _WIN32
  if (std::getenv("VELNA_UPDATE_GOLDEN") != nullptr) WriteGolden(path, cases, entries);
#endif
  const auto golden = ReadGolden(path);
  ASSERT_EQ(golden.size(), cases.size()) << path << " has another set of cases";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto found = golden.find(cases[i].Name);
    ASSERT_NE(found, golden.end()) << cases[i].Name;
    EXPECT_EQ(entries[i], found->second) << cases[i].Name;
  }
}

}  // namespace
}  // namespace velna::testing
