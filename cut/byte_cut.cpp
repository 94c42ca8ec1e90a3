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
#include "cut/stream_input.h"
#include "run/abort.h"
#include "run/count_measure.h"

namespace velna {
namespace {

constexpr CheckSite kAfterSize{module_number::kByteCut, 0x0001};
constexpr CheckSite kBottomOffset{module_number::kByteCut, 0x0002};
constexpr CheckSite kAfterClose{module_number::kByteCut, 0x0003};

std::int64_t ByteCutOffset(const CutContext& context, std::int64_t size) {
  const CutSettings& settings = context.settings;
  if (settings.FromTop) return CountAsMeasure(settings.SizeCount);
  return GuardedSubtract(context.abort_target(), size, settings.SizeCount, kBottomOffset);
}

// The cut offset of a file, which is opened for both directions, so an input that cannot be
// opened ends the run here; a top cut needs no size.
std::int64_t ByteCutOffsetOfFile(const CutContext& context, std::unique_ptr<ByteFile> input) {
  std::int64_t size = 0;
  if (!context.settings.FromTop) {
    size = CheckIo(context.abort_target(), input->Size(), {Operation::kSize, FileRole::kInput},
                   kAfterSize);
  }
  std::int64_t offset = ByteCutOffset(context, size);
  CheckIo(context.abort_target(), input->Close(), {Operation::kClose, FileRole::kInput},
          kAfterClose);
  return offset;
}

CutResults CopyAndReport(const CutContext& context, std::int64_t cut_offset,
                         const CopyOptions& copy) {
  CutResults results;
  results.CutNeeded = cut_offset > 0;
  if (!results.CutNeeded) {
    WriteNotCutReport(context);
    return results;
  }
  CopyTotals totals = CopyRangeWith(context, cut_offset, copy);
  results.PreCutBytes = totals.PreCutBytes;
  results.ExtractedBytes = totals.ExtractedBytes;
  WriteCutReport(context, results, ReportForm::kByteMode);
  return results;
}

}  // namespace

CutResults ByteCutOfStream(const CutContext& context, ByteFile& stream,
                           const StreamKeeperOptions& options) {
  StreamKeeper keeper(context.platform, KeepRuleFor(context.settings), options);
  ReadStream(context, keeper, stream);
  CopyOptions copy;
  copy.InputSize = keeper.Size();
  copy.Input = &keeper.Kept();
  return CopyAndReport(context, ByteCutOffset(context, keeper.Size()), copy);
}

CutResults ByteCut(const CutContext& context) {
  std::unique_ptr<ByteFile> input =
      CutReadsInputOnce(context.settings) ? OpenInputOnce(context) : OpenByteInput(context);
  if (!input->IsRegular()) return ByteCutOfStream(context, *input);
  return CopyAndReport(context, ByteCutOffsetOfFile(context, std::move(input)), CopyOptions{});
}

}  // namespace velna
