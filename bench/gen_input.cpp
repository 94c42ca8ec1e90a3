// Writes the benchmark inputs: a log of CR LF (or LF) lines of 40 to 300 characters that look
// like a service's log (timestamp, level, component, message), or random binary bytes. The same
// arguments always give the same bytes, so runs on different days measure the same input.
//
//   gen_input crlf|lf|binary SIZE_BYTES OUT_PATH
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An xorshift generator: each draw depends only on the state before it, so one seed fixes the
// whole sequence. The state must not be zero, since shifts and XORs would then give 0 forever.
struct Random {
  std::uint64_t State;
  std::uint64_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return State;
  }
  // Gives 0 to n - 1; n must not be 0.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
};

// INFO stands three times among six entries, so about half the lines carry it.
const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
const char* const kComponents[] = {"http.server", "db.pool", "auth",           "scheduler",
                                   "cache",       "mailer",  "billing.worker", "api.v2.orders"};
const char* const kWords[] = {"request",  "completed",  "user",     "session", "timeout",
                              "retrying", "connection", "accepted", "from",    "queue",
                              "latency",  "ms",         "status",   "200",     "404",
                              "payload",  "bytes",      "shard",    "token",   "refreshed",
                              "job",      "finished",   "in",       "the",     "backend"};

void AppendLine(Random& random, std::uint64_t sequence, std::string& line) {
  std::size_t length = 40 + random.Below(261);  // 40..300 characters
  char head[96];
  unsigned seconds = static_cast<unsigned>(sequence / 50);
  int n = std::snprintf(head, sizeof head, "2024-05-%02u %02u:%02u:%02u.%03u %s [%s] ",
                        1 + (seconds / 86400) % 28, (seconds / 3600) % 24, (seconds / 60) % 60,
                        seconds % 60, static_cast<unsigned>(random.Below(1000)),
                        kLevels[random.Below(6)], kComponents[random.Below(8)]);
  line.assign(head, static_cast<std::size_t>(n));
  while (line.size() < length) {
    line += kWords[random.Below(25)];
    line += ' ';
  }
  // Cuts the last word to fit, or even the head, which can be longer than the shortest line of 40.
  line.resize(length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen_input crlf|lf|binary SIZE_BYTES OUT_PATH\n");
    return 2;
  }
  std::string kind = argv[1];
  std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  // The size is part of the seed, so a smaller input is not simply the beginning of a larger one.
  Random random{0x9E3779B97F4A7C15ull ^ size};
  std::vector<char> block;
  block.reserve(1 << 20);
  std::uint64_t written = 0;
  std::string line;
  std::uint64_t sequence = 0;
  // Clearing keeps the block's capacity, so the reserved memory serves the whole run.
  auto flush = [&] {
    std::fwrite(block.data(), 1, block.size(), out);
    written += block.size();
    block.clear();
  };
  if (kind == "binary") {
    while (written < size) {
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - written));
      block.resize(take);
      for (std::size_t i = 0; i + 8 <= take; i += 8) {
        std::uint64_t word = random.Next();
        std::memcpy(block.data() + i, &word, 8);
      }
      // The last 0 to 7 bytes take one draw each: a block of 13 gets one word, then bytes 8 to 12.
      for (std::size_t i = take & ~std::size_t{7}; i < take; ++i) {
        block[i] = static_cast<char>(random.Next());
      }
      flush();
    }
  } else {
    const char* end = kind == "lf" ? "\n" : "\r\n";
    std::size_t end_length = std::strlen(end);
    for (;;) {
      AppendLine(random, sequence++, line);
      // A line that would pass the size is dropped whole, so the file ends at a line end, at most
      // 301 bytes short.
      if (written + block.size() + line.size() + end_length > size) break;
      block.insert(block.end(), line.begin(), line.end());
      block.insert(block.end(), end, end + end_length);
      // The longest line with its end is 302 bytes, so the margin of 512 keeps the block within
      // its reserved capacity.
      if (block.size() >= (1 << 20) - 512) flush();
    }
    flush();
  }
  // Closing writes out what stdio still buffers, so a full disk may show only here.
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
