// CutSettings: the option state that ParseCommandLine fills once.
//
// The run applies its one default (the direction) and from then on every part reads these
// settings through a const reference. Counts from the command line are 32-bit, as typed;
// everything measured from the input is 64-bit (see cut/cut_results.h).
#pragma once

#include <cstdint>
#include <string>

namespace velna {

// An absent or zero count. As a threshold it stands for no threshold: above every measured value.
// NoLimit keeps the name that the settings' users know rather than the kName style of constants.
inline constexpr std::int32_t NoLimit = 2147483647;

struct CutSettings {
  bool DirectionGiven = false;
  bool BinaryCut = false;
  bool HelpWanted = false;
  bool LinesGiven = false;
  bool SizeGiven = false;
  bool Invert = false;
  bool InputGiven = false;
  bool OutputGiven = false;
  bool ReportGiven = false;
  bool AppendReport = false;
  std::int32_t LineCount = 0;
  std::int32_t SizeCount = 0;
  // Names as typed (their case kept); the option and count texts upper-cased.
  std::string InputToken;
  std::string OutputToken;
  std::string ReportToken;
  std::string CmdLineEcho;
  std::string LineCountText;
  std::string SizeCountText;
  bool FromTop = false;
};

// The top-and-bottom rule every cut follows: the top part (the bytes before the cut offset) is
// the one extracted when exactly one of FromTop and Invert is set; otherwise the bottom part is.
inline bool TopIsExtracted(const CutSettings& settings) {
  return settings.FromTop != settings.Invert;
}

}  // namespace velna
