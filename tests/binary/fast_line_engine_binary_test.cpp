// The line cut of the built program on sparse files: at the edge of the old 32-bit counts (inputs
// of about 2 GiB whose boundary falls exactly at line or byte 2147483647), and on a small tmpfs,
// where a hole that is read through a mapping would become a page of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // The input is unchanged: its size, its time (nothing was written to it), what it occupies
    // (a hole read through a mapping would take pages on tmpfs) and its bytes, the pieces and the
    // holes around the places a cut reads.
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, row.Size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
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

// A tmpfs of its own, mounted in a private mount namespace of this test's process (the program
// started from it sees it; nothing outside does), unmounted at the end. Path() is empty when the
// machine cannot give one, and Why() says why.
class PrivateTmpfs {
 public:
  PrivateTmpfs(const std::string& path, const char* options) {
    if (::geteuid() != 0) {
      why_ = "needs root to mount a tmpfs";
    } else if (::unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("no private mount namespace: ") + std::strerror(errno);
    } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) != 0) {
      why_ = std::string("no tmpfs could be mounted: ") + std::strerror(errno);
    } else {
      path_ = path;
    }
  }
  ~PrivateTmpfs() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }
  std::uint64_t FreeBlocks() const {
    struct statvfs where;
    return ::statvfs(path_.c_str(), &where) == 0 ? where.f_bfree : 0;
  }

 private:
  std::string path_;
  std::string why_;
};

// This process and the programs it starts on at most two of its cores, where the cut maps its
// input; the cores it had come back at the end.
class TwoCores {
 public:
  TwoCores() {
    CPU_ZERO(&had_);
    if (::sched_getaffinity(0, sizeof had_, &had_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &had_)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    set_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoCores() {
    if (set_) ::sched_setaffinity(0, sizeof had_, &had_);
  }
  TwoCores(const TwoCores&) = delete;
  TwoCores& operator=(const TwoCores&) = delete;
  bool Set() const { return set_; }

 private:
  cpu_set_t had_;
  bool set_ = false;
};

// A sparse log on a tmpfs far smaller than its size: 256 MiB of hole, then 1 MiB of lines, on a
// 16 MiB tmpfs. Cut on two cores (the input is mapped there), each cut reads only the data: the
// tmpfs has as much room after it as before, the input occupies what it did (a mapped hole used
// to become pages until the tmpfs was full), and the figures are those of the zeros and lines.
TEST(FastLineCutSparseTest, HolesOnTmpfsAreNotAllocatedByACut) {
  TempDir dir;
  const std::string mount_point = dir / "tmpfs";
  ASSERT_EQ(::mkdir(mount_point.c_str(), 0700), 0);
  PrivateTmpfs tmpfs(mount_point, "size=16m");
  if (tmpfs.Path().empty()) GTEST_SKIP() << tmpfs.Why();
  TwoCores cores;
  ASSERT_TRUE(cores.Set());

  std::string lines;
  std::int64_t count = 0;
  for (; lines.size() < (1u << 20) - 64; ++count) {
    lines += "line " + std::to_string(count) + " " + std::string(count % 50, '.') + "\r\n";
  }
  const std::int64_t hole = std::int64_t{256} << 20;
  const std::int64_t size = hole + static_cast<std::int64_t>(lines.size());
  const std::string path = mount_point + "/sparse.log";
  WriteSparse(path, size, {{hole, lines}});
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::uint64_t free_before = tmpfs.FreeBlocks();
  // The zeros run into the first line of data: as many lines as the data holds.
  char total[64];
  std::snprintf(total, sizeof total, "pre-cut   : %10lld%10lld\r\n", static_cast<long long>(size),
                static_cast<long long>(count));
  std::size_t last_five = lines.size();
  for (int n = 0; n < 5; ++n) last_five = lines.rfind("\r\n", last_five - 3) + 2;
  const std::size_t first_two = lines.find("\r\n", lines.find("\r\n") + 2) + 2;
  struct Row {
    std::vector<std::string> Options;
    std::string Output;  // "out" in the test's folder, or a device
    std::int64_t OutputSize;
    std::string OutputEnd;  // its last bytes, read back from "out"
  };
  const Row rows[] = {
      {{"/L5"},
       "out",
       static_cast<std::int64_t>(lines.size() - last_five),
       lines.substr(last_five)},
      // The first line takes the hole with it, copied as zeros: into /dev/null, so that a
      // small $TMPDIR need not hold them.
      {{"/TOP", "/L2"}, "/dev/null", hole + static_cast<std::int64_t>(first_two), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Options[0]);
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Args = {path, row.Output};
    run.Args.insert(run.Args.end(), row.Options.begin(), row.Options.end());
    ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    EXPECT_NE(result.Out.find(total), std::string::npos) << result.Out;
    char extracted[64];
    std::snprintf(extracted, sizeof extracted, "extracted : %10lld%10d from ",
                  static_cast<long long>(row.OutputSize), row.Output == "out" ? 5 : 2);
    EXPECT_NE(result.Out.find(extracted), std::string::npos) << extracted << result.Out;
    if (row.Output == "out") {
      struct stat output;
      ASSERT_EQ(::stat((dir / "out").c_str(), &output), 0);
      EXPECT_EQ(output.st_size, row.OutputSize);
      EXPECT_EQ(
          ReadAt(dir / "out", row.OutputSize - static_cast<std::int64_t>(row.OutputEnd.size()),
                 row.OutputEnd.size()),
          row.OutputEnd);
    }
    EXPECT_EQ(tmpfs.FreeBlocks(), free_before);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadAt(path, hole, lines.size()), lines);
    EXPECT_EQ(ReadAt(path, hole - kHoleWindow, kHoleWindow), std::string(kHoleWindow, '\0'));
    ::unlink((dir / "out").c_str());
  }
}

}  // namespace
}  // namespace velna::testing
