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

  // A pipe whose reader has gone and a write beyond the file-size limit (ulimit -f) would end the
  // run without a word and with a partial output; ignored, the write fails instead (EPIPE, EFBIG)
  // and the run ends as for a full disk, with its exit code and its reason.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool InterruptRequested() {
  return g_interrupt_requested != 0;
}

}  // namespace velna
