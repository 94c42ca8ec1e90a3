// Creating a replaced file (see create_emptied.h).
#include "cut/create_emptied.h"

namespace velna {

// A file that holds nothing is not truncated: ext4 takes a truncation to 0 as a file being
// replaced and writes all its data back when it is closed, which costs a fresh output as much as
// the copy itself. A size that cannot be had empties the file, to be sure.
IoResult<std::unique_ptr<ByteFile>> CreateEmptied(
    Platform& platform, const std::string& name, std::uint32_t new_file_mode,
    const std::function<void(const ByteFile&)>& refuse_if_ours) {
  IoResult<std::unique_ptr<ByteFile>> file = platform.Create(name, new_file_mode);
  if (!file.Ok()) return file;
  refuse_if_ours(*file.Value);
  if (!name.empty() && file.Value->IsRegular()) {
    IoResult<std::int64_t> held = file.Value->Size();
    if (!held.Ok() || held.Value > 0) file.Error = file.Value->Truncate(0).Error;
  }
  return file;
}

}  // namespace velna
