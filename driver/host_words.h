// What a user of this host types out of habit: the requests every command answers ("--help",
// "-h", "--version"), and counts in the forms of head, tail and the like, which the parser leaves
// over or takes as names.
//
// None of it is an option: every command line in the DOS form means what it meant. A request is
// answered only when it stands alone, and a count in another tool's form changes nothing in the
// run; it only lets the run name the option that was likely meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velna {

enum class HostRequest : std::uint8_t { kNone, kHelp, kVersion };

// The request when the non-empty parameters are exactly one of "--help", "-h" or "--version",
// as typed (case counts here, as it does for every other program of the host).
HostRequest LoneHostRequest(const std::vector<std::string>& parameters);

// The option, as it would be typed here ("/L100", "/S100 /BIN", "/S100"), for the first count in
// another tool's form among `words`: "-n 100", "-n100", "--lines=100", "--lines 100", "-100"
// (lines), "-c 100", "-c100", "--bytes=100", "--bytes 100" (exact bytes), and a count without its
// slash ("L100", "s100"). Empty when there is none. Only whole counts from 1 to the largest count
// qualify: another tool's 0 or "+5" means what no option here does.
std::string CountHint(const std::vector<std::string>& words);

}  // namespace velna
