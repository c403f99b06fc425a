#pragma once

// The race scene the race tick and the blocking loop call: frames drawn by
// the frame pass and submitted through the renderer's front, stills read
// back from the GPU, and the camera questions answered by the camera.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "open_driftmoor/app/services/scene.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene {

class RaceSceneService final : public services::RaceScene {
 public:
  explicit RaceSceneService(state::AppState& app) : app_(app) {}

  std::uint16_t current_camera_view() const override;
  void reset_camera_for_pause() override;
  bool track_is_linear() const override;
  void reset_frame_description() override;
  bool has_window() const override;
  void request_window_size(std::uint32_t width, std::uint32_t height) override;
  void build_camera(race_start::race_state::RaceState& race, kvq_physics::Vec3 position,
                    const kvq_physics::vehicle::world_hits::Quat& orientation, bool look_back, bool from_tick,
                    float alpha) override;
  bool has_forced_view() const override;

  // The pass, then the submit when a drawing front is there.
  void render_frame(bool live) override;
  void set_frame_alpha(std::optional<float> alpha) override;
  std::expected<Still, kvq_base::Error> capture_scripted_still(const std::filesystem::path& path) override;
  Still write_frame_pixels(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) override;
  void race_panel_script_step() override;
  // The blocking loop's live change: all of it at once.
  void apply_enhancement_change() override;

 private:
  Still write_still(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);
  state::AppState& app_;
};

// Puts the race scene in place of the null one once the front exists (a
// scene installed by someone else is kept).
void install_race_scene(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene
