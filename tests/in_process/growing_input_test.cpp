// An input that another program keeps appending to while it is cut: the output is one piece of
// the input, and the report's figures agree with that piece and with its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

// Cuts a file that grows during the run and checks that the output and the printed figures
// describe the same moment. The test starts the growth at several operations, reads the figures
// back with ReadFigures, and rebuilds the expected piece from the final input. That works because
// the input only gains bytes at its end, so its first PreBytes bytes are still what the run
// counted.
struct Figures {
  // -1 marks a figure that was not found; no size or line count can equal it, so a missing report
  // line fails the test.
  std::int64_t PreBytes = -1, PreLines = -1, ExtractedBytes = -1, ExtractedLines = -1;
};

Figures ReadFigures(const std::string& report) {
  Figures f;
  // long long because %lld demands exactly that type, which std::int64_t need not be.
  long long a, b;
  auto at = report.find("pre-cut   : ");
  // Both labels are 12 characters long, which is what the offset skips. The fields are set only
  // when both numbers were read.
  if (at != std::string::npos && std::sscanf(report.c_str() + at + 12, "%lld %lld", &a, &b) == 2) {
    f.PreBytes = a;
    f.PreLines = b;
  }
  at = report.find("extracted : ");
  if (at != std::string::npos && std::sscanf(report.c_str() + at + 12, "%lld %lld", &a, &b) == 2) {
    f.ExtractedBytes = a;
    f.ExtractedLines = b;
  }
  return f;
}

TEST(GrowingInputTest, OutputAndReportStayInStep) {
  std::string original;
  // Each line is 12 bytes, 36000 in all, so /L100 asks for 1200 bytes and /S5000 for a size that
  // is no whole number of lines.
  for (int i = 0; i < 3000; ++i) original += "line " + std::to_string(10000 + i) + "\r\n";
  for (const std::vector<std::string>& options : {std::vector<std::string>{"/L100"},
                                                  {"/L100", "/INV"},
                                                  {"/L100", "/TOP", "/INV"},
                                                  {"/S5000"},
                                                  {"/L100", "/TOP"}}) {
    // Each start point lets the growth begin at a different stage of the run.
    for (std::int64_t grow_from : {1, 2, 3, 5, 8}) {
      SimulatedPlatform platform;
      platform.AddFile("/work/in", original);
      platform.Faults().GrowFromOperation = grow_from;
      platform.Faults().GrowName = "/work/in";
      platform.Faults().GrowBytes = "appended\r\n";
      std::vector<std::string> parameters = {"in", "out"};
      parameters.insert(parameters.end(), options.begin(), options.end());
      Outcome outcome = RunWith(platform, parameters);
      std::string what = options[0] + " from operation " + std::to_string(grow_from);
      ASSERT_EQ(outcome.ExitCode, 0) << what;
      Figures f = ReadFigures(outcome.Out);
      std::string final_input = platform.FileText("/work/in");
      ASSERT_EQ(final_input.substr(0, original.size()), original) << "the input was changed";
      ASSERT_LE(f.PreBytes, static_cast<std::int64_t>(final_input.size())) << what;
      std::string output = platform.FileText("/work/out");
      EXPECT_EQ(static_cast<std::int64_t>(output.size()), f.ExtractedBytes) << what;
      // Original and appended lines each hold one carriage return, so counting those counts lines.
      EXPECT_EQ(std::count(output.begin(), output.end(), '\r'), f.ExtractedLines) << what;
      // The counted input is the first pre-cut bytes; the output is its head or its tail.
      std::string counted = final_input.substr(0, static_cast<std::size_t>(f.PreBytes));
      EXPECT_EQ(std::count(counted.begin(), counted.end(), '\r'), f.PreLines) << what;
      // The two switches cancel each other: neither or both give the tail, just one of them gives
      // the head. So /L100 /INV must match the start of the counted input, /L100 /TOP /INV its
      // end.
      bool head = (std::find(options.begin(), options.end(), "/TOP") != options.end()) !=
                  (std::find(options.begin(), options.end(), "/INV") != options.end());
      std::string piece =
          head ? counted.substr(0, output.size()) : counted.substr(counted.size() - output.size());
      EXPECT_EQ(output, piece) << what;
    }
  }
}

}  // namespace
}  // namespace velna::testing
