// ShowHelp: the one-screen usage text on the console, the wait for Enter, exit code 0.
//
// Shown for an empty command line, for "/?" and for a command line without an accepted "/L" or
// "/S" count, always before any file is opened.
#pragma once

#include "platform/platform.h"

namespace velna {

// Never returns: ends the run with exit code 0 (ProcessEnd), so the exit actions run. Without a
// console (no controlling terminal) the text goes to standard error and there is no wait.
[[noreturn]] void ShowHelp(Platform& platform);

}  // namespace velna
