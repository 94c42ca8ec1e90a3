/*
 * Builds a line from its number alone, and reads one back by taking the number from its digits,
 * building the line again and comparing the two, so both directions follow one rule.
 */
#include "tests/trim/writer_line.h"

#include <cstddef>

namespace velna::trim {
namespace {

constexpr std::size_t kNumberDigits = 8;

// For 7 this is 51 + 259 % 41 = 64, for 8 it is 60: neighbours differ.
std::size_t PaddingLength(std::uint64_t number) {
  return 51 + (number * 37) % 41;
}
char PaddingLetter(std::uint64_t number) {
  return static_cast<char>('a' + number % 26);
}

}  // namespace

std::string WriterLine(std::uint64_t number) {
  std::string line(kNumberDigits, '0');
  std::uint64_t rest = number;
  // Fills from the right over the zeros; past eight digits the leading ones would be dropped.
  for (std::size_t i = kNumberDigits; i > 0 && rest > 0; --i) {
    line[i - 1] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  line += ' ';
  line.append(PaddingLength(number), PaddingLetter(number));
  line += '\n';
  return line;
}

std::optional<std::uint64_t> ParseWriterLine(std::string_view line) {
  if (line.size() < kNumberDigits + 1) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < kNumberDigits; ++i) {
    const char digit = line[i];
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (number == 0) return std::nullopt;
  const std::string expected = WriterLine(number);
  // The expected line ends with its newline, which LINE does not carry.
  if (line != std::string_view(expected).substr(0, expected.size() - 1)) return std::nullopt;
  return number;
}

}  // namespace velna::trim
