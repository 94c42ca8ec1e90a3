// How the process ends.
//
// Every end of a run (normal end, help screen, Abort, the run-time error exit, a user interrupt,
// a stop from outside) throws ProcessEnd. Only RunProgram catches it: there, in one place, the
// exit actions run and whatever the end still has to write (the run-time error line, the line of
// a failure or a stop) is written, so the whole program can run in-process in tests. ProcessEnd
// deliberately does not derive from std::exception, so no handler for ordinary exceptions can
// swallow it.
#pragma once

#include <string>
#include <utility>

namespace velna {

struct ProcessEnd {
  int ExitCode = 0;
  // Written to standard output after the exit actions have run (the run-time error line).
  std::string Trailer;
  // Written to standard error after the trailer: the one line that says why the run failed.
  std::string Diagnostic{};
  // A stop from outside (SIGTERM, SIGHUP: a service manager, a closed session): the signal, and
  // its name as the line on standard error gives it. Once the exit actions have run and the line
  // is written, the process ends by that signal (Platform::EndByStop), so that whoever started it
  // sees the signal; ExitCode stands for it where the process outlives it. 0 for every other end.
  int StopSignal = 0;
  std::string StopName{};
};

[[noreturn]] inline void EndProcess(int exit_code) {
  throw ProcessEnd{exit_code, {}, {}};
}

// Exit code of a run that the user interrupted (Ctrl-C, Ctrl-Break, SIGINT, SIGQUIT).
inline constexpr int kInterruptExitCode = 255;

// A stop ends as a shell reports an end by a signal: 128 and the signal's number.
inline constexpr int kStopExitBase = 128;

[[noreturn]] inline void EndOnStop(int stop_signal, std::string name) {
  throw ProcessEnd{kStopExitBase + stop_signal, {}, {}, stop_signal, std::move(name)};
}

}  // namespace velna
