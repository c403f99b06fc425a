#pragma once

// The renderer's process-wide draw statistics: added to by the draw routines
// only while runtime profiling is on, read (and reset) by the profiler.

#include <atomic>
#include <cstdint>

namespace kvq_renderer::gpu::prof {

struct DrawCounters {
  std::atomic<bool> profiling{false};
  std::atomic<std::uint32_t> draws{0};
  std::atomic<std::uint64_t> triangles{0};
  std::atomic<std::uint32_t> submits{0};
};

DrawCounters& counters();

// One draw of `indices` indices, counted while runtime profiling is on.
inline void count_draw(std::uint32_t indices) {
  auto& c = counters();
  if (!c.profiling.load(std::memory_order_relaxed)) return;
  c.draws.fetch_add(1, std::memory_order_relaxed);
  c.triangles.fetch_add(indices / 3, std::memory_order_relaxed);
}

}  // namespace kvq_renderer::gpu::prof
