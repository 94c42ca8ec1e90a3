// The real velna.exe on Windows: the worked examples that the POSIX binary runs too (the same
// table, so both systems give the same bytes, figures and exit codes), the aborts, the names a
// Windows user types, the same-file guards, pipes and the help without a console.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_platform.h"
#include "tests/shared/process_runner.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {
namespace {

std::string Field(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(value));
  return text;
}

// The system's words for a code, as the reason on standard error gives them.
std::string Reason(DWORD code) {
  WindowsPlatform platform;
  return platform.DescribeSystemError(static_cast<int>(code));
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

class VelnaExeTest : public ::testing::Test {
 protected:
  ProcessResult Velna(const std::string& command_tail) {
    ProcessRun run;
    run.CommandTail = command_tail;
    run.Cwd = dir_.Path();
    return RunProcess(run);
  }
  std::optional<std::string> OutputOf(const std::string& name) {
    return FileExists(dir_ / name) ? std::optional<std::string>(ReadFile(dir_ / name))
                                   : std::nullopt;
  }

  TempDir dir_;
};

std::string Header(const std::string& folder, const std::string& name, const std::string& echo) {
  return "\r\nCmdLine   : " + name + "  out " + echo + "\r\nInfile    : " + folder + "\\" + name +
         "\r\nOutfile   : " + folder + "\\out\r\n";
}

class VelnaExeLinesTest : public VelnaExeTest, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(VelnaExeLinesTest, FiveLines) {
  const WorkedCase& c = GetParam();
  WriteFile(dir_ / "F.TXT", kFiveLines);
  ProcessResult result = Velna("F.TXT out " + Joined(c.Options));
  EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
  EXPECT_EQ(OutputOf("out"), c.Output);
  EXPECT_EQ(result.Out, Header(dir_.Path(), "F.TXT", c.EchoOptions) +
                            "(ascii cut)       Byte     Lines\r\n" + c.Numbers);
  EXPECT_EQ(ReadFile(dir_ / "F.TXT"), kFiveLines);
}

INSTANTIATE_TEST_SUITE_P(Exe, VelnaExeLinesTest, ::testing::ValuesIn(WorkedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class VelnaExeBytesTest : public VelnaExeTest, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(VelnaExeBytesTest, LogTxt) {
  const ByteCase& c = GetParam();
  const std::string input = Pattern(10000);
  WriteFile(dir_ / "LOG.TXT", input);
  ProcessResult result = Velna("LOG.TXT out " + Joined(c.Options));
  std::string expected = input.substr(c.From, c.To - c.From);
  EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
  EXPECT_EQ(OutputOf("out"), expected);
  EXPECT_EQ(result.Out, Header(dir_.Path(), "LOG.TXT", c.Echo) + "(binary cut)      Byte\r\n" +
                            "pre-cut   : " + Field(10000) + "\r\ndeleted   : " + Field(c.Deleted) +
                            " from " + c.DeletedSide +
                            "\r\nextracted : " + Field(static_cast<std::int64_t>(expected.size())) +
                            " from " + c.ExtractedSide + "\r\n");
  EXPECT_EQ(ReadFile(dir_ / "LOG.TXT"), input);
}

INSTANTIATE_TEST_SUITE_P(Exe, VelnaExeBytesTest, ::testing::ValuesIn(ByteCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Bytes go through untranslated: lone LFs, CRs, NULs and Ctrl-Z stay as they are in the output
// file and on a piped standard output, and the report's own lines end in CR LF.
TEST_F(VelnaExeTest, BytesPassRawThroughFilesAndPipes) {
  const std::string input = std::string("a\nb\rc\0d\r\n", 9) + "e\n\x1a" + "f\r\n";
  WriteFile(dir_ / "raw.bin", input);
  ProcessResult to_file = Velna("raw.bin out /S100 /BIN /TOP");
  EXPECT_EQ(to_file.ExitCode, 0);
  EXPECT_EQ(OutputOf("out"), input);
  ProcessResult to_pipe = Velna("raw.bin /S100 /BIN /TOP");
  EXPECT_EQ(to_pipe.ExitCode, 0);
  EXPECT_EQ(to_pipe.Out.substr(0, input.size()), input);
  EXPECT_EQ(to_pipe.Out.substr(input.size(), 13), "\r\nCmdLine   :");
  EXPECT_EQ(ReadFile(dir_ / "raw.bin"), input);
}

TEST_F(VelnaExeTest, PipedInputAndOutput) {
  ProcessRun run;
  run.CommandTail = "/L2";
  run.Cwd = dir_.Path();
  run.Stdin = StdinKind::kPipe;
  run.StdinData = kFiveLines;
  ProcessResult piped = RunProcess(run);
  EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_EQ(piped.Out.substr(0, 12), "four\r\nfive\r\n");
  EXPECT_NE(piped.Out.find("Infile    : \r\n"), std::string::npos) << piped.Out;
  EXPECT_NE(piped.Out.find("extracted :         12         2 from bottom"), std::string::npos);

  // A larger pipe than one spooling block, read as often as the line cut needs.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\r\n";
  run.StdinData = big;
  run.CommandTail = "/L1";
  ProcessResult large = RunProcess(run);
  EXPECT_EQ(large.ExitCode, 0);
  EXPECT_EQ(large.Out.substr(0, 13), "line 199999\r\n");

  WriteFile(dir_ / "in.txt", kFiveLines);
  run.Stdin = StdinKind::kFile;
  run.StdinPath = dir_ / "in.txt";
  run.CommandTail = "/L1 /TOP";
  ProcessResult redirected = RunProcess(run);
  EXPECT_EQ(redirected.ExitCode, 0);
  EXPECT_EQ(redirected.Out.substr(0, 5), "one\r\n");
  EXPECT_EQ(ReadFile(dir_ / "in.txt"), kFiveLines);
}

// `type app.log | velna /L3`: a bounded cut of a pipe reads it once and keeps its part in
// memory, so a temporary folder that does not exist stands in its way no more; the cut of
// everything but the part still needs the copy, and says so before any output is written.
TEST_F(VelnaExeTest, APipeIsCutAsItFlowsWithoutATemporaryFile) {
  std::string log;
  for (int i = 1; i <= 5000; ++i) log += "entry " + std::to_string(i) + " of the log\r\n";
  ProcessRun run;
  run.Cwd = dir_.Path();
  run.Stdin = StdinKind::kPipe;
  run.StdinData = log;
  run.Env = {"TMP=" + (dir_ / "no such folder"), "TEMP=" + (dir_ / "no such folder")};
  const std::string last3 =
      "entry 4998 of the log\r\nentry 4999 of the log\r\nentry 5000 of the log\r\n";

  run.CommandTail = "/L3";
  ProcessResult tail = RunProcess(run);
  EXPECT_EQ(tail.ExitCode, 0) << tail.Err;
  EXPECT_EQ(tail.Out.substr(0, last3.size()), last3);
  EXPECT_NE(tail.Out.find("extracted : " + Field(static_cast<std::int64_t>(last3.size())) +
                          Field(3) + " from bottom"),
            std::string::npos)
      << tail.Out;
  EXPECT_EQ(tail.Err, "");

  run.CommandTail = "/L3 /INV";
  ProcessResult inverse = RunProcess(run);
  EXPECT_EQ(inverse.ExitCode, 1);
  EXPECT_EQ(inverse.Out.rfind("VELNA aborted.\r\n", 0), 0u) << inverse.Out;
  // The line names the folder the copy was to go to, as the system gave it.
  EXPECT_EQ(inverse.Err.rfind("velna: cannot create the temporary copy of standard input in " +
                                  (dir_ / "no such folder") + ": ",
                              0),
            0u)
      << inverse.Err;

  // With the folder there, the same inverse cut goes through the copy as before.
  run.Env.clear();
  ProcessResult copied = RunProcess(run);
  EXPECT_EQ(copied.ExitCode, 0) << copied.Err;
  EXPECT_EQ(copied.Out.substr(0, log.size() - last3.size() + 2),
            log.substr(0, log.size() - last3.size()) + "\r\n");
}

// The `velna: ` line ends in CR LF, as the abort lines before it on the same stream do.
TEST_F(VelnaExeTest, AbortsNameTheFullPathsAndEndWithTheirCodes) {
  WriteFile(dir_ / "in.log", kFiveLines);
  ProcessResult missing = Velna("nothere.log out /L1");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Out, "VELNA aborted.\r\nCannot open read " + dir_.Path() + "\\nothere.log\r\n");
  EXPECT_EQ(missing.Err,
            "velna: cannot open nothere.log for reading: " + Reason(ERROR_FILE_NOT_FOUND) + "\r\n");
  ProcessResult no_folder = Velna("in.log no\\such\\out.log /L1");
  EXPECT_EQ(no_folder.ExitCode, 2);
  EXPECT_EQ(no_folder.Out,
            "VELNA aborted.\r\nCannot open write " + dir_.Path() + "\\no\\such\\out.log\r\n");
  EXPECT_EQ(no_folder.Err,
            "velna: cannot create no\\such\\out.log: " + Reason(ERROR_PATH_NOT_FOUND) + "\r\n");
  ProcessResult no_report = Velna("in.log out /L1 /REP missing\\r.txt");
  EXPECT_EQ(no_report.ExitCode, 5);
  EXPECT_EQ(no_report.Err,
            "VELNA aborted.\r\nCannot open write " + dir_.Path() + "\\missing\\r.txt\r\n" +
                "velna: cannot open missing\\r.txt for writing: " + Reason(ERROR_PATH_NOT_FOUND) +
                "\r\n");
  // A name ending in a separator names a folder, never the file before it; the full path
  // keeps the separator, as the system writes it.
  for (const char* slashed : {"O.TXT\\", "O.TXT/"}) {
    ProcessResult folder_name = Velna(std::string("in.log ") + slashed + " /S2 /BIN /TOP");
    EXPECT_EQ(folder_name.ExitCode, 2) << slashed;
    EXPECT_EQ(folder_name.Out,
              "VELNA aborted.\r\nCannot open write " + dir_.Path() + "\\O.TXT\\\r\n");
    EXPECT_EQ(folder_name.Err.rfind(std::string("velna: cannot create ") + slashed + ": ", 0), 0u)
        << folder_name.Err;
    EXPECT_FALSE(FileExists(dir_ / "O.TXT")) << slashed;
  }
  ::CreateDirectoryW(Utf8ToWide(dir_ / "folder").c_str(), nullptr);
  EXPECT_EQ(Velna("folder out /L1").ExitCode, 1);
  EXPECT_EQ(ReadFile(dir_ / "in.log"), kFiveLines);
}

// Names as a Windows user types them: relative ones, a parent folder, the root of the current
// drive, forward slashes, and blanks inside quotes.
TEST_F(VelnaExeTest, NamesResolveAsWindowsResolvesThem) {
  ::CreateDirectoryW(Utf8ToWide(dir_ / "sub").c_str(), nullptr);
  WriteFile(dir_ / "My Log.TXT", "a\r\nb\r\nc\r\n");
  ProcessRun run;
  run.Cwd = dir_ / "sub";
  run.CommandTail = "\"..\\My Log.TXT\" \"Out File.txt\" /l1 /Top";
  ProcessResult blanks = RunProcess(run);
  EXPECT_EQ(blanks.ExitCode, 0) << blanks.Out;
  EXPECT_EQ(ReadFile(dir_ / "sub\\Out File.txt"), "a\r\n");
  EXPECT_NE(blanks.Out.find("Infile    : " + dir_.Path() + "\\My Log.TXT\r\nOutfile   : " +
                            dir_.Path() + "\\sub\\Out File.txt\r\n"),
            std::string::npos)
      << blanks.Out;

  // The drive's root: the folder's path without its drive letter is the same file.
  std::string rooted = dir_.Path().substr(2) + "\\My Log.TXT";
  ProcessResult root = Velna("\"" + rooted + "\" /L1");
  EXPECT_EQ(root.ExitCode, 0);
  EXPECT_NE(root.Out.find("Infile    : " + dir_.Path() + "\\My Log.TXT\r\n"), std::string::npos)
      << root.Out;

  ProcessResult slashes = Velna("sub/../\"My Log.TXT\" sub/slash.txt /L1");
  EXPECT_EQ(slashes.ExitCode, 0) << slashes.Out;
  EXPECT_EQ(ReadFile(dir_ / "sub\\slash.txt"), "c\r\n");
  EXPECT_EQ(ReadFile(dir_ / "My Log.TXT"), "a\r\nb\r\nc\r\n");
}

// A folder under `base` whose full path is exactly `length` characters long, in parts of at most
// 100 characters (a part may have 255), made with every folder above it.
std::string FolderOfLength(const std::string& base, std::size_t length) {
  std::string folder = base;
  char letter = 'a';
  while (folder.size() + 1 < length) {
    std::size_t left = length - folder.size() - 1;
    std::size_t part = std::min<std::size_t>(100, left);
    // A last part of one character would leave no room for its separator.
    if (left - part == 1) --part;
    folder += "\\" + std::string(part, letter++);
    if (!::CreateDirectoryW(Utf8ToWide("\\\\?\\" + folder).c_str(), nullptr)) {
      ADD_FAILURE() << "cannot make " << folder << ": error " << ::GetLastError();
    }
  }
  if (folder.size() != length) ADD_FAILURE() << "no folder of " << length << " under " << base;
  return folder;
}

// The names in `folder` exactly as they stand there, trailing dots and blanks included.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(Utf8ToWide("\\\\?\\" + folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = WideToUtf8(entry.cFileName);
    if (name != "." && name != "..") names.insert(name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

// The root ("D:\\") of a fixed drive other than `drive` ("C:"), or nothing when there is none.
std::string AnotherFixedDrive(const std::string& drive) {
  DWORD drives = ::GetLogicalDrives();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    if ((drives & (1u << (letter - 'A'))) != 0 && root.substr(0, 2) != drive &&
        ::GetDriveTypeA(root.c_str()) == DRIVE_FIXED) {
      return root;
    }
  }
  return {};
}

// "D:name" is relative to drive D's own current folder, which cmd.exe keeps in the environment
// as "=D:"; the run starts on another drive.
TEST_F(VelnaExeTest, ADriveLetterWithoutBackslashUsesThatDrivesCurrentFolder) {
  std::string drive = dir_.Path().substr(0, 2);
  std::string other = AnotherFixedDrive(drive);
  if (other.empty()) GTEST_SKIP() << "a second fixed drive is needed";
  WriteFile(dir_ / "My Log.TXT", "a\r\nb\r\nc\r\n");
  ProcessRun run;
  run.Cwd = other;
  run.Env = {"=" + drive + "=" + dir_.Path()};
  run.CommandTail = "\"" + drive + "My Log.TXT\" " + drive + "out.txt /L2";
  ProcessResult result = RunProcess(run);
  EXPECT_EQ(result.ExitCode, 0) << result.Out;
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "b\r\nc\r\n");
  EXPECT_NE(result.Out.find("Infile    : " + dir_.Path() + "\\My Log.TXT\r\n"), std::string::npos)
      << result.Out;
  EXPECT_EQ(ReadFile(dir_ / "My Log.TXT"), "a\r\nb\r\nc\r\n");
}

// The folder of "D:name" comes from "=D:" in a buffer the size the caller passed: Wine writes past
// one that is too small and the heap breaks, so velna.exe crashed at its exit for some lengths
// of that folder and not for others. Every length of a range, each run whole and right.
//
// Past 261 characters the opening of "D:name" itself faulted and hung under Wine in most lengths,
// as any program's does that opens such a name: velna.exe opens the full path it has expanded.
TEST_F(VelnaExeTest, ADriveRelativeNameResolvesWhateverTheLengthOfThatDrivesFolder) {
  std::string drive = dir_.Path().substr(0, 2);
  std::string other = AnotherFixedDrive(drive);
  if (other.empty()) GTEST_SKIP() << "a second fixed drive is needed";
  const std::string input = "a\r\nb\r\nc\r\n";
  std::vector<std::string> folders;
  for (std::size_t length = 1; length <= 32; ++length) {
    folders.push_back(dir_ / std::string(length, 'f'));
    ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(folders.back()).c_str(), nullptr)) << folders.back();
  }
  for (std::size_t length = 258; length <= 272; ++length) {
    const std::string base = dir_ / ("long" + std::to_string(length));
    ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(base).c_str(), nullptr)) << base;
    folders.push_back(FolderOfLength(base, length));
  }
  for (const std::string& folder : folders) {
    WriteFile(folder + "\\in.log", input);
    ProcessRun run;
    run.Cwd = other;
    run.Env = {"=" + drive + "=" + folder};
    run.UnsortedEnvironment = folder.size() % 2 == 0;
    run.TimeoutSeconds = 20;
    run.CommandTail = drive + "in.log " + drive + "out.log /L2";
    ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 0) << folder << "\n" << result.Out;
    EXPECT_EQ(ReadFile(folder + "\\out.log"), "b\r\nc\r\n") << folder;
    EXPECT_NE(result.Out.find("Infile    : " + folder + "\\in.log\r\n"), std::string::npos)
        << result.Out;
    EXPECT_EQ(ReadFile(folder + "\\in.log"), input) << folder;
  }
}

// How a long name may be typed for the file `leaf` in `folder`: the system resolves `..`, `.\`,
// `/` and the last part's trailing dots and blanks before it opens anything, at every length.
struct TypedForm {
  const char* Name;
  std::string (*Typed)(const std::string& folder, const std::string& leaf);
};

const TypedForm kTypedForms[] = {
    {"parent", [](const std::string& f, const std::string& l) { return f + "\\sub\\..\\" + l; }},
    {"dot", [](const std::string& f, const std::string& l) { return f + "\\.\\" + l; }},
    {"slashes",
     [](const std::string& f, const std::string& l) {
       std::string typed = f + "/" + l;
       std::replace(typed.begin(), typed.end(), '\\', '/');
       return typed;
     }},
    {"trailing dot", [](const std::string& f, const std::string& l) { return f + "\\" + l + "."; }},
    {"trailing blank",
     [](const std::string& f, const std::string& l) { return f + "\\" + l + " "; }},
};

// The typed names of 247 characters and more reached the system with the "\\?\" prefix put on
// them as typed, which keeps `..`, `.` and trailing dots literal: "Invalid name" at 248 where 247
// worked, or a file "out.log." beside the one the report named. Each form, as the input, the
// output and the report, at both sides of that length and beyond MAX_PATH.
TEST_F(VelnaExeTest, LongNamesResolveAsShortOnesDo) {
  const std::string input = "a\r\nb\r\nc\r\n";
  for (std::size_t length : {247u, 248u, 260u, 300u}) {
    for (const TypedForm& form : kTypedForms) {
      for (const std::string role : {"input", "output", "report"}) {
        SCOPED_TRACE(::testing::Message()
                     << length << " characters, " << form.Name << ", as the " << role);
        TempDir base;
        const std::string leaf = role == "input" ? "in.log" : role == "output" ? "out.log" : "rep";
        std::size_t extra = form.Typed("", leaf).size();
        const std::string folder = FolderOfLength(base.Path(), length - extra);
        ::CreateDirectoryW(Utf8ToWide("\\\\?\\" + folder + "\\sub").c_str(), nullptr);
        const std::string typed = form.Typed(folder, leaf);
        ASSERT_EQ(typed.size(), length) << typed;
        WriteFile(folder + "\\in.log", input);
        const std::string in_name = role == "input" ? typed : folder + "\\in.log";
        const std::string out_name = role == "output" ? typed : folder + "\\out.log";
        const std::string report = role == "report" ? " /REP \"" + typed + "\"" : "";
        ProcessResult result = Velna("\"" + in_name + "\" \"" + out_name + "\" /L2" + report);
        EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(ReadFile(folder + "\\out.log"), "b\r\nc\r\n");
        std::string shown = role == "report" ? ReadFile(folder + "\\rep") : result.Out;
        EXPECT_NE(shown.find("\r\nInfile    : " + folder + "\\in.log\r\nOutfile   : " + folder +
                             "\\out.log\r\n"),
                  std::string::npos)
            << shown;
        std::set<std::string> expected = {"in.log", "out.log", "sub"};
        if (role == "report") expected.insert("rep");
        EXPECT_EQ(Entries(folder), expected) << "nothing written beside the files named";
        EXPECT_EQ(ReadFile(folder + "\\in.log"), input);
      }
    }
  }
}

// A name typed with "\\?\" is the system's own: nothing is resolved in it, a trailing dot stays,
// and the report shows it as typed.
TEST_F(VelnaExeTest, ANameTypedWithTheLiteralPrefixStaysLiteral) {
  const std::string input = "a\r\nb\r\nc\r\n";
  for (std::size_t length : {60u, 300u}) {
    SCOPED_TRACE(length);
    TempDir base;
    const std::string folder = FolderOfLength(base.Path(), length);
    WriteFile(folder + "\\in.log", input);
    const std::string out = "\\\\?\\" + folder + "\\out.log.";
    ProcessResult result = Velna("\"" + folder + "\\in.log\" \"" + out + "\" /L2");
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    EXPECT_NE(result.Out.find("\r\nOutfile   : " + out + "\r\n"), std::string::npos) << result.Out;
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"in.log", "out.log."}));
    EXPECT_EQ(ReadFile("\\\\?\\" + folder + "\\out.log."), "b\r\nc\r\n");
    EXPECT_EQ(ReadFile(folder + "\\in.log"), input);
  }
}

// An output or report that is the input with trailing dots or blanks is the input to the system,
// at every length: refused before anything is written, with the input's path named.
TEST_F(VelnaExeTest, TheInputWithTrailingDotsOrBlanksIsTheInputAtEveryLength) {
  const std::string input = "a\r\nb\r\nc\r\n";
  for (std::size_t length : {60u, 247u, 248u, 256u, 260u, 300u}) {
    for (const char* trailer : {".", " ", ". .", ".."}) {
      SCOPED_TRACE(::testing::Message() << length << " characters, then \"" << trailer << "\"");
      TempDir base;
      const std::string folder = FolderOfLength(base.Path(), length - 7);
      const std::string in = folder + "\\in.txt";
      ASSERT_EQ(in.size(), length);
      WriteFile(in, input);
      ProcessResult output = Velna("\"" + in + "\" \"" + in + trailer + "\" /L2");
      EXPECT_EQ(output.ExitCode, 2) << output.Out << output.Err;
      EXPECT_EQ(output.Out, "VELNA aborted.\r\nCannot open write " + in + "\r\n");
      ProcessResult report =
          Velna("\"" + in + "\" \"" + folder + "\\out.txt\" /L2 /REP \"" + in + trailer + "\"");
      EXPECT_EQ(report.ExitCode, 5) << report.Out << report.Err;
      EXPECT_EQ(report.Err.rfind("VELNA aborted.\r\nCannot open write " + in + "\r\n", 0), 0u)
          << report.Err;
      EXPECT_EQ(Entries(folder), std::set<std::string>{"in.txt"});
      EXPECT_EQ(ReadFile(in), input);
    }
  }
}

TEST_F(VelnaExeTest, OutputThatIsTheInputByAnotherNameIsRefused) {
  const std::string input = kFiveLines;
  WriteFile(dir_ / "app.log", input);
  ::CreateDirectoryW(Utf8ToWide(dir_ / "sub").c_str(), nullptr);
  ASSERT_TRUE(::CreateHardLinkW(Utf8ToWide(dir_ / "hard.log").c_str(),
                                Utf8ToWide(dir_ / "app.log").c_str(), nullptr));
  for (const std::string& output :
       std::vector<std::string>{"app.log", "APP.LOG", "sub\\..\\app.log", "./app.log", "hard.log",
                                dir_.Path() + "\\App.Log"}) {
    for (const char* options : {"/L2", "/L2 /TOP", "/S10 /BIN", "/S10 /BIN /INV"}) {
      ProcessResult result = Velna("app.log \"" + output + "\" " + options);
      EXPECT_EQ(result.ExitCode, 2) << output << " " << options;
      EXPECT_EQ(result.Out.substr(0, 34), "VELNA aborted.\r\nCannot open write ") << output;
      EXPECT_EQ(ReadFile(dir_ / "app.log"), input) << output;
    }
  }
  // Standard output redirected onto the input: Wine reports volume serial 0 for it.
  ProcessRun onto_input;
  onto_input.CommandTail = "app.log /L2";
  onto_input.Cwd = dir_.Path();
  onto_input.Stdout = StdoutKind::kFileAppend;
  onto_input.StdoutPath = dir_ / "app.log";
  ProcessResult appended = RunProcess(onto_input);
  EXPECT_EQ(appended.ExitCode, 5);
  const std::string refused =
      "VELNA aborted.\r\nCannot open write \r\n"
      "velna: cannot open standard output for writing: it is the input file\r\n";
  EXPECT_EQ(appended.Err, refused);
  EXPECT_EQ(ReadFile(dir_ / "app.log"), input);

  // Both standard handles redirected, onto one file by two names: both report serial 0.
  ProcessRun both;
  both.CommandTail = "/L2";
  both.Cwd = dir_.Path();
  both.Stdin = StdinKind::kFile;
  both.StdinPath = dir_ / "app.log";
  both.Stdout = StdoutKind::kFileAppend;
  both.StdoutPath = dir_ / "hard.log";
  ProcessResult redirected = RunProcess(both);
  EXPECT_EQ(redirected.ExitCode, 5);
  EXPECT_EQ(redirected.Err, refused);
  EXPECT_EQ(ReadFile(dir_ / "app.log"), input);
}

// A name beyond ASCII, as typed: a pipe or a file gets the report, the abort lines and the
// `velna: ` line as UTF-8 bytes, whatever the console's code page, since nothing there is shown
// before a reader picks how to read it.
TEST_F(VelnaExeTest, NamesBeyondAsciiReachPipesAndFilesAsUtf8Bytes) {
  const std::string name =
      "\xC3\x9Cn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9 \xC3\x9F.txt";  // Ünïcödé ß
  WriteFile(dir_ / name, kFiveLines);
  ProcessResult piped = Velna("\"" + name + "\" /L2 /TOP");
  EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_NE(piped.Out.find("Infile    : " + dir_.Path() + "\\" + name + "\r\n"), std::string::npos)
      << piped.Out;

  ProcessRun to_file;
  to_file.CommandTail = "\"" + name + "\" out.txt /L2";
  to_file.Cwd = dir_.Path();
  to_file.Stdout = StdoutKind::kFileTruncate;
  to_file.StdoutPath = dir_ / "report.txt";
  EXPECT_EQ(RunProcess(to_file).ExitCode, 0);
  EXPECT_NE(ReadFile(dir_ / "report.txt").find("CmdLine   : " + name + "  out.txt /L2 \r\n"),
            std::string::npos);

  const std::string missing = "m\xC3\xAFssing \xC3\x9F.log";
  ProcessResult aborted = Velna("\"" + missing + "\" out.txt /L2");
  EXPECT_EQ(aborted.ExitCode, 1);
  EXPECT_EQ(aborted.Out,
            "VELNA aborted.\r\nCannot open read " + dir_.Path() + "\\" + missing + "\r\n");
  EXPECT_EQ(aborted.Err, "velna: cannot open " + missing +
                             " for reading: " + Reason(ERROR_FILE_NOT_FOUND) + "\r\n");
  // A C1 control comes in UTF-16 like any other character: as UTF-8 on the line it is a
  // terminal's CSI, escaped there as on every host, and the report keeps it as it is.
  const std::string csi = "m\xC2\x9BJ.log";
  ProcessResult csi_aborted = Velna("\"" + csi + "\" out.txt /L2");
  EXPECT_EQ(csi_aborted.ExitCode, 1);
  EXPECT_EQ(csi_aborted.Out,
            "VELNA aborted.\r\nCannot open read " + dir_.Path() + "\\" + csi + "\r\n");
  EXPECT_EQ(csi_aborted.Err, "velna: cannot open m\\302\\233J.log for reading: " +
                                 Reason(ERROR_FILE_NOT_FOUND) + "\r\n");
  EXPECT_EQ(ReadFile(dir_ / name), kFiveLines);
}

// An existing output or report that is hidden or a system file is replaced as any other file and
// keeps those marks. (Wine replaces a read-only file too, where Windows refuses it: that stays
// the system's decision.)
TEST_F(VelnaExeTest, AHiddenOrSystemOutputIsReplacedAndKeepsItsMarks) {
  WriteFile(dir_ / "in.log", kFiveLines);
  for (DWORD marks : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                      DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    for (const char* name : {"out.txt", "rep.txt"}) {
      SCOPED_TRACE(::testing::Message() << name << " with attributes " << marks);
      WriteFile(dir_ / name, "old bytes, longer than what replaces them\r\n");
      ASSERT_TRUE(::SetFileAttributesW(Utf8ToWide(dir_ / name).c_str(), marks));
      ProcessResult result = Velna("in.log out.txt /L2 /REP rep.txt");
      EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
      EXPECT_EQ(ReadFile(dir_ / "out.txt"), "four\r\nfive\r\n");
      EXPECT_EQ(ReadFile(dir_ / "rep.txt").rfind("\r\nCmdLine   : in.log  out.txt /L2 ", 0), 0u);
      DWORD now = ::GetFileAttributesW(Utf8ToWide(dir_ / name).c_str());
      EXPECT_EQ(now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), marks);
      ::SetFileAttributesW(Utf8ToWide(dir_ / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  EXPECT_EQ(ReadFile(dir_ / "in.log"), kFiveLines);
}

// Whatever a parent passes as standard handles (none, INVALID_HANDLE_VALUE, a handle it had
// closed, an event), the run ends as it would with a closed handle: a named input and output do
// not need standard input; standard input that is not there cannot be opened (abort 1); a
// standard output that is not there fails the report's first write (run-time error 6); without
// standard error its line goes nowhere.
TEST_F(VelnaExeTest, AnyStandardHandleAParentPassesEndsTheRunAsAClosedHandleDoes) {
  WriteFile(dir_ / "in.log", kFiveLines);
  const std::string invalid = Reason(ERROR_INVALID_HANDLE);
  for (OddHandle odd :
       {OddHandle::kNull, OddHandle::kInvalid, OddHandle::kClosed, OddHandle::kForeign}) {
    SCOPED_TRACE(::testing::Message() << "odd handle " << static_cast<int>(odd));
    auto run = [&](const std::string& tail, OddHandle ProcessRun::*handle) {
      ProcessRun given;
      given.CommandTail = tail;
      given.Cwd = dir_.Path();
      given.*handle = odd;
      return RunProcess(given);
    };
    ProcessResult named = run("in.log out.txt /L2", &ProcessRun::OddInput);
    EXPECT_EQ(named.ExitCode, 0) << named.Err;
    EXPECT_NE(named.Out.find("extracted :         12         2 from bottom\r\n"),
              std::string::npos);
    ProcessResult no_input = run("/L2", &ProcessRun::OddInput);
    EXPECT_EQ(no_input.ExitCode, 1);
    EXPECT_EQ(no_input.Out, "VELNA aborted.\r\nCannot open read \r\n");
    EXPECT_EQ(no_input.Err, "velna: cannot open standard input for reading: " + invalid + "\r\n");

    ::DeleteFileW(Utf8ToWide(dir_ / "out.txt").c_str());
    ProcessResult no_output = run("in.log out.txt /L2", &ProcessRun::OddOutput);
    EXPECT_EQ(no_output.ExitCode, 6);
    EXPECT_EQ(no_output.Err, "velna: cannot write standard output: " + invalid + "\r\n");
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "four\r\nfive\r\n") << "the cut comes before the report";
    ProcessResult no_output_abort = run("missing.log out.txt /L2", &ProcessRun::OddOutput);
    EXPECT_EQ(no_output_abort.ExitCode, 6);
    EXPECT_EQ(no_output_abort.Err,
              "velna: cannot open missing.log for reading: " + Reason(ERROR_FILE_NOT_FOUND) +
                  "; then cannot write standard output: " + invalid + "\r\n");

    ProcessResult no_error = run("missing.log out.txt /L2", &ProcessRun::OddError);
    EXPECT_EQ(no_error.ExitCode, 1);
    EXPECT_EQ(no_error.Out,
              "VELNA aborted.\r\nCannot open read " + dir_.Path() + "\\missing.log\r\n");
    ProcessResult help = run("/?", &ProcessRun::OddError);
    EXPECT_EQ(help.ExitCode, 0) << "the help without a console and without standard error";
  }
  EXPECT_EQ(ReadFile(dir_ / "in.log"), kFiveLines);
}

// A parent may pass its environment unsorted and without a temporary folder: the drive's current
// folder ("=D:") is still found, and the copy of a pipe goes where the system puts temporary
// files then, or fails with the folder named.
TEST_F(VelnaExeTest, AnUnsortedEnvironmentOrOneWithoutTempStillRuns) {
  WriteFile(dir_ / "in.log", kFiveLines);
  ProcessRun unsorted;
  unsorted.Cwd = "\\";
  unsorted.Env = {"=" + dir_.Path().substr(0, 2) + "=" + dir_.Path(), "ZZZ=last", "AAA=first"};
  unsorted.UnsortedEnvironment = true;
  unsorted.CommandTail =
      dir_.Path().substr(0, 2) + "in.log " + dir_.Path().substr(0, 2) + "out.txt /L2";
  ProcessResult found = RunProcess(unsorted);
  EXPECT_EQ(found.ExitCode, 0) << found.Out << found.Err;
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "four\r\nfive\r\n");

  ProcessRun without_temp;
  without_temp.Cwd = dir_.Path();
  without_temp.RemovedEnvironment = {"TEMP", "TMP"};
  without_temp.Stdin = StdinKind::kPipe;
  without_temp.StdinData = kFiveLines;
  without_temp.CommandTail = "/L2 /INV";
  ProcessResult copied = RunProcess(without_temp);
  EXPECT_EQ(copied.ExitCode, 0) << copied.Err;
  EXPECT_EQ(copied.Out.substr(0, 17), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(ReadFile(dir_ / "in.log"), kFiveLines);
}

// The volume that scripts/test-windows.sh mounts for the full-disk test (VELNA_FULL_VOLUME), filled
// to its last byte while the object lives and emptied again when it goes; nothing when there is
// none, or when it is no small volume of its own.
class FilledVolume {
 public:
  FilledVolume() {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = ::GetEnvironmentVariableW(L"VELNA_FULL_VOLUME", folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return;
    ULARGE_INTEGER free = {};
    if (!::GetDiskFreeSpaceExW(folder, &free, nullptr, nullptr) || free.QuadPart > (16u << 20)) {
      return;
    }
    folder_ = WideToUtf8(std::wstring(folder, length));
    HANDLE filler = ::CreateFileW(Utf8ToWide(folder_ + "\\filler").c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (filler == INVALID_HANDLE_VALUE) {
      folder_.clear();
      return;
    }
    // Smaller and smaller blocks, down to one byte, until none fits.
    static const char zeros[65536] = {};
    for (DWORD block = sizeof zeros; block > 0;) {
      DWORD put = 0;
      if (!::WriteFile(filler, zeros, block, &put, nullptr) || put < block) block /= 2;
    }
    ::CloseHandle(filler);
  }
  ~FilledVolume() {
    if (folder_.empty()) return;
    for (const char* name : {"filler", "rep.txt", "out.txt"}) {
      ::DeleteFileW(Utf8ToWide(folder_ + "\\" + name).c_str());
    }
  }
  FilledVolume(const FilledVolume&) = delete;
  FilledVolume& operator=(const FilledVolume&) = delete;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// A report or output that the system creates on a full volume fails at its first write, as on
// POSIX (run-time error 101 for the report, code 3 for the output, which is left empty): Wine
// made the emptying of the new file a write, which failed as the opening (5, 2). Only a file
// the system cannot create at all fails at its opening.
TEST_F(VelnaExeTest, AFullDiskFailsAtTheFirstWriteAsOnPosix) {
  FilledVolume full;
  if (full.Folder().empty()) {
    GTEST_SKIP() << "no small volume to fill: scripts/test-windows.sh mounts one as root "
                    "(VELNA_FULL_VOLUME)";
  }
  WriteFile(dir_ / "in.log", kFiveLines);
  const std::string report = full.Folder() + "\\rep.txt";
  const std::string output = full.Folder() + "\\out.txt";
  const std::string disk_full = Reason(ERROR_DISK_FULL);
  for (const char* append : {"", " /APP"}) {
    SCOPED_TRACE(std::string("report") + append);
    ProcessResult result = Velna("in.log out.txt /L2 /REP " + report + append);
    EXPECT_EQ(result.ExitCode, 101) << result.Out << result.Err;
    EXPECT_EQ(result.Out.rfind("Runtime error 101 at ", 0), 0u) << result.Out;
    EXPECT_EQ(result.Err, "velna: cannot write " + report + ": " + disk_full + "\r\n");
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "four\r\nfive\r\n") << "the cut comes before";
    EXPECT_EQ(ReadFile(report), "");
  }
  ProcessResult copied = Velna("in.log " + output + " /L2");
  EXPECT_EQ(copied.ExitCode, 3) << copied.Out << copied.Err;
  EXPECT_EQ(copied.Out, "VELNA aborted.\r\nCannot read  " + (dir_ / "in.log") +
                            "\r\nCannot write " + output + "\r\n");
  EXPECT_EQ(copied.Err, "velna: cannot write " + output + ": " + disk_full + "\r\n");
  EXPECT_EQ(ReadFile(output), "");
  EXPECT_EQ(ReadFile(dir_ / "in.log"), kFiveLines);
}

// velna.exe carries its manifest, read by the system at the start: long-path aware, so that a
// Windows with long paths switched on passes names beyond 260 characters that the program hands
// on as they are (a current folder that long); run as its user; and in the system's code pages,
// which the readers of its pipes and files use too.
TEST(ProgramManifestTest, TheProgramIsLongPathAwareAndKeepsTheSystemsCodePages) {
  HMODULE program = ::LoadLibraryExW(Utf8ToWide(VELNA_BINARY).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << VELNA_BINARY << ": error " << ::GetLastError();
  HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found != nullptr ? ::LoadResource(program, found) : nullptr;
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  std::string manifest = bytes != nullptr ? std::string(static_cast<const char*>(bytes),
                                                        ::SizeofResource(program, found))
                                          : std::string();
  ::FreeLibrary(program);
  ASSERT_NE(manifest, "") << "no manifest resource in " << VELNA_BINARY;
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">true</longPathAware>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
  EXPECT_EQ(manifest.find("<activeCodePage"), std::string::npos);
}

// No console (CI, a service, a scheduled task): the help goes to standard error at once, without
// the prompt that nothing answers, and the run ends with 0 without waiting for a key.
TEST_F(VelnaExeTest, HelpWithoutAConsoleGoesToStandardErrorWithoutWaiting) {
  // A help in place of a cut says why first; one asked for says nothing else. The velna: lines
  // end in CR LF, as every line the program writes on this host.
  const std::string no_cut = "velna: no cut: no /L or /S count was accepted\r\n";
  const struct {
    const char* CommandTail;
    std::string Notice;
  } cases[] = {{"", ""},
               {"/?", ""},
               {"in.log out", no_cut},
               {"in.log out -n 5",
                "velna: ignored: -n 5\r\n"
                "velna: no cut: no /L or /S count was accepted (did you mean /L5?)\r\n"}};
  for (const auto& c : cases) {
    const char* command_tail = c.CommandTail;
    ProcessRun run;
    run.CommandTail = command_tail;
    run.Cwd = dir_.Path();
    run.TimeoutSeconds = 20;
    ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 0) << command_tail;
    EXPECT_EQ(result.Out, "") << command_tail;
    ASSERT_EQ(result.Err.substr(0, c.Notice.size()), c.Notice) << command_tail;
    const std::string help = result.Err.substr(c.Notice.size());
    EXPECT_EQ(help.substr(0, 82), std::string(80, '-') + "\r\n") << command_tail;
    // The header names this host and still fills exactly its 80 columns.
    std::string header =
        "VELNA.EXE  V1.13  29.01.1996  C++20 port for Windows: same options and cuts";
    header.resize(80, ' ');
    EXPECT_EQ(help.substr(82, 82), header + "\r\n") << command_tail;
    EXPECT_EQ(help.find("press [Enter]"), std::string::npos) << command_tail;
    EXPECT_TRUE(help.ends_with("\r\n" + std::string(80, '-') + "\r\n")) << command_tail;
  }
}

// A lone --help or --version answers on standard output, as on a POSIX host, and nothing else.
TEST_F(VelnaExeTest, ALoneHelpOrVersionAnswersOnStandardOutput) {
  const std::string rule(80, '-');
  ProcessRun run;
  run.Cwd = dir_.Path();
  run.TimeoutSeconds = 20;
  for (const char* tail : {"--help", "-h"}) {
    run.CommandTail = tail;
    const ProcessResult help = RunProcess(run);
    EXPECT_EQ(help.ExitCode, 0) << tail;
    EXPECT_EQ(help.Err, "") << tail;
    EXPECT_EQ(help.Out.substr(0, 82), rule + "\r\n") << tail;
    EXPECT_EQ(help.Out.substr(82, 28), "VELNA.EXE  V1.13  29.01.1996") << tail;
    EXPECT_EQ(help.Out.find("press [Enter]"), std::string::npos) << tail;
    EXPECT_TRUE(help.Out.ends_with("\r\n" + rule + "\r\n")) << tail;
  }
  run.CommandTail = "--version";
  const ProcessResult version = RunProcess(run);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Err, "");
  EXPECT_EQ(version.Out, "velna 1.13\r\n");
}

}  // namespace
}  // namespace velna::testing
