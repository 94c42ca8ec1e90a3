// Records the user's interrupt (see windows_interrupt.h).
#include "platform/windows/windows_interrupt.h"

#include <windows.h>

#include <atomic>

namespace velna {
namespace {

// The one program-wide mutable record: the console's control handler may touch nothing else.
// The thread handle is written once, before the handler is installed.
struct InterruptRecord {
  std::atomic<bool> Installed{false};
  std::atomic<bool> Requested{false};
  std::atomic<HANDLE> ProgramThread{nullptr};
};
InterruptRecord g_interrupt;

BOOL WINAPI RecordInterrupt(DWORD event) {
  g_interrupt.Requested = true;
  if (HANDLE thread = g_interrupt.ProgramThread.load()) ::CancelSynchronousIo(thread);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // A closing console, a logoff or a shutdown: returning would end the process at once, before
  // the exit actions. The system's own time limit ends it should the program's thread not.
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void InstallInterruptHandler() {
  if (g_interrupt.Installed.exchange(true)) return;
  // GetCurrentThread gives a stand-in that means "the caller" on every thread; the handler's
  // thread needs the real one.
  HANDLE thread = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                        0, FALSE, DUPLICATE_SAME_ACCESS)) {
    g_interrupt.ProgramThread = thread;
  }
  ::SetConsoleCtrlHandler(RecordInterrupt, TRUE);
}

bool InterruptRequested() {
  return g_interrupt.Requested.load();
}

}  // namespace velna
