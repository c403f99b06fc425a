#pragma once

// What the race tick and the race end ask of the career. The race-end
// phases add their calls here.

namespace open_driftmoor::app::services {

class RaceCareer {
 public:
  virtual ~RaceCareer() = default;
};

class NullRaceCareer final : public RaceCareer {};

}  // namespace open_driftmoor::app::services
