// Opening a name with the rule for links in shared folders (see shared_folder_open.h).
#include "platform/posix/shared_folder_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velna {
namespace {

// How often a look and an opening may disagree (a link made or removed between them) before the
// name counts as planted: each time takes another user's making and removing of an entry of
// theirs, and an honest name never changes like that.
constexpr int kLooks = 16;

#ifdef O_PATH
// Search permission is all the folder needs, as for an opening by the whole name.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

SharedFolderOpening Opened(int fd) {
  if (fd >= 0) return {fd, 0, false};
  return {-1, errno, false};
}

bool Shared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Whether the link `entry` in the shared `folder` is one the rule follows.
bool Followed(const struct stat& folder, const struct stat& entry) {
  return entry.st_uid == folder.st_uid || entry.st_uid == ::geteuid();
}

class FolderHandle {
 public:
  explicit FolderHandle(const std::string& path) : fd_(::open(path.c_str(), kFolderFlags)) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

SharedFolderOpening OpenRefusingPlantedLinks(const std::string& name, int flags, mode_t mode) {
  const std::size_t slash = name.rfind('/');
  // A name ending in "/" is a folder's to the system: no opening for writing takes it, link or
  // not, and the system's own failure says so.
  if (slash == name.size() - 1) return Opened(::open(name.c_str(), flags, mode));
  const std::string folder_path = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : name.substr(0, slash);
  const std::string entry_name = slash == std::string::npos ? name : name.substr(slash + 1);
  FolderHandle folder(folder_path);
  // A folder that cannot be opened cannot hold the entry either: the opening by the whole name
  // fails too, with the words the user knows from it.
  if (folder.Fd() < 0) return Opened(::open(name.c_str(), flags, mode));

  struct stat folder_info;
  if (::fstat(folder.Fd(), &folder_info) != 0) return Opened(-1);
  if (!Shared(folder_info)) return Opened(::openat(folder.Fd(), entry_name.c_str(), flags, mode));
  for (int look = 0; look < kLooks; ++look) {
    struct stat entry;
    bool link = ::fstatat(folder.Fd(), entry_name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(entry.st_mode);
    if (link) {
      if (!Followed(folder_info, entry)) return {-1, EACCES, true};
      return Opened(::openat(folder.Fd(), entry_name.c_str(), flags, mode));
    }
    int fd = ::openat(folder.Fd(), entry_name.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != ELOOP) return Opened(fd);
  }
  return {-1, EACCES, true};
}

}  // namespace velna
