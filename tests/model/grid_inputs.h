// Inputs for the boundary grid and the fuzz seeds: every size that matters around the reader's
// 128-byte fills and 8192-character cap, filled with the byte patterns that move a line boundary
// (CR LF, lone CR, lone LF, Ctrl-Z at line starts and at fill starts, NUL runs, overlong lines).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velna::model {

struct GridInput {
  std::string Name;
  std::string Bytes;
};

// 0 to 40, 120 to 136, 256, 8192, 8193 and 8200 bytes.
std::vector<std::size_t> GridSizes();

// Every pattern at every grid size, and the hand-made inputs whose one boundary byte sits exactly
// at a fill start or at the line cap.
std::vector<GridInput> GridInputs();

}  // namespace velna::model
