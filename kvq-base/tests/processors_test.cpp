#include "kvq_base/processors.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

// The processors of the calling thread's mask, in order.
std::vector<int> own_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> out;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) out.push_back(i);
  }
  return out;
}

// A thread pinned to the first `n` processors of this one's mask counts n,
// whatever the machine has.
TEST(UsableProcessors, CountsTheAffinityMaskNotTheMachine) {
  const std::vector<int> mine = own_processors();
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(kvq_base::usable_processors(), mine.size());
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    if (n > mine.size()) continue;
    std::size_t seen = 0;
    std::thread pinned([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(mine[i], &set);
      ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof set, &set), 0);
      seen = kvq_base::usable_processors();
    });
    pinned.join();
    EXPECT_EQ(seen, n);
  }
}

}  // namespace
