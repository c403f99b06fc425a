/*
 * Holds the one process-wide set of draw counters, built on first use.
 */
#include "kvq_renderer/gpu/prof_counters.hpp"

namespace kvq_renderer::gpu::prof {

DrawCounters& counters() {
  static DrawCounters c;
  return c;
}

}  // namespace kvq_renderer::gpu::prof
