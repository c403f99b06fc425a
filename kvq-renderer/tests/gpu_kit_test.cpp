/*
 * Checks how run_build_workers splits items into chunks, keeps results in item order and hands a
 * worker's failure to the caller, and what bounds texture_workers keeps. The split isn't reported,
 * so chunk_sizes works it out from the thread that ran each item.
 */
#include "kvq_renderer/gpu/kit.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvq_base/panic.hpp"

namespace gpu_kit_tests {

namespace kit = kvq_renderer::gpu::kit;

struct Silent {
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  ~Silent() { kvq_base::set_panic_hook(previous); }
};

// Runs n items on `workers` and returns the sizes of the groups of items that
// shared a thread, in item order, checking that the results keep item order.
std::vector<std::size_t> chunk_sizes(std::size_t n, std::size_t workers, bool& on_caller) {
  std::vector<int> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i);
  std::mutex mutex;
  std::map<int, std::thread::id> where;
  const auto out = kit::run_build_workers(std::span<const int>(items), workers, [&](const int& i) {
    // The workers call this at the same time, and the map can't take unguarded inserts.
    std::lock_guard lock(mutex);
    where[i] = std::this_thread::get_id();
    return i * 10;
  });
  EXPECT_EQ(out.size(), n);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], static_cast<int>(i) * 10);
  // Starts false for zero items, where no thread ran anything.
  on_caller = !where.empty();
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < n; ++i) {
    on_caller = on_caller && where[static_cast<int>(i)] == std::this_thread::get_id();
    // A change of thread from one item to the next opens a new group.
    if (i == 0 || where[static_cast<int>(i)] != where[static_cast<int>(i - 1)]) sizes.push_back(0);
    ++sizes.back();
  }
  return sizes;
}

TEST(GpuKit, ChunksAndOrder) {
  struct Case {
    std::size_t items, workers;
    std::vector<std::size_t> sizes;
    bool on_caller;
  };
  // Chunks hold the item count divided by the workers, rounded up: 13 on 4 gives 4, 4, 4 and 1.
  // With 0 or 1 workers the caller runs everything itself.
  const Case cases[] = {
      {13, 4, {4, 4, 4, 1}, false}, {3, 8, {1, 1, 1}, false}, {5, 1, {5}, true},
      {5, 0, {5}, true},            {0, 1, {}, false},         {0, 4, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items on " << c.workers);
    bool on_caller = false;
    EXPECT_EQ(chunk_sizes(c.items, c.workers, on_caller), c.sizes);
    EXPECT_EQ(on_caller, c.on_caller);
  }
}

TEST(GpuKit, TextureWorkerCount) {
  // The smaller argument decides, kept within 1 and 8.
  EXPECT_EQ(kit::texture_workers(0, 5), 1u);
  EXPECT_EQ(kit::texture_workers(4, 2), 2u);
  EXPECT_EQ(kit::texture_workers(32, 100), 8u);
  EXPECT_EQ(kit::texture_workers(6, 100), 6u);
}

TEST(GpuKit, AWorkerFailureReachesTheJoin) {
  Silent silent;
  std::vector<int> items(12, 1);
  for (const bool as_panic : {true, false}) {
    SCOPED_TRACE(as_panic ? "panic" : "exception");
    std::atomic<int> done{0};
    try {
      (void)kit::run_build_workers(std::span<const int>(items), 4, [&](const int&) {
        if (done.fetch_add(1) == 6) {
          if (as_panic) kvq_base::panic("bad pipeline");
          throw std::runtime_error("bad texture");
        }
        return 0;
      });
      ADD_FAILURE() << "no panic";
    } catch (const kvq_base::Panic& p) {
      EXPECT_EQ(std::string(p.what()), as_panic ? "build worker: bad pipeline" : "build worker: bad texture");
    }
    // Twelve items on 4 workers make chunks of 3. At worst the failing call is the first of its
    // chunk and leaves 2 items unrun, so at least 10 calls are counted.
    EXPECT_GE(done.load(), 10);  // every other chunk ran to its end before the join
  }
}

}  // namespace gpu_kit_tests
