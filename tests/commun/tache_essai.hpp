#pragma once
// A task of the test's own, started through its slot's launch as every task
// is: it hands its handle to the test, which then sends as the task would,
// and ends when the test says so (or goes).
#include <future>
#include <optional>
#include <utility>

#include "commun/emplacement_tache.hpp"

namespace vmr_tests {

template <typename T>
class TestTask {
 public:
  explicit TestTask(commun::TaskSlot<T>& slot) {
    std::promise<commun::Task<T>> handed;
    auto task = handed.get_future();
    slot.launch("essai", [handed = std::move(handed), end = end_.get_future()](commun::Task<T>& task) mutable {
      handed.set_value(task);
      end.wait();
    });
    task_.emplace(task.get());
  }
  TestTask(const TestTask&) = delete;
  TestTask& operator=(const TestTask&) = delete;
  ~TestTask() { finish(); }

  // False once nobody listens.
  bool send(T message) const { return task_->send(std::move(message)); }

  void finish() {
    if (finished_) return;
    finished_ = true;
    end_.set_value();
  }

 private:
  std::promise<void> end_;
  std::optional<commun::Task<T>> task_;
  bool finished_ = false;
};

// A slot with a task in it: its task ends at once, but the slot holds it
// until a drain takes the end. For tests that only look at that.
template <typename T>
void occupy(commun::TaskSlot<T>& slot) {
  TestTask<T> task(slot);
}

}  // namespace vmr_tests
