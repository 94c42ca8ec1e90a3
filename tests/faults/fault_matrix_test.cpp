// The fault matrix of the built program: every way a run can be made to fail from outside (a
// full disk, a closed or deserted standard output, missing, unreadable or clashing files, Ctrl-C
// in the middle of a copy), crossed with the eight cut kinds and the three kinds of input where
// the fault applies. Each row says how the run must end; every run also checks that the input is
// byte for byte what it was, with the time it was last written, and that it ended before its
// deadline.
//
// The read errors, which need the preloaded shim or the simulated platform, are in
// read_error_matrix_test.cpp. The shares of extents are refused or failed by the shim here; a
// real file system that shares them is in shared_extents_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "tests/faults/fault_cases.h"
#include "tests/faults/shim_plan.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

struct Case {
  const CutKind* Kind = nullptr;
  InputKind InputSource = InputKind::kNamed;
  const std::string* Input = nullptr;
  std::unique_ptr<TempDir> Temp;
  std::string Dir;
  CleanCut Cut;
  RunPathsShown Shown;
  ProcessRun Run;

  // How the run must end.
  int ExitCode = 0;
  bool OutChecked = true;
  std::string Out;       // standard output, exactly, up to any run-time error line
  int RuntimeError = 0;  // the number of the run-time error line that ends it (0: none)
  std::string Err;
  std::map<std::string, std::optional<std::string>> Files;  // afterwards; nothing: absent
  std::function<void(const Case&, const ProcessResult&)> Also;
  std::shared_ptr<DeepDirectory> Deep;  // the run's directory, when it is one
  // Where the input is afterwards and what it holds there, when something other than the run
  // moved or changed it.
  std::string InputAfter = "in.log";
  std::optional<std::string> InputAfterBytes;
  // The input's mode for the test to read it back, when the row took away its own access too.
  std::optional<mode_t> InputModeAfter;
  // Why the case cannot be run on this machine; the whole row is skipped then.
  std::optional<std::string> CannotRun;

  bool Named() const { return InputSource == InputKind::kNamed; }
  static std::string Failed(const std::string& why) { return "velna: cannot " + why + "\n"; }
  std::string At(const std::string& name) const { return Dir + "/" + name; }

  // Names (when the input is named: an output name can only follow an input name), the cut's
  // options, then `more`. An empty `output` leaves the output on standard output.
  void SetArgs(const std::string& output, std::vector<std::string> more = {},
               const std::string& input_name = "in.log") {
    Run.Args.clear();
    if (Named()) {
      Run.Args.push_back(input_name);
      if (!output.empty()) Run.Args.push_back(output);
    }
    Run.Args.insert(Run.Args.end(), Cut.Options.begin(), Cut.Options.end());
    Run.Args.insert(Run.Args.end(), more.begin(), more.end());
  }

  // `why`: what the line on standard error says after "velna: cannot ".
  void ExpectAbort(int code, const std::string& why) {
    ExitCode = code;
    (code == 5 ? Err : Out) = AbortLines(code, Shown);
    Err += Failed(why);
    if (Named()) Files[At("out.log")] = std::nullopt;
  }

  // Runs in a directory that the shell removes after entering it: `args` as they stand.
  void InRemovedDirectory() {
    Run.Args.insert(Run.Args.begin(), {"-c",
                                       "mkdir gone && cd gone && rmdir ../gone && "
                                       "exec \"$0\" \"$@\"",
                                       Run.Program.empty() ? VELNA_BINARY : Run.Program});
    Run.Program = "/bin/sh";
  }

  // Runs as an ordinary user, since root may read and write anything.
  void AsOrdinaryUser() {
    if (geteuid() != 0) return;
    Run.Uid = 65534;
    Run.Gid = 65534;
    CannotRun = WhyUserCannotReach(Dir, Run.Uid, Run.Gid);
    Run.Program = At("velna");
    WriteFile(Run.Program, ReadFile(VELNA_BINARY));
    chmod(Run.Program.c_str(), 0755);
    chmod(Dir.c_str(), 0777);
  }
};

// When the input was last written, set long ago: a run that wrote it in any way, even an
// emptying open or a truncation to its own size, would make it now.
constexpr struct timespec kInputWritten = {1'000'000'000, 0};

std::optional<struct timespec> WrittenAt(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtim;
}

Case Prepare(const CutKind& kind, InputKind input_kind, const std::string& input) {
  Case c;
  c.Kind = &kind;
  c.InputSource = input_kind;
  c.Input = &input;
  c.Temp = std::make_unique<TempDir>();
  c.Dir = std::filesystem::canonical(c.Temp->Path()).string();
  WriteFile(c.At("in.log"), input);
  const struct timespec times[2] = {kInputWritten, kInputWritten};
  EXPECT_EQ(utimensat(AT_FDCWD, c.At("in.log").c_str(), times, 0), 0);
  c.Cut = CutFor(kind, input, kShare);
  c.Shown = {c.Named() ? c.At("in.log") : "", c.Named() ? c.At("out.log") : "", ""};
  c.Run.Cwd = c.Dir;
  c.Run.TimeoutSeconds = 60;
  if (input_kind == InputKind::kStdinFile) {
    c.Run.Stdin = StdinKind::kFile;
    c.Run.StdinPath = c.At("in.log");
  } else if (input_kind == InputKind::kStdinPipe) {
    c.Run.Stdin = StdinKind::kPipe;
    c.Run.StdinData = input;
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

void Check(const Case& c, const ProcessResult& result) {
  SCOPED_TRACE(std::string(c.Kind->Name) + " " + InputKindName(c.InputSource));
  EXPECT_FALSE(result.TimedOut);
  if (c.InputModeAfter) {
    ASSERT_EQ(chmod(c.At(c.InputAfter).c_str(), *c.InputModeAfter), 0);
  }
  EXPECT_EQ(ReadFile(c.At(c.InputAfter)), c.InputAfterBytes.value_or(*c.Input))
      << "the input changed";
  if (!c.InputAfterBytes) {
    auto written = WrittenAt(c.At(c.InputAfter));
    EXPECT_TRUE(written && written->tv_sec == kInputWritten.tv_sec &&
                written->tv_nsec == kInputWritten.tv_nsec)
        << "the input was written to";
  }
  EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Out << result.Err;
  if (!c.OutChecked) {
    // The row's own checks look at it.
  } else if (c.RuntimeError != 0) {
    std::string before;
    EXPECT_TRUE(EndsWithRunTimeError(result.Out, c.RuntimeError, &before)) << result.Out;
    EXPECT_TRUE(before == c.Out) << "standard output before the run-time error line differs";
  } else {
    EXPECT_TRUE(result.Out == c.Out) << "standard output: " << result.Out.substr(0, 300);
  }
  EXPECT_EQ(result.Err, c.Err);
  for (const auto& [path, content] : c.Files) {
    if (!content) {
      EXPECT_FALSE(FileExists(path)) << path;
    } else {
      EXPECT_TRUE(FileExists(path)) << path;
      EXPECT_TRUE(ReadFile(path) == *content) << path << " holds " << ReadFile(path).substr(0, 200);
    }
  }
  if (c.Also) c.Also(c, result);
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
  const char* Name;
  Applies AppliesTo;
  std::function<void(Case&)> Build;
  bool LargeInput = false;
};

// The report that a clean run with /REP leaves, as far as the figures go.
void ExpectFullReport(const Case& c, const ProcessResult&) {
  std::string report = ReadFile(c.At("rep.log"));
  EXPECT_EQ(report.rfind("\r\nCmdLine   : ", 0), 0u) << report;
  EXPECT_NE(report.find("\r\nextracted : " + Field(static_cast<std::int64_t>(c.Cut.Output.size()))),
            std::string::npos)
      << report;
}

// The user interrupts a copy that is blocked on a full pipe: 255, and what reached the pipe is a
// prefix of the data.
template <int Signal>
void InterruptedCopy(Case& c) {
  c.SetArgs("");
  c.Run.Stdout = StdoutKind::kStalledPipe;
  c.Run.InterruptSignal = Signal;
  c.ExitCode = 255;
  c.OutChecked = false;
  c.Also = [](const Case& c, const ProcessResult& result) {
    EXPECT_TRUE(result.Interrupted) << "the run ended before the pipe was full";
    EXPECT_LT(result.Out.size(), c.Cut.Output.size());
    EXPECT_TRUE(IsPrefix(result.Out, c.Cut.Output)) << "not a prefix of the data";
  };
}

// --- A full disk.
std::vector<Scenario> FullDiskScenarios() {
  return {
      {"OutputFileIsDevFull", NamedInput,
       [](Case& c) {
         c.SetArgs("/dev/full");
         c.Shown.Output = "/dev/full";
         c.ExitCode = 3;
         c.Out = AbortLines(3, c.Shown);
         c.Err = c.Failed("write /dev/full: No space left on device");
       }},
      // The abort lines follow the data to the full device, so the run-time error takes over.
      {"StandardOutputIsDevFull", Always,
       [](Case& c) {
         c.SetArgs("");
         c.Run.Stdout = StdoutKind::kFileTruncate;
         c.Run.StdoutPath = "/dev/full";
         c.ExitCode = 101;
         c.Err = c.Failed("write standard output: No space left on device");
       }},
      {"ReportIsDevFull", Always,
       [](Case& c) {
         c.SetArgs(c.Named() ? "out.log" : "", {"/REP", "/dev/full"});
         c.ExitCode = 101;
         c.RuntimeError = 101;
         c.Err = c.Failed("write /dev/full: No space left on device");
         if (c.Named()) {
           c.Files[c.At("out.log")] = c.Cut.Output;
         } else {
           c.Out = c.Cut.Output;
         }
       }},
      {"NotCutLineToDevFull", Always,
       [](Case& c) {
         c.SetArgs("out.log", {"/REP", "/dev/full"});
         // A count above the input's size: nothing is cut, only the one line is written.
         c.Run.Args[c.Named() ? 2 : 0] = (c.Kind->Lines ? "/L" : "/S") + std::to_string(1 << 24);
         c.ExitCode = 101;
         c.RuntimeError = 101;
         c.Err = c.Failed("write /dev/full: No space left on device");
         if (c.Named()) c.Files[c.At("out.log")] = std::nullopt;
       }},
  };
}

// --- A file-size limit (ulimit -f): a write beyond it fails as on a full disk, and the run says so
// instead of dying by SIGXFSZ. What fitted under the limit stays.
std::vector<Scenario> FileSizeLimitScenarios() {
  return {
      {"OutputOverFileSizeLimit", NamedInput,
       [](Case& c) {
         c.Run.FileSizeLimit = c.Cut.Output.size() / 2;
         c.ExitCode = 3;
         c.Out = AbortLines(3, c.Shown);
         c.Err = c.Failed("write out.log: File too large");
         c.Files[c.At("out.log")] = c.Cut.Output.substr(0, c.Cut.Output.size() / 2);
       }},
      // The data go to standard output (a pipe, beyond the limit's reach), the report to a file.
      {"ReportOverFileSizeLimit", InputIsAFile,
       [](Case& c) {
         static constexpr std::size_t kLimit = 100;  // inside the report's third line
         c.SetArgs("", {"/REP", "rep.log"});
         c.Run.FileSizeLimit = kLimit;
         c.ExitCode = 101;
         c.RuntimeError = 101;
         c.Out = c.Cut.Output;
         c.Err = c.Failed("write rep.log: File too large");
         c.Also = [](const Case& c, const ProcessResult&) {
           std::string report = ReadFile(c.At("rep.log"));
           EXPECT_EQ(report.size(), kLimit);
           EXPECT_EQ(report.rfind("\r\nCmdLine   : ", 0), 0u) << report;
         };
       }},
      // The temporary copy of a pipe meets the limit: the input cannot be opened, as with a full
      // $TMPDIR. Only a cut with /INV copies its pipe whole; the others keep a few lines.
      {"PipeSpoolOverFileSizeLimit",
       [](const CutKind& kind, InputKind input) {
         return input == InputKind::kStdinPipe && kind.Invert;
       },
       [](Case& c) {
         c.Run.FileSizeLimit = c.Input->size() / 2;
         const char* folder = std::getenv("TMPDIR");
         c.ExpectAbort(1, "write the temporary copy of standard input in " +
                              std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                              ": File too large");
       }},
  };
}

// --- Standard output closed or deserted.
std::vector<Scenario> StandardOutputScenarios() {
  return {
      {"StandardOutputClosed", Always,
       [](Case& c) {
         c.Run.Stdout = StdoutKind::kClosed;
         c.ExitCode = 6;  // the report (and for standard input the data) meets a bad handle
         c.Err = c.Failed("write standard output: Bad file descriptor");
         if (c.Named()) c.Files[c.At("out.log")] = c.Cut.Output;
       }},
      // The report file does not take descriptor 1: data meant for standard output meets the
      // closed handle, and the copy's abort lines go to the report.
      {"StandardOutputClosedReportToFile", Always,
       [](Case& c) {
         c.Run.Stdout = StdoutKind::kClosed;
         c.SetArgs(c.Named() ? "out.log" : "", {"/REP", "rep.log"});
         if (c.Named()) {
           c.Files[c.At("out.log")] = c.Cut.Output;
           c.Also = ExpectFullReport;
         } else {
           c.ExitCode = 3;
           c.Files[c.At("rep.log")] = AbortLines(3, c.Shown);
           c.Err = c.Failed("write standard output: Bad file descriptor");
         }
       }},
      {"StandardOutputReaderGone", Always,
       [](Case& c) {
         c.Run.Stdout = StdoutKind::kDeadPipe;
         c.ExitCode = 101;
         c.Err = c.Failed("write standard output: Broken pipe");
         if (c.Named()) c.Files[c.At("out.log")] = c.Cut.Output;
       }},
      {"DataToStandardOutputReaderGone", Always,
       [](Case& c) {
         c.Run.Stdout = StdoutKind::kDeadPipe;
         c.SetArgs("", {"/REP", "rep.log"});
         c.Shown.Output = "";
         c.ExitCode = 3;
         c.Files[c.At("rep.log")] = AbortLines(3, c.Shown);
         c.Err = c.Failed("write standard output: Broken pipe");
       }},
  };
}

// --- Files that an ordinary user may not read or write.
std::vector<Scenario> PermissionScenarios() {
  return {
      {"InputUnreadable", NamedInput,
       [](Case& c) {
         chmod(c.At("in.log").c_str(), 0);
         c.InputModeAfter = 0644;
         c.AsOrdinaryUser();
         c.ExpectAbort(1, "open in.log for reading: Permission denied");
       }},
      {"OutputReadOnly", NamedInput,
       [](Case& c) {
         WriteFile(c.At("out.log"), "old output\r\n");
         chmod(c.At("out.log").c_str(), 0444);
         c.AsOrdinaryUser();
         c.ExpectAbort(2, "create out.log: Permission denied");
         c.Files[c.At("out.log")] = "old output\r\n";
       }},
      {"ReportReadOnly", Always,
       [](Case& c) {
         WriteFile(c.At("rep.log"), "old report\r\n");
         chmod(c.At("rep.log").c_str(), 0444);
         c.AsOrdinaryUser();
         c.SetArgs("out.log", {"/REP", "rep.log"});
         c.Shown.Report = c.At("rep.log");
         c.ExpectAbort(5, "open rep.log for writing: Permission denied");
         c.Files[c.At("rep.log")] = "old report\r\n";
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
         c.Run.Stdout = StdoutKind::kFileAppend;
         c.Run.StdoutPath = c.At("in.log");
         c.Shown.Output = "";
         c.ExitCode = 2;
         c.Files[c.At("rep.log")] = AbortLines(2, c.Shown);
         c.Err = c.Failed("create standard output: it is the input file");
       }},
      // velna [in.log] >> in.log: the report would go onto the input.
      {"StandardOutputReportOntoInput", InputIsAFile,
       [](Case& c) {
         c.SetArgs("");
         c.Run.Stdout = StdoutKind::kFileAppend;
         c.Run.StdoutPath = c.At("in.log");
         c.ExpectAbort(5, "open standard output for writing: it is the input file");
       }},
      // The report creates the file first; the output then finds it is the report.
      {"ReportIsNewOutput", NamedInput,
       [](Case& c) {
         c.SetArgs("out.log", {"/REP", "out.log"});
         c.ExitCode = 2;
         c.Files[c.At("out.log")] = AbortLines(2, c.Shown);
         c.Err = c.Failed("create out.log: it is the report file");
       }},
      // velna in.log out.log >> out.log
      {"StandardOutputReportOntoOutput", NamedInput,
       [](Case& c) {
         WriteFile(c.At("out.log"), "old output\r\n");
         c.Run.Stdout = StdoutKind::kFileAppend;
         c.Run.StdoutPath = c.At("out.log");
         c.ExpectAbort(5, "open standard output for writing: it is the output file");
         c.Files[c.At("out.log")] = "old output\r\n";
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
         c.Shown.Input = "in.log";
         c.ExpectAbort(1, "open in.log for reading: No such file or directory");
       }},
      {"RemovedDirectoryRelativeOutput", NamedInput,
       [](Case& c) {
         c.SetArgs("velna-gone.out", {}, c.At("in.log"));
         c.InRemovedDirectory();
         c.Shown.Output = "velna-gone.out";
         c.ExpectAbort(2, "create velna-gone.out: No such file or directory");
         c.Files["/velna-gone.out"] = std::nullopt;
       }},
      {"RemovedDirectoryRelativeReport", Always,
       [](Case& c) {
         c.SetArgs(c.Named() ? c.At("out.log") : "", {"/REP", "velna-gone.rep"}, c.At("in.log"));
         c.InRemovedDirectory();
         c.Shown.Report = "velna-gone.rep";
         c.ExpectAbort(5, "open velna-gone.rep for writing: No such file or directory");
         c.Files["/velna-gone.rep"] = std::nullopt;
       }},
  };
}

// --- A current directory deeper than the system's path limit: short relative names reach the
// files, and an output or report that is the input is still found to be the input.
constexpr int kDeepLevels = 24;
const std::string kDeepComponent(200, 'd');

void InDeepDirectory(Case& c) {
  c.Deep = std::make_shared<DeepDirectory>(c.Dir, kDeepComponent, kDeepLevels);
  c.Deep->Write("in.log", *c.Input);
  c.Run.Cwd = c.Deep->Path();
  c.Files[c.At("out.log")] = std::nullopt;
}

std::vector<Scenario> DeepDirectoryScenarios() {
  return {
      {"DeepDirectoryRelativeNames", NamedInput,
       [](Case& c) {
         InDeepDirectory(c);
         c.SetArgs("out.log", {"/REP", "rep.log"});
         c.Also = [](const Case& c, const ProcessResult&) {
           EXPECT_EQ(c.Deep->Read("in.log"), *c.Input) << "the input changed";
           EXPECT_EQ(c.Deep->Read("out.log"), c.Cut.Output);
           std::string report = c.Deep->Read("rep.log").value_or("");
           EXPECT_NE(report.find("\r\nInfile    : " + c.Deep->Path() + "/in.log\r\n"),
                     std::string::npos)
               << report.substr(0, 300);
           EXPECT_NE(report.find("\r\nextracted : " +
                                 Field(static_cast<std::int64_t>(c.Cut.Output.size()))),
                     std::string::npos);
         };
       }},
      {"DeepDirectoryOutputIsInput", NamedInput,
       [](Case& c) {
         InDeepDirectory(c);
         c.SetArgs("./in.log");
         c.ExitCode = 2;
         c.Out = AbortLines(2, {c.Deep->Path() + "/in.log", c.Deep->Path() + "/in.log", ""});
         c.Err = Case::Failed("create ./in.log: it is the input file");
         c.Also = [](const Case& c, const ProcessResult&) {
           EXPECT_EQ(c.Deep->Read("in.log"), *c.Input) << "the input changed";
         };
       }},
      {"DeepDirectoryReportIsInput", NamedInput,
       [](Case& c) {
         InDeepDirectory(c);
         c.SetArgs("out.log", {"/REP", "in.log"});
         c.ExitCode = 5;
         c.Err = AbortLines(5, {"", "", c.Deep->Path() + "/in.log"}) +
                 Case::Failed("open in.log for writing: it is the input file");
         c.Also = [](const Case& c, const ProcessResult&) {
           EXPECT_EQ(c.Deep->Read("in.log"), *c.Input) << "the input changed";
           EXPECT_FALSE(c.Deep->Read("out.log"));
         };
       }},
  };
}

// --- Another program changes the input under the run, right after an opening (the shim does it
// then): a rotation once the input is open changes nothing; an input cut short once the cut has
// counted it is a failed copy.
void ChangeAfterOpening(Case& c, const std::string& opened, const std::string& change) {
  ShimPlan plan;
  plan.LogPath = c.At("shim.log");
  plan.ChangeOn = opened;
  plan.Change = change;
  c.Run.Env = ShimEnvironment(plan);
  c.Also = [](const Case& c, const ProcessResult&) {
    EXPECT_EQ(ReadFile(c.At("shim.log")).rfind("changed ", 0), 0u) << "the shim changed nothing";
  };
}

// --- Sharing the input's blocks with the output (FICLONERANGE), for the cuts that keep the input
// from its first byte: the shim makes the share refuse or fail with each kind of error, whatever
// the file system here would have said. A refusal leaves the cut to the copy, which ends exactly
// as a run that never tried to share; an I/O error or a full disk is the copy's failure.
bool HeadOfNamedInput(const CutKind& kind, InputKind input) {
  return input == InputKind::kNamed && kind.Top != kind.Invert;
}

void FailShare(Case& c, int host_errno) {
  ShimPlan plan;
  plan.LogPath = c.At("shim.log");
  plan.Mode = "errno";
  plan.At = 1;
  plan.ErrnoValue = host_errno;
  plan.OnlyCall = "ficlonerange";
  c.Run.Env = ShimEnvironment(plan);
}

void ExpectShareMet(const Case& c) {
  ShimLog log = ReadShimLog(c.At("shim.log"));
  EXPECT_TRUE(log.Met) << "the cut did not try to share";
  EXPECT_EQ(log.Call, "ficlonerange");
}

std::vector<Scenario> SharedExtentScenarios() {
  std::vector<Scenario> rows;
  struct Refusal {
    const char* Name;
    int Errno;
  };
  static const Refusal refusals[] = {
      {"ShareRefusedOtherFileSystem", EXDEV}, {"ShareRefusedNotSupported", EOPNOTSUPP},
      {"ShareRefusedUnaligned", EINVAL},      {"ShareRefusedBusy", ETXTBSY},
      {"ShareRefusedNotPermitted", EPERM},    {"ShareRefusedNoSuchCall", ENOSYS},
      {"ShareRefusedNoSuchRequest", ENOTTY},  {"ShareRefusedAppendOnly", EBADF},
  };
  for (const Refusal& refusal : refusals) {
    rows.push_back({refusal.Name, HeadOfNamedInput,
                    [errno_value = refusal.Errno](Case& c) {
                      FailShare(c, errno_value);
                      c.OutChecked = false;
                      c.Files[c.At("out.log")] = c.Cut.Output;
                      c.Also = [](const Case& c, const ProcessResult& result) {
                        ExpectShareMet(c);
                        // The same run without the shim, in the same place, for its report.
                        ProcessRun again = c.Run;
                        again.Env.clear();
                        std::filesystem::remove(c.At("out.log"));
                        ProcessResult copied = RunProcess(again);
                        EXPECT_EQ(copied.ExitCode, 0);
                        EXPECT_TRUE(result.Out == copied.Out) << result.Out.substr(0, 300);
                        EXPECT_EQ(result.Err, copied.Err);
                        EXPECT_TRUE(ReadFile(c.At("out.log")) == c.Cut.Output);
                      };
                    },
                    true});
  }
  struct Failing {
    const char* Name;
    int Errno;
  };
  static const Failing failures[] = {
      {"ShareFailsIoError", EIO},
      {"ShareFailsDiskFull", ENOSPC},
      {"ShareFailsQuota", EDQUOT},
      {"ShareFailsFileTooLarge", EFBIG},
  };
  for (const Failing& failing : failures) {
    rows.push_back({failing.Name, HeadOfNamedInput,
                    [errno_value = failing.Errno](Case& c) {
                      FailShare(c, errno_value);
                      c.ExitCode = 3;
                      c.Out = AbortLines(3, c.Shown);
                      c.Err = c.Failed("write out.log: " + std::string(std::strerror(errno_value)));
                      // Nothing was shared, and nothing copied after the failure.
                      c.Files[c.At("out.log")] = "";
                      c.Also = [](const Case& c, const ProcessResult&) { ExpectShareMet(c); };
                    },
                    true});
  }
  return rows;
}

std::string Uppercase(std::string text) {
  for (char& ch : text) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  return text;
}

// mv in.log in.log.1 while `velna in.log in.log.1` runs, once the input is open: the output's
// name now holds the log the run is reading. It is refused as the input, and the log stays as it
// was; the older file that the rotation replaced is gone, as it would be without the run.
void RotatedOntoTheOutput(Case& c, ShimPlan plan) {
  WriteFile(c.At("in.log.1"), "the last rotation's log\r\n");
  plan.LogPath = c.At("shim.log");
  plan.Change = "rename:" + c.At("in.log") + ":" + c.At("in.log.1");
  c.Run.Env = ShimEnvironment(plan);
  c.SetArgs("in.log.1");
  c.Shown.Output = c.At("in.log.1");
  c.InputAfter = "in.log.1";
  c.ExitCode = 2;
  c.Out = AbortLines(2, c.Shown);
  c.Err = Case::Failed("create in.log.1: it is the input file");
  c.Files[c.At("in.log")] = std::nullopt;
  c.Also = [](const Case& c, const ProcessResult&) {
    EXPECT_EQ(ReadFile(c.At("shim.log")).rfind("changed rename", 0), 0u)
        << "the shim renamed nothing";
  };
}

// A cut that reads the input before it creates the output: all but /BIN, which only sizes it.
bool NamedAndRead(const CutKind& kind, InputKind input) {
  return input == InputKind::kNamed && !kind.Binary;
}

std::vector<Scenario> ChangedInputScenarios() {
  return {
      {"InputRotatedOntoOutputAfterOpening", NamedInput,
       [](Case& c) {
         ShimPlan plan;
         plan.ChangeOn = "in.log";
         RotatedOntoTheOutput(c, plan);
       }},
      // ...between the look at the output's name and its opening: the file opened is refused.
      {"InputRotatedOntoOutputAsItOpens", NamedInput,
       [](Case& c) {
         ShimPlan plan;
         plan.ChangeOn = "in.log.1";
         plan.ChangeBefore = true;
         RotatedOntoTheOutput(c, plan);
       }},
      // ...and while the input is being read, as on a slow disk: before the first read.
      {"InputRotatedOntoOutputWhileRead", NamedAndRead,
       [](Case& c) {
         ShimPlan plan;
         plan.ChangeAt = 1;
         RotatedOntoTheOutput(c, plan);
       }},
      // mv in.log in.log.1; mv other.log in.log: the cut is the old log's, whole.
      {"InputRotatedAfterOpening", NamedInput,
       [](Case& c) {
         WriteFile(c.At("other.log"), Uppercase(*c.Input));
         ChangeAfterOpening(c, "in.log",
                            "rename:" + c.At("in.log") + ":" + c.At("in.log.1") +
                                ";rename:" + c.At("other.log") + ":" + c.At("in.log"));
         c.InputAfter = "in.log.1";
         c.Files[c.At("in.log")] = Uppercase(*c.Input);
         c.Files[c.At("out.log")] = c.Cut.Output;
         c.OutChecked = false;
         c.Also = [](const Case& c, const ProcessResult& result) {
           EXPECT_EQ(ReadFile(c.At("shim.log")).rfind("changed rename", 0), 0u);
           EXPECT_NE(result.Out.find("\r\nextracted : " +
                                     Field(static_cast<std::int64_t>(c.Cut.Output.size()))),
                     std::string::npos)
               << result.Out;
         };
       }},
      // truncate -s N in.log as the output is created: after the count, before the copy.
      {"InputTruncatedBeforeCopy", NamedInput,
       [](Case& c) {
         const std::size_t left = c.Input->size() / 4;
         ChangeAfterOpening(c, "out.log",
                            "truncate:" + c.At("in.log") + ":" + std::to_string(left));
         c.InputAfterBytes = c.Input->substr(0, left);
         c.ExitCode = 3;
         c.Out = AbortLines(3, c.Shown);
         c.Err = Case::Failed("read in.log: it became shorter while it was cut");
       }},
      {"InputEmptiedBeforeCopy", NamedInput,
       [](Case& c) {
         ChangeAfterOpening(c, "out.log", "truncate:" + c.At("in.log") + ":0");
         c.InputAfterBytes = "";
         c.ExitCode = 3;
         c.Out = AbortLines(3, c.Shown);
         c.Err = Case::Failed("read in.log: it became shorter while it was cut");
         c.Files[c.At("out.log")] = "";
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
enum class NameGiven { kInput, kOutput, kReport };
enum class Beforehand { kNothing, kSubdirectory, kHardLink, kSymbolicLink, kOldOutput, kPlainFile };

// The regular file of Beforehand::kPlainFile, which a name with "/" behind it must leave alone.
const std::string kPlainText = "plain\r\n";

struct RefusedName {
  const char* Name;
  Applies AppliesTo;
  Beforehand Before;
  NameGiven Given;
  const char* Spelled;  // as the command line gives it
  const char* Shown;    // as the abort lines show it, in the run's directory
  const char* Why;      // the line on standard error, after "velna: cannot " and the name
  bool Append = false;
  const char* Absent = nullptr;  // a path the run must not create
};

const std::vector<RefusedName>& RefusedNames() {
  static const std::vector<RefusedName> rows = {
      {"InputMissing", NamedInput, Beforehand::kNothing, NameGiven::kInput, "missing.log",
       "missing.log", " for reading: No such file or directory"},
      {"InputIsADirectory", InputIsAFile, Beforehand::kSubdirectory, NameGiven::kInput, "sub",
       "sub", " for reading: Is a directory"},
      {"OutputDirectoryMissing", NamedInput, Beforehand::kNothing, NameGiven::kOutput,
       "no/such/out.log", "no/such/out.log", ": No such file or directory", false, "no"},
      {"OutputIsADirectory", NamedInput, Beforehand::kSubdirectory, NameGiven::kOutput, "sub",
       "sub", ": Is a directory"},
      {"OutputIsInputByName", NamedInput, Beforehand::kNothing, NameGiven::kOutput, "in.log",
       "in.log", ": it is the input file"},
      {"OutputIsInputOtherSpelling", NamedInput, Beforehand::kSubdirectory, NameGiven::kOutput,
       "./sub/../in.log", "in.log", ": it is the input file"},
      {"OutputIsInputHardLink", NamedInput, Beforehand::kHardLink, NameGiven::kOutput, "hard.log",
       "hard.log", ": it is the input file"},
      {"OutputIsInputSymbolicLink", NamedInput, Beforehand::kSymbolicLink, NameGiven::kOutput,
       "soft.log", "soft.log", ": it is the input file"},
      {"ReportDirectoryMissing", Always, Beforehand::kNothing, NameGiven::kReport, "missing/r.log",
       "missing/r.log", " for writing: No such file or directory", false, "missing"},
      {"ReportIsADirectory", Always, Beforehand::kSubdirectory, NameGiven::kReport, "sub", "sub",
       " for writing: Is a directory"},
      {"ReportIsInputByName", InputIsAFile, Beforehand::kNothing, NameGiven::kReport, "in.log",
       "in.log", " for writing: it is the input file"},
      {"ReportIsInputOtherSpelling", InputIsAFile, Beforehand::kSubdirectory, NameGiven::kReport,
       "sub/./../in.log", "in.log", " for writing: it is the input file"},
      {"ReportIsInputHardLink", InputIsAFile, Beforehand::kHardLink, NameGiven::kReport, "hard.log",
       "hard.log", " for writing: it is the input file"},
      {"ReportIsInputSymbolicLink", InputIsAFile, Beforehand::kSymbolicLink, NameGiven::kReport,
       "soft.log", "soft.log", " for writing: it is the input file"},
      // Appending would change the input: refused as well.
      {"ReportAppendsToInput", InputIsAFile, Beforehand::kNothing, NameGiven::kReport, "in.log",
       "in.log", " for appending: it is the input file", true},
      {"ReportIsExistingOutput", NamedInput, Beforehand::kOldOutput, NameGiven::kReport, "out.log",
       "out.log", " for writing: it is the output file"},
      // A name with "/" behind it is refused by the system as a directory to create, whatever
      // it names; the reason must say what it is. A report to append to that is not there as a
      // file is created, so its opening is one for writing.
      {"OutputSlashOnNothing", NamedInput, Beforehand::kNothing, NameGiven::kOutput, "new.log/",
       "new.log/", ": No such file or directory", false, "new.log"},
      {"OutputSlashOnAFile", NamedInput, Beforehand::kPlainFile, NameGiven::kOutput, "plain.txt/",
       "plain.txt/", ": Not a directory"},
      {"OutputSlashOnADirectory", NamedInput, Beforehand::kSubdirectory, NameGiven::kOutput, "sub/",
       "sub/", ": Is a directory"},
      {"ReportSlashOnNothing", Always, Beforehand::kNothing, NameGiven::kReport, "new.rep/",
       "new.rep/", " for writing: No such file or directory", false, "new.rep"},
      {"ReportSlashOnAFile", Always, Beforehand::kPlainFile, NameGiven::kReport, "plain.txt/",
       "plain.txt/", " for writing: Not a directory"},
      {"ReportAppendsSlashOnNothing", Always, Beforehand::kNothing, NameGiven::kReport, "new.rep/",
       "new.rep/", " for writing: No such file or directory", true, "new.rep"},
      {"ReportAppendsSlashOnAFile", Always, Beforehand::kPlainFile, NameGiven::kReport,
       "plain.txt/", "plain.txt/", " for writing: Not a directory", true},
  };
  return rows;
}

void Refuse(const RefusedName& row, Case& c) {
  switch (row.Before) {
    case Beforehand::kNothing:
      break;
    case Beforehand::kSubdirectory:
      MakeDirectory(c.At("sub"));
      break;
    case Beforehand::kHardLink:
      MakeLink(c, row.Spelled, false);
      break;
    case Beforehand::kSymbolicLink:
      MakeLink(c, row.Spelled, true);
      break;
    case Beforehand::kOldOutput:
      WriteFile(c.At("out.log"), "old output\r\n");
      break;
    case Beforehand::kPlainFile:
      WriteFile(c.At("plain.txt"), kPlainText);
      break;
  }
  int code = 0;
  switch (row.Given) {
    case NameGiven::kInput:
      code = 1;
      c.SetArgs("out.log", {}, row.Spelled);
      if (c.Named()) {
        c.Shown.Input = c.At(row.Shown);
      } else {
        c.Run.StdinPath = c.At(row.Spelled);
      }
      break;
    case NameGiven::kOutput:
      code = 2;
      c.SetArgs(row.Spelled);
      c.Shown.Output = c.At(row.Shown);
      break;
    case NameGiven::kReport: {
      code = 5;
      std::vector<std::string> report = {"/REP", row.Spelled};
      if (row.Append) report.push_back("/APP");
      c.SetArgs("out.log", report);
      c.Shown.Report = c.At(row.Shown);
      break;
    }
  }
  std::string why = std::string(code == 2 ? "create " : "open ") + row.Spelled + row.Why;
  // A standard input that is no regular file is read as it comes, which is where it fails.
  if (row.Given == NameGiven::kInput && !c.Named()) why = "read standard input: Is a directory";
  c.ExpectAbort(code, why);
  if (row.Absent != nullptr) c.Files[c.At(row.Absent)] = std::nullopt;
  if (row.Before == Beforehand::kOldOutput) c.Files[c.At("out.log")] = "old output\r\n";
  if (row.Before == Beforehand::kPlainFile) c.Files[c.At("plain.txt")] = kPlainText;
}

std::vector<Scenario> RefusedNameScenarios() {
  std::vector<Scenario> scenarios;
  for (const RefusedName& row : RefusedNames()) {
    scenarios.push_back({row.Name, row.AppliesTo, [&row](Case& c) { Refuse(row, c); }});
  }
  return scenarios;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = [] {
    std::vector<Scenario> all;
    for (auto kind : {FullDiskScenarios, FileSizeLimitScenarios, StandardOutputScenarios,
                      PermissionScenarios, RefusedNameScenarios, StandardOutputOntoFileScenarios,
                      InterruptScenarios, RemovedDirectoryScenarios, DeepDirectoryScenarios,
                      ChangedInputScenarios, SharedExtentScenarios}) {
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
  const std::string& input = scenario.LargeInput ? LargeInput() : SmallInput();
  std::vector<Case> cases;
  for (const CutKind& kind : AllCutKinds()) {
    for (InputKind input_kind : AllInputKinds()) {
      if (!scenario.AppliesTo(kind, input_kind)) continue;
      cases.push_back(Prepare(kind, input_kind, input));
      scenario.Build(cases.back());
      if (cases.back().CannotRun) GTEST_SKIP() << *cases.back().CannotRun;
    }
  }
  ASSERT_FALSE(cases.empty());
  std::vector<ProcessResult> results(cases.size());
  ForEachInParallel(cases.size(), [&](std::size_t i) { results[i] = RunProcess(cases[i].Run); });
  for (std::size_t i = 0; i < cases.size(); ++i) Check(cases[i], results[i]);
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrixTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velna::testing::faults
