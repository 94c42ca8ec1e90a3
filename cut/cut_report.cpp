// The status report's texts (see cut_report.h). Every line is checked as soon as it is written,
// so a report that cannot be written ends the run at the line that failed.
#include "cut/cut_report.h"

#include <cstdio>
#include <string>

#include "cut/side_labels.h"
#include "run/abort.h"

namespace velna {
namespace {

std::string TextField(const char* text) {
  char field[16];
  std::snprintf(field, sizeof field, "%10s", text);
  return field;
}

void WriteReportLine(const CutContext& context, const std::string& line, std::uint16_t site) {
  context.Report.WriteLine(context.Host, line);
  CheckIo(context.abort_target(), {Operation::kWrite, FileRole::kReport},
          {module_number::kStatusReport, site});
}

}  // namespace

std::string NumberField(std::int64_t value) {
  char field[32];
  std::snprintf(field, sizeof field, "%10lld", static_cast<long long>(value));
  return field;
}

std::string FollowingNumberField(std::int64_t value) {
  // Measured counts are 64-bit, so a line count of ten digits is real on inputs of a few GiB;
  // numbers of up to nine characters keep the column exactly where it always was.
  // A field that does not begin with its padding is filled to the edge, or wider.
  std::string field = NumberField(value);
  return field.front() == ' ' ? field : ' ' + field;
}

void WriteCutReport(const CutContext& context, const CutResults& results, ReportForm form) {
  bool lines = form == ReportForm::kLineMode;
  auto with_lines = [&](std::int64_t count) { return lines ? FollowingNumberField(count) : ""; };
  std::int64_t deleted_bytes = results.PreCutBytes - results.ExtractedBytes;

  WriteReportLine(context, "", 0x0001);
  WriteReportLine(context, "CmdLine   : " + context.Settings.CmdLineEcho, 0x0002);
  WriteReportLine(context, "Infile    : " + context.Paths.InputPath, 0x0003);
  WriteReportLine(context, "Outfile   : " + context.Paths.OutputPath, 0x0004);
  WriteReportLine(context,
                  lines ? "(ascii cut) " + TextField("Byte") + TextField("Lines")
                        : "(binary cut)" + TextField("Byte"),
                  0x0005);
  WriteReportLine(
      context, "pre-cut   : " + NumberField(results.PreCutBytes) + with_lines(results.TotalLines),
      0x0006);
  WriteReportLine(context,
                  "deleted   : " + NumberField(deleted_bytes) + with_lines(results.DeletedLines) +
                      " from " +
                      SideLabelOrRunTimeError(context.abort_target(), context.Sides.DeletedSide),
                  0x0007);
  WriteReportLine(context,
                  "extracted : " + NumberField(results.ExtractedBytes) +
                      with_lines(results.ExtractedLines) + " from " +
                      SideLabelOrRunTimeError(context.abort_target(), context.Sides.ExtractedSide),
                  0x0008);
}

void WriteNotCutReport(const CutContext& context) {
  WriteReportLine(context, context.Paths.InputPath + " not cutted", 0x0009);
}

}  // namespace velna
