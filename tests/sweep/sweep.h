// Running a check over a large range of values on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace sweep {

// The number of threads: the first argument, else 8, never more than the
// machine has.
inline unsigned thread_count(int argc, char** argv) {
    unsigned n = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 8;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(n, 1u, cores);
}

// Calls check(first, last) for chunks of [0, total) until none is left, on
// threads threads; check answers how many values failed. Answers the sum.
template <typename Check>
std::uint64_t run_chunks(std::uint64_t total, std::uint64_t chunk, unsigned threads, Check check) {
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (;;) {
                std::uint64_t first = next.fetch_add(chunk);
                if (first >= total)
                    return;
                failed += check(first, std::min(first + chunk, total));
            }
        });
    for (std::thread& w : workers)
        w.join();
    return failed;
}

// Prints the first few failures only, from any thread.
class Reporter {
  public:
    template <typename... Args>
    void fail(const char* format, Args... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_++ < 20) {
            std::printf(format, args...);
            std::fflush(stdout);
        }
    }

  private:
    std::mutex mutex_;
    int shown_ = 0;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace sweep
