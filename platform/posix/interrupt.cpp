// Records the user's interrupt (see interrupt.h).
#include "platform/posix/interrupt.h"

#include <csignal>

namespace velna {
namespace {

// The one program-wide mutable value: a signal handler may touch nothing else.
volatile std::sig_atomic_t g_interrupt_requested = 0;

extern "C" void RecordInterrupt(int) {
  g_interrupt_requested = 1;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = RecordInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocked calls must come back and see the interrupt
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool InterruptRequested() {
  return g_interrupt_requested != 0;
}

}  // namespace velna
