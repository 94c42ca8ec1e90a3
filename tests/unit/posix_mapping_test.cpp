// The host's mapped reads, its map of a file's data and its processor count: a mapped input cut
// shorter while it is read shows zeros and reports the loss instead of ending the process with
// SIGBUS, the holes of a sparse input are told as SEEK_DATA and SEEK_HOLE tell them, and a process
// held to fewer cores counts only those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

TEST(PosixMappingTest, MappedStretchReadsTheFileInPlace) {
  TempDir dir;
  std::string bytes(300000, 'a');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  WriteFile(dir / "in", bytes);
  PosixPlatform platform(0, nullptr);
  auto opened = platform.OpenForReading(dir / "in");
  ASSERT_TRUE(opened.Ok());
  ByteFile& file = *opened.Value;
  ASSERT_TRUE(file.CanMap());
  // An offset inside a page: the mapping starts on the page, the data at the offset.
  IoResult<std::optional<MappedBytes>> mapped = file.Map(5000, 200000);
  ASSERT_TRUE(mapped.Ok() && mapped.Value.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.Value->Data), 200000),
            bytes.substr(5000, 200000));
  EXPECT_TRUE(file.Unmap(*mapped.Value).Ok());
  // A stretch it cannot map is no failure: nothing mapped, and the caller reads it instead.
  IoResult<std::optional<MappedBytes>> nothing = file.Map(5000, 0);
  EXPECT_TRUE(nothing.Ok());
  EXPECT_FALSE(nothing.Value.has_value());
  EXPECT_EQ(ReadFile(dir / "in"), bytes);
}

TEST(PosixMappingTest, FileCutShorterWhileMappedGivesZerosAndALoss) {
  TempDir dir;
  const std::size_t size = 1 << 20;
  WriteFile(dir / "in", std::string(size, 'x'));
  PosixPlatform platform(0, nullptr);
  auto opened = platform.OpenForReading(dir / "in");
  ASSERT_TRUE(opened.Ok());
  IoResult<std::optional<MappedBytes>> mapped = opened.Value->Map(0, size);
  ASSERT_TRUE(mapped.Ok() && mapped.Value.has_value());
  ASSERT_EQ(::truncate((dir / "in").c_str(), 10000), 0);
  // Without the guard this read ends the process with SIGBUS.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += mapped.Value->Data[i];
  EXPECT_EQ(sum, 10000u * 'x');
  IoStatus unmapped = opened.Value->Unmap(*mapped.Value);
  EXPECT_FALSE(unmapped.Ok());
  EXPECT_EQ(ReadFile(dir / "in"), std::string(10000, 'x'));
}

TEST(PosixMappingTest, PageLostWhileMappedIsReportedThoughTheSizeIsBack) {
  // Cut short and grown again before the mapping ends: the size alone would hide the lost page,
  // as it would a page a failing disk could not give.
  TempDir dir;
  const std::size_t size = 1 << 16;
  WriteFile(dir / "in", std::string(size, 'y'));
  PosixPlatform platform(0, nullptr);
  auto opened = platform.OpenForReading(dir / "in");
  ASSERT_TRUE(opened.Ok());
  IoResult<std::optional<MappedBytes>> mapped = opened.Value->Map(0, size);
  ASSERT_TRUE(mapped.Ok() && mapped.Value.has_value());
  ASSERT_EQ(::truncate((dir / "in").c_str(), 0), 0);
  EXPECT_EQ(mapped.Value->Data[size - 1], 0);
  ASSERT_EQ(::truncate((dir / "in").c_str(), static_cast<off_t>(size)), 0);
  EXPECT_FALSE(opened.Value->Unmap(*mapped.Value).Ok());
  // The mark was taken with the loss: the next mapping ends clean.
  IoResult<std::optional<MappedBytes>> again = opened.Value->Map(0, size);
  ASSERT_TRUE(again.Ok() && again.Value.has_value());
  EXPECT_EQ(again.Value->Data[size - 1], 0);  // the file's bytes now: zeros from the regrowth
  EXPECT_TRUE(opened.Value->Unmap(*again.Value).Ok());
  EXPECT_EQ(ReadFile(dir / "in"), std::string(size, '\0'));
}

// A file of `size` bytes, holes but for the pieces written at their offsets.
void WriteSparse(const std::string& path, std::int64_t size,
                 const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  WriteFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::close(fd), 0);
}

// Whether the file system of `path` tells a hole at its start (SEEK_DATA past offset 0).
bool TellsHoles(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const off_t data = ::lseek(fd, 0, SEEK_DATA);
  ::close(fd);
  return data > 0;
}

// A hole of 1 MiB, 64 KiB of data, a hole of 1 MiB, 64 KiB of data at the end: each question
// gives the next stretch of data and where its hole begins, within the size asked about.
TEST(PosixDataStretchTest, HolesAreToldWithinTheSizeAskedAbout) {
  TempDir dir;
  constexpr std::int64_t kMiB = 1 << 20;
  constexpr std::int64_t kData = 64 << 10;
  const std::int64_t size = 2 * kMiB + 2 * kData;
  const std::string first(kData, 'a');
  const std::string second(kData, 'b');
  WriteSparse(dir / "in", size, {{kMiB, first}, {2 * kMiB + kData, second}});
  if (!TellsHoles(dir / "in"))
    GTEST_SKIP() << "the file system of " << dir.Path() << " tells no holes";
  struct stat before;
  ASSERT_EQ(::stat((dir / "in").c_str(), &before), 0);
  PosixPlatform platform(0, nullptr);
  auto opened = platform.OpenForReading(dir / "in");
  ASSERT_TRUE(opened.Ok());
  struct Row {
    std::int64_t Offset;
    std::int64_t Size;
    DataStretch Want;
  };
  const Row rows[] = {
      {0, size, {kMiB, kMiB + kData}},
      {kMiB + 100, size, {kMiB + 100, kMiB + kData}},
      {kMiB + kData, size, {2 * kMiB + kData, size}},
      {size - 1, size, {size - 1, size}},
      {0, kMiB / 2, {kMiB / 2, kMiB / 2}},   // only a hole within the size
      {kMiB, kMiB + 10, {kMiB, kMiB + 10}},  // data up to the size
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.Offset) + " of " + std::to_string(row.Size));
    IoResult<DataStretch> got = opened.Value->DataFrom(row.Offset, row.Size);
    ASSERT_TRUE(got.Ok());
    EXPECT_EQ(got.Value.Start, row.Want.Start);
    EXPECT_EQ(got.Value.End, row.Want.End);
  }
  // Asking changed nothing of the file: its size, time, blocks and bytes.
  struct stat after;
  ASSERT_EQ(::stat((dir / "in").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, size);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  const std::string bytes = ReadFile(dir / "in");
  EXPECT_EQ(bytes.substr(kMiB, kData), first);
  EXPECT_EQ(bytes.substr(2 * kMiB + kData), second);
  EXPECT_EQ(bytes.substr(0, kMiB), std::string(kMiB, '\0'));
  // Cut shorter than the size asked about: a hole to the end is no answer then.
  ASSERT_EQ(::truncate((dir / "in").c_str(), static_cast<off_t>(kMiB)), 0);
  EXPECT_FALSE(opened.Value->DataFrom(0, size).Ok());
  EXPECT_FALSE(opened.Value->DataFrom(kMiB + kData, size).Ok());
}

// Standard input's descriptor is shared with whoever started us, and SEEK_DATA would move its
// offset: it tells nothing (all of it may be data), and its offset stays where it was.
TEST(PosixDataStretchTest, StandardInputKeepsItsOffset) {
  TempDir dir;
  const std::int64_t size = 3 << 20;
  WriteSparse(dir / "in", size, {{size - 10, "0123456789"}});
  if (!TellsHoles(dir / "in"))
    GTEST_SKIP() << "the file system of " << dir.Path() << " tells no holes";
  const int saved = ::dup(STDIN_FILENO);
  const int fd = ::open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
  ::close(fd);
  ASSERT_EQ(::lseek(STDIN_FILENO, 123, SEEK_SET), 123);
  {
    PosixPlatform platform(0, nullptr);
    auto opened = platform.OpenForReading("");
    ASSERT_TRUE(opened.Ok());
    IoResult<DataStretch> got = opened.Value->DataFrom(0, size);
    EXPECT_TRUE(got.Ok());
    EXPECT_EQ(got.Value.Start, 0);
    EXPECT_EQ(got.Value.End, size);
    EXPECT_EQ(::lseek(STDIN_FILENO, 0, SEEK_CUR), 123);
  }
  if (saved >= 0) {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
  } else {
    ::close(STDIN_FILENO);
  }
  EXPECT_EQ(ReadFile(dir / "in").substr(static_cast<std::size_t>(size - 10)), "0123456789");
}

TEST(PosixMappingTest, ProcessorsAreThoseOfTheAffinityMask) {
  PosixPlatform platform(0, nullptr);
  EXPECT_GE(platform.Processors(), 1u);
  // In a child, held to one processor as `taskset -c` holds a run.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(2);
    PosixPlatform held(0, nullptr);
    ::_exit(held.Processors() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velna::testing
