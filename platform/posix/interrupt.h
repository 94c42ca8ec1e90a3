// The user's interrupt on a POSIX host: SIGINT (Ctrl-C) and SIGQUIT (Ctrl-\, a terminal's
// Ctrl-Break).
//
// A signal handler cannot end the run the way every other end does (it cannot throw), so it only
// records the interrupt; the next platform operation turns the record into the end with exit code
// 255, after which the exit actions run as on every end. The handlers are installed without
// SA_RESTART, so a blocking read or write returns at once with EINTR and looks at the record.
// SIGPIPE and SIGXFSZ are ignored, so a closed pipe and a file-size limit are ordinary write errors
// (EPIPE, EFBIG).
#pragma once

namespace velna {

void InstallInterruptHandlers();
bool InterruptRequested();

}  // namespace velna
