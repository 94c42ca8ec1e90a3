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
#include "run/count_measure.h"

namespace velna {
namespace {

constexpr CheckSite kAfterSize{module_number::kByteCut, 0x0001};
constexpr CheckSite kBottomOffset{module_number::kByteCut, 0x0002};
constexpr CheckSite kAfterClose{module_number::kByteCut, 0x0003};

std::int64_t ByteCutOffset(const CutContext& context) {
  const CutSettings& settings = context.Settings;
  // Opened for both directions, so an input that cannot be opened ends the run here.
  auto input = OpenByteInput(context);
  std::int64_t offset = CountAsMeasure(settings.SizeCount);
  if (!settings.FromTop) {
    std::int64_t size = CheckIo(input->Size(), kAfterSize);
    offset = GuardedSubtract(size, settings.SizeCount, kBottomOffset);
  }
  CheckIo(input->Close(), kAfterClose);
  return offset;
}

}  // namespace

CutResults ByteCut(const CutContext& context) {
  CutResults results;
  std::int64_t cut_offset = ByteCutOffset(context);
  results.CutNeeded = cut_offset > 0;
  if (!results.CutNeeded) {
    WriteNotCutReport(context);
    return results;
  }
  CopyTotals totals = CopyRange(context, cut_offset);
  results.PreCutBytes = totals.PreCutBytes;
  results.ExtractedBytes = totals.ExtractedBytes;
  WriteCutReport(context, results, ReportForm::kByteMode);
  return results;
}

}  // namespace velna
