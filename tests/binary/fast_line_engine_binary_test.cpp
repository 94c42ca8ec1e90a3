// The line cut of the built program at the edge of the old 32-bit counts: inputs of about 2 GiB,
// held as sparse files, whose boundary falls exactly at line or byte 2147483647.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr std::int64_t kOldLimit = 2147483647;
// How much of a hole is read back to see that it still reads as zeros: the start of the file
// and the bytes before its first piece, where the cuts read.
constexpr std::int64_t kHoleWindow = 1 << 20;

// A file of `size` bytes, holes except for the pieces written at their offsets.
void WriteSparse(const std::string& path, std::int64_t size,
                 const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  WriteFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::close(fd), 0);
}

std::string ReadAt(const std::string& path, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  const ssize_t got = ::pread(fd, bytes.data(), count, offset);
  ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

// A boundary at 2147483647 once ended the run with abort code 4, since the 32-bit count stood at
// the value that also means "no limit". The counts are 64-bit: it is an ordinary cut now, for a
// line count and for a byte threshold, in line mode and in byte mode.
TEST(FastLineCutLimitTest, BoundaryAtTheOld32BitLimitCutsNormally) {
  TempDir dir;
  struct Row {
    std::int64_t Size;
    std::vector<std::pair<std::int64_t, std::string>> Pieces;
    std::vector<std::string> Options;
    std::string Output;
    std::vector<std::string> ReportLines;
  };
  // One line of zeros up to the CR LF that ends at 2147483647, then "tail": 2 GiB + 5 bytes.
  const std::int64_t two_lines_size = kOldLimit + 6;
  const std::vector<std::pair<std::int64_t, std::string>> two_lines = {{kOldLimit - 2, "\r\n"},
                                                                       {kOldLimit, "tail\r\n"}};
  const std::vector<std::string> two_lines_report = {
      "pre-cut   : 2147483653         2\r\n", "deleted   : 2147483647         1 from top\r\n",
      "extracted :          6         1 from bottom\r\n"};
  const std::vector<Row> rows = {
      // All holes: one line without a line end, which ends at 2147483647.
      {kOldLimit,
       {},
       {"/L1", "/TOP", "/INV"},
       "",
       {"pre-cut   : 2147483647         1\r\n", "deleted   : 2147483647         1 from top\r\n",
        "extracted :          0         0 from bottom\r\n"}},
      {two_lines_size, two_lines, {"/L1", "/TOP", "/INV"}, "tail\r\n", two_lines_report},
      {two_lines_size, two_lines, {"/S6"}, "tail\r\n", two_lines_report},
      {two_lines_size,
       two_lines,
       {"/S6", "/BIN"},
       "tail\r\n",
       {"pre-cut   : 2147483653\r\n", "deleted   : 2147483647 from top\r\n",
        "extracted :          6 from bottom\r\n"}},
  };
  for (const Row& row : rows) {
    const std::string path = dir / "big";
    WriteSparse(path, row.Size, row.Pieces);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Args = {"big", "out"};
    run.Args.insert(run.Args.end(), row.Options.begin(), row.Options.end());
    ProcessResult result = RunProcess(run);
    SCOPED_TRACE(std::to_string(row.Size) + " " + row.Options[0]);
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    EXPECT_TRUE(FileExists(dir / "out"));
    EXPECT_EQ(ReadFile(dir / "out"), row.Output);
    for (const std::string& line : row.ReportLines) {
      EXPECT_NE(result.Out.find(line), std::string::npos) << line << result.Out;
    }
    // The input is unchanged: its size, its time (nothing was written to it) and its bytes, the
    // pieces and the holes around the places a cut reads. Not its blocks: a file system may give
    // a hole pages when it is only read (tmpfs does, for a mapped read), which changes no byte.
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, row.Size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    for (const auto& [offset, bytes] : row.Pieces) {
      EXPECT_EQ(ReadAt(path, offset, bytes.size()), bytes);
    }
    const std::int64_t first_piece = row.Pieces.empty() ? row.Size : row.Pieces.front().first;
    for (const std::int64_t hole_end :
         {std::min<std::int64_t>(kHoleWindow, first_piece), first_piece}) {
      const std::int64_t hole_start = std::max<std::int64_t>(0, hole_end - kHoleWindow);
      const auto count = static_cast<std::size_t>(hole_end - hole_start);
      EXPECT_EQ(ReadAt(path, hole_start, count), std::string(count, '\0'))
          << "the hole before byte " << hole_end;
    }
    ::unlink(path.c_str());
    ::unlink((dir / "out").c_str());
  }
}

}  // namespace
}  // namespace velna::testing
