/*
 * A gate that parks callers of hold() until the next release_all() or stop(). A release bumps a
 * generation counter, so only callers already waiting go on, and held() counts them.
 */
#include "interne.hpp"

namespace services_locaux::detail {

bool Holds::hold() {
  std::unique_lock lock(mutex_);
  const std::uint64_t releases = releases_;
  ++held_;
  changed_.wait(lock, [&] { return stopping_ || releases_ != releases; });
  --held_;
  return !stopping_;
}

void Holds::release_all() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

void Holds::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

std::size_t Holds::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace services_locaux::detail
