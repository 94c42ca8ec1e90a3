// The process runner's parts that are the same on every host (see process_runner.h).
#include "tests/shared/process_runner.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace velna::testing {

void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace velna::testing
