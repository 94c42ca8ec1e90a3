// FindCharAfter: the parser's search for the blank that ends an option's value. It stands in a
// module of its own, apart from the other string utilities, and keeps no state.
#pragma once

#include <cstddef>
#include <string_view>

namespace velna {

// The 1-based index of the first `wanted` at an index greater than `start`, or 0 when there is
// none. A start of 0 scans the whole text; a start at or beyond the end gives 0. The comparison is
// exact (no case folding). Callers pass a start of 0 or more.
std::ptrdiff_t FindCharAfter(char wanted, std::ptrdiff_t start, std::string_view text);

}  // namespace velna
