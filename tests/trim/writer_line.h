// The one line format the log writer appends and the audit recognises. A line is its number in
// eight digits, a blank, a run of one letter and a newline; the run's length and letter follow
// from the number, so a line cut short, two lines run together or a line from elsewhere never
// passes for a whole one, and the lengths vary (60 to 100 bytes) so that block boundaries fall
// anywhere within lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velna::trim {

inline constexpr std::uint64_t kLargestLineNumber = 99999999;

// The whole line for NUMBER (1 to kLargestLineNumber), newline included.
std::string WriterLine(std::uint64_t number);

// The number of LINE (given without its newline) when it is exactly a whole writer line.
std::optional<std::uint64_t> ParseWriterLine(std::string_view line);

}  // namespace velna::trim
