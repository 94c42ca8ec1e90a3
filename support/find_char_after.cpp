// FindCharAfter: the first occurrence of a character behind a given 1-based index.
#include "support/find_char_after.h"

#include <algorithm>

namespace velna {

std::ptrdiff_t FindCharAfter(char wanted, std::ptrdiff_t start, std::string_view text) {
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  // A negative start is a caller's slip; scanning from the first character keeps it harmless.
  for (std::ptrdiff_t index = std::max<std::ptrdiff_t>(start, 0) + 1; index <= length; ++index) {
    if (text[static_cast<std::size_t>(index - 1)] == wanted) return index;
  }
  return 0;
}

}  // namespace velna
