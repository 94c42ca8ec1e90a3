// Drops files from the page cache, so that the next run reads them from the device, and says how
// much of each is still cached. The cold rows of bench/run.sh call it before every run of either
// side. It needs no root: POSIX_FADV_DONTNEED drops a file's clean pages for everyone, which is
// all a log that nobody writes has.
//
//   evict FILE...          drop each file's pages; fails when more than 1 % stayed cached
//   evict --resident FILE  print the cached share of the file in per mille, drop nothing
//
// Written pages still on their way to the device cannot be dropped: the first call settles them
// (fdatasync) so that a freshly generated input is evicted too.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Cached pages of the file in per mille, or -1 when it cannot be told. Mapped in slices, so that
// the residency vector stays small for a large file.
long ResidentPerMille(int fd, std::int64_t size) {
  if (size <= 0) return 0;
  const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::int64_t kSlice = std::int64_t{1} << 30;
  std::vector<unsigned char> cached(static_cast<std::size_t>(kSlice / page));
  std::int64_t pages = 0;
  std::int64_t resident = 0;
  for (std::int64_t at = 0; at < size; at += kSlice) {
    auto length = static_cast<std::size_t>(std::min(kSlice, size - at));
    void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, at);
    if (mapping == MAP_FAILED) return -1;
    int status = ::mincore(mapping, length, cached.data());
    ::munmap(mapping, length);
    if (status != 0) return -1;
    auto count = static_cast<std::int64_t>((length + static_cast<std::size_t>(page) - 1) /
                                           static_cast<std::size_t>(page));
    pages += count;
    for (std::int64_t i = 0; i < count; ++i) resident += cached[static_cast<std::size_t>(i)] & 1;
  }
  return static_cast<long>(resident * 1000 / pages);
}

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "evict: %s: %s: %s\n", path, what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool report_only = argc > 1 && std::strcmp(argv[1], "--resident") == 0;
  int first = report_only ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: evict [--resident] FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    const char* path = argv[i];
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      status = Fail("cannot open", path);
      continue;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      status = Fail("cannot stat", path);
      ::close(fd);
      continue;
    }
    if (!report_only) {
      ::fdatasync(fd);  // a read-only descriptor may settle the pages too; a refusal only shows
      int advice = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      if (advice != 0) {
        errno = advice;
        status = Fail("cannot drop its pages", path);
      }
    }
    long resident = ResidentPerMille(fd, info.st_size);
    if (resident < 0) {
      status = Fail("cannot tell its cached pages", path);
    } else if (report_only) {
      std::printf("%ld\n", resident);
    } else if (resident > 10) {
      std::fprintf(stderr, "evict: %s: %ld per mille still cached\n", path, resident);
      status = 1;
    }
    ::close(fd);
  }
  return status;
}
