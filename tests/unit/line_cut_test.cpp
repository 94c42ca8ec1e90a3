// The line cut's three passes called on a cut context of their own, without the run around them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cut/count_measure.h"
#include "cut/line_cut.h"
#include "platform/process_end.h"
#include "run/abort.h"
#include "run/cut_settings.h"
#include "tests/shared/cut_context_fixture.h"
#include "tests/shared/test_inputs.h"

namespace velna::testing {
namespace {

// The three passes on their own (the path the fast engine falls back to): a read error in each
// pass ends the run through the run-time error exit before the output is created.
TEST(LinePassesFaultTest, ReadErrorInEachPass) {
  struct Row {
    const char* Pass;
    bool FromTop;
    int Skip;  // readings of the offset that go through first
  };
  const std::string input = NumberedLines(1000);
  for (const Row& row : {Row{"pass 1", false, 0}, Row{"pass 2", false, 1}, Row{"pass 3", true, 1},
                         Row{"copy", true, 2}}) {
    CutSettings settings;
    settings.LinesGiven = true;
    settings.LineCount = 5;
    settings.FromTop = row.FromTop;
    SimulatedCutFixture fixture(input, settings);
    fixture.Cut.ReportToStandardOutput();
    SimulatedPlatform& platform = fixture.Host;
    platform.Faults().ReadFaults.push_back({"/work/in", 5000, 162, -1, row.Skip});
    int exit_code = 0;
    try {
      LineCutByPasses(fixture.Context());
    } catch (const ProcessEnd& end) {
      exit_code = end.ExitCode;
      if (exit_code == 162) {
        EXPECT_EQ(end.Trailer.substr(0, 25), "Runtime error 162 at 0202");
      }
    }
    if (std::string(row.Pass) == "copy") {
      // The head's one 8193-byte block covers the offset: nothing of it is written.
      EXPECT_EQ(exit_code, 3);
      EXPECT_EQ(platform.FileText("/work/out"), "");
      EXPECT_EQ(platform.StandardOutput(),
                "VELNA aborted.\r\nCannot read  /work/in\r\nCannot write /work/out\r\n");
    } else {
      EXPECT_EQ(exit_code, 162) << row.Pass;
      EXPECT_FALSE(platform.HasFile("/work/out")) << row.Pass;
    }
    EXPECT_EQ(platform.FileText("/work/in"), input);
  }
}

// Abort code 4 only for a count that has run out of room: 2147483647, the old 32-bit limit, is
// an ordinary line or offset of a big input, on either side of it and far beyond.
TEST(LineBoundaryLimitTest, OnlyTheValueForNoThresholdOverflows) {
  const std::int64_t unbounded = CountAsMeasure(NoLimit);
  struct Row {
    LineBoundary Boundary;
    bool Overflows;
  };
  for (const Row& row : {
           Row{{0, 0}, false},
           Row{{NoLimit, 0}, false},
           Row{{1, NoLimit}, false},
           Row{{NoLimit, NoLimit}, false},
           Row{{std::int64_t{NoLimit} + 1, std::int64_t{1} << 40}, false},
           Row{{unbounded - 1, unbounded - 1}, false},
           Row{{unbounded, 5}, true},
           Row{{5, unbounded}, true},
           Row{{unbounded + 1, unbounded + 1}, true},
       }) {
    EXPECT_EQ(BoundaryOverflows(row.Boundary), row.Overflows)
        << row.Boundary.CutLine << " " << row.Boundary.CutOffset;
  }
  EXPECT_GT(unbounded, std::int64_t{1} << 60);  // beyond any file a system holds
}

}  // namespace
}  // namespace velna::testing
