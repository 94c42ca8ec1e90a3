// The reference model (see line_model.h). Each function follows the cut's algorithm step by step,
// written again from the rules; the comments state the rules, and nothing here is shared with the
// product.
#include "tests/model/line_model.h"

#include <algorithm>
#include <cstdio>

namespace velna::model {
namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;
constexpr std::int64_t kFillSize = 128;
constexpr std::size_t kLineCap = 8192;
constexpr std::int64_t kInt32Max = 2147483647;

// The run-time's text input: the file is read in fills of up to 128 bytes, each taken from where
// the previous one ended, so fills begin at multiples of 128.
class TextInput {
 public:
  explicit TextInput(const std::string& data) : data_(data) {}

  std::int64_t Position() const { return pos_; }

  // True at the end of the data and when the next unread byte is Ctrl-Z; consumes nothing. An
  // empty buffer is filled first.
  bool AtEnd() {
    if (pos_ >= fill_end_) Fill();
    if (pos_ >= fill_end_) return true;
    return data_[Index(pos_)] == kCtrlZ;
  }

  // ReadLongLine.
  ModelLine ReadLine() {
    ModelLine line;
    auto store = [&line](char c) {
      // Characters past the 8192nd are consumed but not kept.
      if (line.Stored.size() < kLineCap) line.Stored += c;
    };
    if (pos_ >= fill_end_) Fill();
    for (;;) {
      // The line ends at the first CR or LF of the fill's unread bytes.
      std::int64_t end = -1;
      for (std::int64_t i = pos_; i < fill_end_; ++i) {
        if (data_[Index(i)] == kCr || data_[Index(i)] == kLf) {
          end = i;
          break;
        }
      }
      if (end < 0) {
        // No separator in this fill: keep its bytes without consuming them, so the end-of-file
        // test looks at the fill's first unread byte. A fill that begins with Ctrl-Z thus ends
        // the line (and the reading) at that Ctrl-Z.
        for (std::int64_t i = pos_; i < fill_end_; ++i) store(data_[Index(i)]);
        if (AtEnd()) {
          while (!line.Stored.empty() && line.Stored.back() == kCtrlZ) line.Stored.pop_back();
          break;
        }
        Fill();
        continue;
      }
      for (std::int64_t i = pos_; i < end; ++i) store(data_[Index(i)]);
      pos_ = end + 1;
      if (data_[Index(end)] == kLf) break;  // a lone LF: the LF after a CR never gets here
      // An LF right after the CR belongs to the line end, also when it begins the next fill.
      if (pos_ >= fill_end_) Fill();
      if (pos_ < fill_end_ && data_[Index(pos_)] == kLf) ++pos_;
      break;
    }
    line.End = pos_;
    return line;
  }

 private:
  static std::size_t Index(std::int64_t offset) { return static_cast<std::size_t>(offset); }

  // Replaces the buffer with the next bytes of the file: nothing unread is kept.
  void Fill() {
    const auto size = static_cast<std::int64_t>(data_.size());
    pos_ = next_fill_;
    fill_end_ = std::min(next_fill_ + kFillSize, size);
    next_fill_ = fill_end_;
  }

  const std::string& data_;
  std::int64_t pos_ = 0;
  std::int64_t fill_end_ = 0;
  std::int64_t next_fill_ = 0;
};

// A count from the command line: 0 and 2147483647 mean no limit, above every measured value.
std::int64_t AsMeasure(std::int32_t count) {
  return count == 0 || count == NoLimit ? kUnbounded : count;
}

// total - count, guarded: only a negative count can push it past the 32-bit range, and that is
// run-time error 215.
bool GuardedSubtract(std::int64_t total, std::int32_t count, std::int64_t& result) {
  result = total - AsMeasure(count);
  return !(count < 0 && result > kInt32Max);
}

std::string Field(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(value));
  return text;
}

// The line count after the byte count: a count that fills its 10 characters stands one blank
// apart, so the two never run together.
std::string FollowingField(std::int64_t value) {
  const std::string field = Field(value);
  return field[0] == ' ' ? field : " " + field;
}

// A negative count is refused like one that does not convert. A fresh value rather than reset()
// on a copy: gcc 12 at -O2 and -Os then no longer takes the kept count for uninitialised.
std::optional<std::int32_t> AcceptedCount(std::optional<std::int32_t> typed) {
  if (typed && *typed >= 0) return typed;
  return std::nullopt;
}

std::string Join(const std::string& a, const std::string& b) {
  return a + "/" + b;
}

struct RunFacts {
  std::string InputPath;   // "" for standard input
  std::string OutputPath;  // "" for standard output
  bool FromTop = false;
  bool TopExtracted = false;
};

RunFacts FactsOf(const ModelCommand& command) {
  RunFacts facts;
  bool named_in = command.Input == InputKind::kNamedFile;
  facts.InputPath = named_in ? InputFilePath() : "";
  facts.OutputPath = named_in && command.NamedOutput ? OutputFilePath() : "";
  // "/TOP" wins over "/BOT"; no direction is the bottom.
  facts.FromTop = command.From == Direction::kTop || command.From == Direction::kBoth;
  // The top part is extracted exactly when one of FromTop and /INV holds.
  facts.TopExtracted = facts.FromTop != command.Invert;
  return facts;
}

// What the copier writes for a cut offset: the head (the bytes before it) or the tail (the bytes
// from it to the end; nothing when it starts past the end).
std::string Extract(const std::string& input, bool head, std::int64_t cut_offset) {
  const auto size = static_cast<std::int64_t>(input.size());
  if (head) return input.substr(0, static_cast<std::size_t>(std::min(cut_offset, size)));
  if (cut_offset >= size) return "";
  return input.substr(static_cast<std::size_t>(cut_offset));
}

class Prediction {
 public:
  Prediction(const ModelCommand& command, const std::string& input)
      : command_(command), input_(input), facts_(FactsOf(command)) {
    if (command.ReportFile) outcome_.ReportFile = "";
  }

  ModelOutcome NotCut() {
    Report(facts_.InputPath + " not cutted\r\n");
    return outcome_;
  }

  ModelOutcome RuntimeError(int number) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at ", number);
    outcome_.StandardOutput += line;
    outcome_.RuntimeError = true;
    outcome_.ExitCode = number;
    return outcome_;
  }

  ModelOutcome Aborted(const std::string& lines, int code) {
    Report("VELNA aborted.\r\n" + lines);
    outcome_.ExitCode = code;
    return outcome_;
  }

  // The output is created and receives the extracted part; the report follows.
  ModelOutcome Cut(const std::string& extracted, const std::string& heading, const std::string& pre,
                   const std::string& deleted, const std::string& extracted_figures) {
    if (facts_.OutputPath.empty()) {
      outcome_.StandardOutput += extracted;
    } else {
      outcome_.OutputFile = extracted;
    }
    const char* deleted_side = facts_.TopExtracted ? "bottom" : "top";
    const char* extracted_side = facts_.TopExtracted ? "top" : "bottom";
    Report("\r\nCmdLine   : " + Echo(command_) + "\r\nInfile    : " + facts_.InputPath +
           "\r\nOutfile   : " + facts_.OutputPath + "\r\n" + heading + "\r\npre-cut   : " + pre +
           "\r\ndeleted   : " + deleted + " from " + deleted_side +
           "\r\nextracted : " + extracted_figures + " from " + extracted_side + "\r\n");
    outcome_.Cut = true;
    outcome_.PreCutBytes = static_cast<std::int64_t>(input_.size());
    outcome_.ExtractedBytes = static_cast<std::int64_t>(extracted.size());
    return outcome_;
  }

  const RunFacts& Facts() const { return facts_; }

 private:
  void Report(const std::string& text) {
    if (outcome_.ReportFile) {
      *outcome_.ReportFile += text;
    } else {
      outcome_.StandardOutput += text;
    }
  }

  const ModelCommand& command_;
  const std::string& input_;
  RunFacts facts_;
  ModelOutcome outcome_;
};

// `typed` is the command line as typed, for the echo; `command` holds only its accepted counts.
ModelOutcome PredictLineCut(const ModelCommand& typed, const ModelCommand& command,
                            const std::string& input) {
  Prediction prediction(typed, input);
  const RunFacts& facts = prediction.Facts();
  const std::vector<ModelLine> lines = ReadLines(input);
  const ModelTotals totals = CountLines(lines);
  const std::int64_t t = totals.TotalLines;

  std::int64_t line_threshold = kUnbounded;
  std::int64_t byte_threshold = kUnbounded;
  std::int64_t deleted_lines = 0;
  std::int64_t extracted_lines = 0;
  if (command.Lines) {
    // /L decides, also when /S is given: an input of exactly n lines is cut.
    const std::int32_t n = *command.Lines;
    if (t < AsMeasure(n)) return prediction.NotCut();
    std::int64_t rest = 0;
    if (!GuardedSubtract(t, n, rest)) return prediction.RuntimeError(215);
    line_threshold = facts.FromTop ? n : rest;
    //   FromTop Invert  deleted  extracted
    //   true    false   T - n    n
    //   true    true    n        T - n
    //   false   false   T - n    n
    //   false   true    n        T - n
    deleted_lines = command.Invert ? n : rest;
    extracted_lines = command.Invert ? rest : n;
  } else {
    const std::int32_t n = *command.Size;
    if (totals.CountedBytes < AsMeasure(n)) return prediction.NotCut();
    if (facts.FromTop) {
      byte_threshold = n;
    } else if (!GuardedSubtract(totals.CountedBytes, n, byte_threshold)) {
      return prediction.RuntimeError(215);
    }
  }

  const ModelBoundary boundary = FindBoundary(lines, line_threshold, byte_threshold);
  // Abort code 4 only when a count reaches the value that stands for no limit; 2147483647 itself
  // is an ordinary line or offset of an input of 2 GiB or more.
  if (boundary.CutLine >= kUnbounded || boundary.CutOffset >= kUnbounded) {
    return prediction.Aborted("Cannot cut " + facts.InputPath + "\r\n", 4);
  }
  if (command.Size) {
    // With /S the line numbers come from the boundary: k lines above it, T - k below.
    const std::int64_t k = boundary.CutLine;
    //   FromTop Invert  deleted  extracted
    //   true    false   T - k    k
    //   true    true    k        T - k
    //   false   false   k        T - k
    //   false   true    T - k    k
    deleted_lines = facts.TopExtracted ? t - k : k;
    extracted_lines = facts.TopExtracted ? k : t - k;
  }

  const std::string extracted = Extract(input, facts.TopExtracted, boundary.CutOffset);
  const auto size = static_cast<std::int64_t>(input.size());
  const auto written = static_cast<std::int64_t>(extracted.size());
  return prediction.Cut(extracted, "(ascii cut)       Byte     Lines",
                        Field(size) + FollowingField(t),
                        Field(size - written) + FollowingField(deleted_lines),
                        Field(written) + FollowingField(extracted_lines));
}

ModelOutcome PredictByteCut(const ModelCommand& typed, const ModelCommand& command,
                            const std::string& input) {
  Prediction prediction(typed, input);
  const RunFacts& facts = prediction.Facts();
  const std::int32_t n = *command.Size;
  const auto size = static_cast<std::int64_t>(input.size());
  // From the top the cut offset is n; from the bottom it is size - n.
  std::int64_t cut_offset = AsMeasure(n);
  if (!facts.FromTop && !GuardedSubtract(size, n, cut_offset)) {
    return prediction.RuntimeError(215);
  }
  // Only an offset above 0 is a cut: /BOT with n at least the size is not cut.
  if (cut_offset <= 0) return prediction.NotCut();
  const std::string extracted = Extract(input, facts.TopExtracted, cut_offset);
  const auto written = static_cast<std::int64_t>(extracted.size());
  // The pre-cut figure is the input's real size, also for a tail that starts past the end.
  return prediction.Cut(extracted, "(binary cut)      Byte", Field(size), Field(size - written),
                        Field(written));
}

}  // namespace

std::vector<ModelLine> ReadLines(const std::string& input) {
  TextInput text(input);
  std::vector<ModelLine> lines;
  while (!text.AtEnd()) lines.push_back(text.ReadLine());
  return lines;
}

ModelTotals CountLines(const std::vector<ModelLine>& lines) {
  ModelTotals totals;
  totals.TotalLines = static_cast<std::int64_t>(lines.size());
  totals.CountedBytes = lines.empty() ? 0 : lines.back().End;
  return totals;
}

ModelBoundary FindBoundary(const std::vector<ModelLine>& lines, std::int64_t line_threshold,
                           std::int64_t byte_threshold) {
  // A threshold of 0 or less is met before any line is read.
  ModelBoundary boundary;
  bool reached = 0 >= line_threshold || 0 >= byte_threshold;
  for (const ModelLine& line : lines) {
    if (reached) break;
    boundary.CutLine += 1;
    boundary.CutOffset = line.End;
    reached = boundary.CutLine >= line_threshold || boundary.CutOffset >= byte_threshold;
  }
  return boundary;
}

std::string InputFilePath() {
  return Join(kDirectory, kInputName);
}
std::string OutputFilePath() {
  return Join(kDirectory, kOutputName);
}
std::string ReportFilePath() {
  return Join(kDirectory, kReportName);
}

std::vector<std::string> Parameters(const ModelCommand& command) {
  std::vector<std::string> parameters;
  if (command.Input == InputKind::kNamedFile) {
    parameters.push_back(kInputName);
    if (command.NamedOutput) parameters.push_back(kOutputName);
  }
  auto count = [&](const char* option, std::int32_t value) {
    if (command.CountApart) {
      parameters.push_back(option);
      parameters.push_back(std::to_string(value));
    } else {
      parameters.push_back(option + std::to_string(value));
    }
  };
  // Deliberately not in the echo's order: the parser sorts the pieces.
  if (command.Invert) parameters.push_back("/inv");
  if (command.Lines) count("/L", *command.Lines);
  if (command.From == Direction::kTop || command.From == Direction::kBoth) {
    parameters.push_back("/TOP");
  }
  if (command.Size) count("/s", *command.Size);
  if (command.From == Direction::kBottom || command.From == Direction::kBoth) {
    parameters.push_back("/Bot");
  }
  if (command.Binary) parameters.push_back("/BIN");
  if (command.ReportFile) {
    parameters.push_back("/REP");
    parameters.push_back(kReportName);
  }
  if (command.AppendReport) parameters.push_back("/app");
  return parameters;
}

std::string Echo(const ModelCommand& command) {
  // Input name, output name (after a second blank), /BOT, /TOP, /S, /L, /BIN, /INV, /REP, /APP:
  // each piece followed by one blank; names as typed, options upper-cased. A count typed apart
  // keeps the blank that separated it.
  std::string echo;
  if (command.Input == InputKind::kNamedFile) {
    echo += std::string(kInputName) + " ";
    if (command.NamedOutput) echo += std::string(" ") + kOutputName + " ";
  }
  if (command.From == Direction::kBottom || command.From == Direction::kBoth) {
    echo += "/BOT ";
  }
  if (command.From == Direction::kTop || command.From == Direction::kBoth) {
    echo += "/TOP ";
  }
  const std::string apart = command.CountApart ? " " : "";
  if (command.Size) echo += "/S" + apart + std::to_string(*command.Size) + " ";
  if (command.Lines) echo += "/L" + apart + std::to_string(*command.Lines) + " ";
  if (command.Binary) echo += "/BIN ";
  if (command.Invert) echo += "/INV ";
  if (command.ReportFile) echo += std::string("/REP ") + kReportName + " ";
  if (command.AppendReport) echo += "/APP ";
  return echo;
}

ModelOutcome PredictRun(const ModelCommand& command, const std::string& input) {
  // The byte-mode cut runs for /BIN with /S and no /L; everything else is a line cut.
  // A negative count is refused like one that does not convert: it stays in the echo, but its
  // option counts as not given, and without an accepted count the help screen ends the run
  // before anything is opened.
  ModelCommand accepted = command;
  accepted.Lines = AcceptedCount(command.Lines);
  accepted.Size = AcceptedCount(command.Size);
  if (!accepted.Lines && !accepted.Size) {
    ModelOutcome help;
    help.Help = true;
    return help;
  }
  if (accepted.Binary && !accepted.Lines && accepted.Size) {
    return PredictByteCut(command, accepted, input);
  }
  return PredictLineCut(command, accepted, input);
}

std::string Discrepancy(const ModelOutcome& expected, const ObservedRun& observed) {
  std::string problems;
  auto add = [&problems](const std::string& what) { problems += what + "\n"; };
  if (observed.ExitCode != expected.ExitCode) {
    add("exit code " + std::to_string(observed.ExitCode) + ", expected " +
        std::to_string(expected.ExitCode));
  }
  if (observed.HelpShown != expected.Help) {
    add(observed.HelpShown ? "the help screen instead of a cut" : "no help screen");
  }
  if (observed.OutputFile != expected.OutputFile) {
    add("output file " +
        (observed.OutputFile ? "\"" + Printable(*observed.OutputFile) + "\"" : "not created") +
        ", expected " +
        (expected.OutputFile ? "\"" + Printable(*expected.OutputFile) + "\"" : "not created"));
  }
  if (observed.ReportFile != expected.ReportFile) {
    add("report file " + (observed.ReportFile ? Printable(*observed.ReportFile) : "none") +
        ", expected " + (expected.ReportFile ? Printable(*expected.ReportFile) : "none"));
  }
  bool same_output = observed.StandardOutput == expected.StandardOutput;
  if (expected.RuntimeError) {
    // The run-time error line ends with a code location "SSSS:OOOO." in upper-case hex.
    const std::string& out = observed.StandardOutput;
    const std::string& prefix = expected.StandardOutput;
    const std::size_t tail = std::string("0000:0000.\r\n").size();
    same_output = out.size() == prefix.size() + tail && out.compare(0, prefix.size(), prefix) == 0;
    for (std::size_t i = prefix.size(); same_output && i < out.size(); ++i) {
      const std::size_t at = i - prefix.size();
      const char c = out[i];
      if (at == 4) {
        same_output = c == ':';
      } else if (at == 9) {
        same_output = c == '.';
      } else if (at >= 10) {
        same_output = c == (at == 10 ? '\r' : '\n');
      } else {
        same_output = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      }
    }
  }
  if (!same_output) {
    add("standard output \"" + Printable(observed.StandardOutput, 600) + "\", expected \"" +
        Printable(expected.StandardOutput, 600) + "\"" +
        (expected.RuntimeError ? " and a location" : ""));
  }
  return problems;
}

std::string Printable(const std::string& bytes, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (bytes.size() > limit) text += "...(" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

std::string StandardErrorProblem(int exit_code, const std::string& standard_error,
                                 bool help_for_no_count) {
  bool failed = exit_code != 0 && exit_code != 255;
  if (!failed) {
    const std::string expected =
        help_for_no_count ? "velna: no cut: no /L or /S count was accepted\n" : "";
    return standard_error == expected
               ? ""
               : "standard error after exit code " + std::to_string(exit_code) + ": " +
                     Printable(standard_error) + "\n";
  }
  const std::string lead = "velna: cannot ";
  std::size_t end = standard_error.find('\n');
  bool one_line = standard_error.rfind(lead, 0) == 0 && end + 1 == standard_error.size() &&
                  standard_error.find(": ", lead.size()) < end;
  if (one_line) return "";
  return "standard error after exit code " + std::to_string(exit_code) +
         " is not one line naming the failure: " + Printable(standard_error) + "\n";
}

}  // namespace velna::model
