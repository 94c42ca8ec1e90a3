// The range copier (see copy_range.h).
//
//   FromTop  Invert   span   start        limit
//   true     false    head   0            cut offset
//   true     true     tail   cut offset   the input's size
//   false    false    tail   cut offset   the input's size
//   false    true     head   0            cut offset
//
// The copy moves 8193-byte blocks: the block in which a head's limit is crossed is written only
// up to the limit, and a block whose read or write fails ends the copy, so what an output holds
// after a failure is a whole number of blocks. The byte files serve these blocks from large
// transfers. The bytes after the span are not read: a regular input (every input is one, or a
// copy of one) reports its size, which is what counting them would give.
#include "cut/copy_range.h"

#include <algorithm>

#include "cut/same_file.h"
#include "driver/abort.h"

namespace velna {
namespace {

constexpr CheckSite kAfterPositioning{module_number::kCopyRange, 0x0001};
constexpr CheckSite kAfterSizeForTail{module_number::kCopyRange, 0x0002};
constexpr CheckSite kAfterInputClose{module_number::kCopyRange, 0x0003};
constexpr CheckSite kAfterOutputClose{module_number::kCopyRange, 0x0004};

bool HeadIsExtracted(const CutSettings& settings) {
  return settings.FromTop != settings.Invert;
}

// Copies from `start` while the input's position has not reached `limit` (the limit's starting
// value, an offset). Gives the offset at which reading stopped.
std::int64_t CopySpan(ByteFile& input, ByteFile& output, LineBuffer& block, std::int64_t start,
                      std::int64_t limit, CopyTotals& totals) {
  std::int64_t position = start;
  for (;;) {
    std::size_t read = input.Read(block.bytes.data(), block.bytes.size());
    position += static_cast<std::int64_t>(read);
    std::int64_t beyond = position - limit;  // bytes of this block past the limit
    std::size_t to_write = read;
    if (beyond > 0) to_write = static_cast<std::size_t>(std::max<std::int64_t>(0, read - beyond));
    std::size_t written = output.Write(block.bytes.data(), to_write);
    totals.ExtractedBytes += static_cast<std::int64_t>(written);
    if (written != read || read == 0 || position >= limit) break;
  }
  output.Flush();
  return position;
}

}  // namespace

std::unique_ptr<ByteFile> OpenByteInput(const CutContext& context) {
  auto input = context.platform.OpenForReading(context.paths.InputPath);
  if (!input) {
    context.platform.TakeIoError();
    Abort(context.abort_target(), AbortCode::kCannotOpenInput);
  }
  return input;
}

std::unique_ptr<ByteFile> CreateByteOutput(const CutContext& context) {
  Platform& platform = context.platform;
  auto output_identity = OutputIdentity(platform, context.paths);
  bool destroys_input = SameFile(output_identity, InputIdentity(platform, context.paths));
  bool destroys_report =
      !context.paths.ReportPath.empty() &&
      SameFile(output_identity, platform.IdentityOfName(context.paths.ReportPath));
  if (destroys_input || destroys_report) {
    Abort(context.abort_target(), AbortCode::kCannotCreateOutput);
  }
  auto output = platform.Create(context.paths.OutputPath);
  if (!output) {
    platform.TakeIoError();
    Abort(context.abort_target(), AbortCode::kCannotCreateOutput);
  }
  return output;
}

CopyTotals CopyRange(const CutContext& context, std::int64_t cut_offset) {
  Platform& platform = context.platform;
  auto input = OpenByteInput(context);
  auto output = CreateByteOutput(context);

  bool head = HeadIsExtracted(context.settings);
  std::int64_t start = head ? 0 : cut_offset;
  std::int64_t limit = cut_offset;
  if (!head) {
    limit = input->Size();
    CheckIo(platform, kAfterSizeForTail);
  }

  CopyTotals totals;
  input->Seek(start);
  CheckIo(platform, kAfterPositioning);
  std::int64_t reached = CopySpan(*input, *output, context.line_buffer, start, limit, totals);

  // Counting the rest of the input: its size (a tail that starts past the end shows the real
  // size too, not its start offset).
  std::int64_t size = input->Size();
  totals.PreCutBytes = start > size ? size : std::max(size, reached);
  if (platform.TakeIoError() != 0) Abort(context.abort_target(), AbortCode::kCopyFailed);

  input->Close();
  CheckIo(platform, kAfterInputClose);
  output->Close();
  CheckIo(platform, kAfterOutputClose);
  return totals;
}

}  // namespace velna
