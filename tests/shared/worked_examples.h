// The worked examples that both the in-process and the real-binary tests run: the five-line
// F.TXT in line mode and the 10000-byte LOG.TXT in byte mode, with the output and report each
// must give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velna::testing {

// "one", "two", "three", "four", "five", each ended by CR LF: 29 bytes.
inline const std::string kFiveLines = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n";

// Bytes whose every offset is told apart by its value and its neighbours.
inline std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

struct WorkedCase {
  const char* Name;
  std::vector<std::string> Options;
  std::string EchoOptions;
  std::string Output;
  std::string Numbers;  // lines 6 to 8 of the report
};

inline std::vector<WorkedCase> WorkedCases() {
  return {
      {"L2",
       {"/L2"},
       "/L2 ",
       "four\r\nfive\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         17         3 from top\r\n"
       "extracted :         12         2 from bottom\r\n"},
      {"L2Top",
       {"/L2", "/TOP"},
       "/TOP /L2 ",
       "one\r\ntwo\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         19         3 from bottom\r\n"
       "extracted :         10         2 from top\r\n"},
      {"L2Inv",
       {"/L2", "/INV"},
       "/L2 /INV ",
       "one\r\ntwo\r\nthree\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         12         2 from bottom\r\n"
       "extracted :         17         3 from top\r\n"},
      {"L2TopInv",
       {"/L2", "/TOP", "/INV"},
       "/TOP /L2 /INV ",
       "three\r\nfour\r\nfive\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         10         2 from top\r\n"
       "extracted :         19         3 from bottom\r\n"},
      {"S10",
       {"/S10"},
       "/S10 ",
       "five\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         23         4 from top\r\n"
       "extracted :          6         1 from bottom\r\n"},
      {"S12Top",
       {"/S12", "/TOP"},
       "/TOP /S12 ",
       "one\r\ntwo\r\nthree\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         12         2 from bottom\r\n"
       "extracted :         17         3 from top\r\n"},
      {"L5",
       {"/L5"},
       "/L5 ",
       kFiveLines,
       "pre-cut   :         29         5\r\ndeleted   :          0         0 from top\r\n"
       "extracted :         29         5 from bottom\r\n"},
      {"L5Inv",
       {"/L5", "/INV"},
       "/L5 /INV ",
       "",
       "pre-cut   :         29         5\r\ndeleted   :         29         5 from bottom\r\n"
       "extracted :          0         0 from top\r\n"},
      {"L5Top",
       {"/L5", "/TOP"},
       "/TOP /L5 ",
       kFiveLines,
       "pre-cut   :         29         5\r\ndeleted   :          0         0 from bottom\r\n"
       "extracted :         29         5 from top\r\n"},
      {"S29Top",
       {"/S29", "/TOP"},
       "/TOP /S29 ",
       kFiveLines,
       "pre-cut   :         29         5\r\ndeleted   :          0         0 from bottom\r\n"
       "extracted :         29         5 from top\r\n"},
      {"S29",
       {"/S29"},
       "/S29 ",
       kFiveLines,
       "pre-cut   :         29         5\r\ndeleted   :          0         0 from top\r\n"
       "extracted :         29         5 from bottom\r\n"},
      // With /L and /S together the line count decides; the numbers come out the same.
      {"L2AndS3",
       {"/L2", "/S3"},
       "/S3 /L2 ",
       "four\r\nfive\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         17         3 from top\r\n"
       "extracted :         12         2 from bottom\r\n"},
      // A negative count is refused: it is echoed, and the size decides.
      {"NegativeLinesLeaveTheSize",
       {"/L-5", "/S10"},
       "/S10 /L-5 ",
       "five\r\n",
       "pre-cut   :         29         5\r\ndeleted   :         23         4 from top\r\n"
       "extracted :          6         1 from bottom\r\n"},
  };
}

struct ByteCase {
  const char* Name;
  std::vector<std::string> Options;
  std::string Echo;
  std::size_t From, To;  // the output is bytes [from, to) of the input
  std::int64_t Deleted;
  const char* DeletedSide;
  const char* ExtractedSide;
};

inline std::vector<ByteCase> ByteCases() {
  return {
      ByteCase{"Bottom", {"/S100", "/BIN"}, "/S100 /BIN ", 9900, 10000, 9900, "top", "bottom"},
      ByteCase{"BottomInv",
               {"/S100", "/BIN", "/INV"},
               "/S100 /BIN /INV ",
               0,
               9900,
               100,
               "bottom",
               "top"},
      ByteCase{"Top", {"/S100", "/BIN", "/TOP"}, "/TOP /S100 /BIN ", 0, 100, 9900, "bottom", "top"},
      ByteCase{"TopInv",
               {"/S100", "/BIN", "/TOP", "/INV"},
               "/TOP /S100 /BIN /INV ",
               100,
               10000,
               100,
               "top",
               "bottom"},
      ByteCase{"TopLongerThanInput",
               {"/S20000", "/BIN", "/TOP"},
               "/TOP /S20000 /BIN ",
               0,
               10000,
               0,
               "bottom",
               "top"},
      ByteCase{"TopExactlySize",
               {"/S10000", "/BIN", "/TOP"},
               "/TOP /S10000 /BIN ",
               0,
               10000,
               0,
               "bottom",
               "top"},
      ByteCase{"TopInvExactlySize",
               {"/S10000", "/BIN", "/TOP", "/INV"},
               "/TOP /S10000 /BIN /INV ",
               10000,
               10000,
               10000,
               "top",
               "bottom"},
      ByteCase{
          "TopNoLimit", {"/S0", "/BIN", "/TOP"}, "/TOP /S0 /BIN ", 0, 10000, 0, "bottom", "top"},
      // A tail that starts past the end writes nothing and shows the real size.
      ByteCase{"TopInvNoLimit",
               {"/S0", "/BIN", "/TOP", "/INV"},
               "/TOP /S0 /BIN /INV ",
               10000,
               10000,
               10000,
               "top",
               "bottom"},
      // A refused negative line count leaves the byte cut to run.
      ByteCase{"BottomInvNegativeLines",
               {"/S10", "/L$FFFFFFFF", "/BIN", "/INV"},
               "/S10 /L$FFFFFFFF /BIN /INV ",
               0,
               9990,
               10,
               "bottom",
               "top"},
      ByteCase{"BottomNegativeLines",
               {"/L-5", "/S10", "/BIN"},
               "/S10 /L-5 /BIN ",
               9990,
               10000,
               9990,
               "top",
               "bottom"}};
}

}  // namespace velna::testing
