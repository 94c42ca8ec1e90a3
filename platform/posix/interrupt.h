// The signals that end a run on a POSIX host: the user's interrupt, SIGINT (Ctrl-C) and SIGQUIT
// (Ctrl-\, a terminal's Ctrl-Break), and a stop from outside, SIGTERM (what a service manager or
// kill sends) and SIGHUP (a closed session).
//
// A signal handler cannot end the run the way every other end does (it cannot throw), so it only
// records the signal, the first one that came; the next platform operation turns the record into
// the end, after which the exit actions run as on every end: exit code 255 for an interrupt, and
// for a stop its line on standard error and then the end by that same signal. The handlers are
// installed without SA_RESTART, so a blocking read or write returns at once with EINTR and looks
// at the record. A stop signal that the parent left ignored (nohup's SIGHUP) stays ignored.
// SIGPIPE and SIGXFSZ are ignored, so a closed pipe and a file-size limit are ordinary write errors
// (EPIPE, EFBIG).
#pragma once

namespace velna {

void InstallInterruptHandlers();
// Whether the user's interrupt came (and no stop before it).
bool InterruptRequested();
// The stop signal that came (and no interrupt before it), or 0.
int StopRequested();
// Ends the run as the recorded stop asks (EndOnStop); nothing when none came.
void CheckStop();

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or a signal came, without the window
// in which a signal that comes just before a blocking read or write would leave it blocked: the
// ending signals are held back while the record is looked at and let through only inside the
// wait. Gives false when a signal came (the caller looks at the record and waits again), true when
// the descriptor is ready or the wait cannot tell (the call then meets whatever there is).
bool WaitUntilReady(int fd, short events);

}  // namespace velna
