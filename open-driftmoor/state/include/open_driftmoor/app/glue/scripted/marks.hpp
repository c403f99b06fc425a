#pragma once

#include <cstdint>

namespace open_driftmoor::app::glue::scripted {

// What the frames of a scripted run leave in the state: the sequence flag
// and phase the scene frame sees, the settle ticks, and whether the
// blocking loop drew the current tick.
struct ScriptedMarks {
  std::uint32_t capture_sequence = 0;  // 1 while a sequence frame is drawn
  float capture_phase = 0.0f;
  double settle_ticks = 0.0;
  bool tick_drawn = false;
};

}  // namespace open_driftmoor::app::glue::scripted
