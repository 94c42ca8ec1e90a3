// The fault matrix of the built program: every way a run can be made to fail from outside (a
// full disk, a closed or deserted standard output, missing, unreadable or clashing files, Ctrl-C
// in the middle of a copy), crossed with the eight cut kinds and the three kinds of input where
// the fault applies. Each row says how the run must end; every run also checks that the input is
// byte for byte what it was, and that it ended before its deadline.
//
// The read errors, which need the preloaded shim or the simulated platform, are in
// read_error_matrix_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "tests/binary/binary_runner.h"
#include "tests/faults/fault_cases.h"
#include "tests/faults/shim_plan.h"

namespace velna::testing::faults {
namespace {

struct Case {
  const CutKind* kind = nullptr;
  InputKind input_kind = InputKind::kNamed;
  const std::string* input = nullptr;
  std::unique_ptr<TempDir> temp;
  std::string dir;
  CleanCut cut;
  RunPathsShown shown;
  BinaryRun run;

  // How the run must end.
  int exit_code = 0;
  bool out_checked = true;
  std::string out;        // standard output, exactly, up to any run-time error line
  int runtime_error = 0;  // the number of the run-time error line that ends it (0: none)
  std::string err;
  std::map<std::string, std::optional<std::string>> files;  // afterwards; nothing: absent
  std::function<void(const Case&, const BinaryResult&)> also;
  std::shared_ptr<DeepDirectory> deep;  // the run's directory, when it is one
  // Where the input is afterwards and what it holds there, when something other than the run
  // moved or changed it.
  std::string input_after = "in.log";
  std::optional<std::string> input_after_bytes;

  bool named() const { return input_kind == InputKind::kNamed; }
  static std::string Failed(const std::string& why) { return "velna: cannot " + why + "\n"; }
  std::string At(const std::string& name) const { return dir + "/" + name; }

  // Names (when the input is named: an output name can only follow an input name), the cut's
  // options, then `more`. An empty `output` leaves the output on standard output.
  void SetArgs(const std::string& output, std::vector<std::string> more = {},
               const std::string& input_name = "in.log") {
    run.args.clear();
    if (named()) {
      run.args.push_back(input_name);
      if (!output.empty()) run.args.push_back(output);
    }
    run.args.insert(run.args.end(), cut.options.begin(), cut.options.end());
    run.args.insert(run.args.end(), more.begin(), more.end());
  }

  // `why`: what the line on standard error says after "velna: cannot ".
  void ExpectAbort(int code, const std::string& why) {
    exit_code = code;
    (code == 5 ? err : out) = AbortLines(code, shown);
    err += Failed(why);
    if (named()) files[At("out.log")] = std::nullopt;
  }

  // Runs in a directory that the shell removes after entering it: `args` as they stand.
  void InRemovedDirectory() {
    run.args.insert(run.args.begin(), {"-c",
                                       "mkdir gone && cd gone && rmdir ../gone && "
                                       "exec \"$0\" \"$@\"",
                                       run.program.empty() ? VELNA_BINARY : run.program});
    run.program = "/bin/sh";
  }

  // Runs as an ordinary user, since root may read and write anything.
  void AsOrdinaryUser() {
    if (geteuid() != 0) return;
    run.uid = 65534;
    run.gid = 65534;
    run.program = At("velna");
    WriteFile(run.program, ReadFile(VELNA_BINARY));
    chmod(run.program.c_str(), 0755);
    chmod(dir.c_str(), 0777);
  }
};

Case Prepare(const CutKind& kind, InputKind input_kind, const std::string& input) {
  Case c;
  c.kind = &kind;
  c.input_kind = input_kind;
  c.input = &input;
  c.temp = std::make_unique<TempDir>();
  c.dir = std::filesystem::canonical(c.temp->path()).string();
  WriteFile(c.At("in.log"), input);
  c.cut = CutFor(kind, input, kShare);
  c.shown = {c.named() ? c.At("in.log") : "", c.named() ? c.At("out.log") : "", ""};
  c.run.cwd = c.dir;
  c.run.timeout_seconds = 60;
  if (input_kind == InputKind::kStdinFile) {
    c.run.stdin_kind = StdinKind::kFile;
    c.run.stdin_path = c.At("in.log");
  } else if (input_kind == InputKind::kStdinPipe) {
    c.run.stdin_kind = StdinKind::kPipe;
    c.run.stdin_data = input;
  }
  c.SetArgs("out.log");
  return c;
}

void MakeDirectory(const std::string& path) {
  std::filesystem::create_directories(path);
}

// Another name for the input.
void MakeLink(const Case& c, const std::string& name, bool symbolic) {
  int made = symbolic ? symlink("in.log", c.At(name).c_str())
                      : link(c.At("in.log").c_str(), c.At(name).c_str());
  ASSERT_EQ(made, 0) << name;
}

void Check(const Case& c, const BinaryResult& result) {
  SCOPED_TRACE(std::string(c.kind->name) + " " + InputKindName(c.input_kind));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(ReadFile(c.At(c.input_after)), c.input_after_bytes.value_or(*c.input))
      << "the input changed";
  EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
  if (!c.out_checked) {
    // The row's own checks look at it.
  } else if (c.runtime_error != 0) {
    std::string before;
    EXPECT_TRUE(EndsWithRunTimeError(result.out, c.runtime_error, &before)) << result.out;
    EXPECT_TRUE(before == c.out) << "standard output before the run-time error line differs";
  } else {
    EXPECT_TRUE(result.out == c.out) << "standard output: " << result.out.substr(0, 300);
  }
  EXPECT_EQ(result.err, c.err);
  for (const auto& [path, content] : c.files) {
    if (!content) {
      EXPECT_FALSE(FileExists(path)) << path;
    } else {
      EXPECT_TRUE(FileExists(path)) << path;
      EXPECT_TRUE(ReadFile(path) == *content) << path << " holds " << ReadFile(path).substr(0, 200);
    }
  }
  if (c.also) c.also(c, result);
}

using Applies = bool (*)(const CutKind&, InputKind);
bool Always(const CutKind&, InputKind) {
  return true;
}
bool NamedInput(const CutKind&, InputKind input) {
  return input == InputKind::kNamed;
}
// An input that is a file, by name or behind standard input: what a clash with it needs.
bool InputIsAFile(const CutKind&, InputKind input) {
  return input != InputKind::kStdinPipe;
}

struct Scenario {
  const char* name;
  Applies applies;
  std::function<void(Case&)> build;
  bool large_input = false;
};

// The report that a clean run with /REP leaves, as far as the figures go.
void ExpectFullReport(const Case& c, const BinaryResult&) {
  std::string report = ReadFile(c.At("rep.log"));
  EXPECT_EQ(report.rfind("\r\nCmdLine   : ", 0), 0u) << report;
  EXPECT_NE(report.find("\r\nextracted : " + Field(static_cast<std::int64_t>(c.cut.output.size()))),
            std::string::npos)
      << report;
}

// The user interrupts a copy that is blocked on a full pipe: 255, and what reached the pipe is a
// prefix of the data.
template <int Signal>
void InterruptedCopy(Case& c) {
  c.SetArgs("");
  c.run.stdout_kind = StdoutKind::kStalledPipe;
  c.run.interrupt_signal = Signal;
  c.exit_code = 255;
  c.out_checked = false;
  c.also = [](const Case& c, const BinaryResult& result) {
    EXPECT_TRUE(result.interrupted) << "the run ended before the pipe was full";
    EXPECT_LT(result.out.size(), c.cut.output.size());
    EXPECT_TRUE(IsPrefix(result.out, c.cut.output)) << "not a prefix of the data";
  };
}

// --- A full disk.
std::vector<Scenario> FullDiskScenarios() {
  return {
      {"OutputFileIsDevFull", NamedInput,
       [](Case& c) {
         c.SetArgs("/dev/full");
         c.shown.output = "/dev/full";
         c.exit_code = 3;
         c.out = AbortLines(3, c.shown);
         c.err = c.Failed("write /dev/full: No space left on device");
       }},
      // The abort lines follow the data to the full device, so the run-time error takes over.
      {"StandardOutputIsDevFull", Always,
       [](Case& c) {
         c.SetArgs("");
         c.run.stdout_kind = StdoutKind::kFileTruncate;
         c.run.stdout_path = "/dev/full";
         c.exit_code = 101;
         c.err = c.Failed("write standard output: No space left on device");
       }},
      {"ReportIsDevFull", Always,
       [](Case& c) {
         c.SetArgs(c.named() ? "out.log" : "", {"/REP", "/dev/full"});
         c.exit_code = 101;
         c.runtime_error = 101;
         c.err = c.Failed("write /dev/full: No space left on device");
         if (c.named()) {
           c.files[c.At("out.log")] = c.cut.output;
         } else {
           c.out = c.cut.output;
         }
       }},
      {"NotCutLineToDevFull", Always,
       [](Case& c) {
         c.SetArgs("out.log", {"/REP", "/dev/full"});
         // A count above the input's size: nothing is cut, only the one line is written.
         c.run.args[c.named() ? 2 : 0] = (c.kind->lines ? "/L" : "/S") + std::to_string(1 << 24);
         c.exit_code = 101;
         c.runtime_error = 101;
         c.err = c.Failed("write /dev/full: No space left on device");
         if (c.named()) c.files[c.At("out.log")] = std::nullopt;
       }},
  };
}

// --- A file-size limit (ulimit -f): a write beyond it fails as on a full disk, and the run says so
// instead of dying by SIGXFSZ. What fitted under the limit stays.
std::vector<Scenario> FileSizeLimitScenarios() {
  return {
      {"OutputOverFileSizeLimit", NamedInput,
       [](Case& c) {
         c.run.file_size_limit = c.cut.output.size() / 2;
         c.exit_code = 3;
         c.out = AbortLines(3, c.shown);
         c.err = c.Failed("write out.log: File too large");
         c.files[c.At("out.log")] = c.cut.output.substr(0, c.cut.output.size() / 2);
       }},
      // The data go to standard output (a pipe, beyond the limit's reach), the report to a file.
      {"ReportOverFileSizeLimit", InputIsAFile,
       [](Case& c) {
         static constexpr std::size_t kLimit = 100;  // inside the report's third line
         c.SetArgs("", {"/REP", "rep.log"});
         c.run.file_size_limit = kLimit;
         c.exit_code = 101;
         c.runtime_error = 101;
         c.out = c.cut.output;
         c.err = c.Failed("write rep.log: File too large");
         c.also = [](const Case& c, const BinaryResult&) {
           std::string report = ReadFile(c.At("rep.log"));
           EXPECT_EQ(report.size(), kLimit);
           EXPECT_EQ(report.rfind("\r\nCmdLine   : ", 0), 0u) << report;
         };
       }},
      // The temporary copy of a pipe meets the limit: the input cannot be opened, as with a full
      // $TMPDIR. Only a cut with /INV copies its pipe whole; the others keep a few lines.
      {"PipeSpoolOverFileSizeLimit",
       [](const CutKind& kind, InputKind input) {
         return input == InputKind::kStdinPipe && kind.invert;
       },
       [](Case& c) {
         c.run.file_size_limit = c.input->size() / 2;
         c.ExpectAbort(1, "write the temporary copy of standard input in $TMPDIR: File too large");
       }},
  };
}

// --- Standard output closed or deserted.
std::vector<Scenario> StandardOutputScenarios() {
  return {
      {"StandardOutputClosed", Always,
       [](Case& c) {
         c.run.stdout_kind = StdoutKind::kClosed;
         c.exit_code = 6;  // the report (and for standard input the data) meets a bad handle
         c.err = c.Failed("write standard output: Bad file descriptor");
         if (c.named()) c.files[c.At("out.log")] = c.cut.output;
       }},
      // The report file does not take descriptor 1: data meant for standard output meets the
      // closed handle, and the copy's abort lines go to the report.
      {"StandardOutputClosedReportToFile", Always,
       [](Case& c) {
         c.run.stdout_kind = StdoutKind::kClosed;
         c.SetArgs(c.named() ? "out.log" : "", {"/REP", "rep.log"});
         if (c.named()) {
           c.files[c.At("out.log")] = c.cut.output;
           c.also = ExpectFullReport;
         } else {
           c.exit_code = 3;
           c.files[c.At("rep.log")] = AbortLines(3, c.shown);
           c.err = c.Failed("write standard output: Bad file descriptor");
         }
       }},
      {"StandardOutputReaderGone", Always,
       [](Case& c) {
         c.run.stdout_kind = StdoutKind::kDeadPipe;
         c.exit_code = 101;
         c.err = c.Failed("write standard output: Broken pipe");
         if (c.named()) c.files[c.At("out.log")] = c.cut.output;
       }},
      {"DataToStandardOutputReaderGone", Always,
       [](Case& c) {
         c.run.stdout_kind = StdoutKind::kDeadPipe;
         c.SetArgs("", {"/REP", "rep.log"});
         c.shown.output = "";
         c.exit_code = 3;
         c.files[c.At("rep.log")] = AbortLines(3, c.shown);
         c.err = c.Failed("write standard output: Broken pipe");
       }},
  };
}

// --- Files that an ordinary user may not read or write.
std::vector<Scenario> PermissionScenarios() {
  return {
      {"InputUnreadable", NamedInput,
       [](Case& c) {
         chmod(c.At("in.log").c_str(), 0);
         c.AsOrdinaryUser();
         c.ExpectAbort(1, "open in.log for reading: Permission denied");
       }},
      {"OutputReadOnly", NamedInput,
       [](Case& c) {
         WriteFile(c.At("out.log"), "old output\r\n");
         chmod(c.At("out.log").c_str(), 0444);
         c.AsOrdinaryUser();
         c.ExpectAbort(2, "create out.log: Permission denied");
         c.files[c.At("out.log")] = "old output\r\n";
       }},
      {"ReportReadOnly", Always,
       [](Case& c) {
         WriteFile(c.At("rep.log"), "old report\r\n");
         chmod(c.At("rep.log").c_str(), 0444);
         c.AsOrdinaryUser();
         c.SetArgs("out.log", {"/REP", "rep.log"});
         c.shown.report = c.At("rep.log");
         c.ExpectAbort(5, "open rep.log for writing: Permission denied");
         c.files[c.At("rep.log")] = "old report\r\n";
       }},
  };
}

// --- Standard output appended to the input or the output, and a report that is the new output.
std::vector<Scenario> StandardOutputOntoFileScenarios() {
  return {
      // velna [in.log] /REP rep.log >> in.log (or < in.log >> in.log)
      {"StandardOutputOntoInput", InputIsAFile,
       [](Case& c) {
         c.SetArgs("", {"/REP", "rep.log"});
         c.run.stdout_kind = StdoutKind::kFileAppend;
         c.run.stdout_path = c.At("in.log");
         c.shown.output = "";
         c.exit_code = 2;
         c.files[c.At("rep.log")] = AbortLines(2, c.shown);
         c.err = c.Failed("create standard output: it is the input file");
       }},
      // velna [in.log] >> in.log: the report would go onto the input.
      {"StandardOutputReportOntoInput", InputIsAFile,
       [](Case& c) {
         c.SetArgs("");
         c.run.stdout_kind = StdoutKind::kFileAppend;
         c.run.stdout_path = c.At("in.log");
         c.ExpectAbort(5, "open standard output for writing: it is the input file");
       }},
      // The report creates the file first; the output then finds it is the report.
      {"ReportIsNewOutput", NamedInput,
       [](Case& c) {
         c.SetArgs("out.log", {"/REP", "out.log"});
         c.exit_code = 2;
         c.files[c.At("out.log")] = AbortLines(2, c.shown);
         c.err = c.Failed("create out.log: it is the report file");
       }},
      // velna in.log out.log >> out.log
      {"StandardOutputReportOntoOutput", NamedInput,
       [](Case& c) {
         WriteFile(c.At("out.log"), "old output\r\n");
         c.run.stdout_kind = StdoutKind::kFileAppend;
         c.run.stdout_path = c.At("out.log");
         c.ExpectAbort(5, "open standard output for writing: it is the output file");
         c.files[c.At("out.log")] = "old output\r\n";
       }},
  };
}

// --- A current directory that is gone (removed while the shell stood in it): relative names are
// tried as typed and shown as typed; nothing lands in the root directory. Absolute names work.
std::vector<Scenario> RemovedDirectoryScenarios() {
  return {
      {"RemovedDirectoryRelativeInput", NamedInput,
       [](Case& c) {
         c.SetArgs(c.At("out.log"));
         c.InRemovedDirectory();
         c.shown.input = "in.log";
         c.ExpectAbort(1, "open in.log for reading: No such file or directory");
       }},
      {"RemovedDirectoryRelativeOutput", NamedInput,
       [](Case& c) {
         c.SetArgs("velna-gone.out", {}, c.At("in.log"));
         c.InRemovedDirectory();
         c.shown.output = "velna-gone.out";
         c.ExpectAbort(2, "create velna-gone.out: No such file or directory");
         c.files["/velna-gone.out"] = std::nullopt;
       }},
      {"RemovedDirectoryRelativeReport", Always,
       [](Case& c) {
         c.SetArgs(c.named() ? c.At("out.log") : "", {"/REP", "velna-gone.rep"}, c.At("in.log"));
         c.InRemovedDirectory();
         c.shown.report = "velna-gone.rep";
         c.ExpectAbort(5, "open velna-gone.rep for writing: No such file or directory");
         c.files["/velna-gone.rep"] = std::nullopt;
       }},
  };
}

// --- A current directory deeper than the system's path limit: short relative names reach the
// files, and an output or report that is the input is still found to be the input.
constexpr int kDeepLevels = 24;
const std::string kDeepComponent(200, 'd');

void InDeepDirectory(Case& c) {
  c.deep = std::make_shared<DeepDirectory>(c.dir, kDeepComponent, kDeepLevels);
  c.deep->Write("in.log", *c.input);
  c.run.cwd = c.deep->path();
  c.files[c.At("out.log")] = std::nullopt;
}

std::vector<Scenario> DeepDirectoryScenarios() {
  return {
      {"DeepDirectoryRelativeNames", NamedInput,
       [](Case& c) {
         InDeepDirectory(c);
         c.SetArgs("out.log", {"/REP", "rep.log"});
         c.also = [](const Case& c, const BinaryResult&) {
           EXPECT_EQ(c.deep->Read("in.log"), *c.input) << "the input changed";
           EXPECT_EQ(c.deep->Read("out.log"), c.cut.output);
           std::string report = c.deep->Read("rep.log").value_or("");
           EXPECT_NE(report.find("\r\nInfile    : " + c.deep->path() + "/in.log\r\n"),
                     std::string::npos)
               << report.substr(0, 300);
           EXPECT_NE(report.find("\r\nextracted : " +
                                 Field(static_cast<std::int64_t>(c.cut.output.size()))),
                     std::string::npos);
         };
       }},
      {"DeepDirectoryOutputIsInput", NamedInput,
       [](Case& c) {
         InDeepDirectory(c);
         c.SetArgs("./in.log");
         c.exit_code = 2;
         c.out = AbortLines(2, {c.deep->path() + "/in.log", c.deep->path() + "/in.log", ""});
         c.err = Case::Failed("create ./in.log: it is the input file");
         c.also = [](const Case& c, const BinaryResult&) {
           EXPECT_EQ(c.deep->Read("in.log"), *c.input) << "the input changed";
         };
       }},
      {"DeepDirectoryReportIsInput", NamedInput,
       [](Case& c) {
         InDeepDirectory(c);
         c.SetArgs("out.log", {"/REP", "in.log"});
         c.exit_code = 5;
         c.err = AbortLines(5, {"", "", c.deep->path() + "/in.log"}) +
                 Case::Failed("open in.log for writing: it is the input file");
         c.also = [](const Case& c, const BinaryResult&) {
           EXPECT_EQ(c.deep->Read("in.log"), *c.input) << "the input changed";
           EXPECT_FALSE(c.deep->Read("out.log"));
         };
       }},
  };
}

// --- Another program changes the input under the run, right after an opening (the shim does it
// then): a rotation once the input is open changes nothing; an input cut short once the cut has
// counted it is a failed copy.
void ChangeAfterOpening(Case& c, const std::string& opened, const std::string& change) {
  ShimPlan plan;
  plan.log_path = c.At("shim.log");
  plan.change_on = opened;
  plan.change = change;
  c.run.env = ShimEnvironment(plan);
  c.also = [](const Case& c, const BinaryResult&) {
    EXPECT_EQ(ReadFile(c.At("shim.log")).rfind("changed ", 0), 0u) << "the shim changed nothing";
  };
}

std::string Uppercase(std::string text) {
  for (char& ch : text) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  return text;
}

std::vector<Scenario> ChangedInputScenarios() {
  return {
      // mv in.log in.log.1; mv other.log in.log: the cut is the old log's, whole.
      {"InputRotatedAfterOpening", NamedInput,
       [](Case& c) {
         WriteFile(c.At("other.log"), Uppercase(*c.input));
         ChangeAfterOpening(c, "in.log",
                            "rename:" + c.At("in.log") + ":" + c.At("in.log.1") +
                                ";rename:" + c.At("other.log") + ":" + c.At("in.log"));
         c.input_after = "in.log.1";
         c.files[c.At("in.log")] = Uppercase(*c.input);
         c.files[c.At("out.log")] = c.cut.output;
         c.out_checked = false;
         c.also = [](const Case& c, const BinaryResult& result) {
           EXPECT_EQ(ReadFile(c.At("shim.log")).rfind("changed rename", 0), 0u);
           EXPECT_NE(result.out.find("\r\nextracted : " +
                                     Field(static_cast<std::int64_t>(c.cut.output.size()))),
                     std::string::npos)
               << result.out;
         };
       }},
      // truncate -s N in.log as the output is created: after the count, before the copy.
      {"InputTruncatedBeforeCopy", NamedInput,
       [](Case& c) {
         const std::size_t left = c.input->size() / 4;
         ChangeAfterOpening(c, "out.log",
                            "truncate:" + c.At("in.log") + ":" + std::to_string(left));
         c.input_after_bytes = c.input->substr(0, left);
         c.exit_code = 3;
         c.out = AbortLines(3, c.shown);
         c.err = Case::Failed("read in.log: it became shorter while it was cut");
       }},
      {"InputEmptiedBeforeCopy", NamedInput,
       [](Case& c) {
         ChangeAfterOpening(c, "out.log", "truncate:" + c.At("in.log") + ":0");
         c.input_after_bytes = "";
         c.exit_code = 3;
         c.out = AbortLines(3, c.shown);
         c.err = Case::Failed("read in.log: it became shorter while it was cut");
         c.files[c.At("out.log")] = "";
       }},
  };
}

// --- The user interrupts a copy that is blocked on a full pipe.
std::vector<Scenario> InterruptScenarios() {
  return {
      {"InterruptDuringCopy", Always, InterruptedCopy<SIGINT>, true},
      {"QuitDuringCopy", Always, InterruptedCopy<SIGQUIT>, true},
  };
}

// --- Names the run refuses before it writes anything: inputs that cannot be read, outputs and
// reports that cannot be created, and an output or report that is the input (or the report the
// existing output), by name, by another spelling, through a link.
enum class Given { kInput, kOutput, kReport };
enum class Beforehand { kNothing, kSubdirectory, kHardLink, kSymbolicLink, kOldOutput };

struct RefusedName {
  const char* name;
  Applies applies;
  Beforehand beforehand;
  Given given;
  const char* spelled;  // as the command line gives it
  const char* shown;    // as the abort lines show it, in the run's directory
  const char* why;      // the line on standard error, after "velna: cannot " and the name
  bool append = false;
  const char* absent = nullptr;  // a path the run must not create
};

const std::vector<RefusedName>& RefusedNames() {
  static const std::vector<RefusedName> rows = {
      {"InputMissing", NamedInput, Beforehand::kNothing, Given::kInput, "missing.log",
       "missing.log", " for reading: No such file or directory"},
      {"InputIsADirectory", InputIsAFile, Beforehand::kSubdirectory, Given::kInput, "sub", "sub",
       " for reading: Is a directory"},
      {"OutputDirectoryMissing", NamedInput, Beforehand::kNothing, Given::kOutput,
       "no/such/out.log", "no/such/out.log", ": No such file or directory", false, "no"},
      {"OutputIsADirectory", NamedInput, Beforehand::kSubdirectory, Given::kOutput, "sub", "sub",
       ": Is a directory"},
      {"OutputIsInputByName", NamedInput, Beforehand::kNothing, Given::kOutput, "in.log", "in.log",
       ": it is the input file"},
      {"OutputIsInputOtherSpelling", NamedInput, Beforehand::kSubdirectory, Given::kOutput,
       "./sub/../in.log", "in.log", ": it is the input file"},
      {"OutputIsInputHardLink", NamedInput, Beforehand::kHardLink, Given::kOutput, "hard.log",
       "hard.log", ": it is the input file"},
      {"OutputIsInputSymbolicLink", NamedInput, Beforehand::kSymbolicLink, Given::kOutput,
       "soft.log", "soft.log", ": it is the input file"},
      {"ReportDirectoryMissing", Always, Beforehand::kNothing, Given::kReport, "missing/r.log",
       "missing/r.log", " for writing: No such file or directory", false, "missing"},
      {"ReportIsADirectory", Always, Beforehand::kSubdirectory, Given::kReport, "sub", "sub",
       " for writing: Is a directory"},
      {"ReportIsInputByName", InputIsAFile, Beforehand::kNothing, Given::kReport, "in.log",
       "in.log", " for writing: it is the input file"},
      {"ReportIsInputOtherSpelling", InputIsAFile, Beforehand::kSubdirectory, Given::kReport,
       "sub/./../in.log", "in.log", " for writing: it is the input file"},
      {"ReportIsInputHardLink", InputIsAFile, Beforehand::kHardLink, Given::kReport, "hard.log",
       "hard.log", " for writing: it is the input file"},
      {"ReportIsInputSymbolicLink", InputIsAFile, Beforehand::kSymbolicLink, Given::kReport,
       "soft.log", "soft.log", " for writing: it is the input file"},
      // Appending would change the input: refused as well.
      {"ReportAppendsToInput", InputIsAFile, Beforehand::kNothing, Given::kReport, "in.log",
       "in.log", " for appending: it is the input file", true},
      {"ReportIsExistingOutput", NamedInput, Beforehand::kOldOutput, Given::kReport, "out.log",
       "out.log", " for writing: it is the output file"},
  };
  return rows;
}

void Refuse(const RefusedName& row, Case& c) {
  switch (row.beforehand) {
    case Beforehand::kNothing:
      break;
    case Beforehand::kSubdirectory:
      MakeDirectory(c.At("sub"));
      break;
    case Beforehand::kHardLink:
      MakeLink(c, row.spelled, false);
      break;
    case Beforehand::kSymbolicLink:
      MakeLink(c, row.spelled, true);
      break;
    case Beforehand::kOldOutput:
      WriteFile(c.At("out.log"), "old output\r\n");
      break;
  }
  int code = 0;
  switch (row.given) {
    case Given::kInput:
      code = 1;
      c.SetArgs("out.log", {}, row.spelled);
      if (c.named()) {
        c.shown.input = c.At(row.shown);
      } else {
        c.run.stdin_path = c.At(row.spelled);
      }
      break;
    case Given::kOutput:
      code = 2;
      c.SetArgs(row.spelled);
      c.shown.output = c.At(row.shown);
      break;
    case Given::kReport: {
      code = 5;
      std::vector<std::string> report = {"/REP", row.spelled};
      if (row.append) report.push_back("/APP");
      c.SetArgs("out.log", report);
      c.shown.report = c.At(row.shown);
      break;
    }
  }
  std::string why = std::string(code == 2 ? "create " : "open ") + row.spelled + row.why;
  // A standard input that is no regular file is read as it comes, which is where it fails.
  if (row.given == Given::kInput && !c.named()) why = "read standard input: Is a directory";
  c.ExpectAbort(code, why);
  if (row.absent != nullptr) c.files[c.At(row.absent)] = std::nullopt;
  if (row.beforehand == Beforehand::kOldOutput) c.files[c.At("out.log")] = "old output\r\n";
}

std::vector<Scenario> RefusedNameScenarios() {
  std::vector<Scenario> scenarios;
  for (const RefusedName& row : RefusedNames()) {
    scenarios.push_back({row.name, row.applies, [&row](Case& c) { Refuse(row, c); }});
  }
  return scenarios;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = [] {
    std::vector<Scenario> all;
    for (auto kind :
         {FullDiskScenarios, FileSizeLimitScenarios, StandardOutputScenarios, PermissionScenarios,
          RefusedNameScenarios, StandardOutputOntoFileScenarios, InterruptScenarios,
          RemovedDirectoryScenarios, DeepDirectoryScenarios, ChangedInputScenarios}) {
      std::vector<Scenario> rows = kind();
      all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
  }();
  return scenarios;
}

class FaultMatrixTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrixTest, EndsAsItMust) {
  const Scenario& scenario = GetParam();
  const std::string& input = scenario.large_input ? LargeInput() : SmallInput();
  std::vector<Case> cases;
  for (const CutKind& kind : AllCutKinds()) {
    for (InputKind input_kind : AllInputKinds()) {
      if (!scenario.applies(kind, input_kind)) continue;
      cases.push_back(Prepare(kind, input_kind, input));
      scenario.build(cases.back());
    }
  }
  ASSERT_FALSE(cases.empty());
  std::vector<BinaryResult> results(cases.size());
  ForEachInParallel(cases.size(), [&](std::size_t i) { results[i] = RunBinary(cases[i].run); });
  for (std::size_t i = 0; i < cases.size(); ++i) Check(cases[i], results[i]);
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrixTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velna::testing::faults
