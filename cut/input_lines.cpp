// The passes' line source (see input_lines.h).
#include "cut/input_lines.h"

#include "lines/long_line_reader.h"
#include "run/check_site.h"

namespace velna {
namespace {

constexpr FailedStep kReading{Operation::kRead, FileRole::kInput};

}  // namespace

InputLines::InputLines(const AbortTarget& abort_target, ByteFile& input, LineBuffer& line_buffer)
    : target_(abort_target), line_buffer_(line_buffer) {
  // Going back to the first byte is this pass's opening of the input, and fails as one.
  if (IoStatus opened = OpenTextInput(stream_, input); !opened.Ok()) {
    Abort(target_, AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, opened.Error));
  }
}

bool InputLines::AtEnd() {
  bool end = TextEof(stream_);
  CheckIo(target_, TextStatus(stream_), kReading, SiteOf(Check::kLineCutAfterEofTest));
  return end;
}

std::int64_t InputLines::ReadLine() {
  if (LineReadResult read = ReadLongLine(stream_, line_buffer_); !read) {
    // The failed read was taken by the reader; reading on would split or lose a line.
    RunTimeError(target_, read.FailedRefillError.Dos, SiteOf(Check::kLineCutFailedRead),
                 SystemFailure(kReading, read.FailedRefillError));
  }
  return TextPosition(stream_);
}

std::int64_t InputLines::Size() {
  return CheckIo(target_, stream_.File->Size(), {Operation::kSize, FileRole::kInput},
                 SiteOf(Check::kLineCutAfterSize));
}

}  // namespace velna
