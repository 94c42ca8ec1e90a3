// Opening a name for writing where another user may have put a symbolic link under it.
//
// In a folder that everybody may write to and that is sticky (/tmp, /var/tmp), anyone can make an
// entry, and only its owner, the folder's owner and root can remove it. A link made there by
// another user, under a name that a run (often root's, from cron) is about to create or append
// to, would make the run truncate, replace or extend whatever file the link points to, or create
// one where it points. Linux's fs.protected_symlinks stops this where it is on; it is off on some
// systems, so the same rule is applied here, whatever the system's setting: a link that is the
// last component of the name, in a sticky world-writable folder, is followed only when its owner
// is the folder's owner or the user the run writes as (the effective user). Links elsewhere, and
// links in the path before the last component, are followed as the system follows them, as the
// kernel rule does too.
//
// The look and the opening see the same entry: the folder is opened once and both go through its
// descriptor, the entry is opened with O_NOFOLLOW unless it was a link allowed to be followed, and
// a link planted between the look and the opening makes the opening fail (ELOOP) and the look
// come again. A link that was allowed stays: in a sticky folder nobody but its owner, the
// folder's owner and root can remove or replace it.
#pragma once

#include <sys/types.h>

#include <string>

namespace velna {

struct SharedFolderOpening {
  int Fd = -1;           // the opened descriptor, or -1
  int Errno = 0;         // why the opening failed (Fd -1), as open(2) says it
  bool Refused = false;  // it failed because the name is a link the rule does not follow
};

// Opens `name` as open(2) with `flags` and `mode` does, but for a link the rule does not follow.
SharedFolderOpening OpenRefusingPlantedLinks(const std::string& name, int flags, mode_t mode);

}  // namespace velna
