// Full paths on a system whose names are "/"-separated with one root (POSIX, and the simulated
// platform, which keeps its files under such paths).
#pragma once

#include <string>

#include "platform/platform.h"

namespace velna {

// A name beginning with "/" is absolute; any other is joined to the current directory (the root
// when the system cannot report it). Empty and "." components go; ".." takes the component
// before it with it, never above the root, and is kept where that component is a symbolic link
// (the system resolves it there, not we).
std::string ExpandSlashPath(Platform& platform, const std::string& name);

}  // namespace velna
