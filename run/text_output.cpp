// The report's text output stream (see text_output.h).
//
// The end-of-file mark: a Ctrl-Z among the file's last 128 bytes cuts the file at the first such
// Ctrl-Z before the text is appended, so a report kept by an editor that closes files with Ctrl-Z
// goes on right after the old text. The mark is looked for under the lock, at the moment of the
// write, since another run may have appended (or removed a mark) since the report was opened.
#include "run/text_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/dos_errors.h"

namespace velna {
namespace {

constexpr std::int64_t kEndMarkWindow = 128;
constexpr std::uint8_t kEndMark = 26;  // Ctrl-Z

// Removes an end-of-file mark and positions the file at the end of its data. Every step runs
// whatever an earlier one met; the last failure is the one given.
std::optional<Failure> TrimEndMark(ByteFile& file) {
  std::optional<Failure> failure;
  auto note = [&failure](Operation op, const IoError& error) {
    if (error.Failed()) failure = SystemFailure({op, FileRole::kReport}, error);
  };
  IoResult<std::int64_t> measured = file.Size();
  note(Operation::kSize, measured.Error);
  std::int64_t size = measured.Value;
  std::int64_t start = std::max<std::int64_t>(0, size - kEndMarkWindow);
  std::array<std::uint8_t, kEndMarkWindow> tail{};
  note(Operation::kSeek, file.Seek(start).Error);
  IoResult<std::size_t> read = file.Read(tail.data(), static_cast<std::size_t>(size - start));
  note(Operation::kRead, read.Error);
  std::size_t got = read.Value;
  auto mark = std::find(tail.begin(), tail.begin() + got, kEndMark);
  if (mark != tail.begin() + got) {
    size = start + (mark - tail.begin());
    note(Operation::kCut, file.Truncate(size).Error);
  }
  note(Operation::kSeek, file.Seek(size).Error);
  return failure;
}

}  // namespace

void TextOutput::Attach(std::unique_ptr<ByteFile> file) {
  lock_.reset();
  file_ = std::move(file);
  gathering_ = false;
  gathered_.clear();
}

void TextOutput::AttachForAppending(AppendingFile appending) {
  lock_.reset();
  file_ = std::move(appending.File);
  lock_ = std::move(appending.Lock);
  gathering_ = true;
  gathered_.clear();
}

IoStatus TextOutput::Write(std::string_view text) {
  if (error_.Failed() || !file_ || text.empty()) return {error_};
  if (gathering_) {
    gathered_ += text;
    return {};
  }
  IoResult<std::size_t> written = file_->WriteText(text.data(), text.size());
  IoStatus flushed = file_->Flush();
  // A failed write leaves nothing for the flush to pass on: the write's error is the one to keep.
  IoError error = written.Ok() ? flushed.Error : written.Error;
  if (error.Failed()) error_ = error;
  return {error_};
}

IoStatus TextOutput::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

std::optional<Failure> TextOutput::Deliver(Platform& platform, const RunPaths& paths) {
  if (!gathering_ || !file_ || gathered_.empty()) return std::nullopt;
  const std::string text = std::move(gathered_);
  gathered_.clear();
  if (lock_) {
    if (IoError lock = lock_->Acquire(); lock.Failed()) {
      // Waiting on would stop a cron job for good over a lock a program forgot; one O_APPEND
      // write still lands whole at the end on a local file system.
      const FailedStep locking{Operation::kLock, FileRole::kReport};
      bool timed_out = lock.Dos == dos::kLockViolation && lock.System == 0;
      Failure why =
          timed_out ? OwnFailure(locking, Cause::kLockTimedOut) : SystemFailure(locking, lock);
      WriteFailureLine(platform, WarningLine(platform, paths, why, "appending without the lock"));
    }
  }
  // A device or FIFO has no end to keep and cannot be read back.
  std::optional<Failure> failure;
  if (file_->IsRegular()) failure = TrimEndMark(*file_);
  if (!failure) {
    IoResult<std::size_t> written = file_->Write(text.data(), text.size());
    IoStatus flushed = file_->Flush();
    IoError error = written.Ok() ? flushed.Error : written.Error;
    if (error.Failed()) failure = SystemFailure({Operation::kWrite, FileRole::kReport}, error);
  }
  if (lock_) lock_->Release();
  return failure;
}

IoStatus TextOutput::Close() {
  if (!file_) return {error_};
  if (lock_) lock_->Release();
  lock_.reset();
  if (!error_.Failed()) {
    if (IoStatus closed = file_->Close(); !closed.Ok()) error_ = closed.Error;
  }
  file_.reset();
  gathered_.clear();
  return {error_};
}

}  // namespace velna
