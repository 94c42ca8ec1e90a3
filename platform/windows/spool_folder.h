// Where the temporary copy of a pipe or device goes on Windows, and how much room is left there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/io_error.h"

namespace velna {

// The user's temporary folder as GetTempPathW gives it (TMP, TEMP, USERPROFILE, the Windows
// folder), with its closing backslash; nothing when the system cannot give one.
std::optional<std::wstring> TemporaryFolder();

// The failure of a copy into `folder` that would leave its volume less than the safety margin
// (spool_margin.h) after writing `bytes` more (none: the write may go ahead). A volume that
// cannot say how full it is gets no margin.
IoError SpoolRoomFailure(const std::wstring& folder, std::size_t bytes);

}  // namespace velna
