// The line reader, run directly on a text stream: which lines come out of which bytes, and the
// offset after each line, fill boundaries included.
#include "lines/long_line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/simulated/simulated_platform.h"

namespace velna {
namespace {

struct ReaderCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Lines;
  std::vector<std::int64_t> OffsetsAfter;  // the stream's position after each line
};

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

std::vector<ReaderCase> ReaderCases() {
  const std::string z = "\x1a";
  return {
      {"CrLfLines", "one\r\ntwo\r\n", {"one", "two"}, {5, 10}},
      {"LfLines", "one\ntwo\n", {"one", "two"}, {4, 8}},
      {"LoneLfEndsLine", "a\nb\r\n", {"a", "b"}, {2, 5}},
      {"LfCrGivesEmptyLine", "a\n\rb", {"a", "", "b"}, {2, 3, 4}},
      {"CrLfLfGivesEmptyLine", "a\r\n\nb", {"a", "", "b"}, {3, 4, 5}},
      {"LfLfGivesEmptyLine", "a\n\nb\n", {"a", "", "b"}, {2, 3, 5}},
      {"LoneCrEndsLine", "a\rb\r\n", {"a", "b"}, {2, 5}},
      {"CrCrLfGivesEmptyLine", "a\r\r\nb", {"a", "", "b"}, {2, 4, 5}},
      {"OnlyOneLfAfterCrConsumed", "a\r\n\nb\r\n", {"a", "", "b"}, {3, 4, 7}},
      {"CrEndsFillLfStartsNext",
       Repeat('x', 127) + "\r\ny\r\n",
       {Repeat('x', 127), "y"},
       {129, 132}},
      {"CrEndsFillNoLfAfter", Repeat('x', 127) + "\ry\r\n", {Repeat('x', 127), "y"}, {128, 131}},
      {"LfEndsFill", Repeat('x', 127) + "\ny\n", {Repeat('x', 127), "y"}, {128, 130}},
      {"LfEndsFillLfStartsNext",
       Repeat('x', 127) + "\n\ny",
       {Repeat('x', 127), "", "y"},
       {128, 129, 130}},
      {"LfInsideOverlongLine", Repeat('L', 9000) + "\nx\n", {Repeat('L', 8192), "x"}, {9001, 9003}},
      {"LongLineCapped", Repeat('L', 9000) + "\r\nx\r\n", {Repeat('L', 8192), "x"}, {9002, 9005}},
      {"ExactlyCapLength", Repeat('L', 8192) + "\r\n", {Repeat('L', 8192)}, {8194}},
      {"LastLineWithoutCr", "a\r\nb", {"a", "b"}, {3, 4}},
      {"TrailingCtrlZDropped", "a\r\nb" + z + z, {"a", "b"}, {3, 6}},
      {"CtrlZStartingLineEndsReading", "a\r\n" + z + "rest\r\n", {"a"}, {3}},
      {"CtrlZAfterLoneLfEndsReading", "a\n" + z + "rest\n", {"a"}, {2}},
      {"CtrlZInsideLineIsOrdinary", "a" + z + "b\r\n", {"a" + z + "b"}, {5}},
      {"OnlyTrailingCtrlZDropped", "b" + z + "x", {"b" + z + "x"}, {3}},
      // A line running into a fill that begins with Ctrl-Z and holds no CR or LF ends with that
      // fill; reading stops at the Ctrl-Z, so the rest of the file is never read.
      {"CtrlZBeginsFillWithoutCr",
       Repeat('z', 128) + z + Repeat('q', 127) + "next\r\n",
       {Repeat('z', 128) + z + Repeat('q', 127)},
       {128}},
      {"CtrlZFillWithCrIsOrdinary",
       Repeat('z', 128) + z + "q\r\nn\r\n",
       {Repeat('z', 128) + z + "q", "n"},
       {132, 135}},
      {"CtrlZFillWithLfIsOrdinary",
       Repeat('z', 128) + z + "q\nn\n",
       {Repeat('z', 128) + z + "q", "n"},
       {131, 133}},
  };
}

class ReaderTableTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTableTest, DeliversLinesAndOffsets) {
  const ReaderCase& c = GetParam();
  SimulatedPlatform platform;
  platform.AddFile("/work/in", c.Input);
  TextStream stream;
  std::unique_ptr<ByteFile> file = platform.OpenForReading("/work/in").Value;
  ASSERT_TRUE(file);
  ASSERT_TRUE(OpenTextInput(stream, *file).Ok());
  LineBuffer line;
  std::vector<std::string> lines;
  std::vector<std::int64_t> offsets;
  while (!TextEof(stream)) {
    ASSERT_TRUE(ReadLongLine(stream, line));
    lines.emplace_back(reinterpret_cast<const char*>(line.Bytes.data()), LineLength(line));
    offsets.push_back(TextPosition(stream));
    ASSERT_LE(lines.size(), 100u);
  }
  EXPECT_EQ(lines, c.Lines);
  EXPECT_EQ(offsets, c.OffsetsAfter);
  EXPECT_EQ(stream.Error.Dos, 0);
  EXPECT_EQ(platform.FileText("/work/in"), c.Input);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderTableTest, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ReaderTest, NulMakesTheTextSeemToEndThere) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", std::string("a\0b\r\n", 5));
  TextStream stream;
  std::unique_ptr<ByteFile> file = platform.OpenForReading("/work/in").Value;
  ASSERT_TRUE(file);
  ASSERT_TRUE(OpenTextInput(stream, *file).Ok());
  LineBuffer line;
  ASSERT_TRUE(ReadLongLine(stream, line));
  EXPECT_EQ(LineLength(line), 1u);
  EXPECT_EQ(line.Bytes[2], 'b');  // moved in like any other byte
  EXPECT_EQ(line.Bytes[3], 0);
  EXPECT_EQ(TextPosition(stream), 5);
}

TEST(ReaderTest, EmptyFileIsAtEndAtOnceAndStillGivesAnEmptyLine) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", "");
  TextStream stream;
  std::unique_ptr<ByteFile> file = platform.OpenForReading("/work/in").Value;
  ASSERT_TRUE(file);
  ASSERT_TRUE(OpenTextInput(stream, *file).Ok());
  EXPECT_TRUE(TextEof(stream));
  LineBuffer line;
  line.Bytes[0] = 'x';
  EXPECT_TRUE(ReadLongLine(stream, line));
  EXPECT_EQ(LineLength(line), 0u);
}

// Each pass opens the stream again on the one file the cut holds: it starts at the first byte
// wherever the file stood, and ending the stream leaves the file open for the next pass.
TEST(ReaderTest, EachOpeningReadsTheLentFileFromItsFirstByte) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", "one\r\ntwo\r\n");
  std::unique_ptr<ByteFile> file = platform.OpenForReading("/work/in").Value;
  ASSERT_TRUE(file);
  LineBuffer line;
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    TextStream stream;
    ASSERT_TRUE(OpenTextInput(stream, *file).Ok());
    ASSERT_TRUE(ReadLongLine(stream, line));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.Bytes.data()), LineLength(line)),
              "one");
    EXPECT_EQ(TextPosition(stream), 5);
    EXPECT_TRUE(CloseText(stream).Ok());
    EXPECT_EQ(stream.File, nullptr);
    // The next pass finds the file where this one left it: somewhere past its first byte.
    EXPECT_GT(file->Position(), 0);
  }
  EXPECT_TRUE(file->Close().Ok());
  EXPECT_EQ(platform.FileText("/work/in"), "one\r\ntwo\r\n");
}

TEST(ReaderTest, StreamNotOpenForInputIsLeftAlone) {
  SimulatedPlatform platform;
  TextStream stream;
  stream.mode = StreamMode::kOutput;
  LineBuffer line;
  line.Bytes[0] = 'k';
  EXPECT_FALSE(ReadLongLine(stream, line));
  EXPECT_EQ(line.Bytes[0], 'k');
  EXPECT_EQ(stream.Error.Dos, 0);
  // The end-of-file test on such a stream reports error 104.
  EXPECT_TRUE(TextEof(stream));
  EXPECT_EQ(stream.Error.Dos, 104);
}

// A failed fill stays with the stream: nothing is read while it is pending (the fault fails the
// stream's fill only once, so a read would give the byte), the end-of-file test is true, and the
// close gives it. The fault fails twice: the byte file's read-ahead, then the fill's own read,
// which the byte file tries alone after a failed read-ahead.
TEST(ReaderTest, AFailedFillStaysPendingAndStopsTheStream) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", "abc\r\n");
  platform.Faults().ReadFaults.push_back({"/work/in", 0, 162, 2, 0, EIO});
  TextStream stream;
  std::unique_ptr<ByteFile> file = platform.OpenForReading("/work/in").Value;
  ASSERT_TRUE(file);
  ASSERT_TRUE(OpenTextInput(stream, *file).Ok());
  EXPECT_TRUE(TextEof(stream));
  EXPECT_EQ(TextStatus(stream).Error.Dos, 162);
  EXPECT_EQ(ReadTextChar(stream), kCtrlZ);
  EXPECT_EQ(TextPosition(stream), 0);
  EXPECT_TRUE(TextEof(stream));
  IoStatus closed = CloseText(stream);
  EXPECT_EQ(closed.Error.Dos, 162);
  EXPECT_EQ(closed.Error.System, EIO);
  EXPECT_EQ(platform.FileText("/work/in"), "abc\r\n");
}

// The bad byte lies past the first fill: the byte file's read-ahead meets it first and the fill
// then reads alone, so only the refill that covers it fails (a lasting fault).
TEST(ReaderTest, FailedRefillIsReportedAndNotLeftPending) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", std::string(200, 'a') + "\r\n");
  platform.Faults().ReadFaults.push_back({"/work/in", 150, 162, -1, 0, EIO});
  TextStream stream;
  std::unique_ptr<ByteFile> file = platform.OpenForReading("/work/in").Value;
  ASSERT_TRUE(file);
  ASSERT_TRUE(OpenTextInput(stream, *file).Ok());
  ASSERT_FALSE(TextEof(stream));
  LineBuffer line;
  LineReadResult read = ReadLongLine(stream, line);
  EXPECT_FALSE(read);
  // Both numbers come through: the one the program reports and the host's own.
  EXPECT_EQ(read.FailedRefillError.Dos, 162);
  EXPECT_EQ(read.FailedRefillError.System, EIO);
  EXPECT_EQ(stream.Error.Dos, 0);
  EXPECT_EQ(platform.FileText("/work/in"), std::string(200, 'a') + "\r\n");
}

TEST(SearchBufferTest, FindsFirstOccurrenceOrMinusOne) {
  const std::uint8_t data[] = {'a', 13, 'b', 13, 10};
  const std::uint8_t cr[] = {13};
  const std::uint8_t crlf[] = {13, 10};
  EXPECT_EQ(SearchBuffer(data, 5, cr, 1), 1);
  EXPECT_EQ(SearchBuffer(data, 5, crlf, 2), 3);
  EXPECT_EQ(SearchBuffer(data, 1, cr, 1), -1);
  EXPECT_EQ(SearchBuffer(data, 5, cr, 0), -1);
  EXPECT_EQ(SearchBuffer(data, 1, crlf, 2), -1);
  EXPECT_EQ(SearchBuffer(data, 4, crlf, 2), -1);  // the LF lies beyond the length
}

}  // namespace
}  // namespace velna
