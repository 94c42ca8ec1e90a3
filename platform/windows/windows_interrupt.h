// The user's interrupt on Windows: Ctrl-C and Ctrl-Break, and the closing of the console window,
// a logoff or a shutdown, which end the run the same way.
//
// The console calls its control handler on a thread of its own, which cannot end the run the way
// every other end does; it records the interrupt and cancels a read or write that the program's
// thread is blocked in (a pipe whose writer is slow), and the next platform operation turns the
// record into the end with exit code 255 after the exit actions. For Ctrl-C and Ctrl-Break the
// handler then returns, as handled; for the other events the system ends the process as soon as
// the handler returns, so it waits there and lets the program's thread end the process first.
#pragma once

namespace velna {

// Installs the handler once per process, for the calling thread.
void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace velna
