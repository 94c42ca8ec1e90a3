// The run-time's text input stream (see text_stream.h).
#include "lines/text_stream.h"

namespace velna {
namespace {

void FillTextBuffer(Platform& platform, TextStream& stream) {
  stream.bufStart = stream.file->Position();
  IoResult<std::size_t> read = stream.file->Read(stream.bufPtr, stream.bufSize);
  stream.bufPos = 0;
  stream.bufEnd = read.Ok() ? static_cast<std::uint16_t>(read.Value) : 0;
  // A fill only happens with no error pending; its failure becomes the stream's pending error.
  if (!read.Ok()) platform.SetIoError(read.Error);
}

}  // namespace

bool OpenTextInput(Platform& platform, TextStream& stream, const std::string& name) {
  IoResult<std::unique_ptr<ByteFile>> opened = platform.OpenForReading(name);
  stream.file = std::move(opened.Value);
  if (!opened.Ok()) {
    stream.mode = StreamMode::kClosed;
    platform.SetIoError(opened.Error);
    return false;
  }
  stream.mode = StreamMode::kInput;
  stream.bufPtr = stream.buffer;
  stream.bufPos = 0;
  stream.bufEnd = 0;
  stream.bufStart = 0;
  return true;
}

std::uint8_t ReadTextChar(Platform& platform, TextStream& stream) {
  if (platform.PendingIoError() != 0) return kCtrlZ;
  if (stream.bufPos >= stream.bufEnd) FillTextBuffer(platform, stream);
  if (stream.bufPos >= stream.bufEnd) return kCtrlZ;
  return stream.bufPtr[stream.bufPos++];
}

bool TextEof(Platform& platform, TextStream& stream) {
  if (platform.PendingIoError() != 0) return true;
  if (stream.mode != StreamMode::kInput) {
    platform.SetIoError({dos::kFileNotOpenForInput});
    return true;
  }
  if (stream.bufPos >= stream.bufEnd) FillTextBuffer(platform, stream);
  if (stream.bufPos >= stream.bufEnd) return true;
  return stream.bufPtr[stream.bufPos] == kCtrlZ;
}

void CloseText(Platform& platform, TextStream& stream) {
  if (stream.file) {
    if (IoStatus closed = stream.file->Close(); !closed.Ok()) platform.SetIoError(closed.Error);
  }
  stream.file.reset();
  stream.mode = StreamMode::kClosed;
  stream.bufPos = 0;
  stream.bufEnd = 0;
}

}  // namespace velna
