// Running the whole program in-process on a simulated platform.
#pragma once

#include <string>
#include <vector>

#include "driver/program_run.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {

struct Outcome {
  int ExitCode = -1;
  std::string Out;  // everything standard output received
  std::string Err;
};

inline Outcome RunWith(SimulatedPlatform& platform, std::vector<std::string> parameters) {
  platform.SetParameters(std::move(parameters));
  Outcome outcome;
  outcome.ExitCode = RunProgram(platform);
  outcome.Out = platform.StandardOutput();
  outcome.Err = platform.StandardError();
  return outcome;
}

// The full line-mode report as it follows the data on standard output.
inline std::string LineReport(const std::string& echo, const std::string& in,
                              const std::string& out, const std::string& numbers) {
  return "\r\nCmdLine   : " + echo + "\r\nInfile    : " + in + "\r\nOutfile   : " + out +
         "\r\n(ascii cut)       Byte     Lines\r\n" + numbers;
}

}  // namespace velna::testing
