// The line cut of the built program at the edge of the counts: an input whose one line ends at
// NoLimit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/binary/binary_runner.h"

namespace velna::testing {
namespace {

// A sparse file of 2 GiB - 1 zero bytes is one line that ends at
// offset 2147483647, so a top cut of one line ends the run with abort code 4; one byte less is
// an ordinary cut.

TEST(FastLineCutLimitTest, BoundaryAtNoLimitAbortsWithCode4) {
  TempDir dir;
  struct Row {
    std::int64_t Size;
    int ExitCode;
  };
  for (const Row& row : {Row{2147483647, 4}, Row{2147483646, 0}}) {
    const std::string path = dir / "big";
    WriteFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), row.Size), 0);
    BinaryRun run;
    run.Cwd = dir.path();
    run.Args = {"big", "out", "/L1", "/TOP", "/INV"};
    BinaryResult result = RunBinary(run);
    SCOPED_TRACE(row.Size);
    EXPECT_EQ(result.ExitCode, row.ExitCode) << result.Out;
    if (row.ExitCode == 4) {
      EXPECT_EQ(result.Out, "VELNA aborted.\r\nCannot cut " + path + "\r\n");
      EXPECT_FALSE(FileExists(dir / "out"));
    } else {
      EXPECT_TRUE(FileExists(dir / "out"));
      EXPECT_EQ(ReadFile(dir / "out"), "");
      EXPECT_NE(result.Out.find("pre-cut   : 2147483646         1"), std::string::npos)
          << result.Out;
    }
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, row.Size);
    EXPECT_EQ(info.st_blocks, 0);  // still all holes: nothing was written into it
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace velna::testing
