#include <gtest/gtest.h>

#include "kvq_renderer/gpu/frame_targets.hpp"

namespace kvq_frame_caches_test {

namespace frame = kvq_renderer::gpu::frame;

TEST(FrameCaches, EighthSizeEmptiesTheCache) {
  frame::SizeCache<int> cache;
  int made = 0;
  const auto make = [&] { return ++made; };
  for (std::uint32_t w = 1; w <= 7; ++w) cache.get({w, 1, 0}, make);
  EXPECT_EQ(cache.size(), 7u);
  EXPECT_EQ(cache.get({3, 1, 0}, make), 3);  // cached: never rebuilt, nothing dropped
  EXPECT_EQ(cache.size(), 7u);
  EXPECT_EQ(cache.get({8, 1, 0}, make), 8);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains({8, 1, 0}));
  // The third word keeps the HDR and plain multisampled targets apart.
  cache.get({8, 1, 4}, make);
  cache.get({8, 1, 4 | 0x100}, make);
  EXPECT_EQ(cache.size(), 3u);
}

TEST(FrameCaches, RingWaitsOnTheOldest) {
  std::deque<kvq_platform::gpu::SubmissionIndex> ring;
  std::optional<kvq_platform::gpu::SubmissionIndex> last;
  std::vector<kvq_platform::gpu::SubmissionIndex> waited;
  int after = 0;
  for (kvq_platform::gpu::SubmissionIndex frame = 1; frame <= 5; ++frame) {
    last = frame;
    frame::throttle_ring(ring, last, 3, [&](auto i) { waited.push_back(i); }, [&] { ++after; });
    EXPECT_FALSE(last);
    EXPECT_LE(ring.size(), 3u);
  }
  EXPECT_EQ(waited, (std::vector<kvq_platform::gpu::SubmissionIndex>{1, 2}));  // the 4th waits on the 1st, the 5th on the 2nd
  EXPECT_EQ(after, 2);
  // Nothing submitted: nothing waited on.
  frame::throttle_ring(ring, last, 3, [&](auto i) { waited.push_back(i); }, [] {});
  EXPECT_EQ(waited.size(), 2u);
  // The benchmark's wait keeps 2.
  frame::throttle_ring(ring, last, 2, [&](auto i) { waited.push_back(i); }, [] {});
  EXPECT_EQ(waited.back(), 3u);
}

}  // namespace kvq_frame_caches_test
