// Inputs read once (see stream_input.h).
#include "cut/stream_input.h"

#include "cut/count_measure.h"
#include "run/abort.h"

namespace velna {
namespace {

// Lines win when both counts are given: "/S4000 /L10" yields 10. KeepRuleFor tests LinesGiven the
// same way, so its measure and its count come from the same option.
std::int32_t CountOfCut(const CutSettings& settings) {
  return settings.LinesGiven ? settings.LineCount : settings.SizeCount;
}

}  // namespace

bool CutReadsInputOnce(const CutSettings& settings) {
  return !settings.Invert && CountOfCut(settings) > 0;
}

StreamKeepRule KeepRuleFor(const CutSettings& settings) {
  StreamKeepRule rule;
  rule.Head = settings.FromTop;
  if (settings.LinesGiven) {
    rule.By = StreamKeepRule::Measure::kLines;
  } else {
    // BinaryCut matters only here, for a cut by size; a cut by lines ignores it.
    rule.By =
        settings.BinaryCut ? StreamKeepRule::Measure::kBytes : StreamKeepRule::Measure::kLineBytes;
  }
  rule.Count = CountAsMeasure(CountOfCut(settings));
  return rule;
}

void ReadStream(const CutContext& context, StreamKeeper& keeper, ByteFile& stream) {
  // The status is held until the stream has been closed, so a failed read closes it too before
  // Abort ends the run.
  IoStatus read = keeper.ReadAll(stream);
  // The stream is closed as the copy of a pipe closes its source: nothing is left to report.
  stream.Close();
  if (!read.Ok()) {
    Abort(context.Target(), AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, read.Error));
  }
}

}  // namespace velna
