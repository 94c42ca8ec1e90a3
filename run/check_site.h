// Where a check failed: the location printed in the run-time error line.
//
// Two groups of four hexadecimal digits: the module that holds the check and the check's number
// within it. Every check of the program has its row in the one table below, so a new check gets
// the next free number of its module in one place, and the build refuses a table in which two
// checks share a location. Numbers are never reused, so a location names the same check in every
// build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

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
}  // namespace module_number

// Every check, named by its module and by what has just happened (or failed) when it is made.
enum class Check : std::uint8_t {
  kProgramRunAfterReportClose,
  kProgramRunOutOfMemory,
  kProgramRunAfterReportDelivered,
  kAbortAfterAbortedLine,
  kAbortAfterFirstCauseLine,
  kAbortAfterSecondCauseLine,
  kAbortAfterAbortLinesDelivered,
  kAbortAfterReportDeliveredAtError,
  kSideLabelsIndex,
  kLineCutAfterEofTest,
  // The input closed after its lines were counted and the boundary found: by the passes or by
  // the fast engine, which stands in for them and so fails at the same place.
  kLineCutAfterClose,
  // A read for the counting or the boundary: one of the passes', or the read of a stream's kept
  // part, which is the stream's pass 2.
  kLineCutFailedRead,
  kLineCutLinesFromCount,  // total lines - count
  kLineCutBytesFromCount,  // counted bytes - count
  kLineCutAfterSize,
  kByteCutAfterSize,
  kByteCutBottomOffset,  // size - count
  kByteCutAfterClose,
  kCopyRangeAfterPositioning,
  kCopyRangeAfterSizeForTail,
  kCopyRangeAfterInputClose,
  kCopyRangeAfterOutputClose,
  kReportBlankLine,
  kReportCmdLine,
  kReportInfile,
  kReportOutfile,
  kReportHeading,
  kReportPreCut,
  kReportDeleted,
  kReportExtracted,
  kReportNotCut,
  kCount,  // not a check: the number of checks
};

struct CheckRow {
  Check Id;
  CheckSite Site;
};

// One row per check, in the order of `Check`. Locations no check has any longer, never to be given
// again: 0104:0001 (the help screen's write, which the console never failed).
inline constexpr CheckRow kCheckSites[] = {
    {Check::kProgramRunAfterReportClose, {module_number::kProgramRun, 0x0001}},
    {Check::kProgramRunOutOfMemory, {module_number::kProgramRun, 0x0002}},
    {Check::kProgramRunAfterReportDelivered, {module_number::kProgramRun, 0x0003}},
    {Check::kAbortAfterAbortedLine, {module_number::kAbort, 0x0001}},
    {Check::kAbortAfterFirstCauseLine, {module_number::kAbort, 0x0002}},
    {Check::kAbortAfterSecondCauseLine, {module_number::kAbort, 0x0003}},
    {Check::kAbortAfterAbortLinesDelivered, {module_number::kAbort, 0x0004}},
    {Check::kAbortAfterReportDeliveredAtError, {module_number::kAbort, 0x0005}},
    {Check::kSideLabelsIndex, {module_number::kSideLabels, 0x0001}},
    {Check::kLineCutAfterEofTest, {module_number::kLineCut, 0x0001}},
    {Check::kLineCutAfterClose, {module_number::kLineCut, 0x0002}},
    {Check::kLineCutFailedRead, {module_number::kLineCut, 0x0003}},
    {Check::kLineCutLinesFromCount, {module_number::kLineCut, 0x0004}},
    {Check::kLineCutBytesFromCount, {module_number::kLineCut, 0x0005}},
    {Check::kLineCutAfterSize, {module_number::kLineCut, 0x0007}},
    {Check::kByteCutAfterSize, {module_number::kByteCut, 0x0001}},
    {Check::kByteCutBottomOffset, {module_number::kByteCut, 0x0002}},
    {Check::kByteCutAfterClose, {module_number::kByteCut, 0x0003}},
    {Check::kCopyRangeAfterPositioning, {module_number::kCopyRange, 0x0001}},
    {Check::kCopyRangeAfterSizeForTail, {module_number::kCopyRange, 0x0002}},
    {Check::kCopyRangeAfterInputClose, {module_number::kCopyRange, 0x0003}},
    {Check::kCopyRangeAfterOutputClose, {module_number::kCopyRange, 0x0004}},
    {Check::kReportBlankLine, {module_number::kStatusReport, 0x0001}},
    {Check::kReportCmdLine, {module_number::kStatusReport, 0x0002}},
    {Check::kReportInfile, {module_number::kStatusReport, 0x0003}},
    {Check::kReportOutfile, {module_number::kStatusReport, 0x0004}},
    {Check::kReportHeading, {module_number::kStatusReport, 0x0005}},
    {Check::kReportPreCut, {module_number::kStatusReport, 0x0006}},
    {Check::kReportDeleted, {module_number::kStatusReport, 0x0007}},
    {Check::kReportExtracted, {module_number::kStatusReport, 0x0008}},
    {Check::kReportNotCut, {module_number::kStatusReport, 0x0009}},
};

namespace check_table {

constexpr bool EveryCheckHasItsRow() {
  if (std::size(kCheckSites) != static_cast<std::size_t>(Check::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kCheckSites); ++i) {
    if (static_cast<std::size_t>(kCheckSites[i].Id) != i) return false;
  }
  return true;
}

constexpr bool NoLocationRepeats() {
  for (std::size_t i = 0; i < std::size(kCheckSites); ++i) {
    for (std::size_t j = i + 1; j < std::size(kCheckSites); ++j) {
      const CheckSite& a = kCheckSites[i].Site;
      const CheckSite& b = kCheckSites[j].Site;
      if (a.Module == b.Module && a.Site == b.Site) return false;
    }
  }
  return true;
}

}  // namespace check_table

static_assert(check_table::EveryCheckHasItsRow(), "one row per Check, in the order of Check");
static_assert(check_table::NoLocationRepeats(), "two checks share a (module, site) location");

// The location of `check`.
constexpr CheckSite SiteOf(Check check) {
  return kCheckSites[static_cast<std::size_t>(check)].Site;
}

}  // namespace velna
