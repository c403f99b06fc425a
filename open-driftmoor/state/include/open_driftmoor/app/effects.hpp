#pragma once

// The track's effect sprites (blinking signal lamps, beacons, glints) and
// the sun's sprite: which world instances carry one this frame, their
// camera-facing draws for one view, where the sun lies on the 640 x 480
// virtual screen, and the screen-sized sprite pair the sun and the lens
// flare share. Also the player car's windscreen corners.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/world/cull.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace kvq_game::world {
struct TrackWorld;
}
namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::effects {

using car_draw::Vec3;
using kvq_renderer::camera::Camera;
using kvq_renderer::scene::DrawItem;

// The sun's tag: the characters s, u, n, a from the most significant byte.
inline constexpr std::uint32_t kSunTag = 1937075809u;
inline constexpr std::uint32_t kRotates = 1u << 2;
inline constexpr std::uint32_t kOwnPhase = 1u << 4;

struct SpriteLayer {
  std::optional<std::string> texture;
  std::uint32_t colour = 0;  // 0xAARRGGBB
  float size = 0.0f;
};

struct EffectSpriteDef {
  std::array<SpriteLayer, 2> layers;
  std::uint32_t tag = 0;
  std::uint32_t flags = 0;
  std::uint32_t phase = 0;
  std::uint32_t on = 0;   // race ticks
  std::uint32_t off = 0;  // race ticks
};

struct EffectInstance {
  std::uint64_t id = 0;  // the world instance
  Vec3 position{};
  Vec3 axis{};
  std::uint32_t tag = 0;
  std::uint32_t phase = 0;
  std::array<std::uint8_t, 4> flags{};
  friend bool operator==(const EffectInstance&, const EffectInstance&) = default;
};

// A world instance moved this frame: its 3 x 4 transform, rows x, y, z and
// the translation.
struct MovedInstance {
  std::uint64_t id = 0;
  std::array<float, 12> transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

// The sky's sun: two horizontal components, a height, a fall-off, a
// rotation in turns and a distance.
struct SunValues {
  float a = 0.0f;
  float b = 0.0f;
  float height = 0.0f;
  float falloff = 0.0f;
  float turns = 0.0f;
  float distance = 0.0f;
};

struct FlareSpriteParams {
  const EffectSpriteDef* definition = nullptr;
  std::array<float, 2> screen{};  // on the 640 x 480 virtual screen
  Vec3 world{};
  float size_scale = 1.0f;  // C
  float fade = 1.0f;        // f
  bool depth_state = false; // D
};

struct SunScreen {
  std::array<float, 2> screen{};
  Vec3 offset{};  // from the eye
  float depth = 0.0f;
};

// The windscreen corners' cache key: the car, its style and the race's
// small-car option.
struct CornerKey {
  std::string car;
  std::uint64_t style = 0;
  bool small = false;
  friend bool operator==(const CornerKey&, const CornerKey&) = default;
};

// Kept in the application state for the race.
struct EffectsState {
  // Filled at race load with the track's effects.
  std::vector<EffectSpriteDef> definitions;
  std::vector<EffectInstance> tagged_instances;  // the world instances that carry a tag
  std::vector<EffectInstance> placed_instances;  // placed copies, always collected
  std::vector<MovedInstance> moved;
  std::optional<SunValues> sun;
  // The frame's instances; a second borrow is a broken invariant.
  std::vector<EffectInstance> instances;
  bool instances_borrowed = false;
  // The particle pass: its scratch and its streak meshes.
  std::vector<services::EffectSprite> sprites;
  std::vector<services::EffectStreak> streaks;
  std::vector<car_draw::LightVertex> streak_vertices;
  std::vector<DrawItem> pass_draws;
  std::uint64_t streak_cursor = 0;  // the next mesh of the race's batch pool
  std::pair<std::string, std::uint32_t> lookup_key;  // reused: a lookup allocates nothing
  std::uint8_t live_particles = 0;
  // The windscreen drops: the corners ordered for the title's drops and the
  // E40 corners, each cached with the car it was made for.
  std::optional<CornerKey> ordered_key;
  std::optional<std::array<Vec3, 4>> ordered_corners;
  std::optional<CornerKey> e40_key;
  std::optional<std::array<Vec3, 4>> e40_corners;
  std::vector<CornerKey> corners_missing_logged;
  double drops_until_s = -1.0;
  std::vector<services::DropVertex> drop_triangles;
  std::vector<car_draw::LightVertex> drop_vertices;
};

// Whether the blink clock shows the sprite at `ticks`.
bool blink_on(std::uint32_t phase, std::uint32_t on, std::uint32_t off, std::uint32_t ticks);

// rint(k x near x far / (far - near) / max(d2, 1e-6)), saturated.
std::int32_t sprite_depth_bias(double k, float near, float far, float d2);

void collect_effect_instances(std::vector<EffectInstance>& out, const EffectsState& effects,
                              const kvq_game::world::TrackWorld& world,
                              std::span<const kvq_game::world::cull::CullResult> visibility, std::uint16_t window);

void draw_track_effect_sprites(state::AppState& app, std::vector<DrawItem>& out, const Vec3& view_direction,
                               const Vec3& right, const Vec3& up,
                               std::span<const kvq_game::world::cull::CullResult> visibility, std::uint16_t window);

std::optional<SunScreen> sun_screen_position(const state::AppState& app, const Camera& camera, float aspect,
                                             const std::array<float, 4>& viewport);

void draw_sun_sprite(std::vector<DrawItem>& out, const state::AppState& app, const Camera& camera, float aspect,
                     const std::array<float, 4>& viewport);

void push_flare_sprites(const state::AppState& app, std::vector<DrawItem>& out, const Camera& camera, float aspect,
                        const std::array<float, 4>& viewport, const FlareSpriteParams& params);

// The player car's four windscreen corners in its own frame.
bool windscreen_corners(std::array<Vec3, 4>& out, const state::AppState& app);
// The key those corners are cached with; none without a player car.
std::optional<CornerKey> windscreen_corner_key(const state::AppState& app);

}  // namespace open_driftmoor::app::effects
