// The limit of a line count on one thread: the whole file mapped at once with MAP_POPULATE (no
// page faults, one unmapping), its line ends (CR, and LF not right after a CR) counted with AVX2
// and nothing else done. A one- or two-core cut is measured against this (bench/run.sh).
//
//   velna_count_limit FILE     prints the number of line ends
#include <fcntl.h>
#include <immintrin.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velna_count_limit FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  auto size = static_cast<std::size_t>(info.st_size);
  std::uint64_t ends = 0;
  if (size > 0) {
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapping == MAP_FAILED) {
      std::perror("mmap");
      return 1;
    }
    const auto* data = static_cast<const std::uint8_t*>(mapping);
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    // An LF counts unless the byte before it is a CR: the CR bits shifted on by one say which.
    std::uint64_t carry = 0;  // the last byte of the previous 32 was a CR
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
      auto crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)));
      auto lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
      std::uint32_t after_cr = (crs << 1) | static_cast<std::uint32_t>(carry);
      ends +=
          static_cast<std::uint64_t>(__builtin_popcount(crs) + __builtin_popcount(lfs & ~after_cr));
      carry = crs >> 31;
    }
    for (; at < size; ++at) {
      bool lone_lf = data[at] == '\n' && !(at > 0 ? data[at - 1] == '\r' : false);
      ends += (data[at] == '\r' || lone_lf) ? 1 : 0;
    }
    ::munmap(mapping, size);
  }
  ::close(fd);
  std::printf("%llu\n", static_cast<unsigned long long>(ends));
  return 0;
}
