// The fuzz checks (see fuzz_checks.h).
//
// A cut case is read from the bytes as a 10-byte header and the input:
//   h0  bits 0-1 input (named to named, named to standard output, redirected, pipe),
//       bits 2-3 direction (none, /TOP, /BOT, both), bit 4 /INV, bit 5 count typed apart,
//       bit 6 report file, bit 7 a fault
//   h1  mode ((h1 & 7) % 6: /L, /S, /S /BIN, /L /S, /L /BIN, /L /S /BIN), bit 3 append to an old
//   report,
//       bit 4 write fault instead of read fault, bit 5 a fault that passes after one hit
//   h2  how h3..h6 give the count: a small number, an offset from the input's total, one of the
//       extreme values, or a raw 32-bit value
//   h7  the /S count when /L decides
//   h8, h9  where the fault lies; without faults, the fast line engine's block size, threads and
//           kernel for its direct comparison with the model
#include "tests/model/fuzz_checks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cut/line_cut.h"
#include "cut/open_input.h"
#include "driver/command_line.h"
#include "driver/program_run.h"
#include "lines/fast_line_engine.h"
#include "lines/long_line_reader.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/model/line_model.h"
#include "tests/shared/cut_context_fixture.h"

namespace velna::fuzzing {
namespace {

using model::Direction;
using model::InputKind;
using model::ModelCommand;

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;
constexpr int kReadFaultError = 162;
constexpr std::uint16_t kEnterKey = 0x1C0D;  // ends a help screen
const std::string kOldReport = "old report\r\n";

// ---------------------------------------------------------------------------------------------
// The command-line parser.

// The program's own upper-case mapping for code page 437: a to z, and the small letters 81h to
// A7h to their capital or, where the code page has none, to the plain capital letter.
std::string Upper(const std::string& text) {
  static constexpr unsigned char kTable[] = {
      0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49,
      0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A,
      0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F};
  std::string upper = text;
  for (char& c : upper) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 'a' && code <= 'z') c = static_cast<char>(code - 32);
    if (code >= 0x81 && code <= 0xA7) c = static_cast<char>(kTable[code - 0x81]);
  }
  return upper;
}

// Text to a count: trailing and leading spaces (code 32 only), an optional sign, then decimal
// digits (at most 2147483647 in magnitude, -2147483648 allowed) or "$" and up to 32 bits of
// hexadecimal digits (the bit pattern, negated by "-"). Nothing else converts.
bool CountOf(std::string text, std::int32_t& value) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size()) return false;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  if (at == text.size()) return false;
  std::uint64_t magnitude = 0;
  if (text[at] == '$') {
    if (++at == text.size()) return false;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit < 0 || magnitude >> 28 != 0) return false;
      magnitude = magnitude << 4 | static_cast<std::uint64_t>(digit);
    }
    auto pattern = static_cast<std::uint32_t>(magnitude);
    if (negative) pattern = 0u - pattern;
    value = static_cast<std::int32_t>(pattern);
    return true;
  }
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9' || magnitude >= (1u << 28)) return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (signed_value < -2147483648LL || signed_value > 2147483647LL) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

// A first or second word is a name unless it begins with "/"; a word with a further "/" after
// its first character is an absolute path, so a name as well.
bool IsName(const std::string& word) {
  return !word.empty() && (word[0] != '/' || word.find('/', 1) != std::string::npos);
}

std::string Describe(const std::vector<std::string>& parameters) {
  std::string text = "parameters:";
  for (const std::string& parameter : parameters) text += " [" + model::Printable(parameter) + "]";
  return text;
}

std::string CompareSettings(const CutSettings& a, const CutSettings& b) {
  const bool same =
      a.DirectionGiven == b.DirectionGiven && a.BinaryCut == b.BinaryCut &&
      a.HelpWanted == b.HelpWanted && a.LinesGiven == b.LinesGiven && a.SizeGiven == b.SizeGiven &&
      a.Invert == b.Invert && a.InputGiven == b.InputGiven && a.OutputGiven == b.OutputGiven &&
      a.ReportGiven == b.ReportGiven && a.AppendReport == b.AppendReport &&
      a.LineCount == b.LineCount && a.SizeCount == b.SizeCount && a.InputToken == b.InputToken &&
      a.OutputToken == b.OutputToken && a.ReportToken == b.ReportToken &&
      a.CmdLineEcho == b.CmdLineEcho && a.LineCountText == b.LineCountText &&
      a.SizeCountText == b.SizeCountText && a.FromTop == b.FromTop;
  return same ? "" : "two parses of the same parameters differ";
}

std::string CheckCount(const char* option, bool given, std::int32_t count, const std::string& text,
                       const std::string& echo) {
  std::int32_t expected = 0;
  // A negative count is refused like a text that does not convert.
  const bool converts = CountOf(text, expected) && expected >= 0;
  if (expected == 0) expected = 2147483647;
  const std::string echoed = std::string(option) + text + " ";
  if (given && !converts) return std::string(option) + " accepted the count text " + text;
  if (given && count != expected) {
    return std::string(option) + " count " + std::to_string(count) + " from \"" +
           model::Printable(text) + "\", expected " + std::to_string(expected);
  }
  if (given && echo.find(echoed) == std::string::npos) {
    return std::string(option) + " is missing from the echo";
  }
  if (!given && converts && echo.find(echoed) != std::string::npos) {
    return std::string(option) + " refused the count text \"" + model::Printable(text) + "\"";
  }
  return "";
}

std::string CheckParsed(const std::vector<std::string>& parameters, const CutSettings& settings) {
  std::vector<std::string> words;
  std::string line;
  bool help = false;
  for (const std::string& parameter : parameters) {
    if (parameter.empty()) continue;
    words.push_back(parameter);
    line += Upper(parameter) + " ";
    help = help || parameter.find("/?") != std::string::npos;
  }
  if (settings.HelpWanted != help) return "help wanted is " + std::to_string(settings.HelpWanted);
  if (help) return "";

  const bool first_is_name = !words.empty() && IsName(words[0]);
  if (settings.InputGiven != first_is_name) return "input name taken wrongly";
  if (settings.InputGiven && settings.InputToken != words[0]) {
    return "input name \"" + model::Printable(settings.InputToken) + "\"";
  }
  const bool second_is_name = first_is_name && words.size() > 1 && IsName(words[1]);
  if (settings.OutputGiven != second_is_name) return "output name taken wrongly";
  if (settings.OutputGiven && settings.OutputToken != words[1]) {
    return "output name \"" + model::Printable(settings.OutputToken) + "\"";
  }

  // A deletion can splice an option from the pieces around it ("//BOTL1" leaves "/L1"), so an
  // option found need only have its letters in the line in order; "/BOT", searched after only
  // the names and the report name, whose deletions always leave a blank behind them, must be
  // there whole.
  auto in_order = [&line](const std::string& option) {
    std::size_t at = 0;
    for (char c : option) {
      at = line.find(c, at);
      if (at == std::string::npos) return false;
      ++at;
    }
    return true;
  };
  struct Flag {
    bool Set;
    const char* Option;
  };
  for (const Flag& flag : {Flag{settings.FromTop, "/TOP"}, Flag{settings.BinaryCut, "/BIN"},
                           Flag{settings.Invert, "/INV"}, Flag{settings.AppendReport, "/APP"},
                           Flag{settings.ReportGiven, "/REP"}, Flag{settings.LinesGiven, "/L"},
                           Flag{settings.SizeGiven, "/S"}}) {
    if (flag.Set && !in_order(flag.Option)) {
      return std::string(flag.Option) + " set without its letters in the line";
    }
  }
  if (settings.DirectionGiven && !settings.FromTop && line.find("/BOT") == std::string::npos) {
    return "/BOT set without being in the line";
  }
  if (settings.ReportGiven && settings.ReportToken.empty()) return "an empty report name";
  std::string problem = CheckCount("/L", settings.LinesGiven, settings.LineCount,
                                   settings.LineCountText, settings.CmdLineEcho);
  if (problem.empty()) {
    problem = CheckCount("/S", settings.SizeGiven, settings.SizeCount, settings.SizeCountText,
                         settings.CmdLineEcho);
  }
  if (!problem.empty()) return problem;
  // Every piece is echoed with one blank; only the output name and a report name typed apart
  // from /REP gain a blank, and each of the ten pieces at most one.
  if (settings.CmdLineEcho.size() > line.size() + 10) return "the echo outgrew the line";
  return "";
}

// ---------------------------------------------------------------------------------------------
// Cut cases.

struct CutCase {
  ModelCommand Command;
  std::string Input;
  bool Append = false;
  enum class FaultKind { kNone, kRead, kWrite } Fault = FaultKind::kNone;
  bool Transient = false;
  std::int64_t FaultAt = 0;
};

std::uint8_t At(const std::uint8_t* data, std::size_t size, std::size_t i) {
  return i < size ? data[i] : 0;
}

// The total a count is measured against: the model's figures when the model is at hand, else
// the input's size.
std::int32_t CountFrom(const std::uint8_t* h, std::int64_t total) {
  static constexpr std::int32_t kExtremes[] = {
      0, 1, -1, 2, 2147483647, 2147483646, -2147483647, -2147483647 - 1, 127, 128, 8192, 8193};
  switch (h[2] % 4) {
    case 0:
      return h[3];
    case 1:
      return static_cast<std::int32_t>(total + static_cast<std::int8_t>(h[3]));
    case 2:
      return kExtremes[h[3] % (sizeof kExtremes / sizeof kExtremes[0])];
    default:
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(h[3]) | static_cast<std::uint32_t>(h[4]) << 8 |
          static_cast<std::uint32_t>(h[5]) << 16 | static_cast<std::uint32_t>(h[6]) << 24);
  }
}

CutCase Decode(const std::uint8_t* data, std::size_t size, bool with_model) {
  std::uint8_t h[kCutHeaderSize];
  for (std::size_t i = 0; i < kCutHeaderSize; ++i) h[i] = At(data, size, i);
  CutCase c;
  if (size > kCutHeaderSize) {
    c.Input.assign(reinterpret_cast<const char*>(data) + kCutHeaderSize, size - kCutHeaderSize);
  }
  ModelCommand& command = c.Command;
  static constexpr InputKind kInputs[] = {InputKind::kNamedFile, InputKind::kNamedFile,
                                          InputKind::kRedirectedFile, InputKind::kPipe};
  command.Input = kInputs[h[0] & 3];
  command.NamedOutput = (h[0] & 3) == 0;
  static constexpr Direction kDirections[] = {Direction::kNone, Direction::kTop, Direction::kBottom,
                                              Direction::kBoth};
  command.From = kDirections[(h[0] >> 2) & 3];
  command.Invert = (h[0] & 0x10) != 0;
  command.CountApart = (h[0] & 0x20) != 0;
  command.ReportFile = (h[0] & 0x40) != 0;

  const int mode = (h[1] & 7) % 6;
  const bool lines = mode == 0 || mode >= 3;
  const bool sized = mode != 0 && mode != 4;
  command.Binary = mode == 2 || mode >= 4;
  std::int64_t total = static_cast<std::int64_t>(c.Input.size());
  if (with_model && lines) {
    total = model::CountLines(model::ReadLines(c.Input)).TotalLines;
  } else if (with_model && !command.Binary) {
    total = model::CountLines(model::ReadLines(c.Input)).CountedBytes;
  } else if (lines) {
    total = std::count(c.Input.begin(), c.Input.end(), kCr);
  }
  const std::int32_t count = CountFrom(h, total);
  if (lines) command.Lines = count;
  if (sized) command.Size = lines ? static_cast<std::int32_t>(h[7]) : count;

  c.Append = command.ReportFile && (h[1] & 0x08) != 0;
  command.AppendReport = c.Append;
  if ((h[0] & 0x80) != 0) {
    c.Fault = (h[1] & 0x10) != 0 && command.NamedOutput ? CutCase::FaultKind::kWrite
                                                        : CutCase::FaultKind::kRead;
    c.Transient = (h[1] & 0x20) != 0;
    const std::int64_t at = h[8] | h[9] << 8;
    c.FaultAt = c.Input.empty() ? 0 : at % static_cast<std::int64_t>(c.Input.size());
    if (c.Fault == CutCase::FaultKind::kWrite) c.FaultAt = at % (c.Input.size() + 1);
  }
  return c;
}

std::string DescribeCase(const CutCase& c) {
  static constexpr const char* kKinds[] = {"named file", "redirected standard input",
                                           "standard input pipe"};
  std::string text = "input \"" + model::Printable(c.Input, 120) + "\" from " +
                     kKinds[static_cast<int>(c.Command.Input)] + ", parameters:";
  for (const std::string& parameter : model::Parameters(c.Command)) text += " " + parameter;
  if (c.Append) text += ", appending to an old report";
  if (c.Fault != CutCase::FaultKind::kNone) {
    text += std::string(c.Fault == CutCase::FaultKind::kRead ? ", read" : ", write") +
            " fault at " + std::to_string(c.FaultAt) + (c.Transient ? " (once)" : "");
  }
  return text + "\n";
}

struct Observed {
  model::ObservedRun Run;
  std::string Damage;  // what happened to the input, or to standard error
};

Observed Run(const CutCase& c) {
  SimulatedPlatform platform;
  const std::string input_path = model::InputFilePath();
  switch (c.Command.Input) {
    case InputKind::kNamedFile:
      platform.AddFile(input_path, ToBytes(c.Input));
      break;
    case InputKind::kRedirectedFile:
      platform.AddFile(input_path, ToBytes(c.Input));
      platform.RedirectStandardInput(input_path);
      break;
    case InputKind::kPipe:
      platform.SetStandardInputPipe(ToBytes(c.Input));
      break;
  }
  if (c.Append) platform.AddFile(model::ReportFilePath(), kOldReport + "\x1a");
  if (c.Fault == CutCase::FaultKind::kRead) {
    FaultPlan::ReadFault fault;
    fault.Name = c.Command.Input == InputKind::kNamedFile ? input_path : "";
    fault.Offset = c.FaultAt;
    fault.Error = kReadFaultError;
    fault.Times = c.Transient ? 1 : -1;
    platform.Faults().ReadFaults.push_back(fault);
  } else if (c.Fault == CutCase::FaultKind::kWrite) {
    platform.Faults().WriteFaults.push_back({model::OutputFilePath(), c.FaultAt, 101});
  }
  platform.SetParameters(model::Parameters(c.Command));
  platform.TestConsole().Keys.push_back(kEnterKey);  // for a help screen

  Observed observed;
  observed.Run.ExitCode = RunProgram(platform);
  observed.Run.HelpShown = !platform.TestConsole().Writes().empty();
  observed.Run.StandardOutput = platform.StandardOutput();
  if (platform.HasFile(model::OutputFilePath())) {
    observed.Run.OutputFile = platform.FileText(model::OutputFilePath());
  }
  if (platform.HasFile(model::ReportFilePath())) {
    observed.Run.ReportFile = platform.FileText(model::ReportFilePath());
  }
  if (c.Command.Input == InputKind::kPipe) {
    if (platform.HasFile(input_path)) observed.Damage = "a file appeared under the input's name\n";
  } else if (!platform.HasFile(input_path) || platform.FileText(input_path) != c.Input) {
    observed.Damage = "the input changed\n";
  }
  observed.Damage +=
      model::StandardErrorProblem(observed.Run.ExitCode, platform.StandardError(),
                                  observed.Run.HelpShown && !model::Parameters(c.Command).empty());
  return observed;
}

// The old report before an appended one: the Ctrl-Z that ended it is gone.
std::string WithoutOldReport(const CutCase& c, model::ObservedRun& run) {
  if (!c.Append || !run.ReportFile) return "";
  if (run.HelpShown) {
    // The help screen opens nothing: the old report keeps its end mark.
    if (*run.ReportFile != kOldReport + "\x1a") return "the help screen changed the old report\n";
    run.ReportFile.reset();
    return "";
  }
  if (run.ReportFile->compare(0, kOldReport.size(), kOldReport) != 0) {
    return "the old report is not kept\n";
  }
  run.ReportFile = run.ReportFile->substr(kOldReport.size());
  return "";
}

struct Figures {
  long long PreBytes = 0, PreLines = 0, DeletedBytes = 0, DeletedLines = 0, ExtractedBytes = 0,
            ExtractedLines = 0;
  char DeletedSide[8] = {}, ExtractedSide[8] = {};
};

// Reads the last three lines of a full report; false when the text is not one. Each figure is
// right-aligned in 10 characters; a line count that fills its column stands one blank apart from
// the byte figure. The fields are cut by position: the byte figure, which the inputs here keep
// below 10 digits, is always the first 10 characters, and the line count must begin with a blank.
bool ReadFigures(const std::string& report, bool line_mode, Figures& f) {
  const std::size_t pre = report.rfind("pre-cut   : ");
  if (pre == std::string::npos) return false;
  std::vector<std::string> rows;
  for (std::size_t at = pre; at < report.size();) {
    const std::size_t end = report.find("\r\n", at);
    if (end == std::string::npos) return false;
    rows.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  if (rows.size() != 3) return false;
  const char* labels[] = {"pre-cut   : ", "deleted   : ", "extracted : "};
  long long* bytes[] = {&f.PreBytes, &f.DeletedBytes, &f.ExtractedBytes};
  long long* lines[] = {&f.PreLines, &f.DeletedLines, &f.ExtractedLines};
  char* sides[] = {nullptr, f.DeletedSide, f.ExtractedSide};
  for (int i = 0; i < 3; ++i) {
    std::string row = rows[static_cast<std::size_t>(i)];
    if (row.compare(0, 12, labels[i]) != 0 || row.size() < 22) return false;
    row = row.substr(12);
    if (sides[i]) {
      const std::size_t from = row.rfind(" from ");
      if (from == std::string::npos || row.size() - from - 6 > 6) return false;
      std::snprintf(sides[i], 8, "%s", row.substr(from + 6).c_str());
      row = row.substr(0, from);
    }
    const std::string field = row.substr(0, 10);
    const std::string rest = row.substr(10);
    char* end = nullptr;
    *bytes[i] = std::strtoll(field.c_str(), &end, 10);
    if (*end != '\0') return false;
    if (line_mode) {
      *lines[i] = std::strtoll(rest.c_str(), &end, 10);
      if (rest.empty() || rest[0] != ' ' || *end != '\0') return false;
    } else if (!rest.empty()) {
      return false;
    }
  }
  return true;
}

// Whether a cut may fall at `offset`: the start, the end, right after a CR that no LF follows,
// right after an LF (of a CR LF or alone), or at a Ctrl-Z that begins a 128-byte fill (where
// reading stops).
bool IsLineBoundary(const std::string& input, std::int64_t offset) {
  const auto n = static_cast<std::int64_t>(input.size());
  if (offset == 0 || offset == n) return true;
  if (offset < 0 || offset > n) return false;
  const auto at = static_cast<std::size_t>(offset);
  if (input[at - 1] == kCr && input[at] != kLf) return true;
  if (input[at - 1] == kLf) return true;
  return offset % 128 == 0 && input[at] == kCtrlZ;
}

// The model-free properties of a run that ended normally.
std::string CheckNormalEnd(const CutCase& c, const model::ObservedRun& run) {
  const ModelCommand& command = c.Command;
  // Negative counts are refused.
  const bool lines_accepted = command.Lines && *command.Lines >= 0;
  const bool size_accepted = command.Size && *command.Size >= 0;
  const bool line_mode = !(command.Binary && !lines_accepted);
  const bool named_output = command.Input == InputKind::kNamedFile && command.NamedOutput;
  const bool from_top = command.From == Direction::kTop || command.From == Direction::kBoth;
  const bool head = from_top != command.Invert;

  // Without an accepted count the help screen is all there is.
  if (!lines_accepted && !size_accepted) {
    if (!run.HelpShown) return "no accepted count, yet no help screen\n";
    if (run.OutputFile || run.ReportFile || !run.StandardOutput.empty()) {
      return "the help screen, yet something was written\n";
    }
    return "";
  }
  if (run.HelpShown) return "an accepted count, yet the help screen\n";

  // Where the report is, and where the output data is.
  std::string report = run.ReportFile.value_or(run.StandardOutput);
  std::string data;
  if (!named_output) {
    const std::size_t start = run.StandardOutput.rfind("\r\nCmdLine   : ");
    if (!command.ReportFile && start != std::string::npos) {
      data = run.StandardOutput.substr(0, start);
      report = run.StandardOutput.substr(start);
    } else if (command.ReportFile) {
      data = run.StandardOutput;
    }
  }
  if (report.size() >= 13 && report.compare(report.size() - 13, 13, " not cutted\r\n") == 0) {
    if (run.OutputFile) return "not cut, yet the output was created\n";
    if (!data.empty()) return "not cut, yet data reached standard output\n";
    return "";
  }
  Figures f;
  if (!ReadFigures(report, line_mode, f)) {
    return "no full report: \"" + model::Printable(report) + "\"\n";
  }
  const std::string& output = named_output ? run.OutputFile.value_or("") : data;
  if (named_output && !run.OutputFile) return "cut, yet no output file\n";
  const auto n = static_cast<long long>(c.Input.size());
  const auto e = static_cast<long long>(output.size());
  if (f.PreBytes != n) return "pre-cut bytes " + std::to_string(f.PreBytes) + "\n";
  if (f.DeletedBytes + f.ExtractedBytes != f.PreBytes) return "the byte figures do not add up\n";
  if (f.ExtractedBytes != e) return "extracted bytes differ from the output's size\n";
  if (line_mode && f.DeletedLines + f.ExtractedLines != f.PreLines) {
    return "the line figures do not add up\n";
  }
  if (std::string(f.ExtractedSide) != (head ? "top" : "bottom") ||
      std::string(f.DeletedSide) != (head ? "bottom" : "top")) {
    return "the side labels are wrong\n";
  }
  const std::int64_t boundary = head ? e : n - e;
  const std::string expected = head ? c.Input.substr(0, static_cast<std::size_t>(e))
                                    : c.Input.substr(static_cast<std::size_t>(n - e));
  if (output != expected)
    return std::string("the output is not the input's ") + (head ? "prefix" : "suffix") + "\n";
  if (line_mode && !IsLineBoundary(c.Input, boundary)) {
    return "the cut at " + std::to_string(boundary) + " is not at a line boundary\n";
  }
  if (line_mode && lines_accepted && !size_accepted && *command.Lines != 0 &&
      *command.Lines != 2147483647) {
    // /L alone decides: one part holds n lines, the other the rest.
    const long long lines = *command.Lines;
    const long long deleted = command.Invert ? lines : f.PreLines - lines;
    if (f.DeletedLines != deleted) return "the deleted lines are not the /L count's\n";
  }
  return "";
}

// The fast line engine in blocks of one to four fills, on one to six threads, with the kernel
// that h8 and h9 choose: the totals and the boundary must be the model's.
std::string CheckEngine(SimulatedPlatform& platform, const std::uint8_t* data, std::size_t size,
                        const std::vector<model::ModelLine>& lines, std::int64_t line_threshold,
                        std::int64_t byte_threshold) {
  const std::uint8_t h8 = At(data, size, 8);
  const std::uint8_t h9 = At(data, size, 9);
  FastLineOptions options;
  options.BlockSize = 128u * (1u + h8 % 4u);
  options.MaxThreads = 1u + h9 % 6u;
  options.BytesPerThread = 1;
  static constexpr ScanKernel kKernels[] = {ScanKernel::kBest, ScanKernel::kPortable,
                                            ScanKernel::kSse2, ScanKernel::kAvx2};
  options.Kernel = kKernels[(h9 >> 4) % 4];
  std::unique_ptr<ByteFile> file = platform.OpenForReading(model::InputFilePath()).Value;
  if (!file || !file->CanReadAt()) return "the input serves no positional reads\n";
  FastLineEngine engine(platform, *file, options);
  const std::optional<LineTotals> totals = engine.CountLines();
  const model::ModelTotals want = model::CountLines(lines);
  const std::string setup = "the engine in blocks of " + std::to_string(options.BlockSize) +
                            " on " + std::to_string(options.MaxThreads) + " threads";
  if (!totals || totals->TotalLines != want.TotalLines ||
      totals->CountedBytes != want.CountedBytes) {
    return setup + " counts differently from the model\n";
  }
  const std::optional<LineBoundary> boundary =
      engine.FindBoundary({line_threshold, byte_threshold});
  const model::ModelBoundary expected = model::FindBoundary(lines, line_threshold, byte_threshold);
  if (!boundary || boundary->CutLine != expected.CutLine ||
      boundary->CutOffset != expected.CutOffset) {
    return setup + " finds another boundary than the model\n";
  }
  file->Close();
  return "";
}

}  // namespace

std::string CheckCommandLine(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parameters(1);
  for (std::size_t i = 0; i < size && parameters.size() <= 64; ++i) {
    if (data[i] == 0) {
      parameters.emplace_back();
    } else {
      parameters.back() += static_cast<char>(data[i]);
    }
  }
  const CutSettings first = ParseCommandLine(parameters);
  const CutSettings second = ParseCommandLine(parameters);
  std::string problem = CompareSettings(first, second);
  if (problem.empty()) problem = CheckParsed(parameters, first);
  return problem.empty() ? "" : Describe(parameters) + "\n" + problem;
}

std::string CheckWholeCut(const std::uint8_t* data, std::size_t size) {
  const CutCase c = Decode(data, size, false);
  Observed observed = Run(c);
  model::ObservedRun& run = observed.Run;
  std::string problem = observed.Damage + WithoutOldReport(c, run);
  const bool faulty = c.Fault != CutCase::FaultKind::kNone;
  const int code = run.ExitCode;
  // A pipe that a cut without /INV reads once fails as standard input: abort code 1, before the
  // output exists (a cut with /INV has copied it first, and meets the fault in the copy).
  const bool pipe_fails = c.Fault == CutCase::FaultKind::kRead &&
                          c.Command.Input == InputKind::kPipe && !c.Command.Invert;
  if (code != 0 && code != 215 &&
      !(faulty && (code == 3 || code == kReadFaultError || (pipe_fails && code == 1)))) {
    problem += "exit code " + std::to_string(code) + "\n";
  }
  const bool aborted_first = c.Command.ReportFile
                                 ? run.StandardOutput.empty()
                                 : run.StandardOutput.rfind("VELNA aborted.\r\n", 0) == 0;
  if (pipe_fails && code == 1 && (run.OutputFile || !aborted_first)) {
    problem += "a failed read of the pipe, yet the output was created or written\n";
  }
  if (problem.empty() && code == 0) problem = CheckNormalEnd(c, run);
  const model::ModelOutcome expected = model::PredictRun(c.Command, c.Input);
  if (problem.empty() && (!faulty || code == 0)) {
    // A fault that did not end the run changed nothing at all.
    problem = model::Discrepancy(expected, run);
  } else if (problem.empty() && code == 3 && run.OutputFile &&
             expected.OutputFile.value_or("").compare(0, run.OutputFile->size(), *run.OutputFile) !=
                 0) {
    problem = "the output after the failed copy is not a prefix of the extract\n";
  } else if (problem.empty() && code == kReadFaultError && run.OutputFile &&
             !(c.Command.Binary && !(c.Command.Lines && *c.Command.Lines >= 0))) {
    problem = "a read error in the line passes, yet the output was created\n";
  }
  return problem.empty() ? "" : DescribeCase(c) + "exit " + std::to_string(code) + "\n" + problem;
}

std::string CheckAgainstModel(const std::uint8_t* data, std::size_t size) {
  CutCase c = Decode(data, size, true);
  c.Fault = CutCase::FaultKind::kNone;
  c.Append = false;
  c.Command.AppendReport = false;
  const Observed observed = Run(c);
  const model::ModelOutcome predicted = model::PredictRun(c.Command, c.Input);
  std::string problem = observed.Damage + model::Discrepancy(predicted, observed.Run);
  // The same cut through a pipe, which a cut without /INV reads once and keeps its part of.
  if (problem.empty() && c.Command.Input != InputKind::kPipe) {
    CutCase piped = c;
    piped.Command.Input = InputKind::kPipe;
    const Observed through_pipe = Run(piped);
    problem = through_pipe.Damage +
              model::Discrepancy(model::PredictRun(piped.Command, c.Input), through_pipe.Run);
    if (!problem.empty()) problem = "through a pipe: " + problem;
  }

  // The reader and the passes on their own, where a wrong offset shows before the copier and
  // the report can hide it.
  const std::vector<model::ModelLine> lines = model::ReadLines(c.Input);
  const model::ModelTotals totals = model::CountLines(lines);
  SimulatedPlatform platform;
  platform.AddFile(model::InputFilePath(), ToBytes(c.Input));
  TextStream stream;
  std::unique_ptr<ByteFile> read = platform.OpenForReading(model::InputFilePath()).Value;
  if (read && OpenTextInput(stream, *read).Ok()) {
    LineBuffer line;
    std::size_t index = 0;
    while (problem.empty() && !TextEof(stream)) {
      if (index >= lines.size() || !ReadLongLine(stream, line)) {
        problem = "the reader gives more lines than the model or fails\n";
        break;
      }
      const model::ModelLine& want = lines[index++];
      const std::string got(reinterpret_cast<const char*>(line.Bytes.data()), want.Stored.size());
      if (got != want.Stored || line.Bytes[want.Stored.size()] != 0 ||
          TextPosition(stream) != want.End) {
        problem = "line " + std::to_string(index) + " differs from the model's\n";
      }
    }
    if (problem.empty() && index != lines.size()) problem = "the reader gives fewer lines\n";
  }
  testing::CutContextFixture cut(platform, {}, {model::InputFilePath(), "", ""});
  const CutContext context = cut.Context();
  std::unique_ptr<ByteFile> file = OpenInputOrAbort(context);
  const LineTotals got = CountInputLines(context, *file);
  if (problem.empty() &&
      (got.TotalLines != totals.TotalLines || got.CountedBytes != totals.CountedBytes)) {
    problem = "the passes' totals differ from the model's\n";
  }
  const std::int64_t line_threshold = c.Command.Lines ? *c.Command.Lines : model::kUnbounded;
  const std::int64_t byte_threshold = c.Command.Size ? *c.Command.Size : model::kUnbounded;
  const model::ModelBoundary want = model::FindBoundary(lines, line_threshold, byte_threshold);
  const LineBoundary boundary = FindLineBoundary(context, *file, {line_threshold, byte_threshold});
  if (problem.empty() &&
      (boundary.CutLine != want.CutLine || boundary.CutOffset != want.CutOffset)) {
    problem = "the boundary for thresholds " + std::to_string(line_threshold) + ", " +
              std::to_string(byte_threshold) + " is line " + std::to_string(boundary.CutLine) +
              " at " + std::to_string(boundary.CutOffset) + ", expected " +
              std::to_string(want.CutLine) + " at " + std::to_string(want.CutOffset) + "\n";
  }
  if (problem.empty())
    problem = CheckEngine(platform, data, size, lines, line_threshold, byte_threshold);
  if (problem.empty() && platform.FileText(model::InputFilePath()) != c.Input) {
    problem = "the passes or the engine changed the input\n";
  }
  return problem.empty() ? "" : DescribeCase(c) + problem;
}

}  // namespace velna::fuzzing
