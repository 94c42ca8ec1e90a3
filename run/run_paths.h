// The three paths of a run, expanded once after the command line is parsed and never changed.
// An empty input path stands for standard input, an empty output or report path for standard
// output.
#pragma once

#include <string>

namespace velna {

struct RunPaths {
  std::string InputPath;
  std::string OutputPath;
  std::string ReportPath;
};

}  // namespace velna
