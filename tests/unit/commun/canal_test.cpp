#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/canal.hpp"

TEST(Canal, MessagesArriveInOrderFromManyProducers) {
  auto [sender, receiver] = commun::make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([s = sender, p] {
      for (int i = 0; i < 1000; ++i) s.send(p * 1000 + i);
    });
  for (auto& t : producers) t.join();
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto m = receiver.try_receive()) {
    int p = *m / 1000;
    EXPECT_GT(*m % 1000, last[p]);
    last[p] = *m % 1000;
    ++count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(Canal, DroppingTheReceiverMakesSendsFail) {
  auto [sender, receiver] = commun::make_channel<int>();
  EXPECT_TRUE(sender.send(1));
  {
    auto gone = std::move(receiver);
  }
  EXPECT_FALSE(sender.send(2));
}

TEST(Canal, ReplacingTheReceiverSilencesTheOldTask) {
  auto [old_sender, receiver] = commun::make_channel<int>();
  auto [new_sender, new_receiver] = commun::make_channel<int>();
  receiver = std::move(new_receiver);
  EXPECT_FALSE(old_sender.send(1));
  EXPECT_TRUE(new_sender.send(2));
  EXPECT_EQ(receiver.try_receive(), 2);
  EXPECT_FALSE(receiver.try_receive().has_value());
}

// The window replaces or drops the receiver of a task that has already ended:
// the receiver is then the channel's last owner. Windows' mutexes fault when
// released after their destruction; Linux ones stay silent.
TEST(Canal, ReceiverOutlivingItsTaskIsReplacedAndDropped) {
  for (int round = 0; round < 200; ++round) {
    std::optional<commun::Receiver<std::string>> kept;
    {
      auto [sender, receiver] = commun::make_channel<std::string>();
      ASSERT_TRUE(sender.send("fin de la tâche"));
      kept.emplace(std::move(receiver));
    }
    auto [sender, receiver] = commun::make_channel<std::string>();
    *kept = std::move(receiver);  // the ended task's channel closes here
    EXPECT_TRUE(sender.send("suivante"));
    EXPECT_EQ(kept->try_receive(), "suivante");
    kept.reset();
    EXPECT_FALSE(sender.send("personne"));
  }
}
