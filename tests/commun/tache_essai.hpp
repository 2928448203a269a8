#pragma once
// A task of the test's own, started through its slot's launch as every task
// is: it hands its sender to the test, which then sends as the task would,
// and ends when the test says so (or goes).
#include <future>
#include <utility>

#include "commun/emplacement_tache.hpp"

namespace vmr_tests {

template <typename T>
class TestTask {
 public:
  explicit TestTask(commun::TaskSlot<T>& slot) {
    std::promise<commun::Sender<T>> handed;
    auto sender = handed.get_future();
    slot.launch([handed = std::move(handed), end = end_.get_future()](commun::Sender<T> sender) mutable {
      handed.set_value(std::move(sender));
      end.wait();
    });
    sender_ = sender.get();
  }
  TestTask(const TestTask&) = delete;
  TestTask& operator=(const TestTask&) = delete;
  ~TestTask() { finish(); }

  // False once nobody listens.
  bool send(T message) const { return sender_.send(std::move(message)); }

  void finish() {
    if (finished_) return;
    finished_ = true;
    end_.set_value();
  }

 private:
  std::promise<void> end_;
  commun::Sender<T> sender_;
  bool finished_ = false;
};

// A slot whose task is running, for tests that only look at that.
template <typename T>
void occupy(commun::TaskSlot<T>& slot) {
  TestTask<T> task(slot);
}

}  // namespace vmr_tests
