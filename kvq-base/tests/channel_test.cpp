#include "kvq_base/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using kvq_base::Channel;

TEST(Channel, MessagesArriveInOrderAcrossThreads) {
  auto [out, in] = Channel<std::unique_ptr<int>>::open();
  std::thread producer([out = std::move(out)]() mutable {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(out.send(std::make_unique<int>(i)));
  });
  for (int i = 0; i < 1000; ++i) {
    auto m = in.recv();
    ASSERT_TRUE(m && *m);
    EXPECT_EQ(**m, i);
  }
  producer.join();
  EXPECT_FALSE(in.recv());  // the sender is gone and nothing is left
}

TEST(Channel, DroppingAnEndClosesTheChannel) {
  auto [out, in] = Channel<std::string>::open();
  ASSERT_TRUE(out.send("left"));
  { auto gone = std::move(out); }
  EXPECT_EQ(in.recv(), "left");  // what was sent still arrives
  EXPECT_EQ(in.recv(), std::nullopt);
  EXPECT_EQ(in.try_recv(), std::nullopt);

  auto [out2, in2] = Channel<std::string>::open();
  { auto gone = std::move(in2); }
  EXPECT_FALSE(out2.send("nobody"));

  // A receiver blocked in recv wakes when the sender goes.
  auto [out3, in3] = Channel<int>::open();
  std::thread waiter([in3 = std::move(in3)]() mutable { EXPECT_EQ(in3.recv(), std::nullopt); });
  { auto gone = std::move(out3); }
  waiter.join();
}

}  // namespace
