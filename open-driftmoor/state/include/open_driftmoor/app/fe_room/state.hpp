#pragma once

// What the room behind the menus keeps in the application state: the room
// shown and its fade, the frame's camera and draw lists, the car views and
// room models the room screen loads, the per-element channels, the cached
// sprites, textures and movie, the reflection probe and the track display.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_game/room.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/ids.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_world/world/car_model.hpp"

namespace open_driftmoor::app::fe_room {

using RoomDef = kvq_game::room::RoomKind;
using RoomVec3 = kvq_base::geometry::Vec3;

enum class RoomPhase : std::int8_t { none = -1, shown = 0, fading_in = 1, fading_out = 2 };

struct RoomPhaseState {
  RoomPhase phase = RoomPhase::none;
  std::uint32_t countdown = 3;   // frames before a fade's clock runs
  std::uint32_t elapsed_ms = 0;  // of the fade
  friend bool operator==(const RoomPhaseState&, const RoomPhaseState&) = default;
};

// A timed value: from + (to - from) x elapsed / duration, then to.
struct RoomTween {
  float from = 0.0f;
  float to = 0.0f;
  std::uint32_t elapsed_ms = 0;
  std::uint32_t duration_ms = 0;
  float value = 0.0f;
};

// A car the room shows: the room's own (element -1) or one element's.
struct CarView {
  std::int64_t element = -1;
  std::string folder;  // the car database entry's folder
  std::uint16_t number = 0;
  std::array<float, 3> half_extents{};  // of its base part
  kvq_game::world::car_model::CarModel model;
  std::uint32_t morph_keys = 0;  // key shapes of the roof
  float morph_pos = 0.0f;
  std::uint32_t morph_level = 0;
  float morph_fade_base = 0.0f;
  float morph_fade = 0.0f;
  std::array<float, 2> tilt{};
  std::array<RoomTween, 2> tweens{};
  std::array<float, 2> open_value{1.0f, 1.0f};  // each channel's open end
};

// A room model with the two slot tables its screen tint writes.
struct RoomModel {
  std::string name;
  kvq_game::world::car_model::CarModel model;
  std::array<std::uint32_t, 32> tint_a{};
  std::array<std::uint64_t, 32> tint_b{};
  std::array<float, 10> turntable{};      // the floor's turntable values
  std::array<float, 10> turntable_pair{};  // and their companions
};

struct RoomSprite {
  bool present = false;
  kvq_renderer::scene::MeshId mesh = 0;
  kvq_renderer::scene::MaterialId material = 0;
  friend bool operator==(const RoomSprite&, const RoomSprite&) = default;
};

struct RoomProbe {
  std::uint32_t face_next = 0;
  std::uint8_t faces_done = 0;   // a bit a face
  std::uint8_t probe_state = 0;  // 0 none, 1 faces valid, 2 plain cube made
  std::uint32_t probe_size = 256;
  RoomVec3 probe_centre{};
  bool room_reflections_on = false;
};

// The shadow lamp and the values the renderer's front-end block takes.
struct RoomLamp {
  RoomVec3 position{};
  RoomVec3 direction{};
  std::array<float, 4> values{};
  std::array<float, 2> cone{};
};
struct RoomEnhancements {
  std::optional<RoomLamp> shadow_lamp;  // none: the slot says "none"
  float refl = 0.0f;
  bool ao = false;
  std::uint32_t faces_rendered = 0;  // this frame
};

struct GarageTexture {
  bool present = false;
  kvq_renderer::front::TextureId texture = 0;
  bool projector_enabled = true;
  std::optional<kvq_renderer::scene::Mat4> projector;  // the car's transform
};

struct VictoryMovie {
  std::optional<kvq_game::room::RoomMovie> movie;
  std::uint64_t clock_ms = 0;
};

// The track display's turntable and fly-in.
struct TrackTurntable {
  std::uint8_t tag = 2;  // 2: a reset is due
  bool started = false;
  std::int64_t start = 0;
  RoomVec3 pose{0.0f, -4.8f, 6.2f};
  float pitch = -0.04f;
  float spin = 0.0f;
  kvq_game::room::RoomTurntable turntable;
  float value = 1638.4f;
  bool finished = false;
};

struct TrackImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int16_t x_offset = 0;
  std::int16_t y_offset = 0;
};
struct TrackPicture {
  std::string name;
  std::vector<TrackImage> images;
};

// The track chosen for the display.
struct TrackChoice {
  std::string name;
  std::string picture;
  std::uint8_t direction = 0;
  bool mirror = false;
  std::int64_t id = 0;
};

// What the room screen keeps of its loads between frames (fe_room/loads.hpp):
// behind a pointer so that it can grow without touching this header.
struct RoomLoads;
struct RoomLoadsSlot {
  std::unique_ptr<RoomLoads, void (*)(RoomLoads*)> loads{nullptr, nullptr};
};

struct RoomState {
  const RoomDef* fe_room = nullptr;
  RoomPhaseState fe_room_phase;
  std::optional<RoomVec3> room_car_anchor;
  kvq_renderer::camera::Camera fe_camera{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 0.15f, 700.0f};
  std::vector<kvq_renderer::scene::DrawItem> room_draws;
  std::vector<kvq_renderer::scene::DrawItem> room_reflection_draws;
  float room_ambient_level = 0.0f;
  RoomVec3 room_sun_dir{0.0f, 1.0f, 0.0f};
  std::array<float, 4> room_car_rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w

  // Owned by the room screen (draw_fe_room).
  std::vector<RoomModel> room_models;
  std::vector<CarView> car_views;
  std::string room_car_name;  // the car the room's car view was loaded for
  RoomLoadsSlot loads;

  // The car views' channels and the elements they serve.
  std::unordered_map<std::uint64_t, kvq_game::layout::records::CarViewState> room_channels;
  std::unordered_set<std::uint64_t> animatable_views;
  std::unordered_map<std::uint64_t, kvq_renderer::front::TextureId> view_textures;
  std::unordered_map<std::uint64_t, std::vector<kvq_renderer::scene::DrawItem>> element_draws;

  // Loaded once, retried each room frame until present.
  RoomSprite carg, spik, glnt;
  RoomSprite shadow_quad;
  GarageTexture garage_texture;

  kvq_game::room::ValueBlend dealer_slide;
  bool dealer_slide_restart = true;
  std::uint64_t dealer_index = 0;
  bool dealer_second_car = false;

  VictoryMovie victory_movie;
  RoomProbe room_probe;
  RoomEnhancements enhancements;

  TrackTurntable track_turntable;
  std::optional<std::vector<std::string>> track_records;  // names, read once
  std::optional<TrackPicture> track_picture;
  std::optional<TrackChoice> track;
};

}  // namespace open_driftmoor::app::fe_room
