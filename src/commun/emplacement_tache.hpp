#pragma once
// Where the window keeps the receiver of one kind of background task, and
// the one way a task starts. The task is running while its receiver is here;
// starting another replaces it (the old task's later sends then fail), and
// polling drains what is waiting.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "commun/canal.hpp"

namespace commun {

// What a task that throws leaves behind: `what` is null when the throw was
// no std::exception. The launcher's start-up installs the log here.
using TaskFailureReport = void (*)(const char* what);
void set_task_failure_report(TaskFailureReport report);

// Runs `body` on a thread of its own that nobody joins: a task blocked on
// the network never holds the window or its closing, and learns at its next
// send that nobody listens. A throw is caught at the thread's edge.
void start_detached(std::move_only_function<void()> body);

template <typename T>
class TaskSlot {
 public:
  // Starts `body(sender)` as this slot's task; what it sends is drained here.
  template <typename Body>
  void launch(Body body) {
    auto [sender, receiver] = make_channel<T>();
    start(std::move(receiver));
    start_detached([body = std::move(body), sender = std::move(sender)]() mutable { body(std::move(sender)); });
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
  void start(Receiver<T> receiver) {
    receiver_.emplace(std::move(receiver));
    ++generation_;
  }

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
