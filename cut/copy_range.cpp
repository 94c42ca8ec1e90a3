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
//
// Most of a span moves in chunks of whole blocks, counted from the span's start, through the
// system's transfer (ByteFile::TransferTo), and only its last part, shorter than a block, goes
// through the block loop, so every byte is read once. A chunk lies wholly inside the span, so the
// transfer reads nothing that the block loop would not have read, and it is at most 1 MiB, so a
// failed read moves nothing of it into a file. When a chunk fails, the block loop takes over from
// the block in which the transfer stopped and writes only the rest of that block: it meets the
// failure at the same block, and the output ends as the block loop alone would have left it,
// also on a full disk, since what was written stays. What remains different:
// - a pipe (sendfile moves pages) or a file on a network file system (copy_file_range) may have
//   taken part of the failing block, up to the failing page, before the failure; those bytes
//   stay, where the block loop alone would have stopped at the block's start;
// - a fault that shows only once (a read that works when tried again) is met by the transfer
//   and then not by the block loop, so the copy goes on.
//
// A span that starts at the input's first byte (a head) going into an output that holds nothing
// yet is first offered to the file system to share (ByteFile::ShareTo): where it has shared
// extents (XFS with reflink, btrfs), the span's whole blocks of the file system become the
// output's without being read or written, and only the rest, shorter than such a block, is
// copied as above. The output's bytes and the totals are those of the copy. A refusal (no
// sharing here, another file system, an output that is not ours to share into) changes nothing.
// A failed share (an I/O error, a full disk) ends the copy as a failed block does, with abort
// code 3; what the output then holds is some beginning of the span, not a whole number of 8193-
// byte blocks. A shared range is not read, so a bad sector in it is not met: it is in both files.
#include "cut/copy_range.h"

#include <algorithm>

#include "cut/same_file.h"
#include "run/abort.h"

namespace velna {
namespace {

constexpr FailedStep kReadingInput{Operation::kRead, FileRole::kInput};
constexpr FailedStep kWritingOutput{Operation::kWrite, FileRole::kOutput};
constexpr FailedStep kSeekingInput{Operation::kSeek, FileRole::kInput};
constexpr FailedStep kSizingInput{Operation::kSize, FileRole::kInput};

// Whether anything in the copy failed. Every step runs regardless of an earlier failure, as the
// copy's byte files do; the copy ends with abort code 3 once it has stopped. The first failure is
// the one the user is told of: what fails after it fails because of it.
struct CopyFailure {
  Failure First;
  void Note(FailedStep step, const IoError& error) {
    if (error.Failed() && !Failed()) First = SystemFailure(step, error);
  }
  bool Failed() const { return First.Error.Failed(); }
};

// Copies from `start` while the input's position has not reached `limit` (the limit's starting
// value, an offset). The first `sent` bytes of the first block are already in the output and are
// not written again. Gives the offset at which reading stopped.
std::int64_t CopySpan(ByteFile& input, ByteFile& output, LineBuffer& block, std::int64_t start,
                      std::int64_t limit, CopyTotals& totals, CopyFailure& failure,
                      std::size_t sent = 0) {
  std::int64_t position = start;
  for (;;) {
    IoResult<std::size_t> got = input.Read(block.Bytes.data(), block.Bytes.size());
    failure.Note(kReadingInput, got.Error);
    std::size_t read = got.Value;
    position += static_cast<std::int64_t>(read);
    std::int64_t beyond = position - limit;  // bytes of this block past the limit
    std::size_t to_write = read;
    if (beyond > 0) to_write = static_cast<std::size_t>(std::max<std::int64_t>(0, read - beyond));
    std::size_t skip = std::min(sent, to_write);
    sent = 0;
    IoResult<std::size_t> put = output.Write(block.Bytes.data() + skip, to_write - skip);
    failure.Note(kWritingOutput, put.Error);
    std::size_t fresh = put.Value;
    std::size_t written = skip + fresh;
    totals.ExtractedBytes += static_cast<std::int64_t>(fresh);
    if (written != read || read == 0 || position >= limit) break;
  }
  failure.Note(kWritingOutput, output.Flush().Error);
  return position;
}

// The span from `start` (where the input stands) to `limit`: as many whole blocks as the span
// holds, by transfer in chunks of at most `ChunkBlocks` blocks, then the block loop for the rest,
// which is shorter than a block.
std::int64_t CopySpanFast(ByteFile& input, ByteFile& output, LineBuffer& block, std::int64_t start,
                          std::int64_t limit, CopyTotals& totals, CopyFailure& failure,
                          const CopyOptions& options) {
  const auto block_size = static_cast<std::int64_t>(LineBuffer::kSize);
  const auto most = block_size * static_cast<std::int64_t>(options.ChunkBlocks);
  std::int64_t position = start;
  bool transferred = false;
  // A span from the input's first byte into an output that holds nothing yet can share the
  // input's blocks, where the file system has shared extents; the rest, less than a block of the
  // file system, is copied below. A refusal leaves everything to the copy.
  if (options.Transfer && start == 0 && output.Position() == 0 && limit > 0) {
    TransferResult shared = input.ShareTo(0, limit, output);
    if (shared.Supported) {
      transferred = true;
      position += static_cast<std::int64_t>(shared.Moved);
      totals.ExtractedBytes += static_cast<std::int64_t>(shared.Moved);
      if (shared.Error.Failed()) {
        // An I/O error or a full disk, which the copy would meet too: the copy has failed.
        failure.Note(kWritingOutput, shared.Error);
        return position;
      }
    }
  }
  while (options.Transfer && most > 0) {
    std::int64_t chunk = std::min(most, (limit - position) / block_size * block_size);
    if (chunk <= 0) break;
    TransferResult result = input.TransferTo(position, static_cast<std::size_t>(chunk), output);
    if (!result.Supported) break;
    transferred = true;
    position += static_cast<std::int64_t>(result.Moved);
    totals.ExtractedBytes += static_cast<std::int64_t>(result.Moved);
    if (result.Error.Failed()) {
      // The block loop takes over from the block the transfer stopped in, writing only that
      // block's bytes that did not reach the output, and meets the failure itself.
      auto sent = static_cast<std::size_t>((position - start) % block_size);
      position -= static_cast<std::int64_t>(sent);
      failure.Note(kSeekingInput, input.Seek(position).Error);
      return CopySpan(input, output, block, position, limit, totals, failure, sent);
    }
    if (static_cast<std::int64_t>(result.Moved) < chunk) break;  // the end of the input
  }
  // The block loop reads one block even of an empty span; after a transfer that reached the
  // limit that block would lie past the span, where the block loop alone never reads.
  if (transferred && position >= limit) {
    failure.Note(kWritingOutput, output.Flush().Error);
    return position;
  }
  failure.Note(kSeekingInput, input.Seek(position).Error);
  return CopySpan(input, output, block, position, limit, totals, failure);
}

// The permission bits a new output is created with: the input's read and write bits, as cp
// gives a copy its source's, so that a cut of a log only some may read is no more readable than
// the log. A pipe or a device has none to pass on. (Standard input only ever goes to standard
// output, which the shell has made.)
std::uint32_t NewOutputMode(const ByteFile& input) {
  return input.PermissionBits().value_or(kNewFileMode) & 0666;
}

}  // namespace

std::unique_ptr<ByteFile> OpenInputOrAbort(const CutContext& context) {
  auto input = context.Host.OpenForReading(context.Paths.InputToken);
  if (!input.Ok()) {
    Abort(context.Target(), AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, input.Error));
  }
  return std::move(input.Value);
}

std::unique_ptr<ByteFile> CreateOutputOrAbort(const CutContext& context, const ByteFile& input) {
  Platform& platform = context.Host;
  const RunPaths& paths = context.Paths;
  const auto input_identity = InputIdentity(platform, paths, input);
  std::optional<FileIdentity> report_identity;
  if (!paths.ReportToken.empty()) report_identity = platform.IdentityOfName(paths.ReportToken);
  constexpr FailedStep kCreating{Operation::kCreate, FileRole::kOutput};
  auto refuse_if_ours = [&](const std::optional<FileIdentity>& output) {
    bool destroys_input = SameFile(output, input_identity);
    if (destroys_input || SameFile(output, report_identity)) {
      Abort(context.Target(), AbortCode::kCannotCreateOutput,
            OwnFailure(kCreating, destroys_input ? Cause::kIsTheInput : Cause::kIsTheReport));
    }
  };
  // Asked by name first, so that an input the user may not write is still refused as the input;
  // then by the opened file, which is the one that would be emptied, whatever its name held a
  // moment before. Only then is it emptied, and only when it holds something: ext4 takes a
  // truncation to 0 as a file being replaced and writes all its data back when it is closed,
  // which costs a fresh output as much as the copy itself. A size that cannot be had empties it.
  refuse_if_ours(OutputIdentity(platform, paths));
  auto output = platform.Create(paths.OutputToken, NewOutputMode(input));
  if (output.Ok()) {
    refuse_if_ours(output.Value->Identity());
    if (!paths.OutputToken.empty() && output.Value->IsRegular()) {
      IoResult<std::int64_t> held = output.Value->Size();
      if (!held.Ok() || held.Value > 0) output.Error = output.Value->Truncate(0).Error;
    }
  }
  if (!output.Ok()) {
    Abort(context.Target(), AbortCode::kCannotCreateOutput, SystemFailure(kCreating, output.Error));
  }
  return std::move(output.Value);
}

CopyTotals CopyRange(const CutContext& context, ByteFile& input, std::int64_t cut_offset) {
  return CopyRangeWith(context, input, cut_offset, CopyOptions{});
}

CopyTotals CopyRangeWith(const CutContext& context, ByteFile& input, std::int64_t cut_offset,
                         const CopyOptions& options) {
  auto output = CreateOutputOrAbort(context, input);

  const AbortTarget target = context.Target();
  bool head = TopIsExtracted(context.Settings);
  std::int64_t start = head ? 0 : cut_offset;
  std::int64_t limit = cut_offset;
  if (!head) {
    limit = options.InputSize ? *options.InputSize
                              : CheckIo(target, input.Size(), kSizingInput,
                                        SiteOf(Check::kCopyRangeAfterSizeForTail));
  }

  CopyTotals totals;
  CheckIo(target, input.Seek(start), kSeekingInput, SiteOf(Check::kCopyRangeAfterPositioning));
  CopyFailure failure;
  std::int64_t reached =
      CopySpanFast(input, *output, context.Buffer, start, limit, totals, failure, options);

  // Counting the rest of the input: its size (a tail that starts past the end shows the real
  // size too, not its start offset).
  std::int64_t size = options.InputSize.value_or(0);
  if (!options.InputSize) {
    IoResult<std::int64_t> measured = input.Size();
    failure.Note(kSizingInput, measured.Error);
    size = measured.Value;
  }
  // An input cut short after its span was copied: the report gives the size that was cut.
  if (options.CountedSize) size = std::max(size, *options.CountedSize);
  // A block read past the measured end of an input that grew meanwhile: that is not this cut's.
  if (options.InputSize) reached = std::min(reached, size);
  totals.PreCutBytes = start > size ? size : std::max(size, reached);
  // The copy stops early only at the end of the data; before the counted bytes of the span, that
  // end was not there when the cut counted them.
  bool cut_short = false;
  if (options.CountedSize && !failure.Failed()) {
    std::int64_t due = head ? std::min(cut_offset, *options.CountedSize) : *options.CountedSize;
    cut_short = reached < due;
  }
  if (cut_short) {
    Abort(target, AbortCode::kCopyFailed,
          OwnFailure({Operation::kRead, FileRole::kInput}, Cause::kInputCutShort));
  }
  if (failure.Failed()) Abort(target, AbortCode::kCopyFailed, failure.First);

  CheckIo(target, input.Close(), {Operation::kClose, FileRole::kInput},
          SiteOf(Check::kCopyRangeAfterInputClose));
  CheckIo(target, output->Close(), {Operation::kClose, FileRole::kOutput},
          SiteOf(Check::kCopyRangeAfterOutputClose));
  return totals;
}

}  // namespace velna
