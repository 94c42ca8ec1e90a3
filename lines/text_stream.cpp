// The run-time's text input stream (see text_stream.h).
#include "lines/text_stream.h"

namespace velna {
namespace {

void FillTextBuffer(TextStream& stream) {
  // Taken before Read moves the position on, since TextPosition adds bufPos to it. With 128-byte
  // fills, a 300-byte file gives starts 0, 128 and 256, the last with bufEnd 44.
  stream.bufStart = stream.File->Position();
  IoResult<std::size_t> read = stream.File->Read(stream.bufPtr, stream.bufSize);
  stream.bufPos = 0;
  stream.bufEnd = read.Ok() ? static_cast<std::uint16_t>(read.Value) : 0;
  // A fill only happens with no error pending; its failure becomes the stream's pending error.
  if (!read.Ok()) stream.Error = read.Error;
}

}  // namespace

IoStatus OpenTextInput(TextStream& stream, ByteFile& file) {
  stream.File = &file;
  if (IoStatus rewound = file.Seek(0); !rewound.Ok()) {
    stream.mode = StreamMode::kClosed;
    stream.Error = rewound.Error;
    return {stream.Error};
  }
  stream.mode = StreamMode::kInput;
  stream.bufPtr = stream.Buffer;
  // Equal bufPos and bufEnd mean an empty buffer, so the first read or end test does the first
  // fill.
  stream.bufPos = 0;
  stream.bufEnd = 0;
  stream.bufStart = 0;
  return {};
}

std::uint8_t ReadTextChar(TextStream& stream) {
  if (stream.Error.Failed()) return kCtrlZ;
  if (stream.bufPos >= stream.bufEnd) FillTextBuffer(stream);
  if (stream.bufPos >= stream.bufEnd) return kCtrlZ;
  // A Ctrl-Z found in the data is stepped over here, unlike the one given at the end.
  return stream.bufPtr[stream.bufPos++];
}

bool TextEof(TextStream& stream) {
  if (stream.Error.Failed()) return true;
  // Tested before any fill, because a closed stream may have no File to read.
  if (stream.mode != StreamMode::kInput) {
    stream.Error = {dos::kFileNotOpenForInput};
    return true;
  }
  if (stream.bufPos >= stream.bufEnd) FillTextBuffer(stream);
  if (stream.bufPos >= stream.bufEnd) return true;
  return stream.bufPtr[stream.bufPos] == kCtrlZ;
}

IoStatus CloseText(TextStream& stream) {
  stream.File = nullptr;
  stream.mode = StreamMode::kClosed;
  stream.bufPos = 0;
  stream.bufEnd = 0;
  // The error is not cleared, so TextStatus still gives it after closing.
  return {stream.Error};
}

}  // namespace velna
