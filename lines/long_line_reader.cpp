// ReadLongLine and its two helpers (see long_line_reader.h).
#include "lines/long_line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velna {
namespace {

// Moves up to `count` bytes from the stream's first unread byte to the line, as far as the
// 8192-character cap allows; bufPos is the caller's to advance.
void MoveStretch(const TextStream& stream, std::size_t count, LineBuffer& line,
                 std::size_t& stored) {
  std::size_t room = LineBuffer::kMaxLineLength - stored;
  std::size_t take = std::min(count, room);
  std::memmove(line.Bytes.data() + stored, stream.bufPtr + stream.bufPos, take);
  stored += take;
}

void DropTrailingCtrlZ(const LineBuffer& line, std::size_t& stored) {
  while (stored > 0 && line.Bytes[stored - 1] == kCtrlZ) --stored;
}

}  // namespace

std::int16_t SearchBuffer(const std::uint8_t* data, std::uint16_t length,
                          const std::uint8_t* pattern, std::uint16_t pattern_length) {
  if (pattern_length == 0 || length < pattern_length) return -1;
  std::size_t last_start = length - pattern_length;
  std::size_t at = 0;
  while (at <= last_start) {
    const void* hit = std::memchr(data + at, pattern[0], last_start - at + 1);
    if (hit == nullptr) return -1;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (std::memcmp(data + at + 1, pattern + 1, pattern_length - 1u) == 0) {
      return static_cast<std::int16_t>(at);
    }
    ++at;
  }
  return -1;
}

IoStatus RefillTextBuffer(TextStream& stream) {
  stream.bufEnd = 0;
  stream.bufPos = 0;
  ReadTextChar(stream);  // fills the empty buffer; the character is not wanted
  if (IoError error = std::exchange(stream.Error, {}); error.Failed()) return {error};
  stream.bufPos = 0;
  return {};
}

namespace {

// The offset of the first line end among the unread bytes, or -1: a CR, or a lone LF before it.
// An LF can only be lone here, as the LF right after a CR is taken with the CR.
std::int16_t FindLineEnd(const TextStream& stream) {
  static constexpr std::uint8_t kCr[1] = {kCarriageReturn};
  static constexpr std::uint8_t kLf[1] = {kLineFeed};
  const std::uint8_t* unread = stream.bufPtr + stream.bufPos;
  auto length = static_cast<std::uint16_t>(stream.bufEnd - stream.bufPos);
  std::int16_t cr = SearchBuffer(unread, length, kCr, 1);
  std::int16_t lf = SearchBuffer(unread, cr < 0 ? length : static_cast<std::uint16_t>(cr), kLf, 1);
  return lf >= 0 ? lf : cr;
}

}  // namespace

LineReadResult ReadLongLine(TextStream& stream, LineBuffer& line) {
  if (stream.mode != StreamMode::kInput) return {};
  if (stream.bufPos >= stream.bufEnd) {
    if (IoStatus refilled = RefillTextBuffer(stream); !refilled.Ok()) {
      return {false, refilled.Error};
    }
  }
  std::size_t stored = 0;
  for (;;) {
    auto unread = static_cast<std::uint16_t>(stream.bufEnd - stream.bufPos);
    std::int16_t end = FindLineEnd(stream);
    if (end < 0) {
      MoveStretch(stream, unread, line, stored);
      // bufPos still stands at the stretch's first byte, so this sees a Ctrl-Z that begins it.
      if (TextEof(stream)) {
        DropTrailingCtrlZ(line, stored);
        break;
      }
      if (IoStatus refilled = RefillTextBuffer(stream); !refilled.Ok()) {
        return {false, refilled.Error};
      }
      continue;
    }
    MoveStretch(stream, static_cast<std::size_t>(end), line, stored);
    bool lone_lf = stream.bufPtr[stream.bufPos + end] == kLineFeed;
    stream.bufPos = static_cast<std::uint16_t>(stream.bufPos + end + 1);
    if (lone_lf) break;
    if (stream.bufPos >= stream.bufEnd) {
      // The CR ended the fill: its LF, if any, is the next fill's first byte.
      if (IoStatus refilled = RefillTextBuffer(stream); !refilled.Ok()) {
        return {false, refilled.Error};
      }
    }
    if (stream.bufPos < stream.bufEnd && stream.bufPtr[stream.bufPos] == kLineFeed) {
      ++stream.bufPos;
    }
    break;
  }
  line.Bytes[stored] = 0;
  return {true};
}

std::size_t LineLength(const LineBuffer& line) {
  const void* nul = std::memchr(line.Bytes.data(), 0, line.Bytes.size());
  return nul == nullptr
             ? LineBuffer::kMaxLineLength
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - line.Bytes.data());
}

}  // namespace velna
