// Identities of the run's files (see same_file.h).
#include "cut/same_file.h"

namespace velna {
namespace {

std::optional<FileIdentity> IdentityOf(Platform& platform, const std::string& path,
                                       StandardHandle handle) {
  return path.empty() ? platform.IdentityOfHandle(handle) : platform.IdentityOfName(path);
}

}  // namespace

std::optional<FileIdentity> InputIdentity(Platform& platform, const RunPaths& paths) {
  return IdentityOf(platform, paths.InputPath, StandardHandle::kInput);
}

std::optional<FileIdentity> OutputIdentity(Platform& platform, const RunPaths& paths) {
  return IdentityOf(platform, paths.OutputPath, StandardHandle::kOutput);
}

std::optional<FileIdentity> ReportIdentity(Platform& platform, const RunPaths& paths) {
  return IdentityOf(platform, paths.ReportPath, StandardHandle::kOutput);
}

}  // namespace velna
