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

// The same, also giving what the parser left over: the words of the working line after the last
// piece was taken, in their order and as typed (case kept; a blank inside an argument stays in its
// word). A word may be the rest of a longer one ("/BINX" leaves "X"). A count text that was taken
// but refused is not among them: it was recognised. Nothing is left over when the help was asked
// for, since the parser then stops at once.
CutSettings ParseCommandLine(const std::vector<std::string>& parameters,
                             std::vector<std::string>& left_over);

}  // namespace velna
