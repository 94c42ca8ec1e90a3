// TextOutput: the buffered text output stream of the status report and the abort lines.
//
// Each write is passed on at once, so every line has reached its destination when the write's
// check runs, whatever way the run ends afterwards. It shares the run-time's pending error with
// the reading text stream: while an error is pending, its operations do nothing.
#pragma once

#include <memory>
#include <string_view>

#include "platform/byte_file.h"
#include "platform/platform.h"

namespace velna {

class TextOutput {
 public:
  void Attach(std::unique_ptr<ByteFile> file) { file_ = std::move(file); }
  bool IsOpen() const { return file_ != nullptr; }

  // While an error is pending these do nothing, as every text-stream operation.
  void Write(Platform& platform, std::string_view text);
  void WriteLine(Platform& platform, std::string_view text);
  void Close(Platform& platform);

 private:
  std::unique_ptr<ByteFile> file_;
};

}  // namespace velna
