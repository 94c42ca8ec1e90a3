// Why a run failed, as the one line on standard error says it.
//
// The abort lines and the run-time error line are fixed texts that name neither the failing step
// nor the system's reason, and with /REP they reach only the report file. So every run that ends
// through Abort or the run-time error exit also writes exactly one line to standard error:
//
//   velna: cannot open app.log for reading: No such file or directory
//   velna: cannot write app.new: No space left on device
//
// that is the operation, the file as the user named it (or the standard stream), and the reason:
// the system's own words for the host error that came with the failure, or the program's words
// for a failure of its own. The line is built at the end that is taken, from the failure that
// caused it, and written once the exit actions have run (RunProgram).
//
// Two lines tell of a command line that does not say what was likely meant, before anything is
// read; they change nothing else in the run:
//
//   velna: ignored: /TPO
//   velna: no cut: no /L or /S count was accepted
//
// Either may end with a hint at the option a count in another tool's form stands for:
//
//   velna: ignored: -n 100 (did you mean /L100?)
//
// Names in every line are shown with their control characters escaped (EscapedForLine): a name
// is the user's text, and a newline or an escape sequence in it must neither split the line nor
// reach the terminal. The report keeps the names byte for byte: it is data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.h"
#include "platform/platform.h"
#include "run/run_paths.h"

namespace velna {

// What was being done when the failure came.
enum class Operation : std::uint8_t {
  kOpenForReading,
  kCreate,
  kOpenForWriting,    // the report, replaced
  kOpenForAppending,  // the report, extended
  kRead,
  kWrite,  // also a flush, where a delayed write shows its failure
  kSize,
  kSeek,
  kClose,
  kLock,  // the report's lock, for appending
  kCut,
  kChooseSides,  // the report's side labels
  kShowHelp,
  kRun,  // the run as a whole (memory)
};

// Which file it was done to.
enum class FileRole : std::uint8_t {
  kInput,
  kOutput,
  kReport,
  kTerminal,
  kNone,
};

// The program's own reasons, for failures that the system did not give.
enum class Cause : std::uint8_t {
  kSystem,           // the IoError says why
  kIsTheInput,       // the file named is the input, which writing it would destroy
  kIsTheOutput,      // ... the output
  kIsTheReport,      // ... the report
  kCountTooLarge,    // a cut line or offset reaches the largest count
  kCountOutOfRange,  // a count outside the range it is kept in (overflow check)
  kIndexOutOfRange,  // an index outside its declared range (range check)
  kOutOfMemory,
  kLockTimedOut,   // another program held the lock for longer than an opening waits
  kInputCutShort,  // the input ended before the bytes the cut had counted in it were copied
};

struct Failure {
  Operation Op = Operation::kRead;
  FileRole Role = FileRole::kNone;
  IoError Error{};
  Cause Why = Cause::kSystem;
};

// The failing step, for the checks that take the failure from a result or the pending error.
struct FailedStep {
  Operation Op;
  FileRole Role;
};

inline Failure SystemFailure(FailedStep step, IoError error) {
  return {step.Op, step.Role, error, Cause::kSystem};
}
inline Failure OwnFailure(FailedStep step, Cause cause) {
  return {step.Op, step.Role, {}, cause};
}

// "velna: <operation> <file>: <reason>" and its line end. The system's reason comes in the
// platform's words (Platform::DescribeSystemError).
std::string FailureLine(Platform& platform, const RunPaths& paths, const Failure& failure);

// The same line for a run that then also failed to tell its failure: writing the abort lines met
// `then`, which adds its own words unless it is the same step on the same file.
std::string FailureLine(Platform& platform, const RunPaths& paths, const Failure& failure,
                        const Failure& then);

// A line for a failure that the run goes on after: the failure line and what the run does
// instead ("velna: cannot lock rep.log: ...; appending without the lock").
std::string WarningLine(Platform& platform, const RunPaths& paths, const Failure& failure,
                        const std::string& going_on);

// `text` as a line shows it: bytes below 32 and 127 as C escapes (\n, \t and \r by name, the
// others as a backslash and three octal digits, such as \033), and a backslash doubled so that the
// escapes read back without doubt. Where a backslash separates the parts of a path (Windows) it
// can be part of no name and stays single. The C1 controls, U+0080 to U+009F in UTF-8 and the
// bytes 0x80 to 0x9F that are part of no UTF-8 character, are escaped byte for byte (\302\233,
// \233), since a terminal takes them as sequences too; every other byte from 128 on stays as it
// is, so a UTF-8 name reads right.
std::string EscapedForLine(std::string_view text, bool backslash_separates_paths);

// "velna: ignored: " and the words the command line left over, as typed, separated by blanks;
// then the hint at `meant`, the option likely meant, unless it is empty.
std::string IgnoredWordsLine(Platform& platform, const std::vector<std::string>& words,
                             const std::string& meant = {});

// The line for a command line that has words but no accepted /L or /S count, so only the help is
// shown; with the hint at `meant` as above.
std::string NoCutLine(const std::string& meant = {});

// The line of a run stopped from outside (SIGTERM, SIGHUP), by the stop's name. Once the cut's
// names are known (`cut_paths`), it also says that the output is incomplete, naming it, or that
// there is none yet:
//   velna: stopped by SIGTERM; the output app.tail is incomplete
//   velna: stopped by SIGHUP before the output app.tail was created
std::string StopLine(Platform& platform, const std::optional<RunPaths>& cut_paths,
                     const std::string& stop_name);

// Writes a failure line to standard error, straight, bypassing every stream. A standard error
// that cannot take it (closed, full) changes nothing: the run ends as it would have.
void WriteFailureLine(Platform& platform, const std::string& line);

}  // namespace velna
