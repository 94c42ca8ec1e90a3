// Tests of ParseCommandLine: the worked command lines, the echo with its blanks, the fields each
// piece sets, the help request, counts that do not convert, the report-name forms, repeated and
// combined options, and the host's arguments (names keep their case, blanks inside an argument
// belong to it, absolute paths are names, no length limit).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace velna {
namespace {

using Parameters = std::vector<std::string>;

std::string Joined(const Parameters& parameters) {
  std::string text;
  for (const std::string& parameter : parameters) text += "[" + parameter + "]";
  return text;
}

struct EchoCase {
  Parameters CommandLine;
  std::string Echo;
};

void ExpectEchoes(const std::vector<EchoCase>& cases) {
  for (const EchoCase& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.CommandLine).CmdLineEcho, c.Echo) << Joined(c.CommandLine);
  }
}

TEST(CommandLineEcho, WorkedExamples) {
  ExpectEchoes({
      {{"in.log", "out.log", "/L100", "/TOP"}, "in.log  out.log /TOP /L100 "},
      {{"f.txt", "/S", "4000", "/BIN", "/REP", "rep.txt", "/APP"},
       "f.txt /S 4000 /BIN /REP rep.txt /APP "},
      {{"/L5", "in.txt"}, "/L5 "},
      {{"f.txt", "/s0", "/bot", "/top"}, "f.txt /BOT /TOP /S0 "},
      {{"LOG.TXT", "NEW.TXT", "/L100"}, "LOG.TXT  NEW.TXT /L100 "},
  });
}

// The echo follows the order of the searches, not of the command line, and shows every blank the
// pieces bring with them.
TEST(CommandLineEcho, FollowsTheSearchOrder) {
  ExpectEchoes({
      {{}, ""},
      {{"/app", "/rep", "r.txt", "/inv", "/bin", "/l5", "/s9", "/top", "/bot", "in", "out"},
       "/BOT /TOP /S9 /L5 /BIN /INV /REP r.txt /APP "},
      {{"/L", "700"}, "/L 700 "},
      {{"/L700"}, "/L700 "},
      {{"/l$ff"}, "/L$FF "},
      {{"/Sabc"}, "/SABC "},
      {{"/S"}, "/S "},
      {{"/S", "/L5"}, "/S /L5 "},
      {{"/REPrep.txt"}, "/REP rep.txt "},
      {{"/REP"}, ""},
      {{"in", "/REP", "/APP"}, "in /REP /APP "},
      {{"/BINX"}, "/BIN "},
      {{"/REPORT", "LOG.TXT"}, "/REP ORT "},
      {{"/S1", "/S2", "/BIN", "/BIN"}, "/S1 /BIN "},
      {{"nothing", "here", "at", "all"}, "nothing  here "},
  });
}

TEST(CommandLine, WorkedExampleFieldsNamesAndLines) {
  const CutSettings s = ParseCommandLine({"in.log", "out.log", "/L100", "/TOP"});
  EXPECT_TRUE(s.InputGiven);
  EXPECT_EQ(s.InputToken, "in.log");
  EXPECT_TRUE(s.OutputGiven);
  EXPECT_EQ(s.OutputToken, "out.log");
  EXPECT_TRUE(s.DirectionGiven);
  EXPECT_TRUE(s.FromTop);
  EXPECT_TRUE(s.LinesGiven);
  EXPECT_EQ(s.LineCount, 100);
  EXPECT_EQ(s.LineCountText, "100");
  EXPECT_FALSE(s.SizeGiven);
  EXPECT_EQ(s.SizeCount, NoLimit);
  EXPECT_FALSE(s.BinaryCut);
  EXPECT_FALSE(s.Invert);
  EXPECT_FALSE(s.ReportGiven);
  EXPECT_FALSE(s.AppendReport);
  EXPECT_FALSE(s.HelpWanted);
}

TEST(CommandLine, WorkedExampleFieldsSizeAndReport) {
  const CutSettings s =
      ParseCommandLine({"f.txt", "/S", "4000", "/BIN", "/REP", "rep.txt", "/APP"});
  EXPECT_TRUE(s.InputGiven);
  EXPECT_EQ(s.InputToken, "f.txt");
  EXPECT_FALSE(s.OutputGiven);  // the second word is an option
  EXPECT_EQ(s.OutputToken, "");
  EXPECT_TRUE(s.SizeGiven);
  EXPECT_EQ(s.SizeCount, 4000);
  EXPECT_EQ(s.SizeCountText, " 4000");  // begins with the separator
  EXPECT_TRUE(s.BinaryCut);
  EXPECT_TRUE(s.ReportGiven);
  EXPECT_EQ(s.ReportToken, "rep.txt");
  EXPECT_TRUE(s.AppendReport);
  EXPECT_FALSE(s.LinesGiven);
  EXPECT_EQ(s.LineCount, NoLimit);
  EXPECT_FALSE(s.DirectionGiven);
  EXPECT_FALSE(s.FromTop);
}

TEST(CommandLine, OptionFirstMeansNoNames) {
  const CutSettings s = ParseCommandLine({"/L5", "in.txt"});
  EXPECT_FALSE(s.InputGiven);
  EXPECT_FALSE(s.OutputGiven);
  EXPECT_EQ(s.InputToken, "");
  EXPECT_EQ(s.OutputToken, "");
  EXPECT_TRUE(s.LinesGiven);
  EXPECT_EQ(s.LineCount, 5);
}

TEST(CommandLine, NoParametersLeaveEverythingUnset) {
  const CutSettings s = ParseCommandLine({});
  EXPECT_FALSE(s.HelpWanted || s.InputGiven || s.OutputGiven || s.LinesGiven || s.SizeGiven ||
               s.DirectionGiven || s.BinaryCut || s.Invert || s.ReportGiven || s.AppendReport ||
               s.FromTop);
  EXPECT_EQ(s.LineCount, NoLimit);
  EXPECT_EQ(s.SizeCount, NoLimit);
  EXPECT_EQ(s.CmdLineEcho, "");
  EXPECT_EQ(s.LineCountText, "");
  EXPECT_EQ(s.SizeCountText, "");
}

TEST(CommandLine, HelpRequestAnywhere) {
  const std::vector<Parameters> cases = {
      {"/?"},           {"in.log", "out.log", "/L5", "/?"}, {"a/?b"}, {"/L5/?"}, {"/REP", "x/?"},
      {"in", "/S/?10"},
  };
  for (const Parameters& parameters : cases) {
    EXPECT_TRUE(ParseCommandLine(parameters).HelpWanted) << Joined(parameters);
  }
}

TEST(CommandLine, NoHelpRequestWithoutAdjacentSlashAndQuestionMark) {
  const std::vector<Parameters> cases = {
      {"in.log", "/L5"},
      {"/", "?", "/L5"},
      {"/ ?", "/L5"},  // one argument: the blank belongs to it and does not vanish
      {"?/", "/L5"},
  };
  for (const Parameters& parameters : cases) {
    const CutSettings s = ParseCommandLine(parameters);
    EXPECT_FALSE(s.HelpWanted) << Joined(parameters);
    EXPECT_TRUE(s.LinesGiven) << Joined(parameters);
  }
}

struct CountCase {
  Parameters CommandLine;
  bool Given;
  std::int32_t Count;
  std::string Text;
};

TEST(CommandLine, LineCounts) {
  const std::vector<CountCase> cases = {
      {{"/L0"}, true, NoLimit, "0"},
      {{"/L-0"}, true, NoLimit, "-0"},
      {{"/L$0"}, true, NoLimit, "$0"},
      // A negative count is refused like a text that does not convert; the count keeps the
      // value, which nobody reads.
      {{"/L-5"}, false, -5, "-5"},
      {{"/L$FFFFFFFF"}, false, -1, "$FFFFFFFF"},
      {{"/L-2147483648"}, false, -2147483647 - 1, "-2147483648"},
      {{"/L", "-1"}, false, -1, " -1"},
      {{"/l5"}, true, 5, "5"},
      {{"/L", "700"}, true, 700, " 700"},
      {{"/L$ff"}, true, 255, "$FF"},
      {{"/L+12"}, true, 12, "+12"},
      {{"/L2147483647"}, true, 2147483647, "2147483647"},
      {{"/L2147483648"}, false, 11, "2147483648"},
      {{"/Labc"}, false, 1, "ABC"},
      {{"/L12x"}, false, 3, "12X"},
      {{"/L"}, false, 1, ""},
      {{"in", "/L"}, false, 1, ""},
      {{"in"}, false, NoLimit, ""},
      {{"/L1", "/L2"}, true, 1, "1"},
      {{"/L", "/S5"}, false, 1, " "},  // "/S" is searched first and takes "/S5" out
  };
  for (const CountCase& c : cases) {
    const CutSettings s = ParseCommandLine(c.CommandLine);
    EXPECT_EQ(s.LinesGiven, c.Given) << Joined(c.CommandLine);
    EXPECT_EQ(s.LineCount, c.Count) << Joined(c.CommandLine);
    EXPECT_EQ(s.LineCountText, c.Text) << Joined(c.CommandLine);
  }
}

TEST(CommandLine, SizeCounts) {
  const std::vector<CountCase> cases = {
      {{"f.txt", "/s0"}, true, NoLimit, "0"}, {{"/S4000"}, true, 4000, "4000"},
      {{"/S", "4000"}, true, 4000, " 4000"},  {{"/S-$10"}, false, -16, "-$10"},
      {{"/Sabc"}, false, 1, "ABC"},           {{"/S"}, false, 1, ""},
      {{"/S", "/L5"}, false, 2, " /L5"},      {{"/S10", "/S20"}, true, 10, "10"},
      {{"/L5"}, false, NoLimit, ""},
  };
  for (const CountCase& c : cases) {
    const CutSettings s = ParseCommandLine(c.CommandLine);
    EXPECT_EQ(s.SizeGiven, c.Given) << Joined(c.CommandLine);
    EXPECT_EQ(s.SizeCount, c.Count) << Joined(c.CommandLine);
    EXPECT_EQ(s.SizeCountText, c.Text) << Joined(c.CommandLine);
  }
}

// A refused negative count is still echoed and deleted, and leaves the other count to decide.
TEST(CommandLine, NegativeCountLeavesItsOptionNotGiven) {
  const CutSettings s = ParseCommandLine({"in", "/L-5", "/S10", "/bin"});
  EXPECT_FALSE(s.LinesGiven);
  EXPECT_TRUE(s.SizeGiven);
  EXPECT_EQ(s.SizeCount, 10);
  EXPECT_TRUE(s.BinaryCut);
  EXPECT_EQ(s.CmdLineEcho, "in /S10 /L-5 /BIN ");

  const CutSettings both = ParseCommandLine({"/S$80000000", "/L-0"});
  EXPECT_FALSE(both.SizeGiven);
  EXPECT_TRUE(both.LinesGiven);  // "-0" is 0: no limit, not negative
  EXPECT_EQ(both.LineCount, NoLimit);
  EXPECT_EQ(both.CmdLineEcho, "/S$80000000 /L-0 ");
}

// "/S /L5" takes " /L5" as the text of "/S"; it does not convert, and "/L5" is gone with it.
TEST(CommandLine, SizeWithoutValueSwallowsTheNextOption) {
  const CutSettings s = ParseCommandLine({"/S", "/L5"});
  EXPECT_FALSE(s.SizeGiven);
  EXPECT_FALSE(s.LinesGiven);
  EXPECT_EQ(s.LineCount, NoLimit);
  EXPECT_EQ(s.LineCountText, "");
  EXPECT_EQ(s.CmdLineEcho, "/S /L5 ");
}

struct ReportCase {
  Parameters CommandLine;
  bool Given;
  std::string Token;
  bool Append;
};

TEST(CommandLine, ReportNameForms) {
  const std::vector<ReportCase> cases = {
      {{"/REPname.txt"}, true, "name.txt", false},
      {{"/REP", "name.txt"}, true, "name.txt", false},
      {{"/rep", "Name.Txt", "/app"}, true, "Name.Txt", true},
      {{"/REP", "/APP"}, true, "/APP", false},  // a name right behind "/REP" may begin with "/"
      {{"/L5", "/APP", "/REP"}, false, "", true},
      {{"/REP"}, false, "", false},
      {{"/REPORT", "LOG.TXT"}, true, "ORT", false},
      {{"/REP", "a.txt", "/REP", "b.txt"}, true, "a.txt", false},
      {{"/REP", "/tmp/r.txt"}, true, "/tmp/r.txt", false},
      // The raw text is deleted at its untrimmed length; one character short, "/AP" and the
      // name's last "P" would join into "/APP".
      {{"/L5", "/AP/REP", "P"}, true, "P", false},
  };
  for (const ReportCase& c : cases) {
    const CutSettings s = ParseCommandLine(c.CommandLine);
    EXPECT_EQ(s.ReportGiven, c.Given) << Joined(c.CommandLine);
    EXPECT_EQ(s.ReportToken, c.Token) << Joined(c.CommandLine);
    EXPECT_EQ(s.AppendReport, c.Append) << Joined(c.CommandLine);
  }
}

// Searches run over the whole remaining text in their fixed order, so an option searched earlier
// is taken out of text meant for a later piece: here "/L" takes "/INV" as its count text.
TEST(CommandLine, EarlierSearchTakesApartALaterPiece) {
  const CutSettings s = ParseCommandLine({"/S5", "/L/INV"});
  EXPECT_FALSE(s.Invert);
  EXPECT_FALSE(s.LinesGiven);
  EXPECT_EQ(s.LineCountText, "/INV");
  EXPECT_EQ(s.CmdLineEcho, "/S5 /L/INV ");
}

// Paths on this host hold "/" and letters everywhere; the report name is taken before any option
// search, so none of them can take a piece of it, and its echo still stands after "/INV".
TEST(CommandLine, ReportNameIsTakenBeforeTheOptionSearches) {
  struct Case {
    Parameters CommandLine;
    std::string Token;
    bool LinesGiven;
    std::int32_t LineCount;
    bool SizeGiven;
    std::string Echo;
  };
  const std::vector<Case> cases = {
      {{"in", "out", "/L5", "/REP", "/var/log/velna.rep"},
       "/var/log/velna.rep",
       true,
       5,
       false,
       "in  out /L5 /REP /var/log/velna.rep "},
      {{"in", "/REP", "/var/log/velna.rep", "/S100"},
       "/var/log/velna.rep",
       false,
       NoLimit,
       true,
       "in /S100 /REP /var/log/velna.rep "},
      {{"in", "out", "/REP", "logs/Sizes.rep", "/L7"},
       "logs/Sizes.rep",
       true,
       7,
       false,
       "in  out /L7 /REP logs/Sizes.rep "},
      {{"in", "out", "/REP", "/tmp/Logs/cut.rep", "/L5"},
       "/tmp/Logs/cut.rep",
       true,
       5,
       false,
       "in  out /L5 /REP /tmp/Logs/cut.rep "},
      {{"/L1", "/REP/bin/Top/inv/app.rep", "/inv"},
       "/bin/Top/inv/app.rep",
       true,
       1,
       false,
       "/L1 /INV /REP /bin/Top/inv/app.rep "},
      // A count text is searched after the report name now: "/REP" inside it is the report.
      {{"/S3", "/L5/REPx"}, "x", true, 5, true, "/S3 /L5 /REP x "},
      // What has not changed: the name behind "/REP" may begin with "/", and a longer word
      // still holds the option.
      {{"/L5", "/REP", "/APP"}, "/APP", true, 5, false, "/L5 /REP /APP "},
      {{"/L5", "/REPORT", "LOG.TXT"}, "ORT", true, 5, false, "/L5 /REP ORT "},
  };
  for (const Case& c : cases) {
    const CutSettings s = ParseCommandLine(c.CommandLine);
    EXPECT_TRUE(s.ReportGiven) << Joined(c.CommandLine);
    EXPECT_EQ(s.ReportToken, c.Token) << Joined(c.CommandLine);
    EXPECT_EQ(s.LinesGiven, c.LinesGiven) << Joined(c.CommandLine);
    if (c.LinesGiven) {
      EXPECT_EQ(s.LineCount, c.LineCount) << Joined(c.CommandLine);
    }
    EXPECT_EQ(s.SizeGiven, c.SizeGiven) << Joined(c.CommandLine);
    EXPECT_FALSE(s.BinaryCut || s.DirectionGiven || s.AppendReport) << Joined(c.CommandLine);
    EXPECT_EQ(s.CmdLineEcho, c.Echo) << Joined(c.CommandLine);
  }
}

TEST(CommandLine, OptionInsideALongerWord) {
  const CutSettings bin = ParseCommandLine({"/BINX", "/S5"});
  EXPECT_TRUE(bin.BinaryCut);
  EXPECT_EQ(bin.CmdLineEcho, "/S5 /BIN ");

  const CutSettings report = ParseCommandLine({"/L5", "/REPORT", "LOG.TXT"});
  EXPECT_TRUE(report.ReportGiven);
  EXPECT_EQ(report.ReportToken, "ORT");
  EXPECT_FALSE(report.InputGiven);
}

struct DirectionCase {
  Parameters CommandLine;
  bool Given;
  bool FromTop;
  std::string Echo;
};

TEST(CommandLine, Direction) {
  const std::vector<DirectionCase> cases = {
      {{"/L5"}, false, false, "/L5 "},
      {{"/BOT", "/L5"}, true, false, "/BOT /L5 "},
      {{"/top", "/L5"}, true, true, "/TOP /L5 "},
      {{"/TOP", "/BOT", "/L5"}, true, true, "/BOT /TOP /L5 "},
      {{"/BOT", "/TOP", "/L5"}, true, true, "/BOT /TOP /L5 "},
      {{"/TOP", "/TOP", "/L5"}, true, true, "/TOP /L5 "},
  };
  for (const DirectionCase& c : cases) {
    const CutSettings s = ParseCommandLine(c.CommandLine);
    EXPECT_EQ(s.DirectionGiven, c.Given) << Joined(c.CommandLine);
    EXPECT_EQ(s.FromTop, c.FromTop) << Joined(c.CommandLine);
    EXPECT_EQ(s.CmdLineEcho, c.Echo) << Joined(c.CommandLine);
  }
}

TEST(CommandLine, FlagsAreCaseBlind) {
  const CutSettings s = ParseCommandLine({"/bin", "/Inv", "/aPP", "/s1"});
  EXPECT_TRUE(s.BinaryCut);
  EXPECT_TRUE(s.Invert);
  EXPECT_TRUE(s.AppendReport);
  EXPECT_EQ(s.CmdLineEcho, "/S1 /BIN /INV /APP ");
}

// Options are matched after the program's own upper-casing, not the host's: 85h (a grave) folds
// to a plain "A", so it spells "/APP".
TEST(CommandLine, OptionsMatchByTheProgramsMapping) {
  const CutSettings s = ParseCommandLine({"/L5", "/\x85pp"});
  EXPECT_TRUE(s.AppendReport);
  EXPECT_EQ(s.CmdLineEcho, "/L5 /APP ");
}

struct NameCase {
  Parameters CommandLine;
  bool InputGiven;
  std::string Input;
  bool OutputGiven;
  std::string Output;
};

TEST(CommandLine, WhichWordsAreNames) {
  const std::vector<NameCase> cases = {
      {{"a/b", "/L5"}, true, "a/b", false, ""},
      {{"in", "a/b", "/L5"}, true, "in", true, "a/b"},
      {{"/L5", "out"}, false, "", false, ""},
      {{"/", "out", "/L5"}, false, "", false, ""},
      {{"/a", "out", "/L5"}, false, "", false, ""},
      {{"//", "out", "/L5"}, true, "//", true, "out"},
      {{"/var/log/app.log", "/tmp/tail.log", "/L100"},
       true,
       "/var/log/app.log",
       true,
       "/tmp/tail.log"},
      {{"/tmp/in", "/L5"}, true, "/tmp/in", false, ""},
      {{"in", "/tmp/"}, true, "in", true, "/tmp/"},
      {{"in", "/L5", "/tmp/out"}, true, "in", false, ""},
      {{"/L5", "/tmp/out"}, false, "", false, ""},
      {{"In.Log", "OUT.log", "/L5"}, true, "In.Log", true, "OUT.log"},
      {{"caf\x82.txt", "\x84.txt"}, true, "caf\x82.txt", true, "\x84.txt"},
  };
  for (const NameCase& c : cases) {
    const CutSettings s = ParseCommandLine(c.CommandLine);
    EXPECT_EQ(s.InputGiven, c.InputGiven) << Joined(c.CommandLine);
    EXPECT_EQ(s.InputToken, c.Input) << Joined(c.CommandLine);
    EXPECT_EQ(s.OutputGiven, c.OutputGiven) << Joined(c.CommandLine);
    EXPECT_EQ(s.OutputToken, c.Output) << Joined(c.CommandLine);
  }
}

TEST(CommandLine, AbsolutePathsAreEchoedAsNames) {
  const CutSettings s = ParseCommandLine({"/var/log/app.log", "/tmp/tail.log", "/L100"});
  EXPECT_EQ(s.CmdLineEcho, "/var/log/app.log  /tmp/tail.log /L100 ");
  EXPECT_EQ(s.LineCount, 100);
}

// A name keeps its case even where the search copy differs from it; upper-case text around it
// still lines up, since every deletion is applied to both copies.
TEST(CommandLine, NamesKeepTheirCaseThroughDeletions) {
  const CutSettings s =
      ParseCommandLine({"/top", "/s", "12", "/rep", "Rep\x82.Log", "in.log", "/Bin"});
  EXPECT_FALSE(s.InputGiven);
  EXPECT_EQ(s.ReportToken, "Rep\x82.Log");
  EXPECT_EQ(s.SizeCount, 12);
  EXPECT_EQ(s.CmdLineEcho, "/TOP /S 12 /BIN /REP Rep\x82.Log ");
}

// Each host argument is one parameter: blanks and control characters inside it belong to it.
TEST(CommandLine, BlanksInsideAnArgumentBelongToIt) {
  const CutSettings s = ParseCommandLine({"my log.txt", "out\tfile.txt", "/L5"});
  EXPECT_EQ(s.InputToken, "my log.txt");
  EXPECT_EQ(s.OutputToken, "out\tfile.txt");
  EXPECT_EQ(s.LineCount, 5);
  EXPECT_EQ(s.CmdLineEcho, "my log.txt  out\tfile.txt /L5 ");
}

TEST(CommandLine, InnerBlanksAreNeitherTrimmedNorSeparators) {
  const CutSettings leading = ParseCommandLine({" in.log", "/L5"});
  EXPECT_EQ(leading.InputToken, " in.log");

  const CutSettings report = ParseCommandLine({"/L5", "/REP", " my rep.txt "});
  EXPECT_EQ(report.ReportToken, " my rep.txt ");
  EXPECT_EQ(report.CmdLineEcho, "/L5 /REP  my rep.txt  ");

  // "/L5" inside the input name's argument is part of the name, not an option.
  const CutSettings name = ParseCommandLine({"a /L5"});
  EXPECT_EQ(name.InputToken, "a /L5");
  EXPECT_FALSE(name.LinesGiven);

  // A count argument with a blank inside is not split into a count and a further word.
  const CutSettings count = ParseCommandLine({"/L5 6"});
  EXPECT_FALSE(count.LinesGiven);
  EXPECT_EQ(count.LineCountText, "5 6");
  EXPECT_EQ(count.LineCount, 2);
}

TEST(CommandLine, EmptyArgumentsAreDropped) {
  const CutSettings s = ParseCommandLine({"", "in", "", "out", "/L5", ""});
  EXPECT_EQ(s.InputToken, "in");
  EXPECT_EQ(s.OutputToken, "out");
  EXPECT_EQ(s.CmdLineEcho, "in  out /L5 ");
}

TEST(CommandLine, NoLengthLimit) {
  const std::string input(300, 'i');
  const std::string report(300, 'r');
  const CutSettings s = ParseCommandLine({input, "out", "/REP", report, "/L5"});
  EXPECT_EQ(s.InputToken, input);
  EXPECT_EQ(s.ReportToken, report);
  EXPECT_TRUE(s.LinesGiven);
  EXPECT_EQ(s.CmdLineEcho, input + "  out /L5 /REP " + report + " ");
}

// What the searches leave of the working line: whole words nothing took, the rest of a word an
// option was found in, repetitions. A count text that was taken and refused is not left over, nor
// is what a refused count text swallowed.
struct LeftOverCase {
  Parameters CommandLine;
  std::vector<std::string> LeftOver;
};

TEST(CommandLineLeftOver, IsWhatNoSearchTook) {
  const std::vector<LeftOverCase> cases = {
      {{}, {}},
      {{"in.log", "out.log", "/L100", "/TOP"}, {}},
      {{"f.txt", "/S", "4000", "/BIN", "/REP", "rep.txt", "/APP"}, {}},
      // Typos and other programs' options.
      {{"app.log", "o", "/TPO", "/L10"}, {"/TPO"}},
      {{"app.log", "o", "-n", "100"}, {"-n", "100"}},
      {{"app.log", "o", "--lines=100"}, {"--lines=100"}},
      {{"app.log", "o", "/Q"}, {"/Q"}},
      // Names only come first: after an option they are words like any other.
      {{"/L10", "app.log", "o"}, {"app.log", "o"}},
      {{"in", "/L5", "/tmp/out"}, {"/tmp/out"}},
      // Refused counts were recognised: their text is echoed and gone.
      {{"app.log", "o", "/L10x"}, {}},
      {{"app.log", "o", "/L99999999999"}, {}},
      {{"app.log", "o", "/L-5"}, {}},
      {{"/S", "/L5"}, {}},
      {{"/S"}, {}},
      // The rest of a longer word, also from the middle of one.
      {{"/BINX", "/S5"}, {"X"}},
      {{"/binx", "/s5"}, {"x"}},
      {{"in", "/L5", "a/TOPb"}, {"ab"}},
      {{"/L5", "/REPORT", "LOG.TXT"}, {"LOG.TXT"}},
      // Repetitions, as typed.
      {{"/L5", "/L6"}, {"/L6"}},
      {{"/TOP", "/top", "/L5"}, {"/top"}},
      {{"/L5", "/REP", "r", "/APP", "/app", "/Inv", "/INV"}, {"/app", "/INV"}},
      // "/REP" as the last word is taken out, though it names nothing.
      {{"in", "out", "/L5", "/REP"}, {}},
      // Case kept, and a blank or tab inside an argument stays inside its word.
      {{"In.Log", "Out.Log", "/l5", "Extra.Txt"}, {"Extra.Txt"}},
      {{"in", "/L5", "my file.txt", "a\tb"}, {"my file.txt", "a\tb"}},
      {{"", "in", "", "out", "/L5", "", "x"}, {"x"}},
      // The help is asked for: the parser stops before anything is left over.
      {{"/?", "junk"}, {}},
      {{"in", "out", "/TPO", "/L5", "/?"}, {}},
  };
  for (const LeftOverCase& c : cases) {
    std::vector<std::string> left_over = {"stale"};
    const CutSettings s = ParseCommandLine(c.CommandLine, left_over);
    EXPECT_EQ(left_over, c.LeftOver) << Joined(c.CommandLine);
    // Giving the left-over changes nothing else.
    EXPECT_EQ(s.CmdLineEcho, ParseCommandLine(c.CommandLine).CmdLineEcho) << Joined(c.CommandLine);
  }
}

}  // namespace
}  // namespace velna
