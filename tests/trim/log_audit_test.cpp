// Tests of the trimming harness's audit on hand-made files: each fault the harness must see
// (a gap where a copy-back met the writer, a head trimmed too far, a rotation that dropped
// lines, doubles, torn and NUL lines) and each thing it must let pass (a padding line at the
// head, the rename form's carried block, a write caught half done in a snapshot). Also the line
// format the writer and the audit share.

// GCC 12 at -O2 and above warns of an overlapping memcpy inside std::string's operator+ with a
// temporary on the right (its bug 105329), which these tables build their files with. Set before
// the first header, since the warning is given where the library's code is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/trim/log_audit.h"
#include "tests/trim/writer_line.h"

namespace velna::trim {
namespace {

// Both ends count, so Lines(101, 400) is 300 lines, just what the rules below keep. Joined ranges
// make a log: a number skipped between two ranges is a gap, one in both is a double.
std::string Lines(std::uint64_t first, std::uint64_t last) {
  std::string text;
  for (std::uint64_t number = first; number <= last; ++number) text += WriterLine(number);
  return text;
}

// The piece has no newline when BYTES is below the line's length, so each case decides whether it
// stands as a line of its own or runs into what follows.
std::string Cut(const std::string& line, std::size_t bytes) {
  return line.substr(0, bytes);
}

AuditFile Snapshot(std::string content) {
  return {"snap", AuditRole::kSnapshot, content};
}
// The log as a rotation left it. The new log's start is weighed against this file's last line: 351
// after 350 loses nothing, 356 loses five.
AuditFile Rotated(std::string content) {
  return {"log.1", AuditRole::kRotated, content};
}
// The log after the writer's end. Half a line at its end is torn and lost, while in a snapshot the
// same half passes, since its rest may still be coming.
AuditFile Final(std::string content) {
  return {"log", AuditRole::kFinal, content};
}

struct AuditCase {
  const char* What;
  std::vector<AuditFile> Files;
  // The last number the writer wrote. With 500 here and a final file that ends at 490, ten lines
  // are lost though no file shows a gap.
  std::uint64_t Last;
  // True lets steps out of number order pass. They are still counted, and a missing line is still
  // lost.
  bool Reorder;
  const char* Expected;  // the figures, as Figures() prints them
  // Stands beside the figures because they do not settle it: disorder=3 is clean where reordering
  // is allowed, padded=2 is clean, and a row of zeros is not when a file holds numbers past Last.
  bool Clean;
};

// One string, so that a failing row shows these figures together; its text must match the table's
// byte for byte. Cuts and Findings are left out and checked on their own.
std::string Figures(const AuditFigures& f) {
  return "lost=" + std::to_string(f.Lost) + " doubled=" + std::to_string(f.Doubled) +
         " torn=" + std::to_string(f.Torn) + " nul=" + std::to_string(f.Nul) +
         " disorder=" + std::to_string(f.Disorder) + " padded=" + std::to_string(f.Padded) +
         " uncut=" + std::to_string(f.Uncut);
}

TEST(LogAudit, CountsWhatTheFilesShow) {
  // Allowed once, as the first line of a file; a second one, or one further in, is torn.
  const std::string blanks = std::string(37, ' ') + "\n";
  const std::string nuls = std::string(4096 - 11, '\0');
  const std::string torn305 = Cut(WriterLine(305), 30);
  // A gap or a step out of order counts once, however many files show it. In the trim by position
  // the first snapshot has three steps (509 to 527, 759 to 510, 526 to 760); the later files
  // repeat the last two and add 998 to 1001 and 1002 to 999, hence disorder=5.
  const std::vector<AuditCase> cases = {
      {"trims that keep their lines",
       {Snapshot(Lines(1, 250)), Snapshot(Lines(101, 450)), Final(Lines(201, 500))},
       500,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       true},
      {"a copy-back that met the writer: a gap inside",
       {Snapshot(Lines(101, 400) + Lines(411, 450)), Final(Lines(201, 500))},
       500,
       false,
       "lost=10 doubled=0 torn=0 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"the gap counts once though two snapshots show it",
       {Snapshot(Lines(101, 400) + Lines(411, 450)), Snapshot(Lines(111, 400) + Lines(411, 460)),
        Final(Lines(201, 500))},
       500,
       false,
       "lost=10 doubled=0 torn=0 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"the last lines written reach no final file",
       {Snapshot(Lines(101, 400)), Final(Lines(191, 490))},
       500,
       false,
       "lost=10 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a head trimmed below the lines kept",
       {Snapshot(Lines(301, 450)), Final(Lines(301, 600))},
       600,
       false,
       "lost=150 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a log never trimmed may hold fewer lines than kept",
       {Snapshot(Lines(1, 120)), Final(Lines(1, 150))},
       150,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       true},
      {"the rename form's carried block: counted, allowed",
       {Snapshot(Lines(1, 300) + Lines(311, 320) + Lines(301, 310) + Lines(321, 330)),
        Final(Lines(31, 330))},
       330,
       true,
       "lost=0 doubled=0 torn=0 nul=0 disorder=3 padded=0 uncut=0",
       true},
      {"a trim by position through the carried block's neighbours",
       {Snapshot(Lines(210, 509) + Lines(527, 759) + Lines(510, 526) + Lines(760, 800)),
        Snapshot(Lines(712, 759) + Lines(510, 526) + Lines(760, 1000)),
        Final(Lines(720, 759) + Lines(510, 526) + Lines(760, 998) + Lines(1001, 1002) +
              Lines(999, 1000))},
       1002,
       true,
       "lost=0 doubled=0 torn=0 nul=0 disorder=5 padded=0 uncut=0",
       true},
      {"a carried block dropped though lines before it were kept",
       {Snapshot(Lines(210, 509) + Lines(527, 759) + Lines(510, 526) + Lines(760, 800)),
        Snapshot(Lines(701, 1000)), Final(Lines(701, 1000))},
       1000,
       true,
       "lost=17 doubled=0 torn=0 nul=0 disorder=3 padded=0 uncut=0",
       false},
      {"newer lines missing behind the kept tail",
       {Snapshot(Lines(1, 250)), Snapshot(Lines(101, 400) + Lines(411, 450)),
        Final(Lines(151, 450))},
       450,
       true,
       "lost=10 doubled=0 torn=0 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"the same block without the rename form's allowance",
       {Final(Lines(1, 300) + Lines(311, 320) + Lines(301, 310))},
       320,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=2 padded=0 uncut=0",
       false},
      {"a line twice in one file, seen in two snapshots",
       {Snapshot(Lines(1, 300) + Lines(300, 320)), Snapshot(Lines(21, 300) + Lines(300, 330)),
        Final(Lines(31, 330))},
       330,
       false,
       "lost=0 doubled=1 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"lines back after a trim removed them",
       {Snapshot(Lines(101, 400)), Snapshot(Lines(51, 450)), Final(Lines(151, 450))},
       450,
       false,
       "lost=0 doubled=50 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a torn line, one in each of two snapshots",
       {Snapshot(Lines(101, 304) + torn305 + "\n" + Lines(306, 401)),
        Snapshot(Lines(121, 304) + torn305 + "\n" + Lines(306, 421)), Final(Lines(122, 421))},
       421,
       false,
       "lost=1 doubled=0 torn=1 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"a torn line leaves the trim a whole line short",
       {Final(Lines(101, 304) + torn305 + "\n" + Lines(306, 400))},
       400,
       false,
       "lost=2 doubled=0 torn=1 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"two lines run together",
       {Final(Lines(101, 304) + torn305 + Lines(306, 402))},
       402,
       false,
       "lost=2 doubled=0 torn=1 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"a head of NUL bytes where a block was punched",
       {Final(nuls + "\n" + Lines(101, 400))},
       400,
       false,
       "lost=0 doubled=0 torn=1 nul=1 disorder=0 padded=0 uncut=0",
       false},
      {"NUL bytes run into the first line",
       {Final(nuls + WriterLine(101) + Lines(102, 400))},
       400,
       false,
       "lost=1 doubled=0 torn=1 nul=1 disorder=0 padded=0 uncut=0",
       false},
      {"one padding line at the head, of blanks or empty",
       {Snapshot(blanks + Lines(101, 400)), Final("\n" + Lines(101, 400))},
       400,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=2 uncut=0",
       true},
      {"a second padding line is torn",
       {Final(blanks + blanks + Lines(101, 400))},
       400,
       false,
       "lost=0 doubled=0 torn=1 nul=0 disorder=0 padded=1 uncut=0",
       false},
      {"a padding line past the head is torn",
       {Final(Lines(101, 200) + blanks + Lines(201, 400))},
       400,
       false,
       "lost=0 doubled=0 torn=1 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a snapshot caught half a write",
       {Snapshot(Lines(101, 400) + Cut(WriterLine(401), 20)), Final(Lines(102, 401))},
       401,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       true},
      {"a final file that ends in half a line",
       {Final(Lines(101, 400) + Cut(WriterLine(401), 20))},
       401,
       false,
       "lost=1 doubled=0 torn=1 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a rotation that keeps every line",
       {Snapshot(Lines(1, 300)), Rotated(Lines(1, 350)), Snapshot(Lines(351, 400)),
        Snapshot(Lines(351, 700)), Final(Lines(401, 700))},
       700,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       true},
      {"a rotation that dropped the new log's first lines",
       {Rotated(Lines(1, 350)), Snapshot(Lines(356, 400)), Final(Lines(401, 700))},
       700,
       false,
       "lost=5 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a copy-back over a copytruncate's regrowth",
       {Snapshot(Lines(101, 400)), Rotated(Lines(101, 450)),
        Snapshot(Lines(151, 450) + Lines(520, 540)), Final(Lines(172, 450) + Lines(520, 540))},
       540,
       false,
       "lost=69 doubled=300 torn=0 nul=0 disorder=1 padded=0 uncut=0",
       false},
      {"a line both in the rotated file and in the new log",
       {Rotated(Lines(1, 350)), Final(Lines(340, 639))},
       639,
       false,
       "lost=0 doubled=11 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"a final log that no trim cut",
       {Snapshot(Lines(1, 400)), Final(Lines(1, 500))},
       500,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=1",
       false},
      {"a trim that left a long log alone",
       {Snapshot(Lines(1, 350)), Snapshot(Lines(1, 420)), Final(Lines(121, 420))},
       420,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=1",
       false},
      {"a rotation between: the new log is its own",
       {Snapshot(Lines(1, 350)), Rotated(Lines(1, 360)), Snapshot(Lines(361, 380)),
        Final(Lines(361, 380))},
       380,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       true},
      {"an empty final log",
       {Snapshot(Lines(1, 400)), Final("")},
       400,
       false,
       "lost=400 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
      {"numbers past the writer's last",
       {Final(Lines(1, 300))},
       200,
       false,
       "lost=0 doubled=0 torn=0 nul=0 disorder=0 padded=0 uncut=0",
       false},
  };
  for (const AuditCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The 300 lines to keep are the same for every row, and the table's ranges are chosen around
    // that number; changing it changes most expected figures.
    const AuditRules rules{300, c.Last, c.Reorder};
    const AuditFigures figures = AuditLogFiles(c.Files, rules);
    EXPECT_EQ(Figures(figures), c.Expected);
    EXPECT_EQ(figures.Clean(rules), c.Clean);
    // Whatever is not clean is said, with the file it is in.
    EXPECT_EQ(figures.Findings.empty(), c.Clean && figures.Disorder == 0);
  }
}

// A cut shows as a head that moved forward within one log. The first list has two, 1 to 101 and
// 101 to 401. In the second, a first file that starts at 51 has already been cut once, and 361 to
// 401 is the other.
TEST(LogAudit, CountsTheTrimsThatCutPerGeneration) {
  const AuditRules rules{300, 700, false};
  // The second file starts where the first did: that trim left the log alone.
  EXPECT_EQ(AuditLogFiles({Snapshot(Lines(1, 250)), Snapshot(Lines(1, 290)),
                           Snapshot(Lines(101, 450)), Final(Lines(401, 700))},
                          rules)
                .Cuts,
            2u);
  // The rotated file kept the head its last snapshot had; the new log's first lines are its own
  // start, not a cut.
  EXPECT_EQ(AuditLogFiles({Snapshot(Lines(51, 350)), Rotated(Lines(51, 360)),
                           Snapshot(Lines(361, 400)), Final(Lines(401, 700))},
                          rules)
                .Cuts,
            2u);
}

TEST(WriterLine, EveryLineReadsBackAsItsNumber) {
  // 1 is the smallest number that parses, as 0 is refused; 41 brings the remainder in the run's
  // length to 0 and so gives the shortest run; the largest number fills all eight digits.
  const std::vector<std::uint64_t> numbers = {1, 2, 9, 10, 41, 999, 123456, kLargestLineNumber};
  for (const std::uint64_t number : numbers) {
    const std::string line = WriterLine(number);
    SCOPED_TRACE(line);
    EXPECT_GE(line.size(), 60u);
    EXPECT_LE(line.size(), 100u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(ParseWriterLine(std::string_view(line).substr(0, line.size() - 1)), number);
  }
  // Neighbours differ in length, so a line cut to its neighbour's length is still seen.
  EXPECT_NE(WriterLine(7).size(), WriterLine(8).size());
}

TEST(WriterLine, AnythingElseIsNoWriterLine) {
  const std::string line = WriterLine(305);
  // As it stands this parses as 305, so an entry made from it is refused for its own change alone.
  const std::string whole = line.substr(0, line.size() - 1);
  // The entries stop at different checks. The empty one and the bare digits are too short; a
  // blank, a NUL or an x among the digits ends the reading; eight zeros are refused as 0; the
  // others give 305 or 306 and differ from the line rebuilt for that number.
  const std::vector<std::string> others = {
      "",
      "00000305",
      "00000305 ",
      whole.substr(0, whole.size() - 1),
      whole + whole.back(),
      whole + "\r",
      " " + whole.substr(1),
      "00000000" + whole.substr(8),
      "00000306" + whole.substr(8),
      std::string(whole.size(), '\0'),
      whole.substr(0, 20) + '\0' + whole.substr(21),
      "0000030x" + whole.substr(8),
  };
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ParseWriterLine(other).has_value());
  }
}

}  // namespace
}  // namespace velna::trim
