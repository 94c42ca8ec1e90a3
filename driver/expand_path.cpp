// ExpandPath (see expand_path.h).
#include "driver/expand_path.h"

#include <vector>

namespace velna {
namespace {

std::string Join(const std::vector<std::string>& components) {
  std::string path;
  for (const auto& component : components) path += "/" + component;
  return path.empty() ? "/" : path;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::string ExpandPath(Platform& platform, const std::string& name) {
  std::string joined = name;
  if (name.empty() || name[0] != '/') {
    // Without a current directory (removed while we run in it) there is nothing to join to;
    // the name is opened as typed, where the system fails it as it sees fit.
    auto directory = platform.CurrentDirectory();
    if (!directory) return name;
    joined = *directory + "/" + name;
  }
  std::vector<std::string> kept;
  for (const auto& part : Split(joined)) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      kept.push_back(part);
      continue;
    }
    if (kept.empty()) continue;  // never above the root
    if (kept.back() == ".." || platform.IsSymbolicLink(Join(kept))) {
      kept.push_back(part);
      continue;
    }
    kept.pop_back();
  }
  // A trailing "/" says the name must be a directory; dropping it would let "out/" create a
  // file "out". The system decides what the slash means when the path is opened.
  std::string path = Join(kept);
  if (name.ends_with('/') && !path.ends_with('/')) path += '/';
  return path;
}

}  // namespace velna
