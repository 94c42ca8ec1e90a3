// What a cut works with: the platform, the settings and paths of the run, the report stream and
// the one line buffer, lent to the reader and then to the copier.
#pragma once

#include "cut/cut_results.h"
#include "lines/line_buffer.h"
#include "platform/platform.h"
#include "run/abort.h"
#include "run/cut_settings.h"
#include "run/run_paths.h"
#include "run/text_output.h"

namespace velna {

struct CutContext {
  Platform& Host;
  const CutSettings& Settings;
  const RunPaths& Paths;
  TextOutput& Report;
  LineBuffer& Buffer;
  SideLabelChoice Sides;

  AbortTarget Target() const { return {Host, Report, Paths}; }
};

}  // namespace velna
