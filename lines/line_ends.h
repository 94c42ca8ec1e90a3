// What ends a line and what ends the reading, for every reader of the line cut: the line reader,
// the scan kernels, the fast line engine and the stream keeper.
//
// A line ends at a CR, or at an LF that does not follow a CR (the LF of a CR LF belongs to the
// CR's end). Reading stops at a Ctrl-Z that begins a line, and at the start of a fill of the text
// stream that begins with Ctrl-Z and holds no CR or LF: where a fill begins decides how a Ctrl-Z
// ends the reading, so every reader works in the text stream's fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace velna {

inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCtrlZ = 26;

// The text stream's fill.
inline constexpr std::size_t kScanFill = 128;

// The byte in front of a stretch that begins the input: anything but a CR does.
inline constexpr std::uint8_t kNoByteBefore = 0;

// A measure above every input: the line or offset of a threshold that is not there, and a count
// that means "no limit". Far enough from the top that sums and differences of measures stay exact.
inline constexpr std::int64_t kAboveEveryInput = std::numeric_limits<std::int64_t>::max() / 4;

// Whether `byte`, after `before`, ends a line.
inline bool EndsLine(std::uint8_t byte, std::uint8_t before) {
  return byte == kCarriageReturn || (byte == kLineFeed && before != kCarriageReturn);
}

// A line begins at the input's start and after every line end: after a CR, after the LF of a CR
// LF and after a lone LF, that is after every CR or LF. `before` is the byte in front of `offset`.
inline bool BeginsLine(std::int64_t offset, std::uint8_t before) {
  return offset == 0 || before == kCarriageReturn || before == kLineFeed;
}

// Where reading stops inside a fill of the text stream that holds a Ctrl-Z, or -1 where it does
// not: at the fill's start when the fill begins with Ctrl-Z and holds no CR or LF (a line running
// into it ends there), else at the first Ctrl-Z that begins a line. `start` is the fill's offset
// in the input; `in_front(offset)` gives the byte in front of an offset (kNoByteBefore at 0).
template <typename InFront>
std::int64_t StopInFill(const std::uint8_t* fill, std::size_t length, std::int64_t start,
                        InFront in_front) {
  auto is_end_byte = [](std::uint8_t byte) { return byte == kCarriageReturn || byte == kLineFeed; };
  if (fill[0] == kCtrlZ && std::none_of(fill, fill + length, is_end_byte)) return start;
  for (std::size_t i = 0; i < length; ++i) {
    const std::int64_t here = start + static_cast<std::int64_t>(i);
    if (fill[i] == kCtrlZ && (here == 0 || is_end_byte(in_front(here)))) return here;
  }
  return -1;
}

}  // namespace velna
