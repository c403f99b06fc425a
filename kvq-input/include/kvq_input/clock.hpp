#pragma once

#include <chrono>
#include <functional>

namespace kvq_input {

// Monotonic time of the input layer.
using Instant = std::chrono::steady_clock::time_point;
// The clock the pad poll reads; tests hand in their own so that the repeat
// delays run in microseconds.
using Clock = std::function<Instant()>;

inline Instant steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace kvq_input
