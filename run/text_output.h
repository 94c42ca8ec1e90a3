// TextOutput: the buffered text output stream of the status report and the abort lines.
//
// A replaced report (and a report on standard output) passes each write on at once, so every line
// has reached its destination when the write's check runs, whatever way the run ends afterwards.
// An appended report gathers its text instead, and Deliver puts all of it at the file's end in
// one write, under the lock that runs appending to the same report share: a report is a few
// hundred bytes, and one O_APPEND write lands whole after whatever is there, so runs that end at
// the same moment cannot interleave their lines, and the lock is held for that write alone, not
// for the cut. Every end of a run with an appended report delivers it (Abort, the run-time
// error exit, the normal end).
//
// A failed write or close stays with the stream as its pending error, and every later write or
// close gives it again: while an error is pending, the stream's writes do nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_file.h"
#include "platform/platform.h"
#include "run/failure.h"
#include "run/run_paths.h"

namespace velna {

class TextOutput {
 public:
  // Every write goes to `file` at once.
  void Attach(std::unique_ptr<ByteFile> file);
  // Writes are gathered until Deliver.
  void AttachForAppending(AppendingFile appending);
  bool IsOpen() const { return file_ != nullptr; }

  // While an error is pending these do nothing. Each gives the pending error, none when all is
  // well.
  IoStatus Write(std::string_view text);
  IoStatus WriteLine(std::string_view text);

  // The gathered text to the file: the lock taken (a wait that runs out is said on standard
  // error, in `paths`' words, and the text is written all the same), an end-of-file mark among
  // the last 128 bytes cut off, the text written in one write, the lock given back. Gives the
  // failure that kept the text from the file, wholly or in part; nothing when all of it is there
  // or nothing was gathered. What a failing write wrote stays. The text is given once.
  std::optional<Failure> Deliver(Platform& platform, const RunPaths& paths);

  // Ends the use of the file; an appended report's text not delivered by then is not written.
  // With an error pending the file is let go without a close. Gives the pending error.
  IoStatus Close();

 private:
  // The file's lock refers to it: declared after it, so that it goes first.
  std::unique_ptr<ByteFile> file_;
  std::unique_ptr<AppendLock> lock_;
  bool gathering_ = false;
  std::string gathered_;
  IoError error_{};
};

}  // namespace velna
