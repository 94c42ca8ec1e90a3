// ParseCommandLine: the host's parameters into CutSettings and CmdLineEcho.
//
// All parameters are joined into one working line, and the pieces are taken out of it in a fixed
// order: the help request, the input name, the output name, "/REP" with its name, "/BOT", "/TOP",
// "/S" with its count, "/L" with its count, "/BIN", "/INV", "/APP". Each piece found is deleted
// and echoed; whatever is left at the end is not used, and is given back as the words left over
// so the run can name them (a typo such as "/TPO" must not pass unseen). Options are searched
// anywhere in the remaining text, so "/BINX" is "/BIN" and an earlier search can take a later
// piece apart: command lines written for this order keep meaning what they meant, so it stays.
//
// The report name is taken right after the names because paths on this host are full of "/"
// followed by letters: searched last, "/REP /var/log/x" would lose its "/L" to the line count.
// Its echo still comes where it always stood, after "/INV" and before "/APP".
//
// The working line is kept twice, in step. The search copy is upper-cased and is where options and
// the blanks that end words are found; the typed copy keeps the case the names were typed in. Both
// have the same length and every deletion is applied to both, so a position found in one is the
// same piece in the other.
#include "driver/command_line.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/strings.h"

namespace velna {

namespace {

// The one separator the joining puts behind every parameter; words end at it.
constexpr char kBlank = ' ';

// Stands in the search copy for a blank or control character inside one argument. The host hands
// the arguments over already split, so such a character is part of a name or value, never a
// separator: the mark is above the trimmed codes 0 to 32, so no trim removes it, no blank search
// stops at it, and it is part of no option text. It never shows: names, counts and the echo come
// from the typed copy.
constexpr char kInnerBlankMark = '\x7F';

constexpr unsigned char kLastBlankCode = 32;

constexpr std::ptrdiff_t kOptionLength = 4;       // "/BOT", "/TOP", "/BIN", "/INV", "/REP", "/APP"
constexpr std::ptrdiff_t kCountOptionLength = 2;  // "/S", "/L"

struct WorkLine {
  std::string Search;
  std::string Typed;
};

std::string MarkInnerBlanks(std::string text) {
  for (char& character : text) {
    if (static_cast<unsigned char>(character) <= kLastBlankCode) character = kInnerBlankMark;
  }
  return text;
}

WorkLine JoinParameters(const std::vector<std::string>& parameters) {
  WorkLine line;
  for (const std::string& parameter : parameters) {
    if (parameter.empty()) continue;
    line.Typed += parameter + kBlank;
    line.Search += MarkInnerBlanks(UpperCaseStr(parameter)) + kBlank;
  }
  return line;
}

void DeleteFromBoth(WorkLine& line, std::ptrdiff_t start, std::ptrdiff_t count) {
  DeletePart(line.Search, start, count);
  DeletePart(line.Typed, start, count);
}

// The number of leading characters a trim takes off. Measured on the search copy, where only the
// separators count as blank, and then applied to the typed copy as a plain deletion.
std::ptrdiff_t LeadingBlankCount(std::string_view search) {
  return static_cast<std::ptrdiff_t>(search.size() - TrimLeft(search).size());
}

void TrimLeftBoth(WorkLine& line) {
  DeleteFromBoth(line, 1, LeadingBlankCount(line.Search));
}

// A word beginning with "/" is an option, except an absolute path: one with a further "/" behind
// its first character. A word such as "a/b" is a name anyway.
bool IsName(std::string_view word) {
  if (word.empty()) return false;
  return word.front() != '/' || word.find('/', 1) != std::string_view::npos;
}

// Takes the first word of the line as a name when it is one, and returns it as typed (empty when
// no name was taken). The blank behind the name stays in the line.
std::string TakeName(WorkLine& line) {
  TrimLeftBoth(line);
  const std::ptrdiff_t word_length = FindText(line.Search, std::string_view(&kBlank, 1)) - 1;
  if (!IsName(CopyPart(line.Search, 1, word_length))) return {};
  std::string name = CopyPart(line.Typed, 1, word_length);
  DeleteFromBoth(line, 1, word_length);
  return name;
}

void TakeInputName(WorkLine& line, CutSettings& settings) {
  settings.InputToken = TakeName(line);
  settings.InputGiven = !settings.InputToken.empty();
  if (settings.InputGiven) settings.CmdLineEcho += settings.InputToken + kBlank;
}

// Only the word right after an input name can be an output name: with no input name taken, the
// line still begins with the same word, which is an option or nothing.
void TakeOutputName(WorkLine& line, CutSettings& settings) {
  settings.OutputToken = TakeName(line);
  settings.OutputGiven = !settings.OutputToken.empty();
  if (settings.OutputGiven) settings.CmdLineEcho += kBlank + settings.OutputToken + kBlank;
}

// A four-letter option without a value, taken at its first occurrence only; a repetition stays
// behind and is ignored.
bool TakeFlag(WorkLine& line, std::string_view option, std::string& echo) {
  const std::ptrdiff_t position = FindText(line.Search, option);
  if (position == 0) return false;
  echo += std::string(option) + kBlank;
  DeleteFromBoth(line, position, kOptionLength);
  return true;
}

// "/BOT" is taken first and "/TOP" after it, independently, so with both the top wins.
void TakeDirection(WorkLine& line, CutSettings& settings) {
  if (TakeFlag(line, "/BOT", settings.CmdLineEcho)) {
    settings.FromTop = false;
    settings.DirectionGiven = true;
  }
  if (TakeFlag(line, "/TOP", settings.CmdLineEcho)) {
    settings.FromTop = true;
    settings.DirectionGiven = true;
  }
}

struct CountOption {
  bool Given = false;
  std::int32_t Count = 0;
  std::string Text;
};

// The value runs from right after the option to the first blank behind the option's next
// character. So the value may follow directly ("/S4000") or as the next parameter ("/S 4000", the
// text then starting with the separator), and an option at the very end has an empty value.
CountOption TakeCountText(WorkLine& line, std::string_view option, std::string& echo) {
  CountOption taken;
  const std::ptrdiff_t position = FindText(line.Search, option);
  if (position == 0) return taken;
  const std::ptrdiff_t value_start = position + kCountOptionLength;
  const std::ptrdiff_t value_end = FindCharAfter(kBlank, value_start, line.Search);
  taken.Text = UpperCaseStr(CopyPart(line.Typed, value_start, value_end - value_start));
  // A negative count is refused like one that does not convert: a script that computes a count
  // and gets it wrong ("/L-5", or "/L$FFFFFFFF", which is -1) must not empty its log with a cut
  // of nothing. "-0" is 0, no limit, and stays accepted.
  const CountConversion converted = StrToCount(taken.Text);
  taken.Count = converted.Value.value_or(converted.FailedAt);
  taken.Given = converted.Value && *converted.Value >= 0;
  // A text that is refused is echoed and deleted all the same: it was recognised.
  echo += std::string(option) + taken.Text + kBlank;
  DeleteFromBoth(line, position,
                 static_cast<std::ptrdiff_t>(taken.Text.size()) + kCountOptionLength);
  return taken;
}

// A count of 0, and an absent one, means no limit. A refused text leaves its failure position or
// its negative value in the count, which is never 0; nobody reads it, as the option counts as not
// given.
CountOption TakeCount(WorkLine& line, std::string_view option, std::string& echo) {
  CountOption taken = TakeCountText(line, option, echo);
  if (taken.Count == 0) taken.Count = NoLimit;
  return taken;
}

void TakeSize(WorkLine& line, CutSettings& settings) {
  CountOption size = TakeCount(line, "/S", settings.CmdLineEcho);
  settings.SizeGiven = size.Given;
  settings.SizeCount = size.Count;
  settings.SizeCountText = std::move(size.Text);
}

void TakeLines(WorkLine& line, CutSettings& settings) {
  CountOption lines = TakeCount(line, "/L", settings.CmdLineEcho);
  settings.LinesGiven = lines.Given;
  settings.LineCount = lines.Count;
  settings.LineCountText = std::move(lines.Text);
}

// The report name is taken like a count's text, directly behind "/REP" or as the next parameter,
// so "/REP /APP" names a report file "/APP". The raw text is deleted at its full length before
// the trim; the trim is measured on the search copy, keeping blanks typed inside the argument.
std::string TakeReportToken(WorkLine& line, std::ptrdiff_t position) {
  const std::ptrdiff_t name_start = position + kOptionLength;
  const std::ptrdiff_t name_end = FindCharAfter(kBlank, name_start, line.Search);
  const std::string raw_search = CopyPart(line.Search, name_start, name_end - name_start);
  const std::string raw_typed = CopyPart(line.Typed, name_start, name_end - name_start);
  DeleteFromBoth(line, position, static_cast<std::ptrdiff_t>(raw_search.size()) + kOptionLength);
  return CopyPart(raw_typed, LeadingBlankCount(raw_search) + 1,
                  static_cast<std::ptrdiff_t>(TrimBoth(raw_search).size()));
}

// "/REP" without a name (the last parameter) is taken out of the line but counts as not given.
void TakeReport(WorkLine& line, CutSettings& settings) {
  const std::ptrdiff_t position = FindText(line.Search, "/REP");
  if (position == 0) return;
  settings.ReportToken = TakeReportToken(line, position);
  settings.ReportGiven = !settings.ReportToken.empty();
}

void EchoReport(CutSettings& settings) {
  if (settings.ReportGiven) {
    settings.CmdLineEcho += std::string("/REP") + kBlank + settings.ReportToken + kBlank;
  }
}

// The words of what is left, cut at the separators of the search copy (a blank typed inside an
// argument is marked there, so it stays inside its word) and taken from the typed copy.
std::vector<std::string> LeftOverWords(const WorkLine& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.Search.size()) {
    std::size_t end = line.Search.find(kBlank, start);
    if (end == std::string::npos) end = line.Search.size();
    if (end > start) words.push_back(line.Typed.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

CutSettings ParseCommandLine(const std::vector<std::string>& parameters) {
  std::vector<std::string> left_over;
  return ParseCommandLine(parameters, left_over);
}

CutSettings ParseCommandLine(const std::vector<std::string>& parameters,
                             std::vector<std::string>& left_over) {
  left_over.clear();
  CutSettings settings;
  WorkLine line = JoinParameters(parameters);
  if (FindText(line.Search, "/?") > 0) {
    settings.HelpWanted = true;
    return settings;
  }
  TakeInputName(line, settings);
  TakeOutputName(line, settings);
  TakeReport(line, settings);
  TakeDirection(line, settings);
  TakeSize(line, settings);
  TakeLines(line, settings);
  settings.BinaryCut = TakeFlag(line, "/BIN", settings.CmdLineEcho);
  settings.Invert = TakeFlag(line, "/INV", settings.CmdLineEcho);
  EchoReport(settings);
  settings.AppendReport = TakeFlag(line, "/APP", settings.CmdLineEcho);
  left_over = LeftOverWords(line);
  return settings;
}

}  // namespace velna
