// The simulated platform's open files, on the buffered base the hosts' files share
// (buffered_byte_file.h): a file held in memory, read and written at offsets or (standard output,
// an appending opening) written at its end; a pipe read once as it flows; and the lock of an
// appending opening. The faults of the platform's plan sit at the host calls (HostRead,
// HostWrite, HostClose, the size, the positional reads, the transfers), which each count one
// operation, so the program meets them through the same read-ahead and write-behind as on a
// host.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_file.h"
#include "platform/platform.h"
#include "platform/simulated/simulated_platform.h"

namespace velna {

// The fault name of the temporary files (CreateTemporary's and the spool): no path names them.
inline const std::string kTemporaryName = "(temporary)";

// Where the writes of a simulated file go.
enum class SimulatedPlacement { kAtPosition, kAtEnd };

// `keeps_room`: a temporary file of the platform's own, whose writes that make it larger are
// weighed against the margin of the temporary files' file system.
std::unique_ptr<ByteFile> OpenSimulatedFile(SimulatedPlatform& platform,
                                            std::shared_ptr<SimulatedFile> file,
                                            std::string fault_name, SimulatedPlacement placement,
                                            bool keeps_room = false);
// A pipe read once as it flows: its reads take the bytes out of `pipe`, and fail as the copy of
// a pipe would at its reading step; with `meets_read_faults`, also at the read faults of
// `fault_name`.
std::unique_ptr<ByteFile> OpenSimulatedStream(SimulatedPlatform& platform,
                                              std::shared_ptr<SimulatedFile> pipe,
                                              std::string fault_name, bool meets_read_faults);
std::unique_ptr<AppendLock> MakeSimulatedAppendLock(SimulatedPlatform& platform, std::string name);

}  // namespace velna
