// InputLines: the input as the three passes of the line cut read it, text lines from a text
// stream through ReadLongLine, each pass from the input's first byte of the one file the cut
// opened.
//
// Every failure ends the run as a line cut must: an input that cannot be read from its first
// byte through abort code 1, every other I/O error through the run-time error exit at the line
// cut's check sites.
#pragma once

#include <cstdint>

#include "lines/line_buffer.h"
#include "lines/text_stream.h"
#include "platform/byte_file.h"
#include "run/abort.h"

namespace velna {

class InputLines {
 public:
  // Reads `input` from its first byte; the file and the line buffer are lent for the pass. The
  // file stays open after it, for the next pass and the copy.
  InputLines(const AbortTarget& abort_target, ByteFile& input, LineBuffer& line_buffer);
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;
  ~InputLines() { CloseText(stream_); }

  bool AtEnd();
  // Reads one line; gives the offset after it.
  std::int64_t ReadLine();
  // The input's size now; reading may have stopped before its end, at a Ctrl-Z.
  std::int64_t Size();

 private:
  AbortTarget target_;
  LineBuffer& line_buffer_;
  TextStream stream_;
};

}  // namespace velna
