// The program run: start-up, the command line, the choice between help and cut, the one cut, and
// every end of the process.
#pragma once

#include "platform/platform.h"

namespace velna {

// Runs the whole program once on `platform` and gives the exit code. Every end of the run (the
// normal end, the help screen, Abort, the run-time error exit, an interrupt) comes back here, where
// the exit actions run and the run-time error line is written, so the program can run in-process.
int RunProgram(Platform& platform);

}  // namespace velna
