// A cut's context as the program run assembles it, for tests that call a cut or a part of it
// directly: the settings and paths are the test's, the report stream and the line buffer the
// fixture's own. Needs no test framework, so the fuzz targets' checks use it too.
#pragma once

#include <string>
#include <utility>

#include "cut/cut_context.h"
#include "cut/side_labels.h"
#include "lines/line_buffer.h"
#include "platform/platform.h"
#include "platform/simulated/simulated_platform.h"
#include "run/cut_settings.h"
#include "run/run_paths.h"
#include "run/text_output.h"

namespace velna::testing {

inline const std::string kCutInput = "/work/in";
inline const std::string kCutOutput = "/work/out";

// Paths as a test gives them, full paths, are also the names the user typed, unless the test
// gives those itself.
inline RunPaths TypedAsExpanded(RunPaths paths) {
  if (paths.InputToken.empty()) paths.InputToken = paths.InputPath;
  if (paths.OutputToken.empty()) paths.OutputToken = paths.OutputPath;
  if (paths.ReportToken.empty()) paths.ReportToken = paths.ReportPath;
  return paths;
}

class CutContextFixture {
 public:
  explicit CutContextFixture(Platform& platform, CutSettings settings = {},
                             RunPaths paths = {kCutInput, kCutOutput, ""})
      : Host(platform), Settings(std::move(settings)), Paths(TypedAsExpanded(std::move(paths))) {}

  // The report on standard output, where a run without /REP has it; without this call a report
  // line is lost, as on a stream that was never opened.
  CutContextFixture& ReportToStandardOutput() {
    Report.Attach(Host.Create("", kNewFileMode).Value);
    return *this;
  }

  CutContext Context() {
    return {Host, Settings, Paths, Report, Buffer, ChooseSideLabels(Settings)};
  }

  Platform& Host;
  CutSettings Settings;
  RunPaths Paths;
  TextOutput Report;
  LineBuffer Buffer;
};

// The same on a simulated platform of its own that holds `input` as kCutInput.
struct SimulatedCutFixture {
  explicit SimulatedCutFixture(const std::string& input, CutSettings settings = {},
                               RunPaths paths = {kCutInput, kCutOutput, ""})
      : Cut(Host, std::move(settings), std::move(paths)) {
    Host.AddFile(kCutInput, input);
  }

  CutContext Context() { return Cut.Context(); }

  SimulatedPlatform Host;
  CutContextFixture Cut;
};

}  // namespace velna::testing
