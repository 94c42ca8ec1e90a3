// The platform of the system the program was built for.
//
// The process entry asks for it here and so names no system: the build links exactly one
// implementation (platform/posix or platform/windows), chosen per system by CMake.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace velna {

// Takes main's arguments (a system that keeps its own command line may ignore them).
std::unique_ptr<Platform> MakeHostPlatform(int argc, char** argv);

}  // namespace velna
