// The host's platform on a POSIX system (see platform/host_platform.h).
#include "platform/host_platform.h"

#include "platform/posix/posix_platform.h"

namespace velna {

std::unique_ptr<Platform> MakeHostPlatform(int argc, char** argv) {
  return std::make_unique<PosixPlatform>(argc, argv);
}

}  // namespace velna
