// A reference model of the cut, written apart from the product to check it against.
//
// It reads lines the way the run-time and the long-line reader do (128-byte fills, CR or LF as
// the separator, one LF after a CR taken with it, Ctrl-Z ending the reading), cuts in line mode and
// in byte mode, and predicts what a whole run shows: the output file, standard output, the report
// file and the exit code. It is deliberately plain (one byte at a time, no product code) so that
// a disagreement with the product points at the product, or at a rule misread in one of the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velna::model {

inline constexpr std::int32_t NoLimit = 2147483647;
// Stands for "no limit" wherever a count is compared with a measured value: above all of them.
inline constexpr std::int64_t kUnbounded = std::int64_t{1} << 62;

// One line as the reader delivers it: the characters it stores (at most 8192, NULs included) and
// the input's offset of the next unread byte after it.
struct ModelLine {
  std::string Stored;
  std::int64_t End = 0;
};

// Every line the passes read: lines are read while the end-of-file test is false.
std::vector<ModelLine> ReadLines(const std::string& input);

struct ModelTotals {
  std::int64_t TotalLines = 0;
  std::int64_t CountedBytes = 0;  // where pass 1 stopped: the offset after its last line
};
ModelTotals CountLines(const std::vector<ModelLine>& lines);

struct ModelBoundary {
  std::int64_t CutLine = 0;
  std::int64_t CutOffset = 0;
};
// Pass 2: lines are read until the line count reaches `line_threshold` or the offset reaches
// `byte_threshold` (kUnbounded: never), or the reading ends.
ModelBoundary FindBoundary(const std::vector<ModelLine>& lines, std::int64_t line_threshold,
                           std::int64_t byte_threshold);

enum class InputKind { kNamedFile, kRedirectedFile, kPipe };
enum class Direction { kNone, kTop, kBottom, kBoth };

// A command line from the set the model understands: well-formed options, typed counts. A negative
// count is typed and echoed, but refused.
struct ModelCommand {
  InputKind Input = InputKind::kNamedFile;
  // Only a named input can be followed by an output name; otherwise the output is standard output.
  bool NamedOutput = true;
  Direction From = Direction::kNone;
  std::optional<std::int32_t> Lines;  // "/L" and its count as typed
  std::optional<std::int32_t> Size;   // "/S"
  bool Binary = false;
  bool Invert = false;
  bool ReportFile = false;  // "/REP rep.txt": the report goes to that file
  // "/APP": the report extends the file; the model predicts only what this run adds.
  bool AppendReport = false;
  // "/L 5" instead of "/L5".
  bool CountApart = false;
};

// Where the model's files live: the simulated current directory and the names typed.
inline constexpr const char* kDirectory = "/work";
inline constexpr const char* kInputName = "in.txt";
inline constexpr const char* kOutputName = "Out.txt";
inline constexpr const char* kReportName = "rep.txt";
std::string InputFilePath();
std::string OutputFilePath();
std::string ReportFilePath();

std::vector<std::string> Parameters(const ModelCommand& command);
// The report's CmdLine text for these parameters.
std::string Echo(const ModelCommand& command);

struct ModelOutcome {
  int ExitCode = 0;
  // The named output file's content; nothing when it is not created (or not named).
  std::optional<std::string> OutputFile;
  std::string StandardOutput;
  std::optional<std::string> ReportFile;
  // True when the run ends through the run-time error exit: standard output then ends with
  // "Runtime error NNN at " and a location the model cannot know (see Discrepancy).
  bool RuntimeError = false;
  // The help screen ends the run instead of a cut: nothing is opened, created or reported.
  bool Help = false;
  // For the figures' own checks.
  bool Cut = false;
  std::int64_t PreCutBytes = 0;
  std::int64_t ExtractedBytes = 0;
};

ModelOutcome PredictRun(const ModelCommand& command, const std::string& input);

// What a run of the product showed.
struct ObservedRun {
  int ExitCode = 0;
  std::optional<std::string> OutputFile;
  std::string StandardOutput;
  std::optional<std::string> ReportFile;
  bool HelpShown = false;  // something was written on the console
};

// Empty when the observed run is the predicted one; otherwise what differs.
std::string Discrepancy(const ModelOutcome& expected, const ObservedRun& observed);

// Short printable form of bytes for failure messages.
std::string Printable(const std::string& bytes, std::size_t limit = 200);

// Empty when standard error holds what a run that ended with `exit_code` writes there: after an
// abort or a run-time error exactly one line "velna: cannot <operation> ...: <reason>", after a
// help shown for a command line without an accepted count the one line that says so, after any
// other normal end or an interrupt nothing. The model's command lines leave no word over, so no
// "ignored" line is ever due. Otherwise what is wrong.
std::string StandardErrorProblem(int exit_code, const std::string& standard_error,
                                 bool help_for_no_count);

}  // namespace velna::model
