// InputLines: the input as the three passes of the line cut read it, text lines from a text
// stream through ReadLongLine, each opening from the input's first byte.
//
// Every failure ends the run as a line cut must: an input that cannot be opened through abort
// code 1, every other I/O error through the run-time error exit at the line cut's check sites.
#pragma once

#include <cstdint>
#include <string>

#include "lines/line_buffer.h"
#include "lines/text_stream.h"
#include "platform/platform.h"
#include "run/abort.h"

namespace velna {

class InputLines {
 public:
  // Opens `path` ("" = standard input); the line buffer is lent for the time of the passes.
  InputLines(const AbortTarget& abort_target, const std::string& path, LineBuffer& line_buffer);
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  bool AtEnd();
  // Reads one line; gives the offset after it.
  std::int64_t ReadLine();
  // The input's size now; reading may have stopped before its end, at a Ctrl-Z.
  std::int64_t Size();
  void Close();

 private:
  AbortTarget target_;
  Platform& platform_;
  LineBuffer& line_buffer_;
  TextStream stream_;
};

}  // namespace velna
