#pragma once
// How a kill test spreads its trials: their kill moments over the time of
// an unkilled run, the trials themselves over workers side by side.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace reliability {

/// A moment drawn from the n-th of `trials` equal slices of `runTime`, so
/// the trials' kills cover the whole run evenly; the same again for the
/// same seed, whichever worker takes trial n.
inline std::chrono::microseconds KillMoment(std::uint64_t seed, int n, int trials,
                                            std::chrono::microseconds runTime) {
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(n)};
  std::mt19937_64 rng(seq);
  const double slice = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  return std::chrono::microseconds(static_cast<std::int64_t>(runTime.count() * (n + slice) / trials));
}

/// trial(n) for n from 0 to trials - 1 on `workers` threads, each taking
/// the next n not yet taken: the runs of a trial meet other trials' load,
/// as the measured unkilled runs did.
template <typename Trial>
void RunTrials(int trials, int workers, const Trial& trial) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (int n; (n = next++) < trials;) trial(n);
    });
  for (auto& t : threads) t.join();
}

}  // namespace reliability
