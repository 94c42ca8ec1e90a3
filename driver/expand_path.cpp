// ExpandPath (see expand_path.h).
#include "driver/expand_path.h"

namespace velna {

std::string ExpandPath(Platform& platform, const std::string& name) {
  return platform.FullPath(name);
}

}  // namespace velna
