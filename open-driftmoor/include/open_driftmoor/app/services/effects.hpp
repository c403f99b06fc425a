#pragma once

// What the race tick asks of weather, effects and the bounce light. The
// effects phases add their calls here.

namespace open_driftmoor::app::services {

class RaceEffects {
 public:
  virtual ~RaceEffects() = default;
};

class NullRaceEffects final : public RaceEffects {};

}  // namespace open_driftmoor::app::services
