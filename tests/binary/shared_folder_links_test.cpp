// The built program, run as root, writing into a sticky folder that everybody may write to, such
// as /tmp, where another user has put a symbolic link under the output's or the report's name:
// the link is not followed, whatever fs.protected_symlinks says, so the file it points to is
// neither truncated, replaced nor extended, and none is created where a dangling one points. The
// run ends with code 2 (output) or 5 (report) and says why. The run's own links, links of the
// folder's owner and links in folders that are not sticky are followed as before.
//
// The other user is uid and gid 65534 (nobody): a forked child takes them and makes the link, so
// the link is that user's as a planted one would be. Without root no second user can be had.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

const std::string kInput = "a\nb\nc\nd\ne\nf\ng\n";
const std::string kCut = "f\ng\n";  // /L2
const std::string kTargetText = "precious\n";

enum class Folder {
  kSticky,            // root's, sticky and world-writable, as /tmp
  kStickyOfTheOther,  // the same, but the other user's own
  kNotSticky,         // root's, world-writable but not sticky
};
enum class MadeBy { kOtherUser, kTheRun };
enum class Used { kOutput, kReport, kAppendedReport };

struct LinkCase {
  const char* What;
  Folder Where;
  MadeBy By;
  bool Dangling;  // points to a file that does not exist
  Used As;
  bool Followed;
  bool FromInside = false;  // run in the shared folder itself, naming the link without a folder
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.What;
}

// Makes the link `name` to `target` in the folder open at `folder` as the other user; false when
// the link could not be made so.
bool MakeLinkAsOtherUser(int folder, const std::string& target, const std::string& name) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The folder is entered first: the test's own folders above it need not let the user in.
    if (::fchdir(folder) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 ||
        ::setuid(kOtherUser) != 0) {
      ::_exit(126);
    }
    ::_exit(::symlink(target.c_str(), name.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string LinkTarget(const std::string& link) {
  char buffer[4096];
  ssize_t got = ::readlink(link.c_str(), buffer, sizeof buffer);
  return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
}

class SharedFolderLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SharedFolderLinkTest, OnlyLinksTheRuleTrustsAreFollowed) {
  const LinkCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  TempDir dir;
  const std::string pub = dir / "pub";
  ASSERT_EQ(::mkdir(pub.c_str(), 0700), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(pub.c_str(), c.Where == Folder::kNotSticky ? 0777 : 01777), 0);
  if (c.Where == Folder::kStickyOfTheOther) {
    ASSERT_EQ(::chown(pub.c_str(), kOtherUser, kOtherGroup), 0) << std::strerror(errno);
  }
  WriteFile(dir / "in.log", kInput);
  const std::string target = dir / "target.txt";
  if (!c.Dangling) WriteFile(target, kTargetText);
  const std::string link = dir / "pub/link";
  if (c.By == MadeBy::kOtherUser) {
    int folder = ::open(pub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    bool made = MakeLinkAsOtherUser(folder, target, "link");
    ::close(folder);
    if (!made) GTEST_SKIP() << "uid " << kOtherUser << " could not make a link in the folder";
  } else {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << std::strerror(errno);
  }

  ProcessRun run;
  run.Cwd = c.FromInside ? pub : dir.Path();
  const std::string spelled = c.FromInside ? "link" : "pub/link";
  const std::string above = c.FromInside ? "../" : "";
  switch (c.As) {
    case Used::kOutput:
      run.Args = {above + "in.log", spelled, "/L2"};
      break;
    case Used::kReport:
      run.Args = {above + "in.log", above + "out.log", "/L2", "/REP", spelled};
      break;
    case Used::kAppendedReport:
      run.Args = {above + "in.log", above + "out.log", "/L2", "/REP", spelled, "/APP"};
      break;
  }
  ProcessResult result = RunProcess(run);

  EXPECT_EQ(ReadFile(dir / "in.log"), kInput);
  EXPECT_EQ(LinkTarget(link), target) << "the link itself stays as it was made";
  const bool output = c.As == Used::kOutput;
  if (c.Followed) {
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    const std::string written = ReadFile(target);
    if (output) {
      EXPECT_EQ(written, kCut);
    } else {
      const std::string before = c.As == Used::kAppendedReport && !c.Dangling ? kTargetText : "";
      ASSERT_EQ(written.substr(0, before.size()), before);
      EXPECT_EQ(written.find("\r\nCmdLine   : in.log  out.log /L2"), before.size()) << written;
      EXPECT_EQ(ReadFile(dir / "out.log"), kCut);
    }
    return;
  }
  const std::string refused =
      ": it is another user's symbolic link in a sticky world-writable folder; not followed\n";
  const std::string aborted = "VELNA aborted.\r\nCannot open write " + link + "\r\n";
  if (output) {
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, aborted);
    EXPECT_EQ(result.Err, "velna: cannot create " + spelled + refused);
  } else {
    // The report's abort lines have no report to go to: they come before the reason.
    EXPECT_EQ(result.ExitCode, 5);
    const bool appended = c.As == Used::kAppendedReport && !c.Dangling;
    EXPECT_EQ(result.Err, aborted + "velna: cannot open " + spelled + " for " +
                              (appended ? "appending" : "writing") + refused);
    EXPECT_FALSE(FileExists(dir / "out.log")) << "nothing is cut after a refused report";
  }
  if (c.Dangling) {
    EXPECT_FALSE(FileExists(target)) << "nothing is created where the link points";
  } else {
    EXPECT_EQ(ReadFile(target), kTargetText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, SharedFolderLinkTest,
    ::testing::Values(
        // Another user's link in a sticky folder of root's: never followed.
        LinkCase{"OtherUsersOutput", Folder::kSticky, MadeBy::kOtherUser, false, Used::kOutput,
                 false},
        LinkCase{"OtherUsersReport", Folder::kSticky, MadeBy::kOtherUser, false, Used::kReport,
                 false},
        LinkCase{"OtherUsersAppendedReport", Folder::kSticky, MadeBy::kOtherUser, false,
                 Used::kAppendedReport, false},
        LinkCase{"OtherUsersDanglingOutput", Folder::kSticky, MadeBy::kOtherUser, true,
                 Used::kOutput, false},
        LinkCase{"OtherUsersDanglingReport", Folder::kSticky, MadeBy::kOtherUser, true,
                 Used::kReport, false},
        LinkCase{"OtherUsersOutputNamedInTheFolder", Folder::kSticky, MadeBy::kOtherUser, false,
                 Used::kOutput, false, true},
        LinkCase{"OtherUsersReportNamedInTheFolder", Folder::kSticky, MadeBy::kOtherUser, true,
                 Used::kReport, false, true},
        LinkCase{"OtherUsersDanglingAppendedReport", Folder::kSticky, MadeBy::kOtherUser, true,
                 Used::kAppendedReport, false},
        // The run's own links, the folder owner's, and any link where the folder is not sticky.
        LinkCase{"OwnOutput", Folder::kSticky, MadeBy::kTheRun, false, Used::kOutput, true},
        LinkCase{"OwnDanglingOutput", Folder::kSticky, MadeBy::kTheRun, true, Used::kOutput, true},
        LinkCase{"OwnAppendedReport", Folder::kSticky, MadeBy::kTheRun, false,
                 Used::kAppendedReport, true},
        LinkCase{"FolderOwnersOutput", Folder::kStickyOfTheOther, MadeBy::kOtherUser, false,
                 Used::kOutput, true},
        LinkCase{"FolderOwnersReport", Folder::kStickyOfTheOther, MadeBy::kOtherUser, false,
                 Used::kReport, true},
        LinkCase{"OtherUsersOutputNotSticky", Folder::kNotSticky, MadeBy::kOtherUser, false,
                 Used::kOutput, true},
        LinkCase{"OtherUsersDanglingReportNotSticky", Folder::kNotSticky, MadeBy::kOtherUser, true,
                 Used::kReport, true}),
    [](const auto& info) { return std::string(info.param.What); });

}  // namespace
}  // namespace velna::testing
