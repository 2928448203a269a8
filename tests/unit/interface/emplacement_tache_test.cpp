// The one way the actions start a task: TaskSlot::launch.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commun/emplacement_tache.hpp"

namespace {

// A latch the task bodies open; the test waits on it, never on a sleep.
struct Latch {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return opened.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
  }
};

Latch reported_latch;
std::string reported;

void record_failure(const char* what) {
  {
    std::lock_guard lock(reported_latch.mutex);
    reported = what != nullptr ? what : "(inconnu)";
  }
  reported_latch.release();
}

}  // namespace

TEST(TaskLaunch, TheBodyRunsOffThisThreadAndItsMessagesAreDrainedHere) {
  commun::TaskSlot<std::string> slot;
  Latch sent;
  const auto caller = std::this_thread::get_id();
  slot.launch([&sent, caller](commun::Sender<std::string> sender) {
    sender.send(std::this_thread::get_id() == caller ? "même fil" : "autre fil");
    sent.release();
  });
  EXPECT_TRUE(slot.running());
  ASSERT_TRUE(sent.wait());
  std::vector<std::string> got;
  slot.drain([&](std::string message) { got.push_back(std::move(message)); });
  EXPECT_EQ(got, std::vector<std::string>{"autre fil"});
}

TEST(TaskLaunch, ALaunchReplacesTheRunningTaskWhichThenSendsInVain) {
  commun::TaskSlot<int> slot;
  Latch go, done;
  bool old_send_heard = true;
  slot.launch([&](commun::Sender<int> sender) {
    go.wait();
    old_send_heard = sender.send(1);
    done.release();
  });
  slot.launch([](commun::Sender<int> sender) { sender.send(2); });
  go.release();
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(old_send_heard);
}

TEST(TaskLaunch, AThrowIsCaughtAtTheThreadEdgeAndReported) {
  commun::set_task_failure_report(record_failure);
  commun::TaskSlot<int> slot;
  slot.launch([](commun::Sender<int>) { throw std::runtime_error("disque plein"); });
  ASSERT_TRUE(reported_latch.wait());
  {
    std::lock_guard lock(reported_latch.mutex);
    EXPECT_EQ(reported, "disque plein");
  }
  commun::set_task_failure_report(nullptr);
}
