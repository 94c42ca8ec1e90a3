// The grid's inputs (see grid_inputs.h). Patterns are drawn from a fixed pseudo-random sequence
// seeded by the size, so each size places its line ends differently against the fill boundaries,
// and every run of the grid sees the same bytes.
#include "tests/model/grid_inputs.h"

#include <cstdint>
#include <functional>

namespace velna::model {
namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kZ = 26;
const std::string kCrLf = "\r\n";

class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next(std::uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % bound);
  }

 private:
  std::uint64_t state_;
};

std::string Word(Sequence& random, std::uint32_t max_length) {
  std::string word;
  const std::uint32_t length = random.Next(max_length + 1);
  for (std::uint32_t i = 0; i < length; ++i) word += static_cast<char>('a' + random.Next(26));
  return word;
}

// Builds text by appending tokens until it holds `size` bytes, then cuts it there: the last line
// may end without its line end or between its CR and LF.
std::string Fill(std::size_t size, std::uint64_t seed,
                 const std::function<std::string(Sequence&)>& token) {
  Sequence random(seed * 1000003 + size);
  std::string text;
  while (text.size() < size) text += token(random);
  text.resize(size);
  return text;
}

struct Pattern {
  const char* Name;
  std::function<std::string(std::size_t)> Make;
};

std::vector<Pattern> Patterns() {
  return {
      {"crlf",
       [](std::size_t size) {
         return Fill(size, 1, [](Sequence& r) { return Word(r, 9) + kCrLf; });
       }},
      {"lone_cr",
       [](std::size_t size) {
         return Fill(size, 2, [](Sequence& r) { return Word(r, 7) + kCr; });
       }},
      {"lf",
       // The LF text of this host: every LF ends a line.
       [](std::size_t size) {
         return Fill(size, 6, [](Sequence& r) { return Word(r, 9) + kLf; });
       }},
      {"lone_lf",
       // A lone LF ends a line; CR CR LF, CR LF LF and LF CR each give an empty line.
       [](std::size_t size) {
         return Fill(size, 3, [](Sequence& r) {
           const char* ends[] = {"\n", "\r\n", "\r\r\n", "\r\n\n", "\n\r"};
           return Word(r, 5) + ends[r.Next(5)];
         });
       }},
      {"ctrl_z",
       // Ctrl-Z inside lines, at line starts, and trailing a last line without a line end.
       [](std::size_t size) {
         return Fill(size, 4, [](Sequence& r) {
           std::string token = Word(r, 4);
           switch (r.Next(6)) {
             case 0:
               return std::string(1, kZ) + token + kCrLf;
             case 1:
               return token + kZ + Word(r, 3) + kCrLf;
             case 2:
               return token + kZ + kZ;
             default:
               return token + kCrLf;
           }
         });
       }},
      {"nul_runs",
       [](std::size_t size) {
         return Fill(size, 5, [](Sequence& r) {
           return Word(r, 3) + std::string(r.Next(4), '\0') + Word(r, 3) +
                  (r.Next(3) ? kCrLf : "\r");
         });
       }},
      {"fill_start_ctrl_z",
       // Long lines, so fills hold no CR, with a Ctrl-Z at every fill start (every 128th byte).
       [](std::size_t size) {
         std::string text = Fill(size, 6, [](Sequence& r) {
           return std::string(60 + r.Next(200), 'w') + (r.Next(2) ? kCrLf : "\r");
         });
         for (std::size_t at = 128; at < text.size(); at += 128) text[at] = kZ;
         return text;
       }},
      {"mixed",
       [](std::size_t size) {
         return Fill(size, 7, [](Sequence& r) {
           const char bytes[] = {'a', 'b', kCr, kLf, kZ, '\0'};
           return std::string(1, bytes[r.Next(6)]);
         });
       }},
  };
}

}  // namespace

std::vector<std::size_t> GridSizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 40; ++size) sizes.push_back(size);
  for (std::size_t size = 120; size <= 136; ++size) sizes.push_back(size);
  sizes.insert(sizes.end(), {256, 8192, 8193, 8200});
  return sizes;
}

std::vector<GridInput> GridInputs() {
  std::vector<GridInput> inputs;
  const std::vector<Pattern> patterns = Patterns();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const std::string name = patterns[p].Name;
    for (std::size_t size : GridSizes()) {
      // Up to the fill sizes each size takes three patterns in turn (each pattern still meets
      // every size modulo 7), and every size past 128 takes the Ctrl-Z at fill starts. The big
      // sizes take every pattern but the all-random one, which needs just one.
      bool in_turn = (p + size) % patterns.size() < 3;
      bool wanted = size <= 136 ? in_turn || (size > 128 && name == "fill_start_ctrl_z")
                                : name != "mixed" || size == 8193;
      if (wanted) inputs.push_back({name + "_" + std::to_string(size), patterns[p].Make(size)});
    }
  }
  const std::string z(1, kZ);
  const std::vector<GridInput> exact = {
      {"cr_ends_fill_lf_starts_next", std::string(127, 'x') + "\r\ny\r\n"},
      {"cr_ends_fill_no_lf", std::string(127, 'x') + "\ry\r\n"},
      {"line_start_ctrl_z_at_128", std::string(126, 'x') + "\r\n" + z + "rest\r\nmore\r\n"},
      {"fill_start_ctrl_z_no_cr", std::string(128, 'z') + z + std::string(127, 'q') + "next\r\n"},
      {"fill_start_ctrl_z_with_cr", std::string(128, 'z') + z + "q\r\nn\r\n"},
      {"fill_start_ctrl_z_with_lf", std::string(128, 'z') + z + "q\nn\n"},
      {"lf_ends_fill_lf_starts_next", std::string(127, 'x') + "\n\ny\n"},
      {"line_start_ctrl_z_at_128_after_lf", std::string(127, 'x') + "\n" + z + "rest\nmore\n"},
      {"ctrl_z_at_256_mid_line", std::string(256, 'm') + z + "tail"},
      {"ctrl_z_at_256_after_cr", std::string(255, 'm') + "\r" + z + "\r\n"},
      {"line_over_cap", std::string(9000, 'L') + "\r\nx\r\n"},
      {"line_at_cap", std::string(8192, 'L') + "\r\nx"},
      {"line_over_cap_no_end", std::string(8193, 'L')},
      {"line_over_cap_with_nul",
       std::string(4000, 'L') + std::string(3, '\0') + std::string(5000, 'L') + "\r\n"},
      {"line_over_cap_trailing_ctrl_z", std::string(8190, 'L') + z + z + z + z},
      {"only_ctrl_z", z + z},
      {"only_cr_lf", "\r\n\r\n\r\n"},
      {"only_lf", "\n\n\n"},
  };
  inputs.insert(inputs.end(), exact.begin(), exact.end());
  return inputs;
}

}  // namespace velna::model
