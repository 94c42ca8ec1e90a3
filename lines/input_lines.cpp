// The passes' line source (see input_lines.h).
#include "lines/input_lines.h"

#include "lines/long_line_reader.h"
#include "run/check_site.h"

namespace velna {
namespace {

// The line cut's check sites: the passes are its reading.
constexpr CheckSite kAfterEofTest{module_number::kLineCut, 0x0001};
constexpr CheckSite kAfterClose{module_number::kLineCut, 0x0002};
constexpr CheckSite kFailedRead{module_number::kLineCut, 0x0003};
constexpr CheckSite kAfterSize{module_number::kLineCut, 0x0007};

}  // namespace

InputLines::InputLines(const AbortTarget& abort_target, const std::string& path,
                       LineBuffer& line_buffer)
    : platform_(abort_target.Host), line_buffer_(line_buffer) {
  if (!OpenTextInput(platform_, stream_, path)) {
    platform_.TakeIoError();
    Abort(abort_target, AbortCode::kCannotOpenInput);
  }
}

bool InputLines::AtEnd() {
  bool end = TextEof(platform_, stream_);
  CheckIo(platform_, kAfterEofTest);
  return end;
}

std::int64_t InputLines::ReadLine() {
  if (LineReadResult read = ReadLongLine(platform_, stream_, line_buffer_); !read) {
    // The failed read was taken by the reader; reading on would split or lose a line.
    RunTimeError(read.FailedRefillError, kFailedRead);
  }
  return TextPosition(stream_);
}

std::int64_t InputLines::Size() {
  return CheckIo(stream_.file->Size(), kAfterSize);
}

void InputLines::Close() {
  CloseText(platform_, stream_);
  CheckIo(platform_, kAfterClose);
}

}  // namespace velna
