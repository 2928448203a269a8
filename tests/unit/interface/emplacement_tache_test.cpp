// The one way the actions start a task, TaskSlot::launch, and the handle it
// gives: the task's name, its stop request, and its one end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commun/emplacement_tache.hpp"

using commun::StopReason;
using commun::Task;
using commun::TaskEnd;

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
std::string reported_name;
TaskEnd reported_end;

void record_end(const std::string& name, const TaskEnd& end, StopReason) {
  {
    std::lock_guard lock(reported_latch.mutex);
    reported_name = name;
    reported_end = end;
  }
  reported_latch.release();
}

template <typename T>
std::vector<T> drained(commun::TaskSlot<T>& slot) {
  std::vector<T> got;
  slot.drain([&](T message) { got.push_back(std::move(message)); });
  return got;
}

}  // namespace

TEST(TaskLaunch, TheBodyRunsOffThisThreadAndItsMessagesAreDrainedHere) {
  commun::TaskSlot<std::string> slot;
  Latch sent;
  const auto caller = std::this_thread::get_id();
  slot.launch("essai", [&sent, caller](Task<std::string>& task) {
    task.send(std::this_thread::get_id() == caller ? "même fil" : "autre fil");
    sent.release();
  });
  EXPECT_TRUE(slot.running());
  ASSERT_TRUE(sent.wait());
  EXPECT_EQ(drained(slot), std::vector<std::string>{"autre fil"});
}

TEST(TaskLaunch, ALaunchReplacesTheRunningTaskWhichThenSendsInVain) {
  commun::TaskSlot<int> slot;
  Latch go, done;
  bool old_send_heard = true;
  bool old_saw_stop = false;
  slot.launch("ancienne", [&](Task<int>& task) {
    go.wait();
    old_saw_stop = task.stop_requested();
    old_send_heard = task.send(1);
    done.release();
  });
  slot.launch("nouvelle", [](Task<int>& task) { task.send(2); });
  go.release();
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(old_send_heard);
  EXPECT_TRUE(old_saw_stop) << "the replaced task is asked to stop";
}

TEST(TaskLaunch, AThrowIsCaughtAtTheThreadEdgeAndEndsInFailure) {
  commun::set_task_end_report(record_end);
  commun::TaskSlot<int> slot;
  slot.launch("essai qui lance", [](Task<int>&) { throw std::runtime_error("disque plein"); });
  ASSERT_TRUE(reported_latch.wait());
  {
    std::lock_guard lock(reported_latch.mutex);
    EXPECT_EQ(reported_name, "essai qui lance");
    EXPECT_EQ(reported_end, TaskEnd::failed("disque plein"));
  }
  commun::set_task_end_report(nullptr);
  slot.control()->wait_for_end();
  EXPECT_EQ(slot.control()->end(), TaskEnd::failed("disque plein"));
  // No final message will come: the end alone closes the slot.
  EXPECT_TRUE(drained(slot).empty());
  EXPECT_FALSE(slot.running());
}

// The body returns its end; one that returns nothing succeeded unless a stop
// was asked.
TEST(TaskHandle, TheEndIsTheBodysOwn) {
  struct Case {
    const char* name;
    std::function<TaskEnd(Task<int>&)> body;
    TaskEnd end;
  };
  const Case cases[] = {
      {"succeeded", [](Task<int>&) { return TaskEnd::succeeded(); }, TaskEnd::succeeded()},
      {"failed with its error", [](Task<int>&) { return TaskEnd::failed("réponse illisible"); },
       TaskEnd::failed("réponse illisible")},
  };
  for (const Case& c : cases) {
    commun::TaskSlot<int> slot;
    slot.launch(c.name, [body = c.body](Task<int>& task) { return body(task); });
    slot.control()->wait_for_end();
    EXPECT_EQ(slot.control()->end(), c.end) << c.name;
  }
  commun::TaskSlot<int> slot;
  slot.launch("sans fin dite", [](Task<int>& task) { task.send(1); });
  slot.control()->wait_for_end();
  EXPECT_EQ(slot.control()->end(), TaskEnd::succeeded());
}

// The body checks the request, stops, and says where it stopped: heard after
// a pause, dropped after a stop.
TEST(TaskHandle, AStopRequestIsSeenByTheBodyAndEndsItStopped) {
  struct Case {
    const char* name;
    bool pause;
    StopReason reason;
    std::vector<int> heard;
  };
  const Case cases[] = {
      {"pause", true, StopReason::paused, {7}},
      {"stop", false, StopReason::dropped, {}},
  };
  for (const Case& c : cases) {
    commun::TaskSlot<int> slot;
    std::atomic<bool> last_send_heard = false;
    slot.launch(c.name, [&](Task<int>& task) {
      while (!task.stop_requested()) std::this_thread::yield();
      last_send_heard = task.send(7);
    });
    if (c.pause) {
      slot.pause();
    } else {
      slot.stop();
    }
    slot.control()->wait_for_end();
    EXPECT_EQ(slot.control()->end(), TaskEnd::stopped()) << c.name;
    EXPECT_EQ(slot.control()->stop_reason(), c.reason) << c.name;
    EXPECT_EQ(last_send_heard.load(), c.pause) << c.name;
    EXPECT_EQ(drained(slot), c.heard) << c.name;
    EXPECT_FALSE(slot.running()) << c.name;
  }
}

// The updates' pause is read as a flag deep in the download: it is the
// installation's stop request. A task whose final message is in is let go
// without a stop request, so the next launch never pauses the next task.
TEST(TaskHandle, AGivenFlagIsTheStopRequestAndAReleasedTaskIsNotAskedToStop) {
  auto pause = std::make_shared<std::atomic<bool>>(false);
  commun::TaskSlot<int> slot;
  auto finished = std::make_shared<Latch>();
  slot.launch("installation", [](Task<int>& task) {
    while (!task.stop_requested()) std::this_thread::yield();
    task.send(1);
  }, {pause, {}});
  slot.pause();
  EXPECT_TRUE(pause->load());
  slot.control()->wait_for_end();
  EXPECT_EQ(drained(slot), std::vector<int>{1});

  pause->store(false);
  slot.launch("installation", [finished](Task<int>& task) {
    task.send(2);
    finished->wait();
  }, {pause, {}});
  while (slot.take_all().empty()) std::this_thread::yield();
  slot.release();
  slot.launch("recherche", [](Task<int>&) {});
  EXPECT_FALSE(pause->load()) << "the released installation's flag is the next one's";
  finished->release();
}
