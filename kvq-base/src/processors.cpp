#include "kvq_base/processors.hpp"

#include <sched.h>

#include <thread>

namespace kvq_base {

std::size_t usable_processors() noexcept {
  // Masks are tried from the usual size up, for machines with more
  // processors than a plain cpu_set_t holds.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) {
      if (count > 0) return static_cast<std::size_t>(count);
      break;
    }
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : machine;
}

}  // namespace kvq_base
