// OpenReport: binds the report stream to the report file or to standard output, replacing or
// (with /APP) extending the file.
#pragma once

#include <string>

#include "platform/platform.h"
#include "run/cut_settings.h"
#include "run/run_paths.h"
#include "run/text_output.h"

namespace velna {

// True when an entry of exactly that name exists and is not a directory.
bool FileExists(Platform& platform, const std::string& name);

// Opens `report`, or ends the run with abort code 5: when it cannot be opened, and also, before
// anything is created or written, when the report's file is the input or an existing named output.
void OpenReport(Platform& platform, const CutSettings& settings, const RunPaths& paths,
                TextOutput& report);

}  // namespace velna
