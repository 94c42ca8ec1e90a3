// Creating a file the run replaces (the output, a replaced report) without ever emptying one of
// the run's own files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/byte_file.h"
#include "platform/platform.h"

namespace velna {

// Creates `name` (the empty name: standard output, which is never emptied) without emptying it,
// shows the opened file to `refuse_if_ours`, which ends the run when it is a file the run must
// keep (that file then stays exactly as it was), and only then empties it, when it is a regular
// file that holds something. Gives the file, or the failure of the creation or the emptying.
IoResult<std::unique_ptr<ByteFile>> CreateEmptied(
    Platform& platform, const std::string& name, std::uint32_t new_file_mode,
    const std::function<void(const ByteFile&)>& refuse_if_ours);

}  // namespace velna
