// The three paths of a run, expanded once after the command line is parsed and never changed.
// An empty input path stands for standard input, an empty output or report path for standard
// output. Beside them the names as the user typed them, which the line on standard error shows.
#pragma once

#include <string>

namespace velna {

struct RunPaths {
  std::string InputPath;
  std::string OutputPath;
  std::string ReportPath;
  std::string InputName{};
  std::string OutputName{};
  std::string ReportName{};
};

}  // namespace velna
