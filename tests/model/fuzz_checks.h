// The checks behind the fuzz targets, kept apart from libFuzzer so that the GoogleTest suite can
// replay every corpus file and every found crash through the very same code with any compiler.
//
// Each check takes the fuzzer's bytes, builds a case from them, runs the product and gives an
// empty string when every property holds, or a description of the first one that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velna::fuzzing {

// The command-line parser on the bytes split at NUL into parameters: it is deterministic, "/?"
// anywhere asks for help, names are whole parameters in the first two places, counts convert as
// the count rules say, and every option found was in the upper-cased line.
std::string CheckCommandLine(const std::uint8_t* data, std::size_t size);

// A whole run on the simulated platform, with a command line and sometimes a fault chosen by the
// bytes' header and the rest as input. No model: the input is unchanged, the report's figures add
// up, the output is a prefix or suffix of the input, in line mode cut at a line boundary.
std::string CheckWholeCut(const std::uint8_t* data, std::size_t size);

// The same kind of run without faults, compared byte for byte with the reference model, along
// with the line reader and the line cut's passes on the same input.
std::string CheckAgainstModel(const std::uint8_t* data, std::size_t size);

// The header that the two cut checks read before the input bytes.
inline constexpr std::size_t kCutHeaderSize = 10;

}  // namespace velna::fuzzing
