// Where a check failed: the location printed in the run-time error line.
//
// Two groups of four hexadecimal digits: the module that holds the check and the check's number
// within it. The numbers are assigned by hand and never reused, so a location names the same check
// in every build.
#pragma once

#include <cstdint>

namespace velna {

struct CheckSite {
  std::uint16_t Module;
  std::uint16_t Site;
};

namespace module_number {
inline constexpr std::uint16_t kProgramRun = 0x0101;
inline constexpr std::uint16_t kAbort = 0x0103;
inline constexpr std::uint16_t kHelpScreen = 0x0104;
inline constexpr std::uint16_t kSideLabels = 0x0201;
inline constexpr std::uint16_t kLineCut = 0x0202;
inline constexpr std::uint16_t kByteCut = 0x0203;
inline constexpr std::uint16_t kCopyRange = 0x0204;
inline constexpr std::uint16_t kStatusReport = 0x0205;
inline constexpr std::uint16_t kFastLineEngine = 0x0206;
}  // namespace module_number

}  // namespace velna
