// The hosts' one input policy over a host of memory files: which inputs are read in place, as
// they flow or from their copy; the copy's bytes in blocks weighed against the margin; the step
// each failure of the copy is named by; and which handles the policy closes (the input it owns
// once it is copied, the spool when the copy failed, never a standard handle).
#include "platform/input_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_errors.h"

namespace velna {
namespace {

// The bytes behind one handle of the fake host, with the failures a test puts there.
struct Store {
  std::string Bytes;
  int FailReadAt = -1;   // the n-th read (from 0) fails
  int FailWriteAt = -1;  // the n-th write (from 0) fails
  bool FailFlush = false;
  int Reads = 0;
  int Writes = 0;
};

// A byte file over a Store: reads from the position, writes through a one-write buffer that
// Flush passes on, so the flush's own failure can be tested.
class StoreFile final : public ByteFile {
 public:
  StoreFile(Store& store, bool regular) : store_(store), regular_(regular) {}
  IoResult<std::size_t> Read(void* data, std::size_t count) override {
    if (store_.Reads++ == store_.FailReadAt) return {0, {dos::kHardwareFailure, 5}};
    const auto size = static_cast<std::int64_t>(store_.Bytes.size());
    std::size_t take = position_ >= size ? 0 : std::min<std::size_t>(count, size - position_);
    std::memcpy(data, store_.Bytes.data() + position_, take);
    position_ += static_cast<std::int64_t>(take);
    return {take};
  }
  IoResult<std::size_t> Write(const void* data, std::size_t count) override {
    if (store_.Writes++ == store_.FailWriteAt) return {0, {dos::kDiskWriteError, 28}};
    pending_.append(static_cast<const char*>(data), count);
    return {count};
  }
  IoStatus Flush() override {
    if (store_.FailFlush) return {{dos::kDiskWriteError, 28}};
    store_.Bytes += pending_;
    pending_.clear();
    return {};
  }
  IoStatus Seek(std::int64_t offset) override {
    position_ = offset;
    return {};
  }
  IoResult<std::int64_t> Size() override {
    return {static_cast<std::int64_t>(store_.Bytes.size())};
  }
  std::int64_t Position() const override { return position_; }
  IoStatus Truncate(std::int64_t) override { return {}; }
  IoStatus Close() override { return {}; }
  bool IsRegular() const override { return regular_; }

 private:
  Store& store_;
  bool regular_;
  std::int64_t position_ = 0;
  std::string pending_;
};

// Handle 1 is the input; each spool gets the next number. What the policy did is recorded.
class FakeHost final : public InputHost {
 public:
  InputNature Nature = InputNature::kHoldsStill;
  bool Owned = true;
  Store Input;
  std::map<HostHandle, Store> Spools;
  bool FailCreate = false;
  int SpoolFailWriteAt = -1;  // put on each spool as it is created
  bool SpoolFailFlush = false;
  std::int64_t MarginAfter = -1;  // the spool may grow to this many bytes (-1: no margin)
  std::vector<std::int64_t> Weighed;
  std::multiset<HostHandle> Closed;
  std::string Made;  // how the opened file was made: "in place", "spool", "flow"

  IoResult<HostInput> OpenInputHandle(const std::string& name) override {
    if (name == "missing") return {{}, {dos::kFileNotFound, 2}};
    return {{1, Owned, Nature}};
  }
  std::unique_ptr<ByteFile> ReadInPlace(const HostInput& input, bool spool) override {
    Made = spool ? "spool" : "in place";
    return std::make_unique<StoreFile>(StoreOf(input.Handle), true);
  }
  std::unique_ptr<ByteFile> ReadAsFlow(const HostInput& input) override {
    Made = "flow";
    return std::make_unique<StoreFile>(StoreOf(input.Handle), false);
  }
  IoResult<HostHandle> CreateSpoolHandle() override {
    if (FailCreate) return {0, {dos::kAccessDenied, 13}};
    HostHandle spool = next_++;
    Spools[spool].FailWriteAt = SpoolFailWriteAt;
    Spools[spool].FailFlush = SpoolFailFlush;
    return {spool};
  }
  std::unique_ptr<ByteFile> CopySource(HostHandle input) override {
    return std::make_unique<StoreFile>(StoreOf(input), false);
  }
  std::unique_ptr<ByteFile> SpoolWriter(HostHandle spool) override {
    return std::make_unique<StoreFile>(StoreOf(spool), true);
  }
  IoError SpoolMarginFailure(HostHandle spool, std::int64_t bytes) override {
    (void)spool;
    std::int64_t held = 0;  // what the copy has written so far: all it weighed before
    for (std::int64_t weighed : Weighed) held += weighed;
    Weighed.push_back(bytes);
    if (MarginAfter >= 0 && held + bytes > MarginAfter) {
      return {dos::kDiskWriteError, 28, IoStep::kCopyMargin, MarginAfter - held};
    }
    return {};
  }
  void CloseHostHandle(HostHandle handle) override { Closed.insert(handle); }

 private:
  Store& StoreOf(HostHandle handle) { return handle == 1 ? Input : Spools.at(handle); }
  HostHandle next_ = 2;
};

std::string ReadWhole(ByteFile& file) {
  std::string bytes(8 << 20, '\0');
  bytes.resize(file.Read(bytes.data(), bytes.size()).Value);
  return bytes;
}

TEST(InputPolicyTest, EachNatureIsReadAsTheCutNeedsIt) {
  struct Row {
    InputNature Nature;
    bool Spool;
    const char* Made;
  };
  const Row rows[] = {
      {InputNature::kHoldsStill, true, "in place"}, {InputNature::kHoldsStill, false, "in place"},
      {InputNature::kFlows, true, "spool"},         {InputNature::kFlows, false, "flow"},
      {InputNature::kCopied, true, "spool"},        {InputNature::kCopied, false, "spool"},
  };
  for (const Row& row : rows) {
    for (bool owned : {true, false}) {
      SCOPED_TRACE(std::string(row.Made) + (row.Spool ? ", reading" : ", streaming") +
                   (owned ? ", owned" : ", a standard handle"));
      FakeHost host;
      host.Nature = row.Nature;
      host.Owned = owned;
      host.Input.Bytes = "abc\r\ndef\r\n";
      auto opened = OpenHostInput(host, "in", row.Spool);
      ASSERT_TRUE(opened.Ok());
      EXPECT_EQ(host.Made, row.Made);
      EXPECT_EQ(ReadWhole(*opened.Value), "abc\r\ndef\r\n");
      const bool copied = std::string(row.Made) == "spool";
      EXPECT_EQ(host.Spools.size(), copied ? 1u : 0u) << "one copy, made by the opening";
      // The input is closed only once its copy has replaced it, and only when it is ours.
      EXPECT_EQ(host.Closed.count(1), copied && owned ? 1u : 0u);
      EXPECT_EQ(host.Closed.size(), host.Closed.count(1)) << "the copy stays open";
      EXPECT_EQ(host.Input.Bytes, "abc\r\ndef\r\n");
    }
  }
}

// A pipe of 2.5 MiB moves in blocks of 1 MiB, each weighed before it is written.
TEST(InputPolicyTest, TheCopyMovesWholeBlocksEachWeighedFirst) {
  FakeHost host;
  host.Nature = InputNature::kFlows;
  std::string data((5 << 20) / 2, 'x');
  for (std::size_t i = 0; i < data.size(); i += 4099) data[i] = static_cast<char>('a' + i % 26);
  host.Input.Bytes = data;
  auto opened = OpenHostInput(host, "", true);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(ReadWhole(*opened.Value), data);
  EXPECT_EQ(host.Weighed, (std::vector<std::int64_t>{1 << 20, 1 << 20, (1 << 20) / 2}));
  EXPECT_EQ(host.Input.Bytes, data);
}

TEST(InputPolicyTest, EachFailureOfTheCopyNamesItsStepAndRemovesTheSpool) {
  struct Row {
    const char* What;
    void (*Set)(FakeHost&);
    IoStep Step;
    int Dos;
  };
  const Row rows[] = {
      {"creating", [](FakeHost& h) { h.FailCreate = true; }, IoStep::kCopyCreate,
       dos::kAccessDenied},
      {"reading", [](FakeHost& h) { h.Input.FailReadAt = 1; }, IoStep::kCopyRead,
       dos::kHardwareFailure},
      {"the margin", [](FakeHost& h) { h.MarginAfter = (1 << 20) + 10; }, IoStep::kCopyMargin,
       dos::kDiskWriteError},
      {"writing", [](FakeHost& h) { h.SpoolFailWriteAt = 1; }, IoStep::kCopyWrite,
       dos::kDiskWriteError},
      {"flushing", [](FakeHost& h) { h.SpoolFailFlush = true; }, IoStep::kCopyWrite,
       dos::kDiskWriteError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    FakeHost host;
    host.Nature = InputNature::kFlows;
    host.Input.Bytes = std::string((3 << 20) / 2, 'p');
    row.Set(host);
    auto opened = OpenHostInput(host, "in", true);
    EXPECT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Value, nullptr);
    EXPECT_EQ(opened.Error.Step, row.Step);
    EXPECT_EQ(opened.Error.Dos, row.Dos);
    if (row.Step == IoStep::kCopyMargin) {
      EXPECT_EQ(opened.Error.SpaceLeft, 10) << "the margin's own failure, with the room left";
    }
    EXPECT_EQ(host.Closed.count(1), 1u) << "the input is closed";
    if (row.Step != IoStep::kCopyCreate) {
      EXPECT_EQ(host.Closed.count(2), 1u) << "the failed copy is closed";
    }
    EXPECT_EQ(host.Input.Bytes, std::string((3 << 20) / 2, 'p'));
  }
}

TEST(InputPolicyTest, AnInputThatCannotBeOpenedGivesTheHostsFailure) {
  FakeHost host;
  auto opened = OpenHostInput(host, "missing", true);
  EXPECT_FALSE(opened.Ok());
  EXPECT_EQ(opened.Error.Dos, dos::kFileNotFound);
  EXPECT_EQ(opened.Error.System, 2);
  EXPECT_EQ(opened.Error.Step, IoStep::kAsked);
  EXPECT_TRUE(host.Closed.empty());
  EXPECT_TRUE(host.Spools.empty());
}

}  // namespace
}  // namespace velna
