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

#include <optional>

#include "cut/copy_range.h"
#include "cut/count_measure.h"
#include "cut/cut_report.h"
#include "cut/open_input.h"
#include "cut/stream_input.h"
#include "run/abort.h"

namespace velna {
namespace {

struct ByteCutPoint {
  std::int64_t Offset = 0;
  // The size the cut saw, which the copy must find again; a top cut does without it when the
  // size cannot be taken.
  std::optional<std::int64_t> CountedSize;
};

std::int64_t ByteCutOffset(const CutContext& context, std::int64_t size) {
  const CutSettings& settings = context.Settings;
  if (settings.FromTop) return CountAsMeasure(settings.SizeCount);
  return SubtractOrRunTimeError(context.Target(), size, settings.SizeCount,
                                SiteOf(Check::kByteCutBottomOffset));
}

// The cut point of the opened file: its size is taken only for a bottom cut, or for the check
// that the copy finds it again.
ByteCutPoint ByteCutPointOfFile(const CutContext& context, ByteFile& input) {
  ByteCutPoint point;
  if (!context.Settings.FromTop) {
    std::int64_t size =
        CheckIo(context.Target(), input.Size(), {Operation::kSize, FileRole::kInput},
                SiteOf(Check::kByteCutAfterSize));
    point.Offset = ByteCutOffset(context, size);
    point.CountedSize = size;
  } else {
    point.Offset = ByteCutOffset(context, 0);
    if (IoResult<std::int64_t> size = input.Size(); size.Ok()) point.CountedSize = size.Value;
  }
  return point;
}

// A cut offset of 0 or less: the input is closed unused and not cut. Otherwise the copy reads it
// and closes it.
CutResults CopyAndReport(const CutContext& context, ByteFile& input, std::int64_t cut_offset,
                         CopyOptions copy, std::optional<std::int64_t> counted_size) {
  CutResults results;
  results.CutNeeded = cut_offset > 0;
  if (!results.CutNeeded) {
    CheckIo(context.Target(), input.Close(), {Operation::kClose, FileRole::kInput},
            SiteOf(Check::kByteCutAfterClose));
    WriteNotCutReport(context);
    return results;
  }
  copy.CountedSize = counted_size;
  CopyTotals totals = CopyRangeWith(context, input, cut_offset, copy);
  results.PreCutBytes = totals.PreCutBytes;
  results.ExtractedBytes = totals.ExtractedBytes;
  WriteCutReport(context, results, ReportForm::kByteMode);
  return results;
}

}  // namespace

CutResults ByteCutOfStream(const CutContext& context, ByteFile& stream,
                           const StreamKeeperOptions& options) {
  StreamKeeper keeper(context.Host, KeepRuleFor(context.Settings), options);
  ReadStream(context, keeper, stream);
  CopyOptions copy;
  copy.InputSize = keeper.Size();
  return CopyAndReport(context, keeper.Kept(), ByteCutOffset(context, keeper.Size()), copy,
                       keeper.Size());
}

CutResults ByteCut(const CutContext& context) {
  // The one opening of the input: the size and the copy are both taken of this file.
  std::unique_ptr<ByteFile> input = OpenInputOrAbort(context);
  return ByteCutOf(context, *input);
}

CutResults ByteCutOf(const CutContext& context, ByteFile& input) {
  if (!input.IsRegular()) return ByteCutOfStream(context, input);
  ByteCutPoint point = ByteCutPointOfFile(context, input);
  return CopyAndReport(context, input, point.Offset, CopyOptions{}, point.CountedSize);
}

}  // namespace velna
