// ExpandPath on the host: relative and absolute names, ".", "..", the root, links, long paths.
#include "driver/expand_path.h"

#include <gtest/gtest.h>

#include "platform/simulated/simulated_platform.h"

namespace velna {
namespace {

struct PathCase {
  const char* Name;
  const char* Cwd;
  std::string Expected;
};

TEST(ExpandPathTest, Table) {
  const std::string long_name(300, 'n');
  for (const PathCase& c : {
           PathCase{"log.txt", "/work", "/work/log.txt"},
           PathCase{"Log.TXT", "/work", "/work/Log.TXT"},  // no upper-casing
           PathCase{"/var/log/app.log", "/work", "/var/log/app.log"},
           PathCase{"./a/./b", "/work", "/work/a/b"},
           PathCase{"a//b/", "/work", "/work/a/b/"},
           // A trailing "/" stays, once, whatever the components before it became.
           PathCase{"O.TXT/", "/work", "/work/O.TXT/"},
           PathCase{"sub//", "/work", "/work/sub/"},
           PathCase{"sub/./", "/work", "/work/sub/"},
           PathCase{"sub/../", "/work", "/work/"},
           PathCase{"../", "/", "/"},
           PathCase{"/", "/work", "/"},
           PathCase{"sub/.", "/work", "/work/sub"},
           PathCase{"sub/..", "/work", "/work"},
           PathCase{"../x", "/work/sub", "/work/x"},
           PathCase{"../../../../x", "/work", "/x"},  // never above the root
           PathCase{"/..", "/work", "/"},
           PathCase{".", "/", "/"},
           PathCase{"a\\b", "/work", "/work/a\\b"},  // a backslash is an ordinary character
           PathCase{"sp ace/f", "/w k", "/w k/sp ace/f"},
       }) {
    SimulatedPlatform platform;
    platform.SetCurrentDirectory(std::string(c.Cwd));
    EXPECT_EQ(ExpandPath(platform, c.Name), c.Expected) << c.Name << " in " << c.Cwd;
  }
  SimulatedPlatform platform;
  std::string deep = "/work";
  for (int i = 0; i < 40; ++i) deep += "/" + long_name;
  EXPECT_EQ(ExpandPath(platform, deep + "/f"), deep + "/f");  // nothing is cut
}

TEST(ExpandPathTest, DotDotAfterASymbolicLinkIsLeftToTheSystem) {
  SimulatedPlatform platform;
  platform.AddDirectory("/real/deep");
  platform.AddFile("/real/deep/x", "");
  platform.AddLink("/work/link", "/real/deep/x", true);
  EXPECT_EQ(ExpandPath(platform, "link/../f"), "/work/link/../f");
  EXPECT_EQ(ExpandPath(platform, "plain/../f"), "/work/f");
}

// A directory that was removed under us: joining to "/" would put the file somewhere else
// entirely, so a relative name stays as it was typed and the system decides what it means.
TEST(ExpandPathTest, UnknownCurrentDirectoryLeavesRelativeNamesAsTyped) {
  SimulatedPlatform platform;
  platform.SetCurrentDirectory(std::nullopt);
  for (const char* name : {"f.txt", "./a/../f.txt", "sub/", "../up"}) {
    EXPECT_EQ(ExpandPath(platform, name), name);
  }
  EXPECT_EQ(ExpandPath(platform, "/var/./log/../app.log"), "/var/app.log");
}

}  // namespace
}  // namespace velna
