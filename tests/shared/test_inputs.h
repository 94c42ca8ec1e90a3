// Inputs that several kinds of test build: numbered CR LF lines, and bytes without a short period,
// so that a copy that drops, repeats or moves a block shows in the bytes. Each test keeps its own
// sequence (the multiplier and the period), since its cases were chosen against those bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace velna::testing {

// `count` lines of 10 bytes ("line 001" CR LF ..., the number going round at 1000).
inline std::string NumberedLines(int count) {
  std::string text;
  char line[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line, "line %03d\r\n", i % 1000);
    text += line;
  }
  return text;
}

// Byte i is (i * multiplier + i / period) mod 256.
inline std::string BytePattern(std::size_t size, std::size_t multiplier, std::size_t period) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * multiplier + i / period) & 0xFF);
  }
  return bytes;
}

}  // namespace velna::testing
