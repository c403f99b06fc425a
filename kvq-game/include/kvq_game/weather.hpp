#pragma once

// The race's weather: a snow and a rain layer of particles kept in a box in
// front of the camera, and the drops on the car's windscreen. Built when a
// race starts, stepped once per drawn frame; nothing here calls the renderer
// or the audio, the frame reads the vertex lists.
//
// Two random sources: the effects random state (the trackside particles'
// 16-bit word) places the layers' particles, and a `GameRandom` passed by the
// caller (the frame's own, never the race's) decides gusts, sway phases and
// the drops, so frame-paced draws never reach a race or a replay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kvq_race/race/random.hpp"

namespace kvq_game::weather {

using race::GameRandom;

inline constexpr std::size_t kLayerSlots = 400;
inline constexpr std::size_t kDropSlots = 201;
inline constexpr std::size_t kMaxNewParticles = 20;  // per frame
inline constexpr std::size_t kMaxNewDrops = 5;       // per step

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// A 3x3 rotation stored row by row whose columns are the view's right, up
// and forward axes in world coordinates (y up), then the eye.
struct ViewPose {
  std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3 eye;
  friend bool operator==(const ViewPose&, const ViewPose&) = default;
};

struct LayerConfig {
  std::string short_name;
  std::string name;
  Vec3 box_min;
  Vec3 box_max;
  Vec3 box_size;
  float density = 0.0f;  // particles per unit amount
  float half_width = 0.0f;
  float tail = 0.0f;
  Vec3 fall;  // world units per tick
  Vec3 gust;  // world units per tick
  std::uint8_t sway = 0;
};

// 60, 140, 220 or 300 particles per unit amount for levels 0, 1, 2, 3+.
float layer_density(std::uint32_t special_fx_level) noexcept;
LayerConfig snow_layer_config(std::uint32_t special_fx_level);
LayerConfig rain_layer_config(std::uint32_t special_fx_level);

struct LayerVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f, u = 0.0f, v = 0.0f;
  friend bool operator==(const LayerVertex&, const LayerVertex&) = default;
};
static_assert(sizeof(LayerVertex) == 20);

struct PrecipitationLayer {
  std::array<Vec3, kLayerSlots> positions{};  // in the stored view's frame
  std::array<std::uint8_t, kLayerSlots + 1> alive{};
  std::vector<LayerVertex> vertices;  // in the current view's frame, capacity kept
  LayerConfig config;
  std::size_t live = 0;    // every alive slot lies below it
  std::size_t target = 0;  // 0 to 400
  std::array<std::int32_t, 8> sway_phases{};  // P0..P3 then Q0..Q3
  std::array<Vec3, 8> sway_offsets{};
  std::array<float, 128> sine{};
  std::uint32_t has_view = 0;
  ViewPose view;
  float amount = 0.0f;
  float previous_sway = 0.0f;
  float gust_level = 0.0f;
  float gust_target = 0.0f;
  float speed_sq = 0.0f;  // horizontal view speed squared, units per second
};

struct WindscreenFrame {
  Vec3 normal;
  Vec3 centre;
  float width = 0.0f;
  float height = 0.0f;  // slant height in the y-z plane
  Vec3 up;              // up the glass
  Vec3 across{-1.0f, 0.0f, 0.0f};
  Vec3 base;    // middle of the lower edge
  Vec3 stream;  // where streaming drops run away from
  float top = 0.0f;
  float bottom = 0.0f;
  float right = 0.0f;
  float left = 0.0f;
  float coverage = 0.0f;
  friend bool operator==(const WindscreenFrame&, const WindscreenFrame&) = default;
};

struct DropStage {
  std::uint16_t end_age = 0;
  float length_target = 0.0f;
  float width_target = 0.0f;
  float rate = 0.0f;
  std::uint8_t alpha_target = 0;
  std::uint8_t flag = 0;
};
extern const std::array<DropStage, 4> kDropStages;

struct WindscreenDrops {
  std::array<Vec3, kDropSlots> position{};  // car coordinates
  std::array<std::uint32_t, kDropSlots> colour{};  // alpha in the top byte
  std::array<std::uint8_t, kDropSlots> alive{};
  std::array<std::uint16_t, kDropSlots> age{};  // ticks, wrapping
  std::array<Vec3, kDropSlots> direction{};
  std::array<Vec3, kDropSlots> target_direction{};
  std::array<Vec3, kDropSlots> side{};
  std::array<float, kDropSlots> length{};
  std::array<float, kDropSlots> width{};
  std::size_t live = 0;
  std::size_t target = 0;
  float amount = 0.0f;
  Vec3 last_view;
  WindscreenFrame frame;
  std::uint8_t streaming = 0;
  std::uint8_t inverted = 0;
  std::uint8_t snowy = 0;
  std::uint8_t refit = 1;  // the car draw still has to fit the car's own glass
};

struct WeatherState {
  PrecipitationLayer snow;
  PrecipitationLayer rain;
  WindscreenDrops drops;
  std::uint32_t tick_stamp = 0;
};

// One draw of the effects random state: bits 8 to 23 of the product.
std::uint32_t effects_random(std::uint32_t& state) noexcept;

// ---- layers ----
// The target count for an amount: 0 below 3 particles, at most 400.
std::size_t layer_target_count(float amount, float density) noexcept;

PrecipitationLayer new_precipitation_layer(const LayerConfig& config, GameRandom& random);
void randomize_sway_phases(PrecipitationLayer& layer, GameRandom& random);
void weather_respawn_drops(PrecipitationLayer& layer, std::uint32_t& effects_state, GameRandom& random);
void update_precipitation_layer(PrecipitationLayer& layer, std::uint32_t ticks, float amount, const ViewPose& view,
                                bool reset, std::uint32_t& effects_state, GameRandom& random);

WeatherState new_weather_state(std::uint32_t special_fx_level, float snow, float rain, std::uint32_t& effects_state,
                               GameRandom& random);
// The restart of an existing state when a new race starts.
void restart_weather_state(WeatherState& state, float snow, float rain, std::uint32_t& effects_state,
                           GameRandom& random);
void update_weather_view(WeatherState& state, std::uint32_t tick_count, float snow, float rain, const ViewPose& view,
                         bool frozen, std::uint32_t& effects_state, GameRandom& random);

// ---- windscreen drops ----
WindscreenFrame fit_windscreen_frame(const std::array<Vec3, 4>& corners);
// The default windscreen's corners in car coordinates.
extern const std::array<Vec3, 4> kDefaultWindscreen;

std::size_t drop_target_count(float rain, float snow, float coverage) noexcept;

WindscreenDrops new_windscreen_drops();
void reset_windscreen_drops(WindscreenDrops& drops, float rain, float snow, GameRandom& random);
void place_windscreen_drop(WindscreenDrops& drops, std::size_t i, GameRandom& random);
void drop_target_direction(WindscreenDrops& drops, std::size_t i);
void smooth_drop_direction(WindscreenDrops& drops, std::size_t i, bool snap);
void respawn_windscreen_drop(WindscreenDrops& drops, std::size_t i, GameRandom& random);
void update_windscreen_drops(WindscreenDrops& drops, std::uint32_t ticks, float rain, float snow, Vec3 eye, float up_y,
                             GameRandom& random);

struct DropVertex {
  float u = 0.0f, v = 0.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;  // car coordinates
  std::uint32_t colour = 0;
  friend bool operator==(const DropVertex&, const DropVertex&) = default;
};
static_assert(sizeof(DropVertex) == 24);

// Three vertices per slot below the live count; `out` is cleared first.
void car_drop_triangles(const WindscreenDrops& drops, std::vector<DropVertex>& out);

}  // namespace kvq_game::weather
