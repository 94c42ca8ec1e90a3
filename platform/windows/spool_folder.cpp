// The temporary folder and the room in it (see spool_folder.h).
#include "platform/windows/spool_folder.h"

#include <windows.h>

#include <cstdint>

#include "platform/spool_margin.h"
#include "platform/windows/windows_errors.h"

namespace velna {

std::optional<std::wstring> TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0) return std::nullopt;
  if (length > MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  return std::wstring(folder, length);
}

IoError SpoolRoomFailure(const std::wstring& folder, std::size_t bytes) {
  // Free to this user, not to the volume: quotas count, as statvfs's f_bavail does on POSIX.
  ULARGE_INTEGER free_to_us = {};
  ULARGE_INTEGER size = {};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &free_to_us, &size, nullptr)) return {};
  auto free = static_cast<std::int64_t>(free_to_us.QuadPart);
  if (!SpoolWouldCrossMargin(static_cast<std::int64_t>(size.QuadPart), free,
                             static_cast<std::int64_t>(bytes))) {
    return {};
  }
  IoError failure = WindowsFailure(ERROR_DISK_FULL);
  failure.Step = IoStep::kCopyMargin;
  failure.SpaceLeft = free;
  return failure;
}

}  // namespace velna
