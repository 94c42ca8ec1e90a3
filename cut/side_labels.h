// The side words of the report: which side of the input the deleted and the extracted part came
// from.
#pragma once

#include <cstdint>
#include <string>

#include "cut/cut_results.h"
#include "run/abort.h"
#include "run/cut_settings.h"

namespace velna {

// The extracted part comes from the top exactly when one of FromTop and Invert is set; the
// deleted part always from the other side.
SideLabelChoice ChooseSideLabels(const CutSettings& settings);

// "bottom" at index 0, "top" at 1; any other index is run-time error 201.
std::string SideLabelOrRunTimeError(const AbortTarget& target, std::uint8_t index);

}  // namespace velna
