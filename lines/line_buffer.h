// LineBuffer: the program's one 8193-byte buffer, lent in turn to the line reader (a line of up
// to 8192 characters and its NUL) and to the range copier (its copy block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velna {

struct LineBuffer {
  static constexpr std::size_t kSize = 8193;
  static constexpr std::size_t kMaxLineLength = 8192;
  std::array<std::uint8_t, kSize> Bytes{};
};

}  // namespace velna
