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

// The same text on standard output, without the prompt row and without a wait, whether there is
// a console or not; exit code 0. For "--help".
[[noreturn]] void ShowHelpOnStandardOutput(Platform& platform);

// "velna 1.13" and a line end on standard output; exit code 0. For "--version".
[[noreturn]] void ShowVersion(Platform& platform);

}  // namespace velna
