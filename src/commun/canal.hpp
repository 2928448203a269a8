#pragma once
// Task-to-window channels: unbounded, many producers, one consumer that only
// polls. Dropping the receiver makes later sends fail, which is how a running
// task learns that nobody listens any more.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace commun {

namespace detail {
template <typename T>
struct SharedChannel {
  std::mutex mutex;
  std::deque<T> messages;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::SharedChannel<T>> shared) : shared_(std::move(shared)) {}

  // False when the receiver is gone (or the sender is empty).
  bool send(T message) const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_alive) return false;
    shared_->messages.push_back(std::move(message));
    return true;
  }

 private:
  std::shared_ptr<detail::SharedChannel<T>> shared_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::SharedChannel<T>> shared) : shared_(std::move(shared)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Never blocks longer than the queue's short critical section.
  std::optional<T> try_receive() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    if (shared_->messages.empty()) return std::nullopt;
    T message = std::move(shared_->messages.front());
    shared_->messages.pop_front();
    return message;
  }

  // Swaps the whole queue out under the lock; handled outside it.
  std::deque<T> take_all() {
    std::deque<T> out;
    if (!shared_) return out;
    std::lock_guard lock(shared_->mutex);
    out.swap(shared_->messages);
    return out;
  }

 private:
  void close() {
    if (!shared_) return;
    // Released after the lock: when the task has ended, this is the last
    // owner, and the mutex must not die while it is held.
    const auto shared = std::move(shared_);
    std::lock_guard lock(shared->mutex);
    shared->receiver_alive = false;
    shared->messages.clear();
  }

  std::shared_ptr<detail::SharedChannel<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<detail::SharedChannel<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace commun
