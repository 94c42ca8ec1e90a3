// The report's text output stream (see text_output.h).
#include "support/text_output.h"

#include <string>

namespace velna {

// Each write is flushed before the call returns, so text does not wait here for a later call. With
// an error pending on the platform, the text is dropped untried.
void TextOutput::Write(Platform& platform, std::string_view text) {
  if (platform.PendingIoError() != 0 || !file_ || text.empty()) return;
  file_->Write(text.data(), text.size());
  file_->Flush();
}

void TextOutput::WriteLine(Platform& platform, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(platform, line);
}

void TextOutput::Close(Platform& platform) {
  if (!file_) return;
  if (platform.PendingIoError() == 0) file_->Close();
  file_.reset();
}

}  // namespace velna
