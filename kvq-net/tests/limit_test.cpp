#include "kvq_net/limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

namespace lim = kvq_net::limit;
using kvq_platform::udp::SocketAddress;

constexpr std::int64_t kMs = 1'000'000;

TEST(TokenBucket, BurstThenRateWithoutBankingMoreThanTheBurst) {
  lim::TokenBucket b({4, 8}, 0);
  int taken = 0;
  for (int i = 0; i < 20; ++i) taken += b.take(0);
  EXPECT_EQ(taken, 8);
  EXPECT_FALSE(b.take(249 * kMs));
  EXPECT_TRUE(b.take(250 * kMs));
  // An hour of quiet banks the burst and no more.
  taken = 0;
  for (int i = 0; i < 20; ++i) taken += b.take(3'600'000 * kMs);
  EXPECT_EQ(taken, 8);
  // A clock that went back refills nothing.
  EXPECT_FALSE(b.take(0));
}

TEST(SourceLimiter, PortsShareTheirAddressAndTheOverallCapBindsStrangers) {
  lim::SourceLimiter l({2, 2}, lim::Rate{3, 3});
  const auto a1 = SocketAddress::v4({10, 0, 0, 1}, 1000);
  const auto a2 = SocketAddress::v4({10, 0, 0, 1}, 2000);
  const auto b = SocketAddress::v4({10, 0, 0, 2}, 1000);
  const auto c3 = SocketAddress::v4({10, 0, 0, 3}, 1000);
  struct Case {
    SocketAddress from;
    bool overall;
    bool allowed;
  };
  const Case cases[] = {
      {a1, true, true},  {a2, true, true},  // one address, two ports: its two tokens
      {a1, true, false},                    // the address's bucket is empty
      {b, true, true},                      // the third of the overall three
      {c3, true, false},                    // overall cap reached
      {c3, false, true},                    // a request that cannot amplify passes the cap
  };
  for (const Case& c : cases) EXPECT_EQ(l.allow(c.from, 0, c.overall), c.allowed) << c.from.to_string();
  EXPECT_EQ(l.refused(), 2u);
}

TEST(SourceLimiter, SourcesBeyondTheTableShareOneBucketUntilOldOnesRefill) {
  lim::SourceLimiter l({1, 1});
  for (std::uint8_t i = 0; i < lim::SourceLimiter::kTrackedSources; ++i) {
    EXPECT_TRUE(l.allow(SocketAddress::v4({10, 1, 0, i}, 1), 0));
  }
  // The table is full of empty buckets: newcomers share one.
  EXPECT_TRUE(l.allow(SocketAddress::v4({10, 2, 0, 1}, 1), 0));
  EXPECT_FALSE(l.allow(SocketAddress::v4({10, 2, 0, 2}, 1), 0));
  // A second later the old buckets are full again and forgotten.
  EXPECT_TRUE(l.allow(SocketAddress::v4({10, 2, 0, 2}, 1), 1000 * kMs));
  EXPECT_TRUE(l.allow(SocketAddress::v4({10, 2, 0, 3}, 1), 1000 * kMs));
}

// The first event is reported at once; the rest at most once an interval,
// each report carrying the events since the last one.
TEST(CountedReport, FirstAtOnceThenOnceAnIntervalWithTheCount) {
  lim::CountedReport r;
  struct Step {
    std::int64_t at_ms;
    std::optional<std::uint64_t> reported;
  };
  const Step steps[] = {{0, 1}, {1, std::nullopt}, {999, std::nullopt}, {1000, 3}, {1500, std::nullopt}, {2500, 2}};
  for (const Step& step : steps) EXPECT_EQ(r.note(step.at_ms * kMs, 1000 * kMs), step.reported) << step.at_ms;
}

}  // namespace
