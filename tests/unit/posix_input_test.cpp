// The host's opened input, the one file a cut reads in all its passes: each pass goes back to the
// first byte and reads the file as it is then, not what an earlier pass left in the read-ahead;
// a FIFO is copied once, by its opening, and the copy is read again from its first byte; a log
// renamed away and replaced is still the file that was opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/posix/posix_platform.h"
#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

std::string ReadAll(ByteFile& file, std::size_t most) {
  std::string bytes(most, '?');
  IoResult<std::size_t> got = file.Read(bytes.data(), bytes.size());
  EXPECT_TRUE(got.Ok());
  bytes.resize(got.Value);
  return bytes;
}

// A pass that starts again after the file changed in place (rewritten, cut shorter) reads what
// it holds now: stale bytes would put the passes and the copy on different data.
TEST(PosixInputTest, APassFromTheFirstByteReadsTheFileAsItIsNow) {
  struct Change {
    const char* What;
    std::string After;
  };
  const std::string before = std::string(200000, 'a');
  for (const Change& change :
       {Change{"rewritten", std::string(200000, 'b')}, Change{"cut shorter", std::string(500, 'c')},
        Change{"emptied", ""}}) {
    SCOPED_TRACE(change.What);
    TempDir dir;
    WriteFile(dir / "in", before);
    PosixPlatform platform(0, nullptr);
    auto opened = platform.OpenForReading(dir / "in");
    ASSERT_TRUE(opened.Ok());
    ByteFile& file = *opened.Value;
    EXPECT_EQ(ReadAll(file, 1000), before.substr(0, 1000));
    {
      // In place: the same file, as a writer that keeps it open changes it.
      std::ofstream same(dir / "in", std::ios::binary | std::ios::in | std::ios::out);
      ASSERT_TRUE(same);
      same.write(change.After.data(), static_cast<std::streamsize>(change.After.size()));
    }
    ASSERT_EQ(::truncate((dir / "in").c_str(), static_cast<off_t>(change.After.size())), 0);
    ASSERT_TRUE(file.Seek(0).Ok());
    EXPECT_EQ(ReadAll(file, 1000), change.After.substr(0, 1000));
    EXPECT_TRUE(file.Close().Ok());
    EXPECT_EQ(ReadFile(dir / "in"), change.After);
  }
}

// A named FIFO flows once: its opening copies it, and the copy serves every pass and the copier
// from any byte. The copy is the platform's own, so it has no identity of the user's.
TEST(PosixInputTest, AFifoIsCopiedOnceByItsOpeningAndReadAgain) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string data = std::string(3 << 20, 'x') + "end";
  std::thread writer([&] {
    std::FILE* to = std::fopen(fifo.c_str(), "wb");
    if (to == nullptr) return;
    std::fwrite(data.data(), 1, data.size(), to);
    std::fclose(to);
  });
  PosixPlatform platform(0, nullptr);
  auto opened = platform.OpenForReading(fifo);
  writer.join();
  ASSERT_TRUE(opened.Ok());
  ByteFile& copy = *opened.Value;
  EXPECT_TRUE(copy.IsRegular());
  EXPECT_FALSE(copy.Identity().has_value());
  EXPECT_EQ(copy.Size().Value, static_cast<std::int64_t>(data.size()));
  ASSERT_TRUE(copy.Seek(static_cast<std::int64_t>(data.size()) - 3).Ok());
  EXPECT_EQ(ReadAll(copy, 10), "end");
  ASSERT_TRUE(copy.Seek(0).Ok());
  EXPECT_EQ(ReadAll(copy, 3), "xxx");
  EXPECT_TRUE(copy.Close().Ok());
}

// A log rotated between the count and the copy: the opened file is still the old log, read from
// its first byte, while a new opening of the name finds the new one.
TEST(PosixInputTest, AnOpenedLogIsReadWhateverBecomesOfItsName) {
  TempDir dir;
  const std::string log = dir / "app.log";
  WriteFile(log, "first\nlog\n");
  PosixPlatform platform(0, nullptr);
  auto opened = platform.OpenForReading(log);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(ReadAll(*opened.Value, 4), "firs");
  ASSERT_EQ(std::rename(log.c_str(), (dir / "app.log.1").c_str()), 0);
  WriteFile(log, "the new log, longer than the old\n");
  ASSERT_TRUE(opened.Value->Seek(0).Ok());
  EXPECT_EQ(opened.Value->Size().Value, 10);
  EXPECT_EQ(ReadAll(*opened.Value, 64), "first\nlog\n");
  auto fresh = platform.OpenForReading(log);
  ASSERT_TRUE(fresh.Ok());
  EXPECT_EQ(fresh.Value->Size().Value, 33) << "another opening opens the name anew";
  EXPECT_TRUE(opened.Value->Close().Ok());
  EXPECT_TRUE(fresh.Value->Close().Ok());
  EXPECT_EQ(ReadFile(dir / "app.log.1"), "first\nlog\n");
  EXPECT_EQ(ReadFile(log), "the new log, longer than the old\n");
}

}  // namespace
}  // namespace velna::testing
