// The run-time's buffered text input stream, the reference line reader's buffer.
//
// TextStream is the input stream the line reader works on: its fields (mode, bufPtr, bufSize,
// bufPos, bufEnd) are read and written by program code directly, so they keep the run-time's
// layout and meaning. Its fills are 128 bytes, because where a fill begins decides how a Ctrl-Z
// ends the reading; the byte file below serves them from large reads, so a fill is a copy, not a
// system call.
//
// A failure stays with the stream as its pending error until the line reader takes a failed
// refill or the run ends at the check after the step: while one is pending, every operation on
// the stream does nothing.
#pragma once

#include <cstdint>

#include "lines/line_ends.h"
#include "platform/byte_file.h"
#include "platform/dos_errors.h"

namespace velna {

enum class StreamMode { kClosed, kInput, kOutput };

struct TextStream {
  static constexpr std::uint16_t kDefaultBufferSize = kScanFill;

  TextStream() = default;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // The run-time's own field names, which the reader's documentation uses: lower camel case.
  StreamMode mode = StreamMode::kClosed;
  std::uint8_t* bufPtr = Buffer;
  std::uint16_t bufSize = kDefaultBufferSize;
  std::uint16_t bufPos = 0;
  std::uint16_t bufEnd = 0;
  // The input's offset of bufPtr[0]: where the current fill was read from.
  std::int64_t bufStart = 0;
  // The file read, lent by its owner for the time the stream is open.
  ByteFile* File = nullptr;
  std::uint8_t Buffer[kDefaultBufferSize] = {};
  // The pending error (none: its DOS number is 0); a later failure replaces an earlier one.
  IoError Error{};
};

// The stream's pending error, for the check after a step.
inline IoStatus TextStatus(const TextStream& stream) {
  return {stream.Error};
}

// Opens the stream for input on `file`, from its first byte: every opening reads the whole file
// again. The file stays its owner's; the stream only reads it. A failure to go to the first byte
// is given, and left pending.
IoStatus OpenTextInput(TextStream& stream, ByteFile& file);

// Reads one character. With an error pending it gives Ctrl-Z and does nothing else. An empty
// buffer is filled first; when it stays empty the result is Ctrl-Z and nothing advances.
std::uint8_t ReadTextChar(TextStream& stream);

// The end-of-file test: true with an error pending, true (error 104 made pending) for a stream not
// open for input, true when no byte is left, and true when the next unread byte is Ctrl-Z. It
// consumes nothing.
bool TextEof(TextStream& stream);

// The input's offset of the next unread byte.
inline std::int64_t TextPosition(const TextStream& stream) {
  return stream.bufStart + stream.bufPos;
}

// Ends the stream's use of its file, which its owner closes; gives the pending error.
IoStatus CloseText(TextStream& stream);

}  // namespace velna
