// ChooseSideLabels and the label table (see side_labels.h).
#include "cut/side_labels.h"

#include "platform/dos_errors.h"
#include "run/abort.h"

namespace velna {
namespace {

// The order must agree with kBottom and kTop, which index this table.
constexpr const char* kSideLabels[2] = {"bottom", "top"};
constexpr std::uint8_t kBottom = 0;
constexpr std::uint8_t kTop = 1;

}  // namespace

SideLabelChoice ChooseSideLabels(const CutSettings& settings) {
  bool top_extracted = TopIsExtracted(settings);
  SideLabelChoice choice;
  // The two sides are always opposite: with FromTop set and Invert clear, ExtractedSide is 1 and
  // DeletedSide 0.
  choice.ExtractedSide = top_extracted ? kTop : kBottom;
  choice.DeletedSide = top_extracted ? kBottom : kTop;
  return choice;
}

std::string SideLabelOrRunTimeError(const AbortTarget& target, std::uint8_t index) {
  // The index is unsigned, so this one test refuses 2 to 255; the table read below relies on
  // RunTimeError not returning.
  if (index > kTop) {
    RunTimeError(target, dos::kRangeCheck, SiteOf(Check::kSideLabelsIndex),
                 OwnFailure({Operation::kChooseSides, FileRole::kReport}, Cause::kIndexOutOfRange));
  }
  return kSideLabels[index];
}

}  // namespace velna
