// The two early ends of a run: Abort (failures the program tests for itself, codes 1 to 5) and
// the run-time error exit (every other I/O error, range and overflow checks).
#pragma once

#include <cstdint>
#include <utility>

#include "platform/byte_file.h"
#include "platform/platform.h"
#include "run/check_site.h"
#include "run/failure.h"
#include "run/run_paths.h"
#include "run/text_output.h"

namespace velna {

enum class AbortCode : std::uint8_t {
  kCannotOpenInput = 1,
  kCannotCreateOutput = 2,
  kCopyFailed = 3,
  kCannotCut = 4,
  kCannotOpenReport = 5,
};

// What Abort writes to and names; also what the run-time error exit names.
struct AbortTarget {
  Platform& Host;
  TextOutput& Report;
  const RunPaths& Paths;
};

// Writes "VELNA aborted." and the code's lines to the report stream (code 5, whose stream did not
// open: to standard error), delivers an appended report, and ends the run with the code; `why`
// becomes the line on standard error. A write or delivery that fails turns the end into the
// run-time error exit.
[[noreturn]] void Abort(const AbortTarget& target, AbortCode code, const Failure& why);

// The run-time error exit: ends the run with `number` as exit code; the line
// "Runtime error NNN at MMMM:SSSS." goes to standard output after the exit actions, and `why`
// to standard error after it. An appended report's gathered text is delivered first; when that
// fails, the end is the run-time error exit of the failed delivery.
[[noreturn]] void RunTimeError(const AbortTarget& target, int number, CheckSite site,
                               const Failure& why);

// Delivers an appended report's gathered text (TextOutput::Deliver); a failure ends the run
// through the run-time error exit at `site`.
void DeliverReport(const AbortTarget& target, CheckSite site);

// The check after a step of a byte file or a text stream: its error ends the run through the
// run-time error exit, naming `step`; otherwise its value.
void CheckIo(const AbortTarget& target, const IoStatus& status, FailedStep step, CheckSite site);
template <typename T>
T CheckIo(const AbortTarget& target, IoResult<T> result, FailedStep step, CheckSite site) {
  CheckIo(target, IoStatus{result.Error}, step, site);
  return std::move(result.Value);
}

}  // namespace velna
