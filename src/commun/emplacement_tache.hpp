#pragma once
// Where the window keeps the receiver of one kind of background task. The
// task is running while its receiver is here; starting another replaces it
// (the old task's later sends then fail), and polling drains what is waiting.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "commun/canal.hpp"

namespace commun {

template <typename T>
class TaskSlot {
 public:
  void start(Receiver<T> receiver) {
    receiver_.emplace(std::move(receiver));
    ++generation_;
  }

  // Drops the receiver: the task learns at its next send that nobody listens.
  void stop() {
    receiver_.reset();
    ++generation_;
  }

  bool running() const { return receiver_.has_value(); }
  explicit operator bool() const { return running(); }

  std::deque<T> take_all() { return receiver_ ? receiver_->take_all() : std::deque<T>{}; }

  // Hands the waiting messages to `handle` in order. A handler that stops or
  // restarts the slot ends the batch: what remains belonged to the old task.
  template <typename Handle>
  void drain(Handle&& handle) {
    const std::uint64_t generation = generation_;
    for (T& message : take_all()) {
      if (generation_ != generation) return;
      handle(std::move(message));
    }
  }

 private:
  std::optional<Receiver<T>> receiver_;
  std::uint64_t generation_ = 0;
};

// A visitor from lambdas: with no catch-all among them, a message type added
// to a variant does not compile until it is handled.
template <typename... Handlers>
struct overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace commun
