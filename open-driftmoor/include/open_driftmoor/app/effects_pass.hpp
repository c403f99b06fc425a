#pragma once

// The moving effects of one view: the track's effect sprites, the
// trackside particles and every car's smoke, dust, spray and sparks become
// sprite draws, and the sparks' streaks batched triangle meshes. Also the
// effects mode the renderer is handed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "open_driftmoor/app/effects.hpp"

namespace open_driftmoor::app::effects {

inline constexpr std::size_t kStreaksPerBatch = 80;
inline constexpr std::size_t kBatchVertices = 240;

// Empties `out`, then fills it. `race` is false for the mirror.
void draw_effects_pass(state::AppState& app, const Vec3& view_direction, const Vec3& axis_a, const Vec3& axis_b,
                       std::span<const kvq_game::world::cull::CullResult> visibility, bool race,
                       std::vector<DrawItem>& out);

// Appends the records of every car's active effect set.
void car_effects_draw(std::vector<services::EffectSprite>& sprites, std::vector<services::EffectStreak>& streaks,
                      services::RaceEffects& effects, const state::AppState& app);

// What the effects mode depends on.
struct FxModeInputs {
  bool race = false;
  float player_speed_est = 0.0f;  // m/s
  bool replay_playing = false;    // playback state 2 or more
  std::uint16_t camera_view = 0;
  std::optional<float> trackside_angle;  // degrees, with a trackside camera record
  float base_half_angle = 0.0f;          // degrees
};
FxModeInputs fx_mode_inputs(const state::AppState& app);

// 0, 1 or 2 for the renderer.
std::uint8_t special_fx_mode(const FxModeInputs& inputs, bool active, std::uint8_t level);
std::uint8_t special_fx_mode(const state::AppState& app, bool active, std::uint8_t level);

}  // namespace open_driftmoor::app::effects
