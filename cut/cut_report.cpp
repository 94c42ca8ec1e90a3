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

void WriteReportLine(const CutContext& context, const std::string& line, Check check) {
  CheckIo(context.Target(), context.Report.WriteLine(line), {Operation::kWrite, FileRole::kReport},
          SiteOf(check));
}

}  // namespace

std::string NumberField(std::int64_t value) {
  char field[32];
  std::snprintf(field, sizeof field, "%10lld", static_cast<long long>(value));
  return field;
}

std::string FollowingNumberField(std::int64_t value) {
  // Measured counts are 64-bit, so a line count of ten digits is real on inputs of a few GiB;
  // numbers of up to nine characters keep their padded column, and a field that does not begin
  // with its padding is set off by one blank.
  std::string field = NumberField(value);
  return field.front() == ' ' ? field : ' ' + field;
}

void WriteCutReport(const CutContext& context, const CutResults& results, ReportForm form) {
  bool lines = form == ReportForm::kLineMode;
  auto with_lines = [&](std::int64_t count) { return lines ? FollowingNumberField(count) : ""; };
  std::int64_t deleted_bytes = results.PreCutBytes - results.ExtractedBytes;

  WriteReportLine(context, "", Check::kReportBlankLine);
  WriteReportLine(context, "CmdLine   : " + context.Settings.CmdLineEcho, Check::kReportCmdLine);
  WriteReportLine(context, "Infile    : " + context.Paths.InputPath, Check::kReportInfile);
  WriteReportLine(context, "Outfile   : " + context.Paths.OutputPath, Check::kReportOutfile);
  WriteReportLine(context,
                  lines ? "(ascii cut) " + TextField("Byte") + TextField("Lines")
                        : "(binary cut)" + TextField("Byte"),
                  Check::kReportHeading);
  WriteReportLine(
      context, "pre-cut   : " + NumberField(results.PreCutBytes) + with_lines(results.TotalLines),
      Check::kReportPreCut);
  WriteReportLine(context,
                  "deleted   : " + NumberField(deleted_bytes) + with_lines(results.DeletedLines) +
                      " from " +
                      SideLabelOrRunTimeError(context.Target(), context.Sides.DeletedSide),
                  Check::kReportDeleted);
  WriteReportLine(context,
                  "extracted : " + NumberField(results.ExtractedBytes) +
                      with_lines(results.ExtractedLines) + " from " +
                      SideLabelOrRunTimeError(context.Target(), context.Sides.ExtractedSide),
                  Check::kReportExtracted);
}

void WriteNotCutReport(const CutContext& context) {
  WriteReportLine(context, context.Paths.InputPath + " not cutted", Check::kReportNotCut);
}

}  // namespace velna
