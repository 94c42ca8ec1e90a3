// CopyRange: writes the head or the tail of the input at a cut offset to the output, byte for
// byte, and measures the input. The input is the one file the cut opened, lent for its last use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cut/cut_context.h"
#include "platform/byte_file.h"

namespace velna {

struct CopyTotals {
  std::int64_t PreCutBytes = 0;     // the input's size
  std::int64_t ExtractedBytes = 0;  // bytes written to the output
};

// How the copy moves its bytes.
struct CopyOptions {
  // Whole chunks go through the system's transfer (ByteFile::TransferTo) where both files allow
  // it; false: every byte goes through the 8193-byte block loop.
  bool Transfer = true;
  // A chunk's size in 8193-byte blocks: 127 blocks are just under 1 MiB, one step of a transfer.
  std::size_t ChunkBlocks = 127;
  // The input's size as the caller measured it: a tail ends there, and the report shows it. By
  // default the size is taken right before the copy.
  std::optional<std::int64_t> InputSize;
  // The input's size when the cut counted it. An input that ends before the copy has taken the
  // span's share of those bytes was cut short under the run (truncated while a log was cut):
  // the copy has failed, as on a read error. An input that grew is no failure.
  std::optional<std::int64_t> CountedSize;
};

// Copies the part before `cut_offset` (the head) when exactly one of FromTop and Invert is set,
// otherwise the part from `cut_offset` to the end (the tail). A read or write error anywhere in
// the copy ends the run with abort code 3 once the copy has stopped, and so does an input that
// ends before the bytes counted in it have been copied. `input` is the cut's opened input (or the
// kept part of a stream read once), at any position: the copy positions it, and closes it once
// it is done, before the output.
CopyTotals CopyRange(const CutContext& context, ByteFile& input, std::int64_t cut_offset);
CopyTotals CopyRangeWith(const CutContext& context, ByteFile& input, std::int64_t cut_offset,
                         const CopyOptions& options);

}  // namespace velna
