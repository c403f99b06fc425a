#pragma once

#include <cstddef>

namespace kvq_base {

// The processors the calling thread may run on: the count of its affinity
// mask (a process pinned to two cores of a larger machine gets 2), else the
// machine's count; at least 1. Worker pools are sized by this, not by the
// machine's count, so that a pinned run starts no more workers than it has
// cores.
std::size_t usable_processors() noexcept;

}  // namespace kvq_base
