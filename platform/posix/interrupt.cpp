// Records the signals that end a run (see interrupt.h).
#include "platform/posix/interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

#include "platform/process_end.h"

namespace velna {
namespace {

// The one program-wide mutable value: a signal handler may touch nothing else. The handlers
// block each other (sa_mask), so the first signal's number stays.
volatile std::sig_atomic_t g_ending_signal = 0;

extern "C" void RecordEndingSignal(int signal_number) {
  if (g_ending_signal == 0) g_ending_signal = signal_number;
}

bool IsStop(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGHUP;
}

const char* StopName(int signal_number) {
  return signal_number == SIGHUP ? "SIGHUP" : "SIGTERM";
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = RecordEndingSignal;
  action.sa_mask = EndingSignals();
  action.sa_flags = 0;  // no SA_RESTART: blocked calls must come back and see the record
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  for (int stop : {SIGTERM, SIGHUP}) {
    // Ignored by whoever started us (nohup, a daemon's launcher): the run is meant to outlive it.
    struct sigaction inherited = {};
    if (sigaction(stop, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(stop, &action, nullptr);
  }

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
  const int recorded = g_ending_signal;
  return recorded != 0 && !IsStop(recorded);
}

int StopRequested() {
  const int recorded = g_ending_signal;
  return IsStop(recorded) ? recorded : 0;
}

void CheckStop() {
  if (const int stop = StopRequested()) EndOnStop(stop, StopName(stop));
}

bool WaitUntilReady(int fd, short events) {
#ifdef __linux__
  // Ready now, as a busy pipe mostly is: the call cannot block, so there is nothing to hold back.
  pollfd now = {fd, events, 0};
  if (::poll(&now, 1, 0) == 1) return true;
  const sigset_t ending = EndingSignals();
  sigset_t previous;
  if (::pthread_sigmask(SIG_BLOCK, &ending, &previous) != 0) return true;
  bool ready = false;
  if (g_ending_signal == 0) {
    // The mask from before lets the signals through, only while ppoll waits.
    pollfd waiting = {fd, events, 0};
    ready = ::ppoll(&waiting, 1, nullptr, &previous) >= 0 || errno != EINTR;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ready;
#else
  // Without ppoll the blocking call itself is the wait; a signal in it still gives EINTR.
  static_cast<void>(fd);
  static_cast<void>(events);
  return true;
#endif
}

}  // namespace velna
