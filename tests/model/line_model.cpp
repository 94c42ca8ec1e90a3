// The reference model (see line_model.h). Each function follows the documented algorithm step by
// step; the comments state the rules, and nothing here is shared with the product.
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
      if (line.stored.size() < kLineCap) line.stored += c;
    };
    if (pos_ >= fill_end_) Fill();
    for (;;) {
      std::int64_t cr = -1;
      for (std::int64_t i = pos_; i < fill_end_; ++i) {
        if (data_[Index(i)] == kCr) {
          cr = i;
          break;
        }
      }
      if (cr < 0) {
        // No separator in this fill: keep its bytes without consuming them, so the end-of-file
        // test looks at the fill's first unread byte. A fill that begins with Ctrl-Z thus ends
        // the line (and the reading) at that Ctrl-Z.
        for (std::int64_t i = pos_; i < fill_end_; ++i) store(data_[Index(i)]);
        if (AtEnd()) {
          while (!line.stored.empty() && line.stored.back() == kCtrlZ) line.stored.pop_back();
          break;
        }
        Fill();
        continue;
      }
      for (std::int64_t i = pos_; i < cr; ++i) store(data_[Index(i)]);
      pos_ = cr + 1;
      // An LF right after the CR belongs to the line end, also when it begins the next fill.
      if (pos_ >= fill_end_) Fill();
      if (pos_ < fill_end_ && data_[Index(pos_)] == kLf) ++pos_;
      break;
    }
    line.end = pos_;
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

std::string Join(const std::string& a, const std::string& b) {
  return a + "/" + b;
}

struct RunFacts {
  std::string input_path;   // "" for standard input
  std::string output_path;  // "" for standard output
  bool from_top = false;
  bool top_extracted = false;
};

RunFacts FactsOf(const ModelCommand& command) {
  RunFacts facts;
  bool named_in = command.input == InputKind::kNamedFile;
  facts.input_path = named_in ? InputFilePath() : "";
  facts.output_path = named_in && command.named_output ? OutputFilePath() : "";
  // "/TOP" wins over "/BOT"; no direction is the bottom.
  facts.from_top = command.direction == Direction::kTop || command.direction == Direction::kBoth;
  // The top part is extracted exactly when one of FromTop and /INV holds.
  facts.top_extracted = facts.from_top != command.invert;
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
    if (command.report_file) outcome_.report_file = "";
  }

  ModelOutcome NotCut() {
    Report(facts_.input_path + " not cutted\r\n");
    return outcome_;
  }

  ModelOutcome RuntimeError(int number) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at ", number);
    outcome_.standard_output += line;
    outcome_.runtime_error = true;
    outcome_.exit_code = number;
    return outcome_;
  }

  ModelOutcome Aborted(const std::string& lines, int code) {
    Report("VELNA aborted.\r\n" + lines);
    outcome_.exit_code = code;
    return outcome_;
  }

  // The output is created and receives the extracted part; the report follows.
  ModelOutcome Cut(const std::string& extracted, const std::string& heading, const std::string& pre,
                   const std::string& deleted, const std::string& extracted_figures) {
    if (facts_.output_path.empty()) {
      outcome_.standard_output += extracted;
    } else {
      outcome_.output_file = extracted;
    }
    const char* deleted_side = facts_.top_extracted ? "bottom" : "top";
    const char* extracted_side = facts_.top_extracted ? "top" : "bottom";
    Report("\r\nCmdLine   : " + Echo(command_) + "\r\nInfile    : " + facts_.input_path +
           "\r\nOutfile   : " + facts_.output_path + "\r\n" + heading + "\r\npre-cut   : " + pre +
           "\r\ndeleted   : " + deleted + " from " + deleted_side +
           "\r\nextracted : " + extracted_figures + " from " + extracted_side + "\r\n");
    outcome_.cut = true;
    outcome_.pre_cut_bytes = static_cast<std::int64_t>(input_.size());
    outcome_.extracted_bytes = static_cast<std::int64_t>(extracted.size());
    return outcome_;
  }

  const RunFacts& facts() const { return facts_; }

 private:
  void Report(const std::string& text) {
    if (outcome_.report_file) {
      *outcome_.report_file += text;
    } else {
      outcome_.standard_output += text;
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
  const RunFacts& facts = prediction.facts();
  const std::vector<ModelLine> lines = ReadLines(input);
  const ModelTotals totals = CountLines(lines);
  const std::int64_t t = totals.total_lines;

  std::int64_t line_threshold = kUnbounded;
  std::int64_t byte_threshold = kUnbounded;
  std::int64_t deleted_lines = 0;
  std::int64_t extracted_lines = 0;
  if (command.lines) {
    // /L decides, also when /S is given: an input of exactly n lines is cut.
    const std::int32_t n = *command.lines;
    if (t < AsMeasure(n)) return prediction.NotCut();
    std::int64_t rest = 0;
    if (!GuardedSubtract(t, n, rest)) return prediction.RuntimeError(215);
    line_threshold = facts.from_top ? n : rest;
    //   FromTop Invert  deleted  extracted
    //   true    false   T - n    n
    //   true    true    n        T - n
    //   false   false   T - n    n
    //   false   true    n        T - n
    deleted_lines = command.invert ? n : rest;
    extracted_lines = command.invert ? rest : n;
  } else {
    const std::int32_t n = *command.size;
    if (totals.counted_bytes < AsMeasure(n)) return prediction.NotCut();
    if (facts.from_top) {
      byte_threshold = n;
    } else if (!GuardedSubtract(totals.counted_bytes, n, byte_threshold)) {
      return prediction.RuntimeError(215);
    }
  }

  const ModelBoundary boundary = FindBoundary(lines, line_threshold, byte_threshold);
  // Abort code 4 only when a count reaches the value that stands for no limit; 2147483647 itself
  // is an ordinary line or offset of an input of 2 GiB or more.
  if (boundary.cut_line >= kUnbounded || boundary.cut_offset >= kUnbounded) {
    return prediction.Aborted("Cannot cut " + facts.input_path + "\r\n", 4);
  }
  if (command.size) {
    // With /S the line numbers come from the boundary: k lines above it, T - k below.
    const std::int64_t k = boundary.cut_line;
    //   FromTop Invert  deleted  extracted
    //   true    false   T - k    k
    //   true    true    k        T - k
    //   false   false   k        T - k
    //   false   true    T - k    k
    deleted_lines = facts.top_extracted ? t - k : k;
    extracted_lines = facts.top_extracted ? k : t - k;
  }

  const std::string extracted = Extract(input, facts.top_extracted, boundary.cut_offset);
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
  const RunFacts& facts = prediction.facts();
  const std::int32_t n = *command.size;
  const auto size = static_cast<std::int64_t>(input.size());
  // From the top the cut offset is n; from the bottom it is size - n.
  std::int64_t cut_offset = AsMeasure(n);
  if (!facts.from_top && !GuardedSubtract(size, n, cut_offset)) {
    return prediction.RuntimeError(215);
  }
  // Only an offset above 0 is a cut: /BOT with n at least the size is not cut.
  if (cut_offset <= 0) return prediction.NotCut();
  const std::string extracted = Extract(input, facts.top_extracted, cut_offset);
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
  totals.total_lines = static_cast<std::int64_t>(lines.size());
  totals.counted_bytes = lines.empty() ? 0 : lines.back().end;
  return totals;
}

ModelBoundary FindBoundary(const std::vector<ModelLine>& lines, std::int64_t line_threshold,
                           std::int64_t byte_threshold) {
  // A threshold of 0 or less is met before any line is read.
  ModelBoundary boundary;
  bool reached = 0 >= line_threshold || 0 >= byte_threshold;
  for (const ModelLine& line : lines) {
    if (reached) break;
    boundary.cut_line += 1;
    boundary.cut_offset = line.end;
    reached = boundary.cut_line >= line_threshold || boundary.cut_offset >= byte_threshold;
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
  if (command.input == InputKind::kNamedFile) {
    parameters.push_back(kInputName);
    if (command.named_output) parameters.push_back(kOutputName);
  }
  auto count = [&](const char* option, std::int32_t value) {
    if (command.count_apart) {
      parameters.push_back(option);
      parameters.push_back(std::to_string(value));
    } else {
      parameters.push_back(option + std::to_string(value));
    }
  };
  // Deliberately not in the echo's order: the parser sorts the pieces.
  if (command.invert) parameters.push_back("/inv");
  if (command.lines) count("/L", *command.lines);
  if (command.direction == Direction::kTop || command.direction == Direction::kBoth) {
    parameters.push_back("/TOP");
  }
  if (command.size) count("/s", *command.size);
  if (command.direction == Direction::kBottom || command.direction == Direction::kBoth) {
    parameters.push_back("/Bot");
  }
  if (command.binary) parameters.push_back("/BIN");
  if (command.report_file) {
    parameters.push_back("/REP");
    parameters.push_back(kReportName);
  }
  if (command.append_report) parameters.push_back("/app");
  return parameters;
}

std::string Echo(const ModelCommand& command) {
  // Input name, output name (after a second blank), /BOT, /TOP, /S, /L, /BIN, /INV, /REP, /APP:
  // each piece followed by one blank; names as typed, options upper-cased. A count typed apart
  // keeps the blank that separated it.
  std::string echo;
  if (command.input == InputKind::kNamedFile) {
    echo += std::string(kInputName) + " ";
    if (command.named_output) echo += std::string(" ") + kOutputName + " ";
  }
  if (command.direction == Direction::kBottom || command.direction == Direction::kBoth) {
    echo += "/BOT ";
  }
  if (command.direction == Direction::kTop || command.direction == Direction::kBoth) {
    echo += "/TOP ";
  }
  const std::string apart = command.count_apart ? " " : "";
  if (command.size) echo += "/S" + apart + std::to_string(*command.size) + " ";
  if (command.lines) echo += "/L" + apart + std::to_string(*command.lines) + " ";
  if (command.binary) echo += "/BIN ";
  if (command.invert) echo += "/INV ";
  if (command.report_file) echo += std::string("/REP ") + kReportName + " ";
  if (command.append_report) echo += "/APP ";
  return echo;
}

ModelOutcome PredictRun(const ModelCommand& command, const std::string& input) {
  // The byte-mode cut runs for /BIN with /S and no /L; everything else is a line cut.
  // A negative count is refused like one that does not convert: it stays in the echo, but its
  // option counts as not given, and without an accepted count the help screen ends the run
  // before anything is opened.
  ModelCommand accepted = command;
  if (accepted.lines && *accepted.lines < 0) accepted.lines.reset();
  if (accepted.size && *accepted.size < 0) accepted.size.reset();
  if (!accepted.lines && !accepted.size) {
    ModelOutcome help;
    help.help = true;
    return help;
  }
  if (accepted.binary && !accepted.lines && accepted.size) {
    return PredictByteCut(command, accepted, input);
  }
  return PredictLineCut(command, accepted, input);
}

std::string Discrepancy(const ModelOutcome& expected, const ObservedRun& observed) {
  std::string problems;
  auto add = [&problems](const std::string& what) { problems += what + "\n"; };
  if (observed.exit_code != expected.exit_code) {
    add("exit code " + std::to_string(observed.exit_code) + ", expected " +
        std::to_string(expected.exit_code));
  }
  if (observed.help_shown != expected.help) {
    add(observed.help_shown ? "the help screen instead of a cut" : "no help screen");
  }
  if (observed.output_file != expected.output_file) {
    add("output file " +
        (observed.output_file ? "\"" + Printable(*observed.output_file) + "\"" : "not created") +
        ", expected " +
        (expected.output_file ? "\"" + Printable(*expected.output_file) + "\"" : "not created"));
  }
  if (observed.report_file != expected.report_file) {
    add("report file " + (observed.report_file ? Printable(*observed.report_file) : "none") +
        ", expected " + (expected.report_file ? Printable(*expected.report_file) : "none"));
  }
  bool same_output = observed.standard_output == expected.standard_output;
  if (expected.runtime_error) {
    // The run-time error line ends with a code location "SSSS:OOOO." in upper-case hex.
    const std::string& out = observed.standard_output;
    const std::string& prefix = expected.standard_output;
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
    add("standard output \"" + Printable(observed.standard_output, 600) + "\", expected \"" +
        Printable(expected.standard_output, 600) + "\"" +
        (expected.runtime_error ? " and a location" : ""));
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

std::string StandardErrorProblem(int exit_code, const std::string& standard_error) {
  bool failed = exit_code != 0 && exit_code != 255;
  if (!failed) {
    return standard_error.empty() ? ""
                                  : "standard error after exit code " + std::to_string(exit_code) +
                                        ": " + Printable(standard_error) + "\n";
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
