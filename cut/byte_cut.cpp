// The byte-mode cut (see byte_cut.h).
//
//   options        cut offset      copied span      output
//   /TOP           n               head             the first n bytes
//   /TOP /INV      n               tail             all after the first n bytes
//   /BOT           size - n        tail             the last n bytes
//   /BOT /INV      size - n        head             all before the last n bytes
//
// A cut offset of 0 or less is no cut: /BOT with n at least the size is not cut, while /TOP with
// the same n copies everything.
#include "cut/byte_cut.h"

#include "cut/copy_range.h"
#include "cut/cut_report.h"
#include "run/abort.h"

namespace velna {
namespace {

constexpr CheckSite kAfterSize{module_number::kByteCut, 0x0001};
constexpr CheckSite kBottomOffset{module_number::kByteCut, 0x0002};
constexpr CheckSite kAfterClose{module_number::kByteCut, 0x0003};

struct ByteCutPoint {
  std::int64_t Offset = 0;
  // The size the cut saw, which the copy must find again; a top cut does without it when the
  // size cannot be taken.
  std::optional<std::int64_t> CountedSize;
};

ByteCutPoint ByteCutOffset(const CutContext& context) {
  const CutSettings& settings = context.settings;
  // Opened for both directions, so an input that cannot be opened ends the run here.
  auto input = OpenByteInput(context);
  ByteCutPoint point{CountAsMeasure(settings.SizeCount), std::nullopt};
  if (!settings.FromTop) {
    std::int64_t size = CheckIo(context.abort_target(), input->Size(),
                                {Operation::kSize, FileRole::kInput}, kAfterSize);
    point.Offset = GuardedSubtract(context.abort_target(), size, settings.SizeCount, kBottomOffset);
    point.CountedSize = size;
  } else if (IoResult<std::int64_t> size = input->Size(); size.ok()) {
    point.CountedSize = size.value;
  }
  CheckIo(context.abort_target(), input->Close(), {Operation::kClose, FileRole::kInput},
          kAfterClose);
  return point;
}

}  // namespace

CutResults ByteCut(const CutContext& context) {
  CutResults results;
  ByteCutPoint point = ByteCutOffset(context);
  results.CutNeeded = point.Offset > 0;
  if (!results.CutNeeded) {
    WriteNotCutReport(context);
    return results;
  }
  CopyOptions copy;
  copy.CountedSize = point.CountedSize;
  CopyTotals totals = CopyRangeWith(context, point.Offset, copy);
  results.PreCutBytes = totals.PreCutBytes;
  results.ExtractedBytes = totals.ExtractedBytes;
  WriteCutReport(context, results, ReportForm::kByteMode);
  return results;
}

}  // namespace velna
