/*
 * Tests TaskSlot, which keeps the receiving end of the current task's channel. Running means a
 * receiver is held, and stop drops it so the task's sends fail. Launching a TestTask in the slot
 * replaces the previous task's channel. drain hands queued messages over in order, but stops as
 * soon as a handler stops or relaunches the slot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "commun/emplacement_tache.hpp"
#include "commun/tache_essai.hpp"

using vmr_tests::TestTask;

TEST(TaskSlot, RunningIsThePresenceOfAReceiver) {
  commun::TaskSlot<int> slot;
  EXPECT_FALSE(slot.running());
  EXPECT_TRUE(slot.take_all().empty());
  TestTask<int> task(slot);
  EXPECT_TRUE(slot.running());
  slot.stop();
  // The slot's bool conversion reports the same state as running.
  EXPECT_FALSE(slot);
  EXPECT_FALSE(task.send(1)) << "a stopped slot tells its task that nobody listens";
}

TEST(TaskSlot, LaunchReplacesThePreviousTask) {
  commun::TaskSlot<int> slot;
  TestTask<int> old_task(slot);
  ASSERT_TRUE(old_task.send(1));
  TestTask<int> new_task(slot);
  EXPECT_FALSE(old_task.send(2));
  ASSERT_TRUE(new_task.send(3));
  const auto messages = slot.take_all();
  EXPECT_EQ(std::vector<int>(messages.begin(), messages.end()), std::vector<int>{3});
}

TEST(TaskSlot, DrainHandsEveryMessageInOrderUntilAHandlerStopsTheSlot) {
  commun::TaskSlot<int> slot;
  TestTask<int> task(slot);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(task.send(i));
  std::vector<int> seen;
  slot.drain([&](int m) { seen.push_back(m); });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

  // The final message stops the slot: what follows it in the batch is not the
  // running task's any more.
  for (int i = 4; i <= 6; ++i) ASSERT_TRUE(task.send(i));
  seen.clear();
  slot.drain([&](int m) {
    seen.push_back(m);
    if (m == 5) slot.stop();
  });
  EXPECT_EQ(seen, (std::vector<int>{4, 5}));
  EXPECT_FALSE(slot.running());
}

TEST(TaskSlot, DrainEndsWhenAHandlerRestartsTheSlot) {
  commun::TaskSlot<int> slot;
  TestTask<int> task(slot);
  ASSERT_TRUE(task.send(1));
  ASSERT_TRUE(task.send(2));
  std::optional<TestTask<int>> next;
  std::vector<int> seen;
  slot.drain([&](int m) {
    seen.push_back(m);
    // Relaunching from a handler ends the drain after message 1. Message 2 belonged to the
    // replaced task, so the next drain sees only 7.
    next.emplace(slot);
  });
  EXPECT_EQ(seen, std::vector<int>{1});
  ASSERT_TRUE(next->send(7));
  seen.clear();
  slot.drain([&](int m) { seen.push_back(m); });
  EXPECT_EQ(seen, std::vector<int>{7});
}
