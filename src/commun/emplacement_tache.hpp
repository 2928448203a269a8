#pragma once
// One handle per background task, and the one way a task starts. The window
// keeps the task's slot: the receiver of what it sends, while it may still
// send, and its control (name, stop request, end). The task gets
// the other side: its sender and the same control.
#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"

namespace commun {

// How a task ended: exactly one of these per task.
struct TaskEnd {
  enum class Kind { succeeded, failed, stopped };
  Kind kind = Kind::succeeded;
  std::string error;  // failed only: what went wrong, in French, for the log

  static TaskEnd succeeded() { return {}; }
  static TaskEnd failed(std::string error) { return {Kind::failed, std::move(error)}; }
  static TaskEnd stopped() { return {Kind::stopped, {}}; }
  bool operator==(const TaskEnd&) const = default;
};

// Why a stop was asked: the player paused (the task keeps what it did so far
// and still says how far it got), or nobody wants its result any more.
enum class StopReason { none, paused, dropped };

// What the window and the task share. A task's progress is not here: it
// travels in its messages, which the reducer applies in order with the rest.
class TaskControl {
 public:
  // `stop_flag`: a flag the task's deeper code already reads (the pause of
  // updates); a fresh one when none is given.
  explicit TaskControl(std::string name, std::shared_ptr<std::atomic<bool>> stop_flag = {})
      : name_(std::move(name)),
        stop_flag_(stop_flag ? std::move(stop_flag) : std::make_shared<std::atomic<bool>>(false)) {}

  const std::string& name() const { return name_; }

  // The first reason stays: a paused task dropped afterwards still ends paused.
  void request_stop(StopReason reason) {
    StopReason none = StopReason::none;
    reason_.compare_exchange_strong(none, reason);
    stop_flag_->store(true);
  }
  bool stop_requested() const { return stop_flag_->load(); }
  // `none` when the flag was raised by someone else than request_stop.
  StopReason stop_reason() const { return reason_.load(); }
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_flag_; }

  void set_end(TaskEnd end) {
    {
      std::lock_guard lock(mutex_);
      end_ = std::move(end);
    }
    ended_.store(true);
    end_changed_.notify_all();
  }
  bool ended() const { return ended_.load(); }
  std::optional<TaskEnd> end() const {
    std::lock_guard lock(mutex_);
    return end_;
  }
  // Only for work that never waits on the network (the font atlas).
  void wait_for_end() const {
    std::unique_lock lock(mutex_);
    end_changed_.wait(lock, [&] { return end_.has_value(); });
  }

 private:
  const std::string name_;
  const std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::atomic<StopReason> reason_ = StopReason::none;
  mutable std::mutex mutex_;
  mutable std::condition_variable end_changed_;
  std::optional<TaskEnd> end_;
  std::atomic<bool> ended_ = false;
};

// The task's side of its handle.
template <typename T>
class Task {
 public:
  Task(Sender<T> sender, std::shared_ptr<TaskControl> control)
      : sender_(std::move(sender)), control_(std::move(control)) {}

  // False once nobody listens.
  bool send(T message) const { return sender_.send(std::move(message)); }
  const Sender<T>& sender() const { return sender_; }

  const std::string& name() const { return control_->name(); }
  bool stop_requested() const { return control_->stop_requested(); }
  StopReason stop_reason() const { return control_->stop_reason(); }
  // For code that reads a plain flag (the download's pause).
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return control_->stop_flag(); }

 private:
  Sender<T> sender_;
  std::shared_ptr<TaskControl> control_;
};

// What a task's end leaves in the log; the launcher's start-up installs the
// log here. Called on the task's thread.
using TaskEndReport = void (*)(const std::string& name, const TaskEnd& end, StopReason reason);
void set_task_end_report(TaskEndReport report);

namespace detail {
// Runs `body` on a thread of its own that nobody joins: a task blocked on
// the network never holds the window or its closing, and learns at its next
// send that nobody listens. The end is set whatever happens: a throw is a
// failure.
void run_detached(std::shared_ptr<TaskControl> control, std::move_only_function<TaskEnd()> body,
                  RepaintHandle repaint);
}  // namespace detail

struct TaskOptions {
  // The flag the task's deeper code reads as its stop request (the pause of
  // updates, which the action bar shows); a fresh one when none.
  std::shared_ptr<std::atomic<bool>> stop_flag = nullptr;
  // Asked once the end is set, so that the window closes the slot.
  RepaintHandle repaint = {};
};

template <typename T>
class TaskSlot {
 public:
  // Starts `body(task)` as this slot's task, `name` its name in the log,
  // replacing (and stopping) the one before. The body returns its TaskEnd,
  // or nothing: it then ended stopped when a stop was asked, succeeded
  // otherwise.
  template <typename Body>
  void launch(std::string name, Body body, TaskOptions options = {}) {
    if (running()) control_->request_stop(StopReason::dropped);
    auto [sender, receiver] = make_channel<T>();
    receiver_.emplace(std::move(receiver));
    ++generation_;
    control_ = std::make_shared<TaskControl>(std::move(name), std::move(options.stop_flag));
    detail::run_detached(
        control_,
        [body = std::move(body), task = Task<T>(std::move(sender), control_)]() mutable {
          if constexpr (std::same_as<decltype(body(task)), TaskEnd>) {
            return body(task);
          } else {
            body(task);
            return task.stop_requested() ? TaskEnd::stopped() : TaskEnd::succeeded();
          }
        },
        std::move(options.repaint));
  }

  // The player's pause: the task is asked to stop and is still heard, so it
  // can say where it stopped.
  void pause() {
    if (running()) control_->request_stop(StopReason::paused);
  }

  // Nobody wants the task's result any more: it is asked to stop, and what
  // it sends from now on is dropped.
  void stop() {
    if (running()) control_->request_stop(StopReason::dropped);
    receiver_.reset();
    ++generation_;
  }

  // The task's final message is in: what it may still send is dropped, and
  // it is not asked to stop (its end says how it went).
  void release() {
    receiver_.reset();
    ++generation_;
  }

  bool running() const { return receiver_.has_value(); }
  explicit operator bool() const { return running(); }

  // Of the running or last task; none before the first launch.
  const TaskControl* control() const { return control_.get(); }

  std::deque<T> take_all() { return receiver_ ? receiver_->take_all() : std::deque<T>{}; }

  // Hands the waiting messages to `handle` in order. A handler that stops or
  // restarts the slot ends the batch: what remains belonged to the old task.
  // Once the task has ended and all it sent is handled, the slot closes.
  template <typename Handle>
  void drain(Handle&& handle) {
    if (!receiver_) return;
    const std::uint64_t generation = generation_;
    // Read before the messages: whatever the task sent before it ended is in the batch.
    const bool ended = control_->ended();
    for (T& message : take_all()) {
      if (generation_ != generation) return;
      handle(std::move(message));
    }
    if (ended && generation_ == generation) {
      receiver_.reset();
      ++generation_;
    }
  }

 private:
  std::optional<Receiver<T>> receiver_;
  std::shared_ptr<TaskControl> control_;
  std::uint64_t generation_ = 0;
};

// A visitor from lambdas: with no catch-all among them, a message type added
// to a variant does not compile until it is handled.
template <typename... Handlers>
struct overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace commun
