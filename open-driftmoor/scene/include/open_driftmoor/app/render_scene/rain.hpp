#pragma once

// The frame's rain and snow: each precipitation layer's vertex records, kept
// in the camera's frame by the weather, become one 1200-vertex mesh in world
// space, uploaded and drawn after the world and the cars.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "kvq_game/weather.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/race_stages/visual_types.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::rain {

inline constexpr std::size_t kLayerVertices = 1200;
inline constexpr std::size_t kLayerBytes = kLayerVertices * sizeof(car_draw::LightVertex);  // 57600

using Vec3 = kvq_base::geometry::Vec3;

// The camera's axes, each zero when it cannot be normalised, and its eye.
struct CameraFrame {
  Vec3 right{};
  Vec3 up{};
  Vec3 forward{};
  Vec3 eye{};
};
CameraFrame camera_frame(const kvq_renderer::camera::Camera& camera);

// The layer's first 1200 records placed in the world; the rest of the mesh
// collapses onto the first record. `out` holds 1200 vertices after.
void layer_vertices(std::span<const kvq_game::weather::LayerVertex> records, const CameraFrame& frame,
                    std::vector<car_draw::LightVertex>& out);

// 1 while live particles light the frame and no sun stands off vertical, else 10.
std::uint8_t particle_byte(bool live_particles, const std::optional<kvq_formats::sky::SkyBin>& sky);

// One precipitation layer's draw: identity, white, fully lit. Snow's draw
// precedes rain's; the renderer keeps the list's order, so no layer field.
kvq_renderer::scene::DrawItem layer_draw(const race_stages::visuals::EffectSlot& slot, std::uint8_t particle);

// The pass's weather phase: both layers, snow first.
void weather_phase(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::rain
