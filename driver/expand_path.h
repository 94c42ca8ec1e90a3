// ExpandPath: a file name into the full path that the run opens and the report prints.
#pragma once

#include <string>

#include "platform/platform.h"

namespace velna {

// The full path as the platform's system resolves the name: on POSIX against the current
// directory (see platform/slash_path.h), on Windows against the current drive and that drive's
// current directory. Expansion opens nothing.
// A name that ends in "/" keeps it. When the current directory cannot be found, a relative
// name is given back unchanged.
std::string ExpandPath(Platform& platform, const std::string& name);

}  // namespace velna
