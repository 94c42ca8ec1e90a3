// ExpandPath: a file name into the full path that the run opens and the report prints.
#pragma once

#include <string>

#include "platform/platform.h"

namespace velna {

// A name beginning with "/" is absolute; any other is joined to the current directory. Empty and
// "." components go; ".." takes the component before it with it, never above the root, and is
// kept where that component is a symbolic link (the system resolves it there, not we). A name
// that ends in "/" keeps it. When the current directory cannot be found, a relative name is
// given back unchanged.
std::string ExpandPath(Platform& platform, const std::string& name);

}  // namespace velna
