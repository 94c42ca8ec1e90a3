// LF logs of this host, cut through the built binary, give exactly what head and tail give: the
// four line cuts of a real log (the package log, when the machine has one) and of a generated log
// with empty lines, over-long lines and a last line without its LF.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

struct LfLog {
  std::string Name;
  std::string Text;
};

std::string GeneratedLog() {
  std::string text;
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (int line = 0; line < 3000; ++line) {
    std::size_t length = line % 97 == 13 ? 9000 + next(500) : next(120);
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + next(26));
    text += '\n';
  }
  return text + "last line without its LF";
}

std::vector<LfLog> Logs() {
  std::vector<LfLog> logs = {{"generated.log", GeneratedLog()}};
  // The package log as it is, a log this host writes itself.
  if (FileExists("/var/log/dpkg.log")) {
    std::string dpkg = ReadFile("/var/log/dpkg.log");
    if (dpkg.find('\n') != std::string::npos && dpkg.find('\r') == std::string::npos &&
        dpkg.find('\x1a') == std::string::npos) {
      logs.push_back({"dpkg.log", dpkg});
    }
  }
  return logs;
}

std::string Field(std::int64_t value) {
  std::string digits = std::to_string(value);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits;
}

std::int64_t CountLines(const std::string& text) {
  std::int64_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

TEST(LfLogBinaryTest, LineCutsGiveWhatHeadAndTailGive) {
  for (const LfLog& log : Logs()) {
    TempDir dir;
    WriteFile(dir / "in", log.Text);
    const std::int64_t total = CountLines(log.Text);
    for (std::int64_t n :
         {std::int64_t{1}, std::int64_t{10}, std::int64_t{1000}, total - 1, total}) {
      const std::string count = std::to_string(n);
      const struct {
        std::vector<std::string> Options;
        std::string Peer;
      } cuts[] = {
          {{"/L" + count}, "tail -n " + count + " in"},
          {{"/TOP", "/L" + count}, "head -n " + count + " in"},
          {{"/INV", "/L" + count}, "head -n -" + count + " in"},
          {{"/TOP", "/INV", "/L" + count}, "tail -n +" + std::to_string(n + 1) + " in"},
      };
      for (const auto& cut : cuts) {
        SCOPED_TRACE(log.Name + ": " + cut.Peer);
        ProcessRun run;
        run.Cwd = dir.Path();
        run.Args = {"in", "out"};
        run.Args.insert(run.Args.end(), cut.Options.begin(), cut.Options.end());
        ProcessResult result = RunProcess(run);
        EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        ASSERT_TRUE(FileExists(dir / "out")) << result.Out;
        EXPECT_EQ(ReadFile(dir / "out"), ShellOutput(cut.Peer, dir.Path()));
        EXPECT_NE(result.Out.find("pre-cut   : " +
                                  Field(static_cast<std::int64_t>(log.Text.size())) + Field(total)),
                  std::string::npos)
            << result.Out;
      }
    }
    EXPECT_EQ(ReadFile(dir / "in"), log.Text);
  }
}

TEST(LfLogBinaryTest, LfLogIsCutNotTakenForOneLine) {
  // The cron recipe's failure: an LF log of fewer lines than asked is not cut, one of more is.
  TempDir dir;
  const std::string log = "one\ntwo\nthree\n";
  WriteFile(dir / "in", log);
  ProcessRun run;
  run.Cwd = dir.Path();
  run.Args = {"in", "out", "/L2"};
  ProcessResult result = RunProcess(run);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(ReadFile(dir / "out"), "two\nthree\n");
  EXPECT_NE(result.Out.find("pre-cut   :         14         3"), std::string::npos) << result.Out;
  run.Args = {"in", "out2", "/L4"};
  result = RunProcess(run);
  EXPECT_EQ(result.Out, dir.Path() + "/in not cutted\r\n");
  EXPECT_FALSE(FileExists(dir / "out2"));
  run.Args = {"in", "out3", "/S9"};
  result = RunProcess(run);
  EXPECT_EQ(ReadFile(dir / "out3"), "three\n");
  EXPECT_EQ(ReadFile(dir / "in"), log);
}

}  // namespace
}  // namespace velna::testing
