// The three paths of a run, expanded once after the command line is parsed and never changed.
// An empty input path stands for standard input, an empty output or report path for standard
// output. Beside them the tokens: the names as the user typed them, which the line on standard
// error shows.
//
// The expanded path is what the report and the abort lines show. The system is asked by the
// name as typed, relative to the current directory: it reaches the file also where the expanded
// path is longer than the system's path limit, and it names the same file wherever the expanded
// path can be formed at all (ExpandPath leaves ".." after a link to the system).
#pragma once

#include <string>

namespace velna {

struct RunPaths {
  std::string InputPath;
  std::string OutputPath;
  std::string ReportPath;
  std::string InputToken{};
  std::string OutputToken{};
  std::string ReportToken{};
};

}  // namespace velna
