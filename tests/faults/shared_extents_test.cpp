// The built program on a real file system with shared extents: a small XFS image (reflink=1) on
// a loop device, made, mounted and taken down again by the test (root, mkfs.xfs and a loop
// device needed; skipped otherwise). The cuts that keep the input from its first byte must share
// its whole blocks with a fresh output (the file system's own extent map says so) and end exactly
// as the same cut copying on the test's ordinary file system: report, standard error, output
// bytes. Every other output gets a copy: a tail, an output on another file system, a standard
// output opened for appending.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

constexpr std::int64_t kBlock = 4096;  // the image's block size (mkfs.xfs -b size=4096)

bool Succeeds(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// An XFS image with shared extents, mounted under a directory of its own until destroyed.
class XfsMount {
 public:
  explicit XfsMount(const TempDir& dir) : image_(dir / "xfs.img"), mount_point_(dir / "mnt") {
    if (::geteuid() != 0 || !Succeeds("command -v mkfs.xfs && command -v losetup") ||
        ::access("/dev/loop-control", F_OK) != 0) {
      why_not_ = "needs root, mkfs.xfs (xfsprogs) and a loop device";
      return;
    }
    if (!Succeeds("truncate -s 512M '" + image_ + "' && mkfs.xfs -q -b size=4096 -m reflink=1 '" +
                  image_ + "'")) {
      why_not_ = "mkfs.xfs could not make an image with reflink=1";
      return;
    }
    std::string device = ShellOutput("losetup --find --show '" + image_ + "'", dir.Path());
    while (!device.empty() && device.back() == '\n') device.pop_back();
    if (device.rfind("/dev/loop", 0) != 0) {
      why_not_ = "no loop device could be attached";
      return;
    }
    device_ = device;
    ::mkdir(mount_point_.c_str(), 0755);
    if (!Succeeds("mount -t xfs '" + device_ + "' '" + mount_point_ + "'")) {
      why_not_ = "the XFS image could not be mounted (no XFS in this kernel?)";
      return;
    }
    mounted_ = true;
  }

  ~XfsMount() {
    if (mounted_ && !Succeeds("umount '" + mount_point_ + "'")) {
      Succeeds("umount -l '" + mount_point_ + "'");
    }
    if (!device_.empty()) Succeeds("losetup -d '" + device_ + "'");
  }

  XfsMount(const XfsMount&) = delete;
  XfsMount& operator=(const XfsMount&) = delete;

  bool Ready() const { return mounted_; }
  const std::string& WhyNot() const { return why_not_; }
  std::string operator/(const std::string& name) const { return mount_point_ + "/" + name; }
  const std::string& Path() const { return mount_point_; }

 private:
  std::string image_;
  std::string mount_point_;
  std::string device_;
  bool mounted_ = false;
  std::string why_not_;
};

// The bytes of `path` that lie in extents the file system marks shared with another file.
std::int64_t SharedBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  constexpr unsigned kExtents = 256;
  std::vector<std::uint8_t> space(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  std::int64_t shared = 0;
  std::uint64_t from = 0;
  for (bool last = false; !last;) {
    auto* map = reinterpret_cast<fiemap*>(space.data());
    *map = {};
    map->fm_start = from;
    map->fm_length = FIEMAP_MAX_OFFSET - from;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
      shared = -1;
      break;
    }
    if (map->fm_mapped_extents == 0) break;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
        shared += static_cast<std::int64_t>(extent.fe_length);
      }
      from = extent.fe_logical + extent.fe_length;
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
    }
  }
  ::close(fd);
  return shared;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class SharedExtentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xfs_ = std::make_unique<XfsMount>(dir_);
    if (!xfs_->Ready()) GTEST_SKIP() << xfs_->WhyNot();
    ::mkdir((dir_ / "copy").c_str(), 0755);
    WriteFile(*xfs_ / "in.log", Input());
    WriteFile(dir_ / "copy/in.log", Input());
  }

  void TearDown() override {
    if (xfs_ && xfs_->Ready()) {
      EXPECT_TRUE(ReadFile(*xfs_ / "in.log") == Input()) << "the input changed";
      EXPECT_TRUE(ReadFile(dir_ / "copy/in.log") == Input()) << "the input changed";
    }
    xfs_.reset();
  }

  // About 6 MiB of CR LF lines, ending in the middle of a block.
  static const std::string& Input() {
    static const std::string input = LogLines(6 << 20);
    return input;
  }

  // The cut in `cwd` with the paths of both file systems shown alike.
  ProcessResult Cut(const std::string& cwd, std::vector<std::string> args) const {
    ProcessRun run;
    run.Cwd = cwd;
    run.Args = std::move(args);
    return Run(run);
  }
  ProcessResult Run(ProcessRun run) const {
    ProcessResult result = RunProcess(run);
    result.Out = Replaced(Replaced(result.Out, xfs_->Path(), "DIR"), dir_ / "copy", "DIR");
    return result;
  }

  TempDir dir_;
  std::unique_ptr<XfsMount> xfs_;
};

// The head cuts share all their whole blocks; a tail shares nothing. Report, standard error and
// output are the copy's.
TEST_F(SharedExtentsTest, HeadCutsShareTheirBlocksAndEndAsTheCopy) {
  struct Row {
    std::vector<std::string> Options;
    bool Head;
  };
  const Row rows[] = {
      {{"/INV", "/L1000"}, true},
      {{"/INV", "/S1000000", "/BIN"}, true},
      {{"/INV", "/S1000000"}, true},
      {{"/TOP", "/L50000"}, true},
      {{"/TOP", "/S3000000", "/BIN"}, true},
      {{"/TOP", "/INV", "/L1000"}, false},
      {{"/L1000"}, false},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"in.log", "out.log"};
    args.insert(args.end(), row.Options.begin(), row.Options.end());
    std::string shown;
    for (const auto& option : row.Options) shown += option + " ";
    SCOPED_TRACE(shown);
    ::unlink((*xfs_ / "out.log").c_str());
    ::unlink((dir_ / "copy/out.log").c_str());
    const ProcessResult shared = Cut(xfs_->Path(), args);
    const ProcessResult copied = Cut(dir_ / "copy", args);
    ASSERT_EQ(copied.ExitCode, 0) << copied.Out << copied.Err;
    EXPECT_EQ(shared.ExitCode, 0) << shared.Err;
    EXPECT_EQ(shared.Out, copied.Out);
    EXPECT_EQ(shared.Err, copied.Err);
    const std::string output = ReadFile(*xfs_ / "out.log");
    EXPECT_TRUE(output == ReadFile(dir_ / "copy/out.log")) << "the output differs from the copy";
    const auto size = static_cast<std::int64_t>(output.size());
    ASSERT_GT(size, kBlock);
    if (row.Head) {
      EXPECT_TRUE(Input().starts_with(output)) << "not a head of the input";
    }
    EXPECT_EQ(SharedBytes(*xfs_ / "out.log"), row.Head ? size / kBlock * kBlock : 0);
  }
}

// Standard output onto a file a shell's ">" made is shared into, and the report that follows the
// data lands after them; a file opened for appending (">>") and an output on another file system
// get a copy.
TEST_F(SharedExtentsTest, StandardOutputSharesOnlyAsAFreshFile) {
  const std::vector<std::string> to_stdout = {"in.log", "/INV", "/L1000"};
  const ProcessResult copied = Cut(dir_ / "copy", to_stdout);
  ASSERT_EQ(copied.ExitCode, 0) << copied.Err;
  // The report follows the data after an empty line.
  const std::size_t report = copied.Out.find("\r\nCmdLine   : ");
  ASSERT_NE(report, std::string::npos);
  const auto kept = static_cast<std::int64_t>(report);
  ASSERT_GT(kept, kBlock);
  ASSERT_TRUE(Input().starts_with(copied.Out.substr(0, report)));

  ProcessRun run;
  run.Cwd = xfs_->Path();
  run.Args = to_stdout;
  run.Stdout = StdoutKind::kFileTruncate;
  run.StdoutPath = *xfs_ / "fresh.out";
  WriteFile(run.StdoutPath, "an old file, emptied by the shell\r\n");
  ProcessResult fresh = Run(run);
  EXPECT_EQ(fresh.ExitCode, 0) << fresh.Err;
  EXPECT_EQ(fresh.Err, "");
  const std::string fresh_text = ReadFile(run.StdoutPath);
  EXPECT_TRUE(Replaced(fresh_text, xfs_->Path(), "DIR") == copied.Out)
      << "not the data and the report";
  // The data's last part block and the report after it are written.
  EXPECT_EQ(SharedBytes(run.StdoutPath), kept / kBlock * kBlock);

  run.Stdout = StdoutKind::kFileAppend;
  run.StdoutPath = *xfs_ / "appended.out";
  WriteFile(run.StdoutPath, "old\r\n");
  ProcessResult appended = Run(run);
  EXPECT_EQ(appended.ExitCode, 0) << appended.Err;
  EXPECT_TRUE(Replaced(ReadFile(run.StdoutPath), xfs_->Path(), "DIR") == "old\r\n" + copied.Out);
  EXPECT_EQ(SharedBytes(run.StdoutPath), 0);

  // The input on the test's own file system, the output on the image.
  const std::string across = *xfs_ / "across.out";
  ProcessResult other = Cut(dir_ / "copy", {"in.log", across, "/INV", "/L1000"});
  EXPECT_EQ(other.ExitCode, 0) << other.Err;
  EXPECT_TRUE(ReadFile(across) == copied.Out.substr(0, report));
  EXPECT_EQ(SharedBytes(across), 0);
}

}  // namespace
}  // namespace velna::testing::faults
