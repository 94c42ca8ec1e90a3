// The simulated platform's open files: a file held in memory, read and written at a position of
// its own or (standard output, an appending opening) at its end; a pipe read once as it flows;
// and the lock of an appending opening. Each counts its operations with the platform and meets
// the faults of its plan.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_file.h"
#include "platform/platform.h"
#include "platform/simulated/simulated_platform.h"

namespace velna {

// The fault name of the files CreateTemporary makes: no path names them.
inline const std::string kTemporaryName = "(temporary)";

// Where the writes of a simulated file go.
enum class SimulatedPlacement { kAtPosition, kAtEnd };

std::unique_ptr<ByteFile> OpenSimulatedFile(SimulatedPlatform& platform,
                                            std::shared_ptr<SimulatedFile> file,
                                            std::string fault_name, SimulatedPlacement placement);
// A pipe's bytes, read once as they flow.
std::unique_ptr<ByteFile> OpenSimulatedStream(SimulatedPlatform& platform, Bytes data,
                                              std::string fault_name);
std::unique_ptr<AppendLock> MakeSimulatedAppendLock(SimulatedPlatform& platform, std::string name);

}  // namespace velna
