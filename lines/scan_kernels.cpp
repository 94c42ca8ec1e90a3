// The scan kernels (see scan_kernels.h). Every processor-specific part of the line engine is in
// this file, behind the one #if that knows which instructions a build may use.
#include "lines/scan_kernels.h"

#include <bit>
#include <cstring>

#include "lines/line_ends.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNA_X86_KERNELS 1
#endif

namespace velna {
namespace {

constexpr std::size_t kFill = kScanFill;

// The byte in front of offset `at` of a stretch.
inline std::uint8_t ByteBefore(const std::uint8_t* data, std::size_t at, std::uint8_t before) {
  return at == 0 ? before : data[at - 1];
}

// The loop tail every scan kernel shares. Its loop over whole fills stopped at `at`, having
// counted `ends`: either at a fill that holds a Ctrl-Z (the scan is clean up to there), or with
// less than a fill left, the last, short fill of the input, looked at byte by byte.
EndScan FinishScan(const std::uint8_t* data, std::size_t at, std::size_t length,
                   std::uint8_t before, std::uint64_t ends) {
  if (at + kFill <= length) return {ends, at};
  if (std::memchr(data + at, kCtrlZ, length - at) != nullptr) return {ends, at};
  return {ends + CountEndsScalar(data + at, length - at, ByteBefore(data, at, before)), length};
}

// --- Portable: eight bytes at a time.

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each byte of `word` that equals `byte`, and no other bit.
inline std::uint64_t MatchBits(std::uint64_t word, std::uint8_t byte) {
  std::uint64_t t = word ^ (kOnes * byte);
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

inline std::uint64_t LoadWord(const std::uint8_t* data) {
  std::uint64_t word;
  std::memcpy(&word, data, sizeof word);
  return word;
}

// The line ends of one little-endian word. `cr_before` holds the high bit of the byte in front
// (bit 7 when it is a CR) and takes that of the word's last byte.
inline std::uint64_t WordEnds(std::uint64_t word, std::uint64_t& cr_before) {
  std::uint64_t crs = MatchBits(word, kCarriageReturn);
  std::uint64_t lfs = MatchBits(word, kLineFeed);
  std::uint64_t after_cr = (crs << 8) | cr_before;
  cr_before = crs >> 56;
  return static_cast<std::uint64_t>(std::popcount(crs) + std::popcount(lfs & ~after_cr));
}

inline std::uint64_t CrBit(std::uint8_t byte) {
  return byte == kCarriageReturn ? 0x80 : 0;
}

std::uint64_t CountPortable(const std::uint8_t* data, std::size_t length, std::uint8_t before) {
  std::uint64_t ends = 0;
  std::uint64_t cr_before = CrBit(before);
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) ends += WordEnds(LoadWord(data + at), cr_before);
  return ends + CountEndsScalar(data + at, length - at, ByteBefore(data, at, before));
}

EndScan ScanPortable(const std::uint8_t* data, std::size_t length, std::uint8_t before) {
  std::uint64_t ends = 0;
  std::uint64_t cr_before = CrBit(before);
  std::size_t at = 0;
  for (; at + kFill <= length; at += kFill) {
    std::uint64_t ctrl_z = 0;
    std::uint64_t fill_ends = 0;
    std::uint64_t carry = cr_before;
    for (std::size_t i = 0; i < kFill; i += 8) {
      std::uint64_t word = LoadWord(data + at + i);
      ctrl_z |= MatchBits(word, kCtrlZ);
      fill_ends += WordEnds(word, carry);
    }
    if (ctrl_z != 0) break;
    ends += fill_ends;
    cr_before = carry;
  }
  return FinishScan(data, at, length, before, ends);
}

#ifdef VELNA_X86_KERNELS

// --- SSE2 (every x86-64 has it): sixteen bytes at a time. Each vector is compared with itself
// moved on by one byte, the last byte of the vector before shifted in, so an LF is told from the
// LF of a CR LF. A byte counter per lane takes at most 8 per fill, so the lanes are summed every
// 31 fills, before they can wrap.

std::uint64_t SumLanes(__m128i counters) {
  __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

// -1 in each byte of `v` that ends a line; `last` is the vector in front of it.
inline __m128i EndsOf(__m128i v, __m128i last, __m128i cr, __m128i lf) {
  __m128i previous = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(last, 15));
  __m128i lone_lf = _mm_andnot_si128(_mm_cmpeq_epi8(previous, cr), _mm_cmpeq_epi8(v, lf));
  return _mm_or_si128(_mm_cmpeq_epi8(v, cr), lone_lf);
}

std::uint64_t CountSse2(const std::uint8_t* data, std::size_t length, std::uint8_t before) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  __m128i last = _mm_set1_epi8(static_cast<char>(before));
  std::uint64_t ends = 0;
  std::size_t at = 0;
  while (at + 16 <= length) {
    __m128i counters = _mm_setzero_si128();
    for (int round = 0; round < 255 && at + 16 <= length; ++round, at += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      counters = _mm_sub_epi8(counters, EndsOf(v, last, cr, lf));
      last = v;
    }
    ends += SumLanes(counters);
  }
  return ends + CountEndsScalar(data + at, length - at, ByteBefore(data, at, before));
}

EndScan ScanSse2(const std::uint8_t* data, std::size_t length, std::uint8_t before) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  __m128i last = _mm_set1_epi8(static_cast<char>(before));
  std::uint64_t ends = 0;
  std::size_t at = 0;
  __m128i counters = _mm_setzero_si128();
  int rounds = 0;
  for (; at + kFill <= length; at += kFill) {
    __m128i ctrl_z = _mm_setzero_si128();
    __m128i fill_counters = counters;
    __m128i fill_last = last;
    for (std::size_t i = 0; i < kFill; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + i));
      ctrl_z = _mm_or_si128(ctrl_z, _mm_cmpeq_epi8(v, z));
      fill_counters = _mm_sub_epi8(fill_counters, EndsOf(v, fill_last, cr, lf));
      fill_last = v;
    }
    if (_mm_movemask_epi8(ctrl_z) != 0) break;
    counters = fill_counters;
    last = fill_last;
    if (++rounds == 31) {
      ends += SumLanes(counters);
      counters = _mm_setzero_si128();
      rounds = 0;
    }
  }
  ends += SumLanes(counters);
  return FinishScan(data, at, length, before, ends);
}

// --- AVX2, chosen at run time: thirty-two bytes at a time, lanes summed every 63 fills.

__attribute__((target("avx2"))) std::uint64_t SumLanes256(__m256i counters) {
  __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
}

// -1 in each byte of `v` that ends a line; `last` is the vector in front of it. The byte in front
// of each byte comes from `v` itself and, across the middle and the start, from `last`.
__attribute__((target("avx2"))) inline __m256i EndsOf256(__m256i v, __m256i last, __m256i cr,
                                                         __m256i lf) {
  __m256i previous = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(last, v, 0x21), 15);
  __m256i lone_lf = _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, cr), _mm256_cmpeq_epi8(v, lf));
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), lone_lf);
}

__attribute__((target("avx2"))) std::uint64_t CountAvx2(const std::uint8_t* data,
                                                        std::size_t length, std::uint8_t before) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  __m256i last = _mm256_set1_epi8(static_cast<char>(before));
  std::uint64_t ends = 0;
  std::size_t at = 0;
  while (at + 128 <= length) {
    __m256i counters = _mm256_setzero_si256();
    for (int round = 0; round < 63 && at + 128 <= length; ++round, at += 128) {
      const auto* v = reinterpret_cast<const __m256i*>(data + at);
      __m256i a = _mm256_loadu_si256(v);
      __m256i b = _mm256_loadu_si256(v + 1);
      __m256i c = _mm256_loadu_si256(v + 2);
      __m256i d = _mm256_loadu_si256(v + 3);
      __m256i fill =
          _mm256_add_epi8(_mm256_add_epi8(EndsOf256(a, last, cr, lf), EndsOf256(b, a, cr, lf)),
                          _mm256_add_epi8(EndsOf256(c, b, cr, lf), EndsOf256(d, c, cr, lf)));
      counters = _mm256_sub_epi8(counters, fill);
      last = d;
    }
    ends += SumLanes256(counters);
  }
  return ends + CountPortable(data + at, length - at, ByteBefore(data, at, before));
}

__attribute__((target("avx2"))) EndScan ScanAvx2(const std::uint8_t* data, std::size_t length,
                                                 std::uint8_t before) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  __m256i last = _mm256_set1_epi8(static_cast<char>(before));
  std::uint64_t ends = 0;
  std::size_t at = 0;
  __m256i counters = _mm256_setzero_si256();
  int rounds = 0;
  for (; at + kFill <= length; at += kFill) {
    const auto* v = reinterpret_cast<const __m256i*>(data + at);
    __m256i a = _mm256_loadu_si256(v);
    __m256i b = _mm256_loadu_si256(v + 1);
    __m256i c = _mm256_loadu_si256(v + 2);
    __m256i d = _mm256_loadu_si256(v + 3);
    __m256i ctrl_z =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, z), _mm256_cmpeq_epi8(b, z)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(c, z), _mm256_cmpeq_epi8(d, z)));
    if (!_mm256_testz_si256(ctrl_z, ctrl_z)) break;
    __m256i fill =
        _mm256_add_epi8(_mm256_add_epi8(EndsOf256(a, last, cr, lf), EndsOf256(b, a, cr, lf)),
                        _mm256_add_epi8(EndsOf256(c, b, cr, lf), EndsOf256(d, c, cr, lf)));
    counters = _mm256_sub_epi8(counters, fill);
    last = d;
    if (++rounds == 63) {
      ends += SumLanes256(counters);
      counters = _mm256_setzero_si256();
      rounds = 0;
    }
  }
  ends += SumLanes256(counters);
  return FinishScan(data, at, length, before, ends);
}

#endif  // VELNA_X86_KERNELS

}  // namespace

std::uint64_t CountEndsScalar(const std::uint8_t* data, std::size_t length, std::uint8_t before) {
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < length; ++i) {
    ends += EndsLine(data[i], before);
    before = data[i];
  }
  return ends;
}

const ScanKernels& ChooseScanKernels(ScanKernel wanted) {
  static constexpr ScanKernels kPortable{ScanPortable, CountPortable};
#ifdef VELNA_X86_KERNELS
  static constexpr ScanKernels kSse2{ScanSse2, CountSse2};
  static constexpr ScanKernels kAvx2{ScanAvx2, CountAvx2};
  bool avx2 = __builtin_cpu_supports("avx2");
  switch (wanted) {
    case ScanKernel::kPortable:
      return kPortable;
    case ScanKernel::kSse2:
      return kSse2;
    case ScanKernel::kAvx2:
    case ScanKernel::kBest:
      return avx2 ? kAvx2 : kSse2;
  }
  return kSse2;
#else
  (void)wanted;
  return kPortable;
#endif
}

}  // namespace velna
