// How the process ends.
//
// Every end of a run (normal end, help screen, Abort, the run-time error exit, a user interrupt)
// throws ProcessEnd. Only RunProgram catches it: there, in one place, the exit actions run and
// whatever the end still has to write (the run-time error line) is written, so the whole program
// can run in-process in tests. ProcessEnd deliberately does not derive from std::exception, so no
// handler for ordinary exceptions can swallow it.
#pragma once

#include <string>

namespace velna {

struct ProcessEnd {
  int ExitCode = 0;
  // Written to standard output after the exit actions have run (the run-time error line).
  std::string Trailer;
  // Written to standard error after the trailer: the one line that says why the run failed.
  std::string Diagnostic{};
};

[[noreturn]] inline void EndProcess(int exit_code) {
  throw ProcessEnd{exit_code, {}, {}};
}

// Exit code of a run that the user interrupted (Ctrl-C, Ctrl-Break, SIGINT, SIGQUIT).
inline constexpr int kInterruptExitCode = 255;

}  // namespace velna
