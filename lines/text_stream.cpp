// The run-time's text input stream (see text_stream.h).
#include "lines/text_stream.h"

namespace velna {
namespace {

void FillTextBuffer(Platform& platform, TextStream& stream) {
  stream.bufStart = stream.file->Position();
  std::size_t count = stream.file->Read(stream.bufPtr, stream.bufSize);
  stream.bufPos = 0;
  // A fill only happens with no error pending, so a pending error now is this read's failure.
  stream.bufEnd = platform.PendingIoError() != 0 ? 0 : static_cast<std::uint16_t>(count);
}

}  // namespace

bool OpenTextInput(Platform& platform, TextStream& stream, const std::string& name) {
  stream.file = platform.OpenForReading(name);
  if (!stream.file) {
    stream.mode = StreamMode::kClosed;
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
    platform.SetIoError(dos::kFileNotOpenForInput);
    return true;
  }
  if (stream.bufPos >= stream.bufEnd) FillTextBuffer(platform, stream);
  if (stream.bufPos >= stream.bufEnd) return true;
  return stream.bufPtr[stream.bufPos] == kCtrlZ;
}

void CloseText(Platform&, TextStream& stream) {
  if (stream.file) stream.file->Close();
  stream.file.reset();
  stream.mode = StreamMode::kClosed;
  stream.bufPos = 0;
  stream.bufEnd = 0;
}

}  // namespace velna
