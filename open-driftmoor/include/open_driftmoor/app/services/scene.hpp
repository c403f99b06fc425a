#pragma once

// What the race tick asks of the race scene and its cameras.

#include <cstdint>

namespace open_driftmoor::app::services {

class RaceScene {
 public:
  virtual ~RaceScene() = default;
  // The camera view kind in force.
  virtual std::uint16_t current_camera_view() const = 0;
  // A pause sets the race camera's two pause values to 0, as the pause key does.
  virtual void reset_camera_for_pause() = 0;
};

// No scene: view 0, nothing to reset.
class NullRaceScene final : public RaceScene {
 public:
  std::uint16_t current_camera_view() const override { return 0; }
  void reset_camera_for_pause() override {}
};

}  // namespace open_driftmoor::app::services
