// The line-mode cut (see line_cut.h).
//
//   options      threshold in force          output
//   /TOP /Ln     line n                      the first n lines
//   /TOP /INV    line n                      every line after the first n
//   /BOT /Ln     line TotalLines - n         the last n lines
//   /BOT /INV    line TotalLines - n         every line before the last n
//   /TOP /Sn     byte n                      the lines up to the one holding the n-th byte
//   /BOT /Sn     byte CountedBytes - n       the last lines that fit in n bytes
//
// Offsets are real positions in the input: after each line, the offset of the next unread byte
// (its bytes, any excess over 8192 characters, and its line end: CR, CR LF or LF), or the offset
// of the Ctrl-Z where reading stops. So a boundary is always a line boundary of the input, also
// for lines that end in a lone CR or a lone LF, are longer than 8192 characters, hold a NUL or end
// the file without a line end.
//
// Two ways of reading give these figures: the three passes of the line reader below, and the
// fast line engine (fast_line_engine.h), which reads the input once and is what LineCut uses;
// everything after the figures (thresholds, limit, copy, report) is shared.
#include "cut/line_cut.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "cut/copy_range.h"
#include "cut/count_measure.h"
#include "cut/cut_report.h"
#include "cut/input_lines.h"
#include "cut/open_input.h"
#include "cut/stream_input.h"
#include "lines/fast_line_engine.h"
#include "lines/line_ends.h"
#include "run/abort.h"

namespace velna {
namespace {

struct LineNumbers {
  std::int64_t DeletedLines = 0;
  std::int64_t ExtractedLines = 0;
};

// The report's line numbers when the top part holds `top` lines and the bottom part `bottom`.
LineNumbers NumbersForParts(const CutSettings& settings, std::int64_t top, std::int64_t bottom) {
  bool top_extracted = TopIsExtracted(settings);
  return top_extracted ? LineNumbers{bottom, top} : LineNumbers{top, bottom};
}

// The thresholds of a cut and the report's line numbers for a line count (those of a size count
// follow from the boundary).
struct LineChoice {
  LineThresholds Thresholds;
  LineNumbers Numbers;
};

// None when the input holds fewer lines (or bytes) than the count: it is not cut.
std::optional<LineChoice> ChooseThresholds(const CutContext& context, const LineTotals& totals) {
  const CutSettings& settings = context.Settings;
  const std::int64_t none = kAboveEveryInput;
  LineChoice choice;
  if (settings.LinesGiven) {
    std::int32_t n = settings.LineCount;
    if (totals.TotalLines < CountAsMeasure(n)) return std::nullopt;
    std::int64_t rest = SubtractOrRunTimeError(context.Target(), totals.TotalLines, n,
                                               SiteOf(Check::kLineCutLinesFromCount));
    choice.Thresholds.LineThreshold = settings.FromTop ? n : rest;
    choice.Thresholds.ByteThreshold = none;
    choice.Numbers =
        settings.FromTop ? NumbersForParts(settings, n, rest) : NumbersForParts(settings, rest, n);
    return choice;
  }
  std::int32_t n = settings.SizeCount;
  if (totals.CountedBytes < CountAsMeasure(n)) return std::nullopt;
  choice.Thresholds.LineThreshold = none;
  choice.Thresholds.ByteThreshold =
      settings.FromTop ? n
                       : SubtractOrRunTimeError(context.Target(), totals.CountedBytes, n,
                                                SiteOf(Check::kLineCutBytesFromCount));
  return choice;
}

// Pass 2 ends the run when a count has run out of room, before pass 3 and before anything is
// written.
void CheckBoundaryLimit(const CutContext& context, const LineBoundary& boundary) {
  if (BoundaryOverflows(boundary)) {
    Abort(context.Target(), AbortCode::kCannotCut,
          OwnFailure({Operation::kCut, FileRole::kInput}, Cause::kCountTooLarge));
  }
}

void CloseByteInput(const CutContext& context, ByteFile& input) {
  CheckIo(context.Target(), input.Close(), {Operation::kClose, FileRole::kInput},
          SiteOf(Check::kLineCutAfterClose));
}

// An input with fewer lines (or bytes) than the count: it is closed unused and not cut.
CutResults NotCut(const CutContext& context, ByteFile& input, const LineTotals& totals) {
  CloseByteInput(context, input);
  CutResults results;
  results.TotalLines = totals.TotalLines;
  results.CutNeeded = false;
  WriteNotCutReport(context);
  return results;
}

// Once the whole input has been read: the report's line numbers, then the copy, then the report,
// so the report never names lines the copy did not write.
CutResults CopyAndReport(const CutContext& context, ByteFile& input, const LineTotals& totals,
                         const LineBoundary& boundary, LineNumbers numbers) {
  const CutSettings& settings = context.Settings;
  CutResults results;
  results.CutNeeded = true;
  results.TotalLines = totals.TotalLines;
  if (settings.SizeGiven) {
    numbers = NumbersForParts(settings, boundary.CutLine, totals.TotalLines - boundary.CutLine);
  }
  results.DeletedLines = numbers.DeletedLines;
  results.ExtractedLines = numbers.ExtractedLines;

  CopyOptions copy;
  copy.InputSize = totals.InputSize;
  copy.CountedSize = totals.InputSize;
  CopyTotals copied = CopyRangeWith(context, input, boundary.CutOffset, copy);
  results.PreCutBytes = copied.PreCutBytes;
  results.ExtractedBytes = copied.ExtractedBytes;
  WriteCutReport(context, results, ReportForm::kLineMode);
  return results;
}

// The engine's threads: no more than the processors this run may use.
FastLineOptions EngineOptionsFor(const CutContext& context) {
  FastLineOptions options;
  options.MaxThreads = std::clamp(context.Host.Processors(), 1u, options.MaxThreads);
  return options;
}

}  // namespace

// The measures are 64-bit, so 2147483647 is an ordinary line or offset of an input of 2 GiB or
// more; "no threshold" is kAboveEveryInput, an offset of 2 EiB, beyond any real file. A boundary
// that reaches it could lie where counting ran out rather than where the count asked, so the cut
// is refused. No real input gets there; the check guards the count against overflowing.
bool BoundaryOverflows(const LineBoundary& boundary) {
  return boundary.CutLine >= kAboveEveryInput || boundary.CutOffset >= kAboveEveryInput;
}

LineTotals CountInputLines(const CutContext& context, ByteFile& input) {
  InputLines lines(context.Target(), input, context.Buffer);
  LineTotals totals;
  while (!lines.AtEnd()) {
    totals.CountedBytes = lines.ReadLine();
    ++totals.TotalLines;
  }
  totals.InputSize = std::max(totals.CountedBytes, lines.Size());
  return totals;
}

LineBoundary FindLineBoundary(const CutContext& context, ByteFile& input,
                              const LineThresholds& thresholds) {
  InputLines lines(context.Target(), input, context.Buffer);
  std::int64_t lines_read = 0;
  std::int64_t bytes_read = 0;
  bool line_reached = 0 >= thresholds.LineThreshold;
  bool byte_reached = 0 >= thresholds.ByteThreshold;
  while (!lines.AtEnd() && !line_reached && !byte_reached) {
    bytes_read = lines.ReadLine();
    ++lines_read;
    line_reached = lines_read >= thresholds.LineThreshold;
    byte_reached = bytes_read >= thresholds.ByteThreshold;
  }
  CheckBoundaryLimit(context, {lines_read, bytes_read});
  while (!lines.AtEnd()) lines.ReadLine();
  return {lines_read, bytes_read};
}

namespace {

CutResults LineCutByPassesOf(const CutContext& context, ByteFile& input) {
  LineTotals totals = CountInputLines(context, input);
  const std::optional<LineChoice> choice = ChooseThresholds(context, totals);
  if (!choice) return NotCut(context, input, totals);
  LineBoundary boundary = FindLineBoundary(context, input, choice->Thresholds);
  return CopyAndReport(context, input, totals, boundary, choice->Numbers);
}

// The cut of the opened input, at any position; it is read and closed.
CutResults LineCutFastOf(const CutContext& context, ByteFile& input,
                         const FastLineOptions& options) {
  if (!input.IsRegular()) return LineCutOfStream(context, input);
  if (input.CanReadAt()) {
    auto engine = std::make_unique<FastLineEngine>(context.Host, input, options);
    if (auto totals = engine->CountLines()) {
      const std::optional<LineChoice> choice = ChooseThresholds(context, *totals);
      if (!choice) return NotCut(context, input, *totals);
      if (auto boundary = engine->FindBoundary(choice->Thresholds)) {
        CheckBoundaryLimit(context, *boundary);
        // The engine's blocks (4 MiB) are of no use to the copy, which needs buffers of its own:
        // held on, they made a run under a tight memory limit fail at the copy's last block.
        engine.reset();
        return CopyAndReport(context, input, *totals, *boundary, choice->Numbers);
      }
    }
  }
  // The engine gave up on a failed read, or cannot read this input: the passes start afresh
  // from the input's first byte and meet the failure themselves, with nothing done twice.
  return LineCutByPassesOf(context, input);
}

}  // namespace

CutResults LineCutByPasses(const CutContext& context) {
  std::unique_ptr<ByteFile> input = OpenInputOrAbort(context);
  // An input read as it flows has no passes: it is cut as LineCut cuts it.
  if (!input->IsRegular()) return LineCutOfStream(context, *input);
  return LineCutByPassesOf(context, *input);
}

CutResults LineCutOfStream(const CutContext& context, ByteFile& stream,
                           const StreamKeeperOptions& options) {
  StreamKeeper keeper(context.Host, KeepRuleFor(context.Settings), options);
  ReadStream(context, keeper, stream);
  const LineTotals totals = keeper.Totals();
  const std::optional<LineChoice> choice = ChooseThresholds(context, totals);
  if (!choice) return NotCut(context, keeper.Kept(), totals);
  IoResult<LineBoundary> boundary = keeper.FindBoundary(choice->Thresholds);
  // Only a read of the temporary file can fail here: a read error of pass 2.
  CheckIo(context.Target(), IoStatus{boundary.Error}, {Operation::kRead, FileRole::kInput},
          SiteOf(Check::kLineCutFailedRead));
  CheckBoundaryLimit(context, boundary.Value);
  return CopyAndReport(context, keeper.Kept(), totals, boundary.Value, choice->Numbers);
}

CutResults LineCutFast(const CutContext& context, const FastLineOptions& options) {
  // The one opening of the input: the engine, the passes and the copy all read this file.
  std::unique_ptr<ByteFile> input = OpenInputOrAbort(context);
  return LineCutFastOf(context, *input, options);
}

CutResults LineCut(const CutContext& context) {
  return LineCutFast(context, EngineOptionsFor(context));
}

CutResults LineCutOf(const CutContext& context, ByteFile& input) {
  return LineCutFastOf(context, input, EngineOptionsFor(context));
}

}  // namespace velna
