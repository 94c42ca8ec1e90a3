// The buffering both hosts' byte files share, over a host file made of a byte vector that keeps
// the calls it was given: small reads served from few large ones, a failed refill that fails only
// what was asked, writes collected and passed on in order, a failed write that stops every later
// one, the flush that moving, cutting or closing the file does first, and the room a temporary
// copy keeps on its file system.
#include "platform/buffered_byte_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "tests/shared/test_inputs.h"

namespace velna {
namespace {

// A host file as the base sees it, with the calls it was given and the failures it is told to
// give.
class FakeHostFile final : public BufferedByteFile {
 public:
  explicit FakeHostFile(Reads reads = Reads::kAtOwnPosition)
      : BufferedByteFile(Ownership::kOwned, reads, true) {}

  struct Call {
    std::int64_t Offset;
    std::size_t Count;
  };
  std::vector<std::uint8_t> Bytes;
  std::vector<Call> ReadCalls;
  std::vector<Call> WriteCalls;
  std::vector<std::int64_t> SeekCalls;
  std::vector<std::int64_t> RoomAsked;  // the growth each room check weighed
  int Closes = 0;
  // Reads longer than this fail (a bad block behind the asked-for bytes); 0: none fail.
  std::size_t FailReadsOver = 0;
  // The write with this index (from 0) fails with `WriteFailure`; -1: none fails.
  int FailingWrite = -1;
  IoError WriteFailure{dos::kDiskWriteError, 28, {}};
  IoError SeekFailure{};
  IoError TruncateFailure{};
  IoError CloseFailure{};
  // A write that grows the file by more than this finds no room; negative: room without end.
  std::int64_t Room = -1;

  void StartKeepingRoom() { KeepRoom(); }
  IoResult<std::int64_t> Size() override { return {static_cast<std::int64_t>(Bytes.size())}; }

 private:
  IoResult<std::size_t> HostRead(std::uint8_t* to, std::size_t count,
                                 std::int64_t offset) override {
    ReadCalls.push_back({offset, count});
    if (FailReadsOver != 0 && count > FailReadsOver) return {0, {dos::kHardwareFailure, 5, {}}};
    auto from = static_cast<std::size_t>(std::min<std::int64_t>(offset, Bytes.size()));
    std::size_t take = std::min(count, Bytes.size() - from);
    std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(from), take, to);
    return {take};
  }
  IoStatus HostWrite(const std::uint8_t* data, std::size_t count, std::int64_t offset) override {
    WriteCalls.push_back({offset, count});
    if (static_cast<int>(WriteCalls.size()) - 1 == FailingWrite) return {WriteFailure};
    auto at = static_cast<std::size_t>(offset);
    if (Bytes.size() < at + count) Bytes.resize(at + count);
    std::copy_n(data, count, Bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return {};
  }
  IoStatus HostSeek(std::int64_t offset) override {
    SeekCalls.push_back(offset);
    return {SeekFailure};
  }
  IoStatus HostTruncate(std::int64_t size) override {
    if (TruncateFailure.Failed()) return {TruncateFailure};
    Bytes.resize(static_cast<std::size_t>(size));
    return {};
  }
  IoStatus HostClose() override {
    ++Closes;
    return {CloseFailure};
  }
  IoError RoomFailure(std::int64_t grows) override {
    RoomAsked.push_back(grows);
    if (Room >= 0 && grows > Room) return {dos::kDiskWriteError, 28, IoStep::kCopyMargin, Room};
    return {};
  }
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  const std::string bytes = testing::BytePattern(size, 7, 251);
  return {bytes.begin(), bytes.end()};
}

TEST(BufferedByteFileTest, SmallReadsAreServedFromFewGrowingFills) {
  FakeHostFile file;
  file.Bytes = Pattern(3 << 20);
  const std::vector<std::uint8_t> original = file.Bytes;
  std::vector<std::uint8_t> seen;
  std::uint8_t fill[128];
  for (;;) {
    IoResult<std::size_t> got = file.Read(fill, sizeof fill);
    ASSERT_TRUE(got.Ok());
    if (got.Value == 0) break;
    seen.insert(seen.end(), fill, fill + got.Value);
  }
  EXPECT_EQ(seen, original);
  EXPECT_EQ(file.Bytes, original);
  EXPECT_EQ(file.Position(), static_cast<std::int64_t>(original.size()));
  // 64 KiB, then doubling to 1 MiB: a few dozen calls for 24,576 fills.
  ASSERT_GE(file.ReadCalls.size(), 5u);
  EXPECT_EQ(file.ReadCalls[0].Count, BufferedByteFile::kFirstReadAhead);
  EXPECT_EQ(file.ReadCalls[1].Count, 2 * BufferedByteFile::kFirstReadAhead);
  EXPECT_EQ(file.ReadCalls[5].Count, BufferedByteFile::kReadAheadSize);
  EXPECT_LT(file.ReadCalls.size(), 12u);
}

// A flow cannot give back what was taken ahead of it: every read asks the host for just its
// bytes, and so does a file read at its own position once a read is as large as the buffer.
TEST(BufferedByteFileTest, FlowsAndLargeReadsGoStraightToTheHost) {
  struct Case {
    const char* Name;
    BufferedByteFile::Reads Reads;
    std::size_t Count;
  };
  const Case cases[] = {
      {"a flow's fill", BufferedByteFile::Reads::kAsTheyFlow, 128},
      {"a flow's block", BufferedByteFile::Reads::kAsTheyFlow, 8193},
      {"a read as large as the buffer", BufferedByteFile::Reads::kAtOwnPosition,
       BufferedByteFile::kReadAheadSize},
  };
  for (const Case& c : cases) {
    FakeHostFile file(c.Reads);
    file.Bytes = Pattern(3 * c.Count + 7);
    const std::vector<std::uint8_t> original = file.Bytes;
    std::vector<std::uint8_t> block(c.Count);
    for (int i = 0; i < 2; ++i) {
      IoResult<std::size_t> got = file.Read(block.data(), block.size());
      ASSERT_TRUE(got.Ok()) << c.Name;
      ASSERT_EQ(got.Value, c.Count) << c.Name;
      EXPECT_TRUE(std::equal(block.begin(), block.end(), original.begin() + i * c.Count)) << c.Name;
    }
    ASSERT_EQ(file.ReadCalls.size(), 2u) << c.Name;
    EXPECT_EQ(file.ReadCalls[1].Offset, static_cast<std::int64_t>(c.Count)) << c.Name;
    EXPECT_EQ(file.ReadCalls[1].Count, c.Count) << c.Name;
    EXPECT_EQ(file.Bytes, original) << c.Name;
  }
}

TEST(BufferedByteFileTest, AFailedRefillFailsOnlyWhatWasAsked) {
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
    FakeHostFile file;
    file.Bytes = Pattern(1 << 20);
    const std::vector<std::uint8_t> original = file.Bytes;
    file.FailReadsOver = c.FailReadsOver;
    std::vector<std::uint8_t> block(8193);
    ASSERT_TRUE(file.Seek(4096).Ok()) << c.Name;
    IoResult<std::size_t> got = file.Read(block.data(), block.size());
    ASSERT_EQ(file.ReadCalls.size(), 2u) << c.Name;
    EXPECT_EQ(file.ReadCalls[1].Offset, 4096) << c.Name;
    EXPECT_EQ(file.ReadCalls[1].Count, block.size()) << c.Name;
    if (c.Fails) {
      EXPECT_FALSE(got.Ok()) << c.Name;
      EXPECT_EQ(got.Error.Dos, dos::kHardwareFailure) << c.Name;
      EXPECT_EQ(file.Position(), 4096) << c.Name;  // a failed read moves nothing
    } else {
      ASSERT_TRUE(got.Ok()) << c.Name;
      EXPECT_EQ(got.Value, block.size()) << c.Name;
      EXPECT_TRUE(std::equal(block.begin(), block.end(), file.Bytes.begin() + 4096)) << c.Name;
    }
    // The failed fill holds nothing: the next read asks the file again.
    ASSERT_TRUE(file.Seek(4096).Ok()) << c.Name;
    (void)file.Read(block.data(), 10);
    EXPECT_EQ(file.ReadCalls.size(), 4u) << c.Name;
    EXPECT_EQ(file.Bytes, original) << c.Name;
  }
}

TEST(BufferedByteFileTest, WritesReachTheFileInOrderAndInFewCalls) {
  FakeHostFile file;
  const std::vector<std::uint8_t> bytes = Pattern(3 << 20);
  // 8193-byte blocks, then one piece larger than the buffer, then a small tail.
  std::size_t at = 0;
  const std::size_t blocks_end = 200 * 8193;
  for (; at < blocks_end; at += 8193) {
    IoResult<std::size_t> put = file.Write(bytes.data() + at, 8193);
    ASSERT_TRUE(put.Ok());
    EXPECT_EQ(put.Value, 8193u);
  }
  const std::size_t large = BufferedByteFile::kWriteBehindSize + 5;
  ASSERT_TRUE(file.Write(bytes.data() + at, large).Ok());
  at += large;
  ASSERT_TRUE(file.Write(bytes.data() + at, 100).Ok());
  at += 100;
  EXPECT_EQ(file.Position(), static_cast<std::int64_t>(at));
  EXPECT_EQ(file.Bytes.size(), blocks_end + large);  // the tail is still held
  ASSERT_TRUE(file.Flush().Ok());
  EXPECT_TRUE(std::equal(file.Bytes.begin(), file.Bytes.end(), bytes.begin()));
  EXPECT_EQ(file.Bytes.size(), at);
  // One call per full buffer, the large piece in one, the tail in one.
  EXPECT_EQ(file.WriteCalls.size(), 4u);
  EXPECT_TRUE(file.Flush().Ok());
  EXPECT_EQ(file.WriteCalls.size(), 4u);
}

TEST(BufferedByteFileTest, AFailedWriteStopsEveryLaterWriteAsAFullDisk) {
  FakeHostFile file;
  file.FailingWrite = 0;
  file.WriteFailure = {dos::kDriveNotReady, 5, {}};
  const std::vector<std::uint8_t> bytes = Pattern(100);
  ASSERT_TRUE(file.Write(bytes.data(), bytes.size()).Ok());
  IoStatus flushed = file.Flush();
  ASSERT_FALSE(flushed.Ok());
  EXPECT_EQ(flushed.Error.Dos, dos::kDriveNotReady);  // the first failure as it came
  IoResult<std::size_t> later = file.Write(bytes.data(), bytes.size());
  EXPECT_FALSE(later.Ok());
  EXPECT_EQ(later.Value, 0u);
  EXPECT_EQ(later.Error.Dos, dos::kDiskWriteError);
  EXPECT_EQ(later.Error.System, 5);  // with the first failure's reason
  EXPECT_EQ(file.Position(), 100);   // a refused write moves nothing
  IoStatus again = file.Flush();
  EXPECT_EQ(again.Error.Dos, dos::kDiskWriteError);
  EXPECT_EQ(file.WriteCalls.size(), 1u);  // nothing after the failure reached the file
}

// What was read ahead before a write is not what a read after it gives, whether the write was
// held and flushed or went through at once.
TEST(BufferedByteFileTest, WhatIsWrittenIsReadBackNotTheStaleReadAhead) {
  struct Case {
    const char* Name;
    std::size_t Count;
  };
  const Case cases[] = {{"a small write, flushed", 4},
                        {"a write as large as the buffer", BufferedByteFile::kWriteBehindSize}};
  for (const Case& c : cases) {
    FakeHostFile file;
    file.Bytes = Pattern(2 << 20);
    std::uint8_t fill[128];
    ASSERT_TRUE(file.Read(fill, sizeof fill).Ok()) << c.Name;
    const std::vector<std::uint8_t> marks(c.Count, 'm');
    ASSERT_TRUE(file.Seek(1000).Ok()) << c.Name;
    ASSERT_TRUE(file.Write(marks.data(), marks.size()).Ok()) << c.Name;
    ASSERT_TRUE(file.Flush().Ok()) << c.Name;
    ASSERT_TRUE(file.Seek(1000).Ok()) << c.Name;
    IoResult<std::size_t> got = file.Read(fill, 4);
    ASSERT_TRUE(got.Ok()) << c.Name;
    EXPECT_EQ(std::string(fill, fill + 4), "mmmm") << c.Name;
  }
}

// Seek, Truncate and Close pass the held bytes on first. Their own failure is the one they give;
// without one, the flush's. The position is where Seek put it either way.
TEST(BufferedByteFileTest, MovingCuttingAndClosingFlushFirstAndGiveTheirOwnFailureFirst) {
  enum class Operation { kSeek, kTruncate, kClose };
  struct Case {
    const char* Name;
    Operation Does;
    bool FlushFails;
    bool OperationFails;
    int Dos;  // what the operation gives; 0: success
  };
  const IoError flush_failure{dos::kDriveNotReady, 5, {}};
  const IoError own_failure{dos::kAccessDenied, 13, {}};
  const Case cases[] = {
      {"seek", Operation::kSeek, false, false, 0},
      {"seek after a failing flush", Operation::kSeek, true, false, dos::kDriveNotReady},
      {"failing seek", Operation::kSeek, false, true, dos::kAccessDenied},
      {"failing seek, failing flush", Operation::kSeek, true, true, dos::kAccessDenied},
      {"truncate", Operation::kTruncate, false, false, 0},
      {"truncate after a failing flush", Operation::kTruncate, true, false, dos::kDriveNotReady},
      {"failing truncate", Operation::kTruncate, false, true, dos::kAccessDenied},
      {"close", Operation::kClose, false, false, 0},
      {"close after a failing flush", Operation::kClose, true, false, dos::kDriveNotReady},
      {"failing close, failing flush", Operation::kClose, true, true, dos::kAccessDenied},
  };
  for (const Case& c : cases) {
    FakeHostFile file;
    if (c.FlushFails) {
      file.FailingWrite = 0;
      file.WriteFailure = flush_failure;
    }
    const IoError fails = c.OperationFails ? own_failure : IoError{};
    file.SeekFailure = file.TruncateFailure = file.CloseFailure = fails;
    const std::vector<std::uint8_t> bytes = Pattern(300);
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()).Ok()) << c.Name;
    ASSERT_TRUE(file.WriteCalls.empty()) << c.Name;
    IoStatus done;
    switch (c.Does) {
      case Operation::kSeek:
        done = file.Seek(40);
        EXPECT_EQ(file.SeekCalls, std::vector<std::int64_t>{40}) << c.Name;
        EXPECT_EQ(file.Position(), 40) << c.Name;
        break;
      case Operation::kTruncate:
        done = file.Truncate(200);
        EXPECT_EQ(file.Bytes.size(), c.OperationFails ? 300u : 200u) << c.Name;
        break;
      case Operation::kClose:
        done = file.Close();
        EXPECT_EQ(file.Closes, 1) << c.Name;  // a failing flush closes all the same
        break;
    }
    ASSERT_EQ(file.WriteCalls.size(), 1u) << c.Name;
    EXPECT_EQ(file.WriteCalls[0].Offset, 0) << c.Name;
    EXPECT_EQ(file.WriteCalls[0].Count, bytes.size()) << c.Name;
    EXPECT_EQ(done.Error.Dos, c.Dos) << c.Name;
  }
}

// A temporary copy weighs only what a write adds to the file against the room left; a write
// that finds no room reaches nothing, and stops the later ones as a failed write does.
TEST(BufferedByteFileTest, AFileThatKeepsRoomWeighsOnlyWhatGrowsIt) {
  struct Case {
    const char* Name;
    std::int64_t At;
    std::size_t Count;
    std::optional<std::int64_t> Grows;  // what the check weighs; nothing: no check
  };
  // The file holds 1000 bytes.
  const Case cases[] = {
      {"a slot written again", 100, 500, std::nullopt},
      {"up to the end", 500, 500, std::nullopt},
      {"across the end", 900, 300, 200},
      {"at the end", 1000, 64, 64},
      {"past the end", 1500, 10, 10},
  };
  for (const bool fits : {true, false}) {
    for (const Case& c : cases) {
      FakeHostFile file;
      file.Bytes = Pattern(1000);
      file.StartKeepingRoom();
      file.Room = fits ? 1 << 20 : 0;
      const std::vector<std::uint8_t> bytes(c.Count, 'w');
      ASSERT_TRUE(file.Seek(c.At).Ok()) << c.Name;
      ASSERT_TRUE(file.Write(bytes.data(), bytes.size()).Ok()) << c.Name;
      IoStatus flushed = file.Flush();
      EXPECT_EQ(file.RoomAsked,
                c.Grows ? std::vector<std::int64_t>{*c.Grows} : std::vector<std::int64_t>{})
          << c.Name;
      const bool refused = !fits && c.Grows;
      EXPECT_EQ(flushed.Error.Step, refused ? IoStep::kCopyMargin : IoStep::kAsked) << c.Name;
      EXPECT_EQ(file.WriteCalls.size(), refused ? 0u : 1u) << c.Name;
      IoResult<std::size_t> later = file.Write(bytes.data(), 1);
      EXPECT_EQ(later.Ok(), !refused) << c.Name;
    }
  }
}

}  // namespace
}  // namespace velna
