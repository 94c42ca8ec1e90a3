// What every fault test crosses and checks: the eight cut kinds, the three kinds of input, the
// inputs themselves, what a clean cut of them writes, and the exact lines of each way a run ends.
//
// The clean cuts come from a small model of their own (for inputs of CR LF lines only), not from
// the program, so a fault test also notices a program whose clean run is already wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velna::testing::faults {

struct CutKind {
  const char* Name;
  bool Lines;   // /L: else /S
  bool Binary;  // /BIN (with /S)
  bool Top;     // /TOP: else the default, the bottom
  bool Invert;  // /INV
};

inline const std::vector<CutKind>& AllCutKinds() {
  static const std::vector<CutKind> kinds = {
      {"LinesTop", true, false, true, false},     {"LinesTopInv", true, false, true, true},
      {"LinesBottom", true, false, false, false}, {"LinesBottomInv", true, false, false, true},
      {"Size", false, false, false, false},       {"SizeInv", false, false, false, true},
      {"SizeBin", false, true, false, false},     {"SizeBinInv", false, true, false, true},
  };
  return kinds;
}

// The kinds whose runs on the large input stand for all eight: the copier sees one head and one
// tail from each cut, and the large runs are the slow ones.
inline bool CopiesForAll(const CutKind& kind) {
  std::string name = kind.Name;
  return name == "LinesTop" || name == "LinesBottom" || name == "SizeBin" || name == "SizeBinInv";
}

enum class InputKind { kNamed, kStdinFile, kStdinPipe };

inline const std::vector<InputKind>& AllInputKinds() {
  static const std::vector<InputKind> kinds = {InputKind::kNamed, InputKind::kStdinFile,
                                               InputKind::kStdinPipe};
  return kinds;
}

inline const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kNamed:
      return "Named";
    case InputKind::kStdinFile:
      return "StdinFile";
    case InputKind::kStdinPipe:
      return "StdinPipe";
  }
  return "?";
}

// Lines of 8 to 60 bytes, each ended by CR LF, whose text tells every line apart.
inline std::string LogLines(std::size_t target_size) {
  std::string text;
  char line[96];
  for (unsigned i = 0; text.size() < target_size; ++i) {
    unsigned width = 3 + (i * 37) % 52;
    std::snprintf(line, sizeof line, "%06u %.*s\r\n", i, static_cast<int>(width),
                  "abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ.");
    text += line;
  }
  return text;
}

// A few KiB: a handful of reads and writes, so a k-loop stays short.
inline const std::string& SmallInput() {
  static const std::string input = LogLines(5000);
  return input;
}

// 2.75 MiB: four fifths of it are more than the copier's transfer chunk (256 blocks of 8193
// bytes), so the kernel's transfers (copy_file_range, sendfile) carry most of such a copy.
inline const std::string& LargeInput() {
  static const std::string input = LogLines(11 << 18);
  return input;
}

// The offsets right after each line, from 0.
inline std::vector<std::int64_t> LineEnds(const std::string& input) {
  std::vector<std::int64_t> ends = {0};
  for (std::size_t at = input.find("\r\n"); at != std::string::npos;
       at = input.find("\r\n", at + 2)) {
    ends.push_back(static_cast<std::int64_t>(at + 2));
  }
  return ends;
}

struct CleanCut {
  std::vector<std::string> Options;  // the count and the kind's options
  std::int64_t Boundary = 0;         // where the input divides into its top and bottom parts
  std::int64_t Start = 0;            // the extracted span of the input
  std::int64_t End = 0;
  std::string Output;
};

// The cut of `input` that extracts about `share` of it (0 < share < 1), as a clean run makes it.
inline CleanCut CutFor(const CutKind& kind, const std::string& input, double share) {
  const auto ends = LineEnds(input);
  const auto total_lines = static_cast<std::int64_t>(ends.size()) - 1;
  const auto size = static_cast<std::int64_t>(input.size());
  // The count names the part that /INV turns away from.
  const double named = kind.Invert ? 1.0 - share : share;
  std::int64_t n = kind.Lines ? static_cast<std::int64_t>(named * total_lines)
                              : static_cast<std::int64_t>(named * size);
  std::int64_t boundary = 0;
  if (kind.Binary) {
    boundary = kind.Top ? n : size - n;
  } else if (kind.Lines) {
    boundary = ends[kind.Top ? n : total_lines - n];
  } else {
    std::int64_t threshold = kind.Top ? n : size - n;
    std::size_t i = 0;
    while (ends[i] < threshold) ++i;
    boundary = ends[i];
  }
  CleanCut cut;
  cut.Options = {(kind.Lines ? "/L" : "/S") + std::to_string(n)};
  if (kind.Binary) cut.Options.push_back("/BIN");
  if (kind.Top) cut.Options.push_back("/TOP");
  if (kind.Invert) cut.Options.push_back("/INV");
  bool head = kind.Top != kind.Invert;
  cut.Boundary = boundary;
  cut.Start = head ? 0 : boundary;
  cut.End = head ? boundary : size;
  cut.Output = input.substr(static_cast<std::size_t>(cut.Start),
                            static_cast<std::size_t>(cut.End - cut.Start));
  return cut;
}

// A report's number field: right-aligned in 10 characters.
inline std::string Field(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(value));
  return text;
}

inline bool IsPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// The lines after "VELNA aborted." for each abort code, from the paths of the run.
struct RunPathsShown {
  std::string Input;   // empty: standard input
  std::string Output;  // empty: standard output
  std::string Report;  // empty: standard output
};

inline std::string AbortLines(int code, const RunPathsShown& paths) {
  std::string lines = "VELNA aborted.\r\n";
  switch (code) {
    case 1:
      return lines + "Cannot open read " + paths.Input + "\r\n";
    case 2:
      return lines + "Cannot open write " + paths.Output + "\r\n";
    case 3:
      return lines + "Cannot read  " + paths.Input + "\r\nCannot write " + paths.Output + "\r\n";
    case 4:
      return lines + "Cannot cut " + paths.Input + "\r\n";
    case 5:
      return lines + "Cannot open write " + paths.Report + "\r\n";
  }
  return "(no abort code " + std::to_string(code) + ")";
}

// Whether `text` is exactly one line naming a failure: "velna: cannot <step>: <reason>" LF.
inline bool IsFailureLine(const std::string& text) {
  const std::string lead = "velna: cannot ";
  std::size_t end = text.find('\n');
  return text.rfind(lead, 0) == 0 && end + 1 == text.size() && text.find(": ", lead.size()) < end &&
         text[end - 1] != ' ';
}

// Standard error of a failed run: what came before the line that names the failure (the abort
// lines of code 5), and that line.
inline std::string BeforeFailureLine(const std::string& err, std::string* line) {
  std::size_t at = err.rfind("velna: ");
  if (at == std::string::npos) at = err.size();
  if (line != nullptr) *line = err.substr(at);
  return err.substr(0, at);
}

// Whether `text` ends with the run-time error line of `number` (the location is any well-formed
// one: it names a check, not a behaviour), and gives what came before it.
inline bool EndsWithRunTimeError(const std::string& text, int number, std::string* before) {
  auto at = text.rfind("Runtime error ");
  if (at == std::string::npos) return false;
  // "Runtime error NNN at MMMM:SSSS." CR LF, with N decimal and M, S upper-case hexadecimal.
  const std::string tail = text.substr(at + 14);
  const std::string shape = "ddd at hhhh:hhhh.\r\n";
  if (tail.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = tail[i];
    bool fits = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                : shape[i] == 'h' ? ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
                                  : c == shape[i];
    if (!fits) return false;
  }
  if (std::stoi(tail.substr(0, 3)) != number) return false;
  if (before != nullptr) *before = text.substr(0, at);
  return true;
}

// How much of the input a clean cut extracts: the usual share, and a large one whose extracted
// part is longer than the copier's transfer chunk, so the copy goes through the transfer.
inline constexpr double kShare = 0.6;
inline constexpr double kLargeShare = 0.8;

// One cut kind from one kind of input, small or large, with the output named or not (a named
// output only with a named input).
struct MatrixCase {
  const CutKind* Kind;
  InputKind InputSource;
  bool Large;
  bool NamedOutput;
};

}  // namespace velna::testing::faults
