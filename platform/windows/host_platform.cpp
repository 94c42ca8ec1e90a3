// The host's platform on Windows (see platform/host_platform.h).
#include "platform/host_platform.h"

#include "platform/windows/windows_platform.h"

namespace velna {

// main's arguments went through the C run-time's code page; the platform takes the command
// line from the system, in UTF-16, instead.
std::unique_ptr<Platform> MakeHostPlatform(int, char**) {
  return std::make_unique<WindowsPlatform>();
}

}  // namespace velna
