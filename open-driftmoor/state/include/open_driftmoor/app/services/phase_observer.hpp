#pragma once

// Told when each phase of the race tick starts and ends: order checks in
// tests, per-phase timing in the benchmark. None in a normal run.

#include "open_driftmoor/app/simulate/phase.hpp"

namespace open_driftmoor::app::services {

enum class PhaseEdge : std::uint8_t { start = 0, end = 1 };

class PhaseObserver {
 public:
  virtual ~PhaseObserver() = default;
  virtual void phase(simulate::Phase phase, PhaseEdge edge) = 0;
};

}  // namespace open_driftmoor::app::services
