// The buffers both hosts' byte files share: small reads served from few large ones, a failed
// refill that fails only what was asked, writes collected and passed on in order, and a failed
// write that stops every later one.
#include "platform/file_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "tests/shared/test_inputs.h"

namespace velna {
namespace {

// A file as the host's calls see it, with the calls it was given.
struct FakeFile {
  std::vector<std::uint8_t> Bytes;
  struct Call {
    std::int64_t Offset;
    std::size_t Count;
  };
  std::vector<Call> Reads;
  std::vector<Call> Writes;
  // Reads longer than this fail (a bad block behind the asked-for bytes); 0: none fail.
  std::size_t FailReadsOver = 0;
  // The write with this index (from 0) fails with `WriteFailure`; -1: none fails.
  int FailingWrite = -1;
  IoError WriteFailure{dos::kDiskWriteError, 28, {}};

  auto Reader() {
    return
        [this](std::uint8_t* to, std::size_t count, std::int64_t offset) -> IoResult<std::size_t> {
          Reads.push_back({offset, count});
          if (FailReadsOver != 0 && count > FailReadsOver)
            return {0, {dos::kHardwareFailure, 5, {}}};
          auto from = static_cast<std::size_t>(std::min<std::int64_t>(offset, Bytes.size()));
          std::size_t take = std::min(count, Bytes.size() - from);
          std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(from), take, to);
          return {take};
        };
  }
  auto Writer() {
    return [this](const std::uint8_t* data, std::size_t count, std::int64_t offset) -> IoStatus {
      Writes.push_back({offset, count});
      if (static_cast<int>(Writes.size()) - 1 == FailingWrite) return {WriteFailure};
      auto at = static_cast<std::size_t>(offset);
      if (Bytes.size() < at + count) Bytes.resize(at + count);
      std::copy_n(data, count, Bytes.begin() + static_cast<std::ptrdiff_t>(at));
      return {};
    };
  }
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  const std::string bytes = testing::BytePattern(size, 7, 251);
  return {bytes.begin(), bytes.end()};
}

TEST(FileBuffersTest, SmallReadsAreServedFromFewGrowingFills) {
  FakeFile file;
  file.Bytes = Pattern(3 << 20);
  const std::vector<std::uint8_t> original = file.Bytes;
  FileBuffers buffers;
  std::vector<std::uint8_t> seen;
  std::uint8_t fill[128];
  std::int64_t position = 0;
  for (;;) {
    IoResult<std::size_t> got = buffers.Read(fill, sizeof fill, position, file.Reader());
    ASSERT_TRUE(got.Ok());
    if (got.Value == 0) break;
    seen.insert(seen.end(), fill, fill + got.Value);
    position += static_cast<std::int64_t>(got.Value);
  }
  EXPECT_EQ(seen, original);
  EXPECT_EQ(file.Bytes, original);
  // 64 KiB, then doubling to 1 MiB: a few dozen calls for 24,576 fills.
  ASSERT_GE(file.Reads.size(), 5u);
  EXPECT_EQ(file.Reads[0].Count, FileBuffers::kFirstReadAhead);
  EXPECT_EQ(file.Reads[1].Count, 2 * FileBuffers::kFirstReadAhead);
  EXPECT_EQ(file.Reads[5].Count, FileBuffers::kReadAheadSize);
  EXPECT_LT(file.Reads.size(), 12u);
}

TEST(FileBuffersTest, AFailedRefillFailsOnlyWhatWasAsked) {
  struct Case {
    const char* Name;
    std::size_t FailReadsOver;
    bool Fails;
  };
  // A bad block behind the asked-for bytes fails only the large read; one inside them fails
  // the read itself, and nothing of it is kept to serve the next read.
  const Case cases[] = {{"bad bytes beyond the fill", 8193, false},
                        {"bad bytes inside the fill", 100, true}};
  for (const Case& c : cases) {
    FakeFile file;
    file.Bytes = Pattern(1 << 20);
    const std::vector<std::uint8_t> original = file.Bytes;
    file.FailReadsOver = c.FailReadsOver;
    FileBuffers buffers;
    std::vector<std::uint8_t> block(8193);
    IoResult<std::size_t> got = buffers.Read(block.data(), block.size(), 4096, file.Reader());
    ASSERT_EQ(file.Reads.size(), 2u) << c.Name;
    EXPECT_EQ(file.Reads[1].Offset, 4096) << c.Name;
    EXPECT_EQ(file.Reads[1].Count, block.size()) << c.Name;
    if (c.Fails) {
      EXPECT_FALSE(got.Ok()) << c.Name;
      EXPECT_EQ(got.Error.Dos, dos::kHardwareFailure) << c.Name;
    } else {
      ASSERT_TRUE(got.Ok()) << c.Name;
      EXPECT_EQ(got.Value, block.size()) << c.Name;
      EXPECT_TRUE(std::equal(block.begin(), block.end(), file.Bytes.begin() + 4096)) << c.Name;
    }
    // The failed fill holds nothing: the next read asks the file again.
    (void)buffers.Read(block.data(), 10, 4096, file.Reader());
    EXPECT_EQ(file.Reads.size(), 4u) << c.Name;
    EXPECT_EQ(file.Bytes, original) << c.Name;
  }
}

TEST(FileBuffersTest, WritesReachTheFileInOrderAndInFewCalls) {
  FakeFile file;
  FileBuffers buffers;
  const std::vector<std::uint8_t> bytes = Pattern(3 << 20);
  // 8193-byte blocks, then one piece larger than the buffer, then a small tail.
  std::size_t at = 0;
  const std::size_t blocks_end = 200 * 8193;
  for (; at < blocks_end; at += 8193) {
    IoResult<std::size_t> put = buffers.Write(bytes.data() + at, 8193, at, file.Writer());
    ASSERT_TRUE(put.Ok());
    EXPECT_EQ(put.Value, 8193u);
  }
  const std::size_t large = FileBuffers::kWriteBehindSize + 5;
  ASSERT_TRUE(buffers.Write(bytes.data() + at, large, at, file.Writer()).Ok());
  at += large;
  ASSERT_TRUE(buffers.Write(bytes.data() + at, 100, at, file.Writer()).Ok());
  at += 100;
  EXPECT_EQ(file.Bytes.size(), blocks_end + large);  // the tail is still held
  ASSERT_TRUE(buffers.Flush(file.Writer()).Ok());
  EXPECT_TRUE(std::equal(file.Bytes.begin(), file.Bytes.end(), bytes.begin()));
  EXPECT_EQ(file.Bytes.size(), at);
  // One call per full buffer, the large piece in one, the tail in one.
  EXPECT_EQ(file.Writes.size(), 4u);
  EXPECT_TRUE(buffers.Flush(file.Writer()).Ok());
  EXPECT_EQ(file.Writes.size(), 4u);
}

TEST(FileBuffersTest, AFailedWriteStopsEveryLaterWriteAsAFullDisk) {
  FakeFile file;
  file.FailingWrite = 0;
  file.WriteFailure = {dos::kDriveNotReady, 5, {}};
  FileBuffers buffers;
  const std::vector<std::uint8_t> bytes = Pattern(100);
  ASSERT_TRUE(buffers.Write(bytes.data(), bytes.size(), 0, file.Writer()).Ok());
  IoStatus flushed = buffers.Flush(file.Writer());
  ASSERT_FALSE(flushed.Ok());
  EXPECT_EQ(flushed.Error.Dos, dos::kDriveNotReady);  // the first failure as it came
  IoResult<std::size_t> later = buffers.Write(bytes.data(), bytes.size(), 100, file.Writer());
  EXPECT_FALSE(later.Ok());
  EXPECT_EQ(later.Value, 0u);
  EXPECT_EQ(later.Error.Dos, dos::kDiskWriteError);
  EXPECT_EQ(later.Error.System, 5);  // with the first failure's reason
  IoStatus again = buffers.Flush(file.Writer());
  EXPECT_EQ(again.Error.Dos, dos::kDiskWriteError);
  EXPECT_EQ(file.Writes.size(), 1u);  // nothing after the failure reached the file
}

TEST(FileBuffersTest, WhatIsWrittenIsReadBackNotTheStaleReadAhead) {
  FakeFile file;
  file.Bytes = Pattern(1 << 16);
  FileBuffers buffers;
  std::uint8_t fill[128];
  ASSERT_TRUE(buffers.Read(fill, sizeof fill, 0, file.Reader()).Ok());
  const std::uint8_t marks[4] = {'a', 'b', 'c', 'd'};
  ASSERT_TRUE(buffers.Write(marks, sizeof marks, 1000, file.Writer()).Ok());
  ASSERT_TRUE(buffers.Flush(file.Writer()).Ok());
  IoResult<std::size_t> got = buffers.Read(fill, 4, 1000, file.Reader());
  ASSERT_TRUE(got.Ok());
  EXPECT_EQ(std::string(fill, fill + 4), "abcd");
}

}  // namespace
}  // namespace velna
