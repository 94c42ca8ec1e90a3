// Identities of the run's files (see same_file.h).
#include "cut/same_file.h"

namespace velna {
namespace {

// The choice rests on the name alone: a name that yields no identity is not retried on the handle,
// and the empty result then matches nothing in SameFile.
std::optional<FileIdentity> IdentityOf(Platform& platform, const std::string& name,
                                       StandardHandle handle) {
  return name.empty() ? platform.IdentityOfHandle(handle) : platform.IdentityOfName(name);
}

}  // namespace

std::optional<FileIdentity> InputIdentity(Platform& platform, const RunPaths& paths) {
  return IdentityOf(platform, paths.InputToken, StandardHandle::kInput);
}

std::optional<FileIdentity> InputIdentity(Platform& platform, const RunPaths& paths,
                                          const ByteFile& input) {
  if (auto open = input.Identity()) return open;
  return InputIdentity(platform, paths);
}

std::optional<FileIdentity> OutputIdentity(Platform& platform, const RunPaths& paths) {
  return IdentityOf(platform, paths.OutputToken, StandardHandle::kOutput);
}

std::optional<FileIdentity> ReportIdentity(Platform& platform, const RunPaths& paths) {
  // With neither an output nor a report named, this asks the same handle as OutputIdentity, so the
  // two compare as one file whenever that handle has an identity.
  return IdentityOf(platform, paths.ReportToken, StandardHandle::kOutput);
}

}  // namespace velna
