// The line on standard error that says why a run failed: for every kind of early end, in-process
// on the simulated platform, the exact line, and that the lines on standard output and in the
// report are what they were before the line existed; for the ends that are no failure, nothing.
#include "run/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/simulated/simulated_platform.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

// Runs the cutter on a SimulatedPlatform with planted faults and compares the exit code, standard
// output, standard error and, where a row asks, the report with exact text. The table tests hand
// their rows to RunRows, which gives each row a platform of its own, so no fault or file carries
// over. The last tests skip the run and call FailureLine, WarningLine and EscapedForLine directly
// with hand-made failures and names. The five lines of kInput start at bytes 0, 5, 10, 17 and 23,
// which places the read faults below.
const std::string kInput = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n";  // 29 bytes

struct Row {
  const char* What;
  std::vector<std::string> Args;
  // Runs after the input is in place and before the cut, so it can plant faults on the input or
  // add files beside it. nullptr leaves the platform as it is.
  std::function<void(SimulatedPlatform&)> Setup;
  int ExitCode;
  std::string Out;                    // standard output, exactly
  std::string Err;                    // standard error, exactly
  // nullopt leaves the report unchecked; a value, even one of no bytes, also demands that the file
  // exists.
  std::optional<std::string> Report;  // /work/rep.log afterwards, when the row names it
};

void RunRows(const std::vector<Row>& rows, bool input_on_pipe = false) {
  for (const Row& row : rows) {
    // The rows share the same EXPECT lines, so only this trace tells which row a mismatch belongs
    // to.
    SCOPED_TRACE(row.What);
    SimulatedPlatform platform;
    if (input_on_pipe) {
      platform.SetStandardInputPipe(ToBytes(kInput));
    } else {
      platform.AddFile("/work/in.log", kInput);
    }
    if (row.Setup) row.Setup(platform);
    Outcome outcome = RunWith(platform, row.Args);
    EXPECT_EQ(outcome.ExitCode, row.ExitCode) << outcome.Out << outcome.Err;
    EXPECT_EQ(outcome.Out, row.Out);
    EXPECT_EQ(outcome.Err, row.Err);
    if (row.Report) {
      // A missing report ends RunRows here, because ASSERT returns from the function: the rows
      // after it are not played.
      ASSERT_TRUE(platform.HasFile("/work/rep.log"));
      EXPECT_EQ(platform.FileText("/work/rep.log"), *row.Report);
    }
    if (!input_on_pipe) {
      EXPECT_EQ(platform.FileText("/work/in.log"), kInput) << "the input changed";
    }
  }
}

const std::string kAborted = "VELNA aborted.\r\n";
// Built from kAborted when the program starts, so it has to stay below it: within one source file
// such constants are initialized in the order they are defined.
const std::string kCopyLines =
    kAborted + "Cannot read  /work/in.log\r\nCannot write /work/out.log\r\n";

// Covers the exit codes 1, 2, 3 and 5. The abort lines go to the report when there is one, to
// standard output when no /REP is given, and to standard error, ahead of the failure line, when
// the report itself cannot be opened. The failure line shows names as typed (no/out.log), the
// abort lines the full path (/work/no/out.log).
TEST(FailureLineTest, EveryAbortCodeNamesItsOperationFileAndReason) {
  RunRows({
      {"a missing input, with the abort lines in the report",
       {"nosuch.log", "out.log", "/L5", "/REP", "rep.log"},
       nullptr,
       1,
       "",
       "velna: cannot open nosuch.log for reading: No such file or directory\n",
       kAborted + "Cannot open read /work/nosuch.log\r\n"},
      {"an output in a missing directory",
       {"in.log", "no/out.log", "/L2"},
       nullptr,
       2,
       kAborted + "Cannot open write /work/no/out.log\r\n",
       "velna: cannot create no/out.log: No such file or directory\n",
       std::nullopt},
      {"an output that is the input",
       {"in.log", "in.log", "/S5", "/BIN"},
       nullptr,
       2,
       kAborted + "Cannot open write /work/in.log\r\n",
       "velna: cannot create in.log: it is the input file\n",
       std::nullopt},
      // The abort lines name both files; the line on standard error the one that failed.
      {"a full disk under the output",
       {"in.log", "out.log", "/L2"},
       [](SimulatedPlatform& p) {
         // The fields are the path, the byte offset where writing starts to fail, the DOS error
         // number and the host's errno. The exit code 3 stands for a failure in the copy and has
         // nothing to do with the offset 3; the DOS number 101 does not show in this row.
         p.Faults().WriteFaults.push_back({"/work/out.log", 3, 101, ENOSPC});
       },
       3,
       kCopyLines,
       "velna: cannot write out.log: No space left on device\n",
       std::nullopt},
      {"a bad block in the input",
       {"in.log", "out.log", "/S10", "/BIN"},
       [](SimulatedPlatform& p) {
         // /S10 asks for 10 of the 29 bytes, and the last 10 are bytes 19 to 28, so offset 25 is
         // met while they are being copied. That makes it an abort with 3, unlike the same EIO at
         // offset 0 in the next test, which ends with 162.
         p.Faults().ReadFaults.push_back({"/work/in.log", 25, 162, -1, 0, EIO});
       },
       3,
       kCopyLines,
       "velna: cannot read in.log: Input/output error\n",
       std::nullopt},
      {"a report that cannot be replaced",
       {"in.log", "out.log", "/L2", "/REP", "ro.log"},
       [](SimulatedPlatform& p) { p.AddFile("/work/ro.log", ToBytes("old"), true); },
       5,
       "",
       kAborted + "Cannot open write /work/ro.log\r\n" +
           "velna: cannot open ro.log for writing: Permission denied\n",
       std::nullopt},
      {"a report that cannot be extended",
       {"in.log", "out.log", "/L2", "/REP", "ro.log", "/APP"},
       [](SimulatedPlatform& p) { p.AddFile("/work/ro.log", ToBytes("old"), true); },
       5,
       "",
       kAborted + "Cannot open write /work/ro.log\r\n" +
           "velna: cannot open ro.log for appending: Permission denied\n",
       std::nullopt},
      {"a report that would overwrite the output",
       {"in.log", "out.log", "/L2", "/REP", "out.log"},
       [](SimulatedPlatform& p) { p.AddFile("/work/out.log", "old"); },
       5,
       "",
       kAborted + "Cannot open write /work/out.log\r\n" +
           "velna: cannot open out.log for writing: it is the output file\n",
       std::nullopt},
  });
}

// Here the DOS error number itself becomes the exit code and is printed with three digits, so 6
// appears as 006. The host's errno, where given, supplies only the words on standard error.
TEST(FailureLineTest, EveryRunTimeErrorNamesItsOperationFileAndReason) {
  // The report's opening as far as the command line, 49 bytes in all. The full disk row lets 40 of
  // them through, so its report must stop after the first letter of rep.log.
  const std::string report_head = "\r\nCmdLine   : in.log  out.log /L2 /REP rep.log \r\n";
  RunRows({
      {"a size that cannot be taken",
       {"in.log", "out.log", "/S5", "/BIN"},
       [](SimulatedPlatform& p) {
         // The pair is the DOS number, which gives the exit code 6, and the host's errno, which
         // gives the words "Bad file descriptor".
         p.Faults().FailSize["/work/in.log"] = {6, EBADF};
       },
       6,
       "Runtime error 006 at 0203:0001.\r\n",
       "velna: cannot get the size of in.log: Bad file descriptor\n",
       std::nullopt},
      {"a read of the line cut",
       {"in.log", "out.log", "/L2"},
       [](SimulatedPlatform& p) {
         // Offset 0 fails the very first read of the input, before there is anything to copy, so
         // the run ends with the DOS number 162 and not with the abort code 3.
         p.Faults().ReadFaults.push_back({"/work/in.log", 0, 162, -1, 0, EIO});
       },
       162,
       "Runtime error 162 at 0202:0001.\r\n",
       "velna: cannot read in.log: Input/output error\n",
       std::nullopt},
      {"a report line that meets a full disk",
       {"in.log", "out.log", "/L2", "/REP", "rep.log"},
       [](SimulatedPlatform& p) {
         // The bytes before offset 40 are written and stay in the file; the failure does not
         // remove the partial report.
         p.Faults().WriteFaults.push_back({"/work/rep.log", 40, 101, ENOSPC});
       },
       101,
       "Runtime error 101 at 0205:0002.\r\n",
       "velna: cannot write rep.log: No space left on device\n",
       report_head.substr(0, 40)},
      {"a report on standard output that cannot be written",
       {"in.log", "out.log", "/L2"},
       [](SimulatedPlatform& p) {
         // Without /REP the report goes to standard output, so the failure line names that and no
         // file. The runtime error line is still expected there.
         p.Faults().WriteFaults.push_back({"", 0, 6, EBADF});
       },
       6,
       "Runtime error 006 at 0205:0001.\r\n",
       "velna: cannot write standard output: Bad file descriptor\n",
       std::nullopt},
      // The host gave no code of its own: the DOS number's words.
      {"a failure without a host code",
       {"in.log", "out.log", "/L2", "/REP", "rep.log"},
       [](SimulatedPlatform& p) {
         // With no fourth value the words come from 101, "disk full"; with ENOSPC the same number
         // reads "No space left on device".
         p.Faults().WriteFaults.push_back({"/work/rep.log", 0, 101});
       },
       101,
       "Runtime error 101 at 0205:0001.\r\n",
       "velna: cannot write rep.log: disk full\n",
       ""},
      // The abort lines cannot reach the report: the line tells both failures.
      {"abort lines that meet a full disk",
       {"nosuch.log", "out.log", "/L2", "/REP", "rep.log"},
       [](SimulatedPlatform& p) {
         // A missing input alone would end with 1, as in the first test. Here writing the abort
         // lines fails too, and that second failure decides the exit code, 101, while the failure
         // line keeps both in the order they happened.
         p.Faults().WriteFaults.push_back({"/work/rep.log", 0, 101, ENOSPC});
       },
       101,
       "Runtime error 101 at 0103:0001.\r\n",
       "velna: cannot open nosuch.log for reading: No such file or directory; then cannot write "
       "rep.log: No space left on device\n",
       ""},
  });
}

// A cut with /INV copies its pipe whole; a cut that keeps a bounded part needs the temporary file
// only for what does not fit in memory (stream_cut_test.cpp), but reads the pipe all the same.
TEST(FailureLineTest, StandardInputAndItsTemporaryCopyAreNamedSo) {
  // Taking in standard input counts as opening the input, so each row ends with 1 and "Cannot open
  // read", whatever DOS number the fault carries.
  RunRows(
      {
          {"the copy cannot be created",
           {"/L2", "/INV"},
           [](SimulatedPlatform& p) {
             // The IoStep picks the wording: kCopyCreate and kCopyWrite blame the temporary copy
             // in /tmp, kCopyRead blames standard input itself.
             p.Faults().FailOpen[""] = {5, EACCES, IoStep::kCopyCreate};
           },
           1,
           kAborted + "Cannot open read \r\n",
           "velna: cannot create the temporary copy of standard input in /tmp: Permission "
           "denied\n",
           std::nullopt},
          {"the copy fills its file system",
           {"/L2", "/INV"},
           [](SimulatedPlatform& p) {
             p.Faults().FailOpen[""] = {101, ENOSPC, IoStep::kCopyWrite};
           },
           1,
           kAborted + "Cannot open read \r\n",
           "velna: cannot write the temporary copy of standard input in /tmp: No space left "
           "on device\n",
           std::nullopt},
          {"the pipe cannot be read",
           {"/L2"},
           [](SimulatedPlatform& p) {
             p.Faults().FailOpen[""] = {162, EIO, IoStep::kCopyRead};
           },
           1,
           kAborted + "Cannot open read \r\n",
           "velna: cannot read standard input: Input/output error\n",
           std::nullopt},
          {"the pipe cannot be read by a cut that keeps all but a part",
           {"/L2", "/INV"},
           [](SimulatedPlatform& p) {
             p.Faults().FailOpen[""] = {162, EIO, IoStep::kCopyRead};
           },
           1,
           kAborted + "Cannot open read \r\n",
           "velna: cannot read standard input: Input/output error\n",
           std::nullopt},
      },
      /*input_on_pipe=*/true);
}

TEST(FailureLineTest, RunsThatDoNotFailWriteNothingThere) {
  SimulatedPlatform base;
  // An interrupt_at of 0 means no interrupt. kInput has five lines, so /L9 asks for more than
  // there are and nothing needs cutting, which still ends with 0.
  for (const auto& [what, args, interrupt_at] :
       std::vector<std::tuple<const char*, std::vector<std::string>, int>>{
           {"a cut", {"in.log", "out.log", "/L2"}, 0},
           {"a cut that is not needed", {"in.log", "out.log", "/L9"}, 0},
           {"an interrupt in the copy", {"in.log", "out.log", "/L2"}, 6},
       }) {
    SCOPED_TRACE(what);
    SimulatedPlatform platform;
    platform.AddFile("/work/in.log", kInput);
    platform.Faults().InterruptAtOperation = interrupt_at;
    Outcome outcome = RunWith(platform, args);
    // An interrupt has an exit code of its own, 255, but is not a failure and gets no line.
    EXPECT_EQ(outcome.ExitCode, interrupt_at != 0 ? 255 : 0);
    EXPECT_EQ(outcome.Err, "");
    EXPECT_EQ(platform.FileText("/work/in.log"), kInput);
  }
  // Without a console the help itself goes to standard error, after the line that says why it
  // stands in for a cut, and with no failure line.
  base.TestConsole().Present = false;
  Outcome help = RunWith(base, {"in.log", "/BIN"});
  EXPECT_EQ(help.ExitCode, 0);
  const std::string no_cut = "velna: no cut: no /L or /S count was accepted\n";
  // rfind with position 0 can match only at the very start, so this is a prefix test. It is an
  // ASSERT because the two searches below start right behind that prefix.
  ASSERT_EQ(help.Err.rfind(no_cut, 0), 0u) << help.Err;
  EXPECT_NE(help.Err.find("VELNA.EXE", no_cut.size()), std::string::npos);
  // Starting behind the first line skips its own "velna: ", so a hit here would be a second
  // message.
  EXPECT_EQ(help.Err.find("velna: ", no_cut.size()), std::string::npos);
}

// The words of the failures that the runs above cannot reach.
TEST(FailureLineTest, OwnCausesAndStepsHaveTheirWords) {
  SimulatedPlatform platform;
  // Full paths come first, then the names as typed; the lines below show the typed ones, "in" and
  // not "/w/in".
  RunPaths paths{"/w/in", "/w/out", "", "in", "out", ""};
  struct Case {
    Failure Why;
    const char* Line;
  };
  for (const Case& c : {
           Case{OwnFailure({Operation::kCut, FileRole::kInput}, Cause::kCountTooLarge),
                "velna: cannot cut in: too many lines or bytes to count\n"},
           Case{OwnFailure({Operation::kCut, FileRole::kInput}, Cause::kCountOutOfRange),
                "velna: cannot cut in: count out of range\n"},
           Case{OwnFailure({Operation::kChooseSides, FileRole::kReport}, Cause::kIndexOutOfRange),
                "velna: cannot label the sides of the report: index out of range\n"},
           Case{OwnFailure({Operation::kRun, FileRole::kNone}, Cause::kOutOfMemory),
                "velna: cannot go on: out of memory\n"},
           Case{SystemFailure({Operation::kSeek, FileRole::kInput}, {6, EBADF}),
                "velna: cannot seek in in: Bad file descriptor\n"},
           Case{SystemFailure({Operation::kClose, FileRole::kOutput}, {162, EIO}),
                "velna: cannot close out: Input/output error\n"},
           Case{SystemFailure({Operation::kClose, FileRole::kReport}, {5}),
                "velna: cannot close standard output: access denied\n"},
           Case{SystemFailure({Operation::kWrite, FileRole::kOutput}, {199}),
                "velna: cannot write out: error 199\n"},
       }) {
    // The words come from the errno if there is one, else from the DOS number (5 is "access
    // denied"), and a number without words is shown as it is, "error 199".
    EXPECT_EQ(FailureLine(platform, paths, c.Why), c.Line);
  }
}

// Names are the user's text: on standard error a control character must neither end the line nor
// reach the terminal as a sequence, and the escapes must read back without doubt.
TEST(FailureLineTest, NamesAreShownWithTheirControlCharactersEscaped) {
  struct Case {
    std::string Name;
    std::string Shown;
    std::string ShownWhereBackslashSeparates;
  };
  const Case cases[] = {
      {"app.log", "app.log", "app.log"},
      {"my app.log", "my app.log", "my app.log"},
      {"a\nb", "a\\nb", "a\\nb"},
      {"\t\r", "\\t\\r", "\\t\\r"},
      {"\x1b]0;title\x07", "\\033]0;title\\007", "\\033]0;title\\007"},
      {"\x01\x1f\x7f", "\\001\\037\\177", "\\001\\037\\177"},
      {std::string("a\0b", 3), "a\\000b", "a\\000b"},
      {"a\\b", "a\\\\b", "a\\b"},
      {"\\033", "\\\\033", "\\033"},
      // UTF-8 and any other byte from 128 on reads as the user's terminal shows it.
      {"caf\xC3\xA9.log", "caf\xC3\xA9.log", "caf\xC3\xA9.log"},
      {"\xC2\xA0\xFF\xA0", "\xC2\xA0\xFF\xA0", "\xC2\xA0\xFF\xA0"},
      // ... but a C1 control is a sequence to a terminal, as UTF-8 (U+0080 to U+009F) and as a
      // byte of its own (0x9B is CSI), and a character whose UTF-8 holds such bytes is none.
      {"\x9bK", "\\233K", "\\233K"},
      {"\xC2\x9BJ", "\\302\\233J", "\\302\\233J"},
      {"\xC2\x80\xC2\x9F", "\\302\\200\\302\\237", "\\302\\200\\302\\237"},
      {"\x80\x9b\xff", "\\200\\233\xff", "\\200\\233\xff"},
      {"\xE4\xB8\x80\xE2\x80\x9B\xF0\x9F\x98\x80", "\xE4\xB8\x80\xE2\x80\x9B\xF0\x9F\x98\x80",
       "\xE4\xB8\x80\xE2\x80\x9B\xF0\x9F\x98\x80"},
      // Not UTF-8 (an overlong form, a cut-short lead, a surrogate, beyond U+10FFFF): the bytes
      // stand alone, and those of them that are C1 controls are escaped.
      {"\xC0\x9B", "\xC0\\233", "\xC0\\233"},
      {"\xE2\x80", "\xE2\\200", "\xE2\\200"},
      {"\xED\xA0\x80", "\xED\xA0\\200", "\xED\xA0\\200"},
      {"\xF4\x90\x80\x80", "\xF4\\220\\200\\200", "\xF4\\220\\200\\200"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapedForLine(c.Name, false), c.Shown) << ::testing::PrintToString(c.Name);
    EXPECT_EQ(EscapedForLine(c.Name, true), c.ShownWhereBackslashSeparates)
        << ::testing::PrintToString(c.Name);
  }
}

// Every line that names a file or a word shows it escaped, and stays one line.
TEST(FailureLineTest, EveryLineEscapesTheNamesItShows) {
  SimulatedPlatform platform;
  // Each name carries a different control byte, so each line below proves the escaping for its own
  // role: input, output and report.
  const RunPaths paths{"/w/in\nx", "/w/out\x1b[2J", "/w/rep\x07", "in\nx", "out\x1b[2J", "rep\x07"};
  EXPECT_EQ(FailureLine(platform, paths,
                        SystemFailure({Operation::kOpenForReading, FileRole::kInput}, {2, ENOENT})),
            "velna: cannot open in\\nx for reading: No such file or directory\n");
  EXPECT_EQ(FailureLine(platform, paths,
                        OwnFailure({Operation::kCreate, FileRole::kOutput}, Cause::kIsTheInput)),
            "velna: cannot create out\\033[2J: it is the input file\n");
  // A warning has the form of a failure line plus, after a semicolon, what the run does instead.
  EXPECT_EQ(WarningLine(platform, paths,
                        OwnFailure({Operation::kLock, FileRole::kReport}, Cause::kLockTimedOut),
                        "appending without the lock"),
            "velna: cannot lock rep\\007: another program has held it for 5 seconds; appending "
            "without the lock\n");
  // Words are joined with single blanks and not quoted, so "c d" looks like two words.
  EXPECT_EQ(IgnoredWordsLine(platform, {"/TPO", "a\nb", "c d"}),
            "velna: ignored: /TPO a\\nb c d\n");
  EXPECT_EQ(NoCutLine(), "velna: no cut: no /L or /S count was accepted\n");
}

// A stop's line names the output as every other line does, and says whether there is one yet;
// before the cut's names are known (the help) there is none to name.
TEST(FailureLineTest, AStopsLineNamesTheOutputEscaped) {
  SimulatedPlatform platform;
  const std::optional<RunPaths> paths =
      RunPaths{"/work/in", "/work/out\x1b[2J", "", "in", "out\x1b[2J", ""};
  EXPECT_EQ(StopLine(platform, paths, "SIGTERM"),
            "velna: stopped by SIGTERM before the output out\\033[2J was created\n");
  platform.AddFile("/work/out\x1b[2J", "a\n");
  EXPECT_EQ(StopLine(platform, paths, "SIGTERM"),
            "velna: stopped by SIGTERM; the output out\\033[2J is incomplete\n");
  EXPECT_EQ(StopLine(platform, RunPaths{"/work/in", "", "", "in", "", ""}, "SIGHUP"),
            "velna: stopped by SIGHUP; the output to standard output is incomplete\n");
  EXPECT_EQ(StopLine(platform, std::nullopt, "SIGHUP"), "velna: stopped by SIGHUP\n");
}

}  // namespace
}  // namespace velna::testing
