#include <gtest/gtest.h>

#include <vector>

#include "commun/emplacement_tache.hpp"

TEST(TaskSlot, RunningIsThePresenceOfAReceiver) {
  commun::TaskSlot<int> slot;
  EXPECT_FALSE(slot.running());
  EXPECT_TRUE(slot.take_all().empty());
  auto [sender, receiver] = commun::make_channel<int>();
  slot.start(std::move(receiver));
  EXPECT_TRUE(slot.running());
  slot.stop();
  EXPECT_FALSE(slot);
  EXPECT_FALSE(sender.send(1)) << "a stopped slot tells its task that nobody listens";
}

TEST(TaskSlot, StartReplacesThePreviousTask) {
  commun::TaskSlot<int> slot;
  auto [old_sender, old_receiver] = commun::make_channel<int>();
  slot.start(std::move(old_receiver));
  ASSERT_TRUE(old_sender.send(1));
  auto [new_sender, new_receiver] = commun::make_channel<int>();
  slot.start(std::move(new_receiver));
  EXPECT_FALSE(old_sender.send(2));
  ASSERT_TRUE(new_sender.send(3));
  const auto messages = slot.take_all();
  EXPECT_EQ(std::vector<int>(messages.begin(), messages.end()), std::vector<int>{3});
}

TEST(TaskSlot, DrainHandsEveryMessageInOrderUntilAHandlerStopsTheSlot) {
  commun::TaskSlot<int> slot;
  auto [sender, receiver] = commun::make_channel<int>();
  slot.start(std::move(receiver));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(sender.send(i));
  std::vector<int> seen;
  slot.drain([&](int m) { seen.push_back(m); });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

  // The final message stops the slot: what follows it in the batch is not the
  // running task's any more.
  for (int i = 4; i <= 6; ++i) ASSERT_TRUE(sender.send(i));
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
  auto [sender, receiver] = commun::make_channel<int>();
  slot.start(std::move(receiver));
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  auto [next_sender, next_receiver] = commun::make_channel<int>();
  std::vector<int> seen;
  slot.drain([&](int m) {
    seen.push_back(m);
    slot.start(std::move(next_receiver));
  });
  EXPECT_EQ(seen, std::vector<int>{1});
  ASSERT_TRUE(next_sender.send(7));
  seen.clear();
  slot.drain([&](int m) { seen.push_back(m); });
  EXPECT_EQ(seen, std::vector<int>{7});
}
