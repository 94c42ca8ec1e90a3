// ParseCommandLine: the command-line parameters into CutSettings and CmdLineEcho.
#pragma once

#include <string>
#include <vector>

#include "run/cut_settings.h"

namespace velna {

// Parses the host's parameters (each non-empty argument is one parameter). When "/?" occurs
// anywhere the result has HelpWanted set and its other fields are of no interest: the caller then
// shows the help screen.
CutSettings ParseCommandLine(const std::vector<std::string>& parameters);

}  // namespace velna
