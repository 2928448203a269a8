#pragma once
// Counts the repaint requests of a background task, so that a test waits for
// its next answer instead of sleeping; every wait has a bound that only
// guards a hang.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "commun/repeindre.hpp"

namespace vmr_tests {

class RepaintSignal {
 public:
  commun::RepaintHandle handle() {
    return commun::RepaintHandle([this](std::chrono::milliseconds) {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    });
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  // Waits for a request after the first `seen`, at most `bound`; the count then.
  std::size_t wait_after(std::size_t seen, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return count_ > seen; });
    return count_;
  }

  // At least `wanted` requests in all, waited for at most `bound`.
  bool wait_for_count(std::size_t wanted, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    return wait_after(wanted - 1, bound) >= wanted;
  }

  // A first request.
  bool wait(std::chrono::milliseconds bound = std::chrono::seconds(60)) { return wait_for_count(1, bound); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

}  // namespace vmr_tests
