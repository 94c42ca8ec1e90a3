// The lines on standard error (see failure.h).
#include "run/failure.h"

#include "platform/dos_errors.h"

namespace velna {
namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr unsigned char kFirstAfterC1 = 0xA0;

void AppendOctalEscape(std::string& shown, unsigned char code) {
  shown += '\\';
  for (int shift : {6, 3, 0}) shown += static_cast<char>('0' + ((code >> shift) & 7));
}

bool IsContinuation(unsigned char code) {
  return (code & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence `text` starts with, or 0 when it starts with
// none: a stray continuation byte, a lead byte cut short, an overlong form, a surrogate, or a
// value beyond U+10FFFF, none of which a terminal reads as one character.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(next)) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (value < kShortest[length] || surrogate || value > 0x10FFFF) return 0;
  return length;
}

// Whether a well-formed sequence is one of U+0080 to U+009F (0xC2 0x80 to 0xC2 0x9F).
bool IsC1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) < kFirstAfterC1;
}

// Every name, and every other text the user or the environment gave, reaches a line through here.
std::string Shown(Platform& platform, std::string_view text) {
  return EscapedForLine(text, platform.BackslashSeparatesPaths());
}

// The typed form wins because it is what the user recognizes. When nothing was typed the path
// stands in, so the line never shows an empty name while a path is known.
std::string ShownTypedOr(Platform& platform, const std::string& typed, const std::string& path) {
  return Shown(platform, typed.empty() ? path : typed);
}

// The file as the user named it; a standard stream by its name; the temporary copy of a pipe or
// device that was being copied when the failure came, in the folder it was copied to.
std::string FileWords(Platform& platform, const RunPaths& paths, const Failure& failure) {
  // The path, not the token, decides whether the input is a standard stream: an empty InputPath
  // means standard input.
  std::string input = paths.InputPath.empty()
                          ? "standard input"
                          : ShownTypedOr(platform, paths.InputToken, paths.InputPath);
  switch (failure.Role) {
    case FileRole::kInput:
      // kCopyRead is left out on purpose: a read that fails during the copy is a failure of the
      // input itself. With an empty InputPath, kCopyWrite gives "the temporary copy of standard
      // input in" and the folder, kCopyRead just "standard input".
      if (failure.Error.Step == IoStep::kCopyCreate || failure.Error.Step == IoStep::kCopyWrite ||
          failure.Error.Step == IoStep::kCopyMargin) {
        return "the temporary copy of " + input + " in " +
               Shown(platform, platform.TemporaryDirectory());
      }
      return input;
    case FileRole::kOutput:
      return paths.OutputPath.empty() ? "standard output"
                                      : ShownTypedOr(platform, paths.OutputToken, paths.OutputPath);
    case FileRole::kReport:
      return paths.ReportPath.empty() ? "standard output"
                                      : ShownTypedOr(platform, paths.ReportToken, paths.ReportPath);
    case FileRole::kTerminal:
      return "the terminal";
    // No file words: this role fits only operations whose text names no file, such as kRun and
    // kChooseSides. With the others the step would end in a bare blank.
    case FileRole::kNone:
      break;
  }
  return {};
}

// The operation that failed: an opening that copies a pipe says which side of the copy failed.
Operation ActualOperation(const Failure& failure) {
  switch (failure.Error.Step) {
    case IoStep::kAsked:
    case IoStep::kPlantedLink:
      break;
    case IoStep::kCopyCreate:
      return Operation::kCreate;
    case IoStep::kCopyRead:
      return Operation::kRead;
    case IoStep::kCopyWrite:
    case IoStep::kCopyMargin:
      return Operation::kWrite;
  }
  return failure.Op;
}

// Holds neither prefix nor reason, so that FailureLine can compare two failures by this text
// alone.
std::string StepWords(Platform& platform, const RunPaths& paths, const Failure& failure) {
  std::string file = FileWords(platform, paths, failure);
  switch (ActualOperation(failure)) {
    case Operation::kOpenForReading:
      return "cannot open " + file + " for reading";
    case Operation::kCreate:
      return "cannot create " + file;
    case Operation::kOpenForWriting:
      return "cannot open " + file + " for writing";
    case Operation::kOpenForAppending:
      return "cannot open " + file + " for appending";
    case Operation::kRead:
      return "cannot read " + file;
    case Operation::kWrite:
      return "cannot write " + file;
    case Operation::kSize:
      return "cannot get the size of " + file;
    case Operation::kSeek:
      return "cannot seek in " + file;
    case Operation::kClose:
      return "cannot close " + file;
    case Operation::kLock:
      return "cannot lock " + file;
    case Operation::kCut:
      return "cannot cut " + file;
    case Operation::kChooseSides:
      return "cannot label the sides of the report";
    case Operation::kShowHelp:
      return "cannot show the help on " + file;
    case Operation::kRun:
      return "cannot go on";
  }
  return "cannot go on";
}

std::string ReasonWords(Platform& platform, const Failure& failure) {
  switch (failure.Why) {
    case Cause::kSystem:
      break;
    case Cause::kIsTheInput:
      return "it is the input file";
    case Cause::kIsTheOutput:
      return "it is the output file";
    case Cause::kIsTheReport:
      return "it is the report file";
    case Cause::kCountTooLarge:
      return "too many lines or bytes to count";
    case Cause::kCountOutOfRange:
      return "count out of range";
    case Cause::kIndexOutOfRange:
      return "index out of range";
    case Cause::kOutOfMemory:
      return "out of memory";
    case Cause::kInputCutShort:
      return "it became shorter while it was cut";
    case Cause::kLockTimedOut:
      return "another program has held it for " + std::to_string(kAppendLockPatienceSeconds) +
             " seconds";
  }
  if (failure.Error.Step == IoStep::kPlantedLink) {
    return "it is another user's symbolic link in a sticky world-writable folder; not followed";
  }
  if (failure.Error.Step == IoStep::kCopyMargin) {
    // The words before it name the temporary copy's folder already, when the copy is the input's.
    std::string where = failure.Role == FileRole::kInput
                            ? ""
                            : " in " + Shown(platform, platform.TemporaryDirectory());
    return "only " + std::to_string(failure.Error.SpaceLeft) + " bytes left" + where +
           ", too few to go on";
  }
  if (failure.Error.System != 0) return platform.DescribeSystemError(failure.Error.System);
  if (const char* words = DosErrorText(failure.Error.Dos)) return words;
  return "error " + std::to_string(failure.Error.Dos);
}

// The option is the program's own text (host_words), never the user's: it needs no escapes.
std::string Hint(const std::string& meant) {
  return meant.empty() ? std::string() : " (did you mean " + meant + "?)";
}

}  // namespace

std::string EscapedForLine(std::string_view text, bool backslash_separates_paths) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const char character = text[at];
    const auto code = static_cast<unsigned char>(character);
    if (code >= kFirstNonAscii) {
      // A C1 control (U+0080 to U+009F) is a terminal sequence as its UTF-8 form and as a lone
      // byte alike (0x9B and \302\233 both start a CSI): escaped byte for byte. Any other
      // character, and any other byte, stays as the user's terminal shows it.
      std::size_t length = Utf8SequenceLength(text.substr(at));
      bool control = length == 0 ? code < kFirstAfterC1 : IsC1Control(text.substr(at, length));
      std::size_t bytes = length == 0 ? 1 : length;
      for (char part : text.substr(at, bytes)) {
        if (control) {
          AppendOctalEscape(shown, static_cast<unsigned char>(part));
        } else {
          shown += part;
        }
      }
      at += bytes;
      continue;
    }
    ++at;
    switch (character) {
      case '\n':
        shown += "\\n";
        continue;
      case '\t':
        shown += "\\t";
        continue;
      case '\r':
        shown += "\\r";
        continue;
      case '\\':
        shown += backslash_separates_paths ? "\\" : "\\\\";
        continue;
      default:
        break;
    }
    if (code < kFirstPrintable || code == kDelete) {
      AppendOctalEscape(shown, code);
    } else {
      shown += character;
    }
  }
  return shown;
}

// The result must end in exactly one newline: the longer form below and WarningLine take off the
// last character before they add their words.
std::string FailureLine(Platform& platform, const RunPaths& paths, const Failure& failure) {
  return "velna: " + StepWords(platform, paths, failure) + ": " + ReasonWords(platform, failure) +
         "\n";
}

std::string FailureLine(Platform& platform, const RunPaths& paths, const Failure& failure,
                        const Failure& then) {
  std::string line = FailureLine(platform, paths, failure);
  // Standard output under two roles (the output and the report) is one step to the user.
  std::string then_step = StepWords(platform, paths, then);
  // Compared as text, not by role, since an output and a report with empty paths both read "cannot
  // write standard output". The second reason is then dropped, even if it differs.
  if (then_step == StepWords(platform, paths, failure)) return line;
  line.pop_back();
  return line + "; then " + then_step + ": " + ReasonWords(platform, then) + "\n";
}

// `going_on` is added as it stands, without escaping, so it should be the program's own words; a
// name in it would have to go through EscapedForLine first.
std::string WarningLine(Platform& platform, const RunPaths& paths, const Failure& failure,
                        const std::string& going_on) {
  std::string line = FailureLine(platform, paths, failure);
  line.pop_back();
  return line + "; " + going_on + "\n";
}

std::string IgnoredWordsLine(Platform& platform, const std::vector<std::string>& words,
                             const std::string& meant) {
  std::string line = "velna: ignored:";
  for (const std::string& word : words) {
    line += ' ';
    line += Shown(platform, word);
  }
  return line + Hint(meant) + "\n";
}

std::string NoCutLine(const std::string& meant) {
  return "velna: no cut: no /L or /S count was accepted" + Hint(meant) + "\n";
}

std::string StopLine(Platform& platform, const std::optional<RunPaths>& cut_paths,
                     const std::string& stop_name) {
  std::string line = "velna: stopped by " + stop_name;
  if (!cut_paths) return line + "\n";
  if (cut_paths->OutputPath.empty())
    return line + "; the output to standard output is incomplete\n";
  const std::string output =
      FileWords(platform, *cut_paths, {Operation::kWrite, FileRole::kOutput});
  // A stop before the copy leaves no output to distrust; one that was there stays as it was.
  if (!platform.QueryAttributes(cut_paths->OutputToken)) {
    return line + " before the output " + output + " was created\n";
  }
  return line + "; the output " + output + " is incomplete\n";
}

// The line must come already escaped, as nothing is escaped here. WriteCharacters returns no
// status, so a failed write cannot be noticed at this point.
void WriteFailureLine(Platform& platform, const std::string& line) {
  platform.WriteCharacters(StandardHandle::kError, line);
}

}  // namespace velna
