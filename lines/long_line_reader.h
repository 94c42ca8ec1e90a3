// ReadLongLine: the input of the line cut, split into lines of up to 8192 characters.
//
// A line ends at CR, at CR LF (the LF belongs to that line end, also when a fill boundary falls
// between them) or at a lone LF, so CR LF text and the LF text of this host read alike; every
// other byte, NUL included, is an ordinary character. Characters beyond the 8192nd are read and
// dropped. Trailing Ctrl-Z characters of a last line without a line end are dropped. The reader
// works on the text stream's buffer in place: it searches a fill for CR or LF, moves whole
// stretches into the line buffer and advances bufPos itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/line_buffer.h"
#include "lines/line_ends.h"
#include "lines/text_stream.h"

namespace velna {

// Offset of the first occurrence of the pattern in the first `length` bytes of `data`, or -1 (also
// for an empty pattern or a pattern longer than the data).
std::int16_t SearchBuffer(const std::uint8_t* data, std::uint16_t length,
                          const std::uint8_t* pattern, std::uint16_t pattern_length);

// Replaces the stream buffer's content with the next bytes of the file (none at the end: no
// error). A failed read gives its error, taken from the stream (no longer pending).
IoStatus RefillTextBuffer(TextStream& stream);

// What ReadLongLine gives: whether a line was delivered, and why not when a refill failed.
struct LineReadResult {
  bool Delivered = false;
  IoError FailedRefillError{};  // the failed read's error, no longer pending
  explicit operator bool() const { return Delivered; }
};

// Delivers one line into `line` as NUL-terminated text. Not delivered for a stream not open for
// input (nothing touched) or when a refill failed (the line buffer then holds no line). Callers
// make the end-of-file test before each call.
LineReadResult ReadLongLine(TextStream& stream, LineBuffer& line);

// The length of the delivered line: the bytes before its first NUL.
std::size_t LineLength(const LineBuffer& line);

}  // namespace velna
