// The host's mapped reads and processor count: a mapped input cut shorter while it is read shows
// zeros and reports the loss instead of ending the process with SIGBUS, and a process held to
// fewer cores counts only those.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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
