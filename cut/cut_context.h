// What a cut works with: the platform, the settings and paths of the run, the report stream and
// the one line buffer, lent to the reader and then to the copier.
#pragma once

#include "cut/cut_results.h"
#include "driver/abort.h"
#include "driver/cut_settings.h"
#include "driver/run_paths.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "support/line_buffer.h"

namespace velna {

struct CutContext {
  Platform& platform;
  const CutSettings& settings;
  const RunPaths& paths;
  TextOutput& report;
  LineBuffer& line_buffer;
  SideLabelChoice sides;

  AbortTarget abort_target() const { return {platform, report, paths}; }
};

}  // namespace velna
