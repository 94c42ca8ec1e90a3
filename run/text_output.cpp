// The report's text output stream (see text_output.h).
#include "run/text_output.h"

#include <string>

namespace velna {

void TextOutput::Write(Platform& platform, std::string_view text) {
  if (platform.PendingIoError() != 0 || !file_ || text.empty()) return;
  IoResult<std::size_t> written = file_->WriteText(text.data(), text.size());
  IoStatus flushed = file_->Flush();
  // A failed write leaves nothing for the flush to pass on: the write's error is the one to keep.
  IoError error = written.Ok() ? flushed.Error : written.Error;
  if (error.failed()) platform.SetIoError(error);
}

void TextOutput::WriteLine(Platform& platform, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(platform, line);
}

void TextOutput::Close(Platform& platform) {
  if (!file_) return;
  if (platform.PendingIoError() == 0) {
    if (IoStatus closed = file_->Close(); !closed.Ok()) platform.SetIoError(closed.Error);
  }
  file_.reset();
}

}  // namespace velna
