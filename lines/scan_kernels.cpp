// The scan kernels (see scan_kernels.h). Every processor-specific part of the line engine is in
// this file, behind the one #if that knows which instructions a build may use.
#include "lines/scan_kernels.h"

#include <bit>
#include <cstring>

#include "lines/long_line_reader.h"
#include "lines/text_stream.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNA_X86_KERNELS 1
#endif

namespace velna {
namespace {

constexpr std::size_t kFill = kScanFill;

// The loop tail every scan kernel shares. Its loop over whole fills stopped at `at`, having
// counted `crs`: either at a fill that holds a Ctrl-Z (the scan is clean up to there), or with
// less than a fill left, the last, short fill of the input, looked at byte by byte.
CrScan EndScan(const std::uint8_t* data, std::size_t at, std::size_t length, std::uint64_t crs) {
  if (at + kFill <= length) return {crs, at};
  if (std::memchr(data + at, kCtrlZ, length - at) != nullptr) return {crs, at};
  return {crs + CountCrsScalar(data + at, length - at), length};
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

std::uint64_t CountPortable(const std::uint8_t* data, std::size_t length) {
  std::uint64_t crs = 0;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    crs += static_cast<std::uint64_t>(std::popcount(MatchBits(LoadWord(data + at), 13)));
  }
  return crs + CountCrsScalar(data + at, length - at);
}

CrScan ScanPortable(const std::uint8_t* data, std::size_t length) {
  std::uint64_t crs = 0;
  std::size_t at = 0;
  for (; at + kFill <= length; at += kFill) {
    std::uint64_t ctrl_z = 0;
    std::uint64_t fill_crs = 0;
    for (std::size_t i = 0; i < kFill; i += 8) {
      std::uint64_t word = LoadWord(data + at + i);
      ctrl_z |= MatchBits(word, kCtrlZ);
      fill_crs += static_cast<std::uint64_t>(std::popcount(MatchBits(word, kCarriageReturn)));
    }
    if (ctrl_z != 0) break;
    crs += fill_crs;
  }
  return EndScan(data, at, length, crs);
}

#ifdef VELNA_X86_KERNELS

// --- SSE2 (every x86-64 has it): sixteen bytes at a time. A byte counter per lane takes at most
// 8 per fill, so the lanes are summed every 31 fills, before they can wrap.

std::uint64_t SumLanes(__m128i counters) {
  __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

std::uint64_t CountSse2(const std::uint8_t* data, std::size_t length) {
  const __m128i cr = _mm_set1_epi8(13);
  std::uint64_t crs = 0;
  std::size_t at = 0;
  while (at + 16 <= length) {
    __m128i counters = _mm_setzero_si128();
    for (int round = 0; round < 255 && at + 16 <= length; ++round, at += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, cr));
    }
    crs += SumLanes(counters);
  }
  return crs + CountCrsScalar(data + at, length - at);
}

CrScan ScanSse2(const std::uint8_t* data, std::size_t length) {
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  std::uint64_t crs = 0;
  std::size_t at = 0;
  __m128i counters = _mm_setzero_si128();
  int rounds = 0;
  for (; at + kFill <= length; at += kFill) {
    __m128i ctrl_z = _mm_setzero_si128();
    __m128i fill_counters = counters;
    for (std::size_t i = 0; i < kFill; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + i));
      ctrl_z = _mm_or_si128(ctrl_z, _mm_cmpeq_epi8(v, z));
      fill_counters = _mm_sub_epi8(fill_counters, _mm_cmpeq_epi8(v, cr));
    }
    if (_mm_movemask_epi8(ctrl_z) != 0) break;
    counters = fill_counters;
    if (++rounds == 31) {
      crs += SumLanes(counters);
      counters = _mm_setzero_si128();
      rounds = 0;
    }
  }
  crs += SumLanes(counters);
  return EndScan(data, at, length, crs);
}

// --- AVX2, chosen at run time: thirty-two bytes at a time, lanes summed every 63 fills.

__attribute__((target("avx2"))) std::uint64_t SumLanes256(__m256i counters) {
  __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
}

__attribute__((target("avx2"))) std::uint64_t CountAvx2(const std::uint8_t* data,
                                                        std::size_t length) {
  const __m256i cr = _mm256_set1_epi8(13);
  std::uint64_t crs = 0;
  std::size_t at = 0;
  while (at + 128 <= length) {
    __m256i counters = _mm256_setzero_si256();
    for (int round = 0; round < 63 && at + 128 <= length; ++round, at += 128) {
      const auto* v = reinterpret_cast<const __m256i*>(data + at);
      __m256i a = _mm256_cmpeq_epi8(_mm256_loadu_si256(v), cr);
      __m256i b = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), cr);
      __m256i c = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 2), cr);
      __m256i d = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 3), cr);
      counters =
          _mm256_sub_epi8(counters, _mm256_add_epi8(_mm256_add_epi8(a, b), _mm256_add_epi8(c, d)));
    }
    crs += SumLanes256(counters);
  }
  return crs + CountPortable(data + at, length - at);
}

__attribute__((target("avx2"))) CrScan ScanAvx2(const std::uint8_t* data, std::size_t length) {
  const __m256i cr = _mm256_set1_epi8(13);
  const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  std::uint64_t crs = 0;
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
        _mm256_add_epi8(_mm256_add_epi8(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr)),
                        _mm256_add_epi8(_mm256_cmpeq_epi8(c, cr), _mm256_cmpeq_epi8(d, cr)));
    counters = _mm256_sub_epi8(counters, fill);
    if (++rounds == 63) {
      crs += SumLanes256(counters);
      counters = _mm256_setzero_si256();
      rounds = 0;
    }
  }
  crs += SumLanes256(counters);
  return EndScan(data, at, length, crs);
}

#endif  // VELNA_X86_KERNELS

}  // namespace

std::uint64_t CountCrsScalar(const std::uint8_t* data, std::size_t length) {
  std::uint64_t crs = 0;
  for (std::size_t i = 0; i < length; ++i) crs += data[i] == kCarriageReturn;
  return crs;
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
