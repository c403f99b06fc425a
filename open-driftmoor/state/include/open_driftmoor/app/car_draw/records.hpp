#pragma once

// The records the car draws of one view share: what the caller passes, the
// context built once per call, one request per drawn car, the lists the
// cars fill, and the per-car state kept between frames.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "kvq_world/world/car_model/view_bounds.hpp"

namespace kvq_game::world::car_model {
struct CarModel;
}

namespace open_driftmoor::app::car_draw {

using Vec3 = kvq_base::geometry::Vec3;
using Quat = kvq_base::geometry::Vec4;  // x, y, z, w
using Mat4 = kvq_base::geometry::Mat4;
using kvq_renderer::scene::DrawItem;
using Frustum = kvq_game::world::car_model::view_bounds::FrustumView;

// The sorted draws are the renderer's keyed draws: larger keys drawn first.
using SortedDraw = kvq_renderer::scene::KeyedDraw;

// A detail step {flag, level, weight} is the car model's draw pass.
using DetailStep = kvq_game::world::car_model::CarDrawPass;

// Two or three steps, kept in place so that choosing them allocates nothing.
struct DetailSteps {
  std::array<DetailStep, 3> steps{};
  std::uint8_t count = 0;
  friend bool operator==(const DetailSteps&, const DetailSteps&) = default;
};

struct BodyPose {
  Vec3 position{};
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  friend bool operator==(const BodyPose&, const BodyPose&) = default;
};

// Wheel points (x, z) in car space; axes are the car's x, y and z in world
// space. Also the slot record of the contact-shadow and car-shadow blocks.
struct ContactFrame {
  std::array<std::array<float, 2>, 4> wheels{};
  float half_width = 0.0f;
  float half_length = 0.0f;
  Vec3 ground_centre{};
  std::array<Vec3, 3> axes{};
  float wheel_height = 0.0f;
  friend bool operator==(const ContactFrame&, const ContactFrame&) = default;
};

struct FadeEntry {
  float level = 0.0f;
  double time_ms = 0.0;
};
using FadeTable = std::unordered_map<std::uint32_t, FadeEntry>;

// A level table and, per id, the last time the id was on.
struct HoldFadeTables {
  FadeTable levels;
  std::unordered_map<std::uint32_t, double> last_on;
};

struct ViewCone {
  bool valid = false;
  Vec3 eye{};
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
  float hslope = 0.0f;
  float vslope = 0.0f;
  float far = 0.0f;
};

struct CarDetailState {
  std::array<float, 4> wheel_values{};
  std::uint8_t steps = 0;
  friend bool operator==(const CarDetailState&, const CarDetailState&) = default;
};

// ---- what the caller passes, one per view ----

struct PlayerPose {
  Vec3 lamp_position{};
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  Vec3 draw_position{};
};

struct CarDrawView {
  std::uint8_t detail_index = 0;  // 0..4
  std::uint8_t all_lamps = 0;
  std::uint8_t offscreen = 0;  // mirror and reflection passes
  PlayerPose player_pose;
  std::optional<Frustum> cull_frustum;  // none: nothing is culled
  std::array<float, 3> viewport{640.0f, 480.0f, 640.0f};
  float alpha = 0.0f;
  // The main view keeps these for the mirror and the reflection faces.
  std::uint64_t sky_level = 0;
  std::uint8_t sky_off = 0;
  // What the frame pass knows of the camera: the race camera, the view kind
  // in force, the other race car it views (none: the player's), its slice,
  // and the scene clock in milliseconds.
  kvq_renderer::camera::Camera camera;
  std::uint16_t camera_view = 2;
  std::optional<std::uint64_t> viewed_car;
  std::optional<std::uint64_t> camera_slice;
  double scene_ms = 0.0;
};

// The halo and streak pools, the seven ground-shadow pools and the
// skid-mark pool counter; the views of one frame pass the record on.
struct PoolCursors {
  std::uint64_t halo = 0;
  std::uint64_t streak = 0;
  std::array<std::uint64_t, 7> shadow{};
  std::uint64_t skidmark = 0;
  friend bool operator==(const PoolCursors&, const PoolCursors&) = default;
};

// ---- built once per call ----

struct CarDrawContext {
  bool has_projection = false;
  Mat4 view_projection{};
  std::array<float, 2> viewport{640.0f, 480.0f};
  float virtual_width = 640.0f;
  std::optional<std::uint64_t> viewed_car;  // another race car that the camera views
  std::uint16_t camera_view = 2;
  bool main_view = true;
  bool headlight_spots_on = false;
  bool contact_shadow_on = false;
  bool sun_shadow_per_car = false;
  bool blink_on = false;
  bool raining = false;
  kvq_renderer::front::MaterialId shadow_material = 0;
  bool car_shadows = false;
  bool network_race = false;  // every ground shadow at its finest grid
  std::uint64_t traffic_count = 0;
  std::uint64_t cop_count = 0;
  std::uint64_t race_car_count = 0;
  double scene_ms = 0.0;
  float lamp_fade_in = 0.0f;
  Vec3 eye{};
  float alpha = 0.0f;
  std::uint8_t detail_index = 0;
  bool mirrored = false;
  bool look_behind = false;
};

// ---- one per drawn car ----

enum class CarKind : std::uint8_t { player = 0, race_car = 1, cop = 2, traffic = 3 };

// The spin angle and the two further pose values of one wheel.
struct WheelPose {
  float spin = 0.0f;
  float tilt = 0.0f;
  float drop = 0.0f;
};

struct WheelContactSnapshot {
  std::array<Vec3, 4> points{};
  std::array<std::uint64_t, 4> surfaces{};
  std::array<float, 4> slips{};
  std::array<bool, 4> contacts{};
};

struct CarDrawRequest {
  CarKind kind = CarKind::player;
  std::uint64_t index = 0;
  std::uint32_t light_id = 0;  // player 0, race car i + 1, traffic i + 256, cop i + 512
  BodyPose pose;
  Vec3 centre{};
  Vec3 half_extents{};
  const kvq_physics::vehicle::Vehicle* body = nullptr;
  std::optional<WheelContactSnapshot> wheel_contacts;
  const std::array<float, 10>* damage = nullptr;  // per zone
  std::array<WheelPose, 4> wheels{};
  std::array<float, 4> wheel_values{};
  std::array<float, 2> steer_pair{};
  std::optional<ContactFrame> contact_frame;
  bool headlights = false;
  bool is_player = false;
  bool brake_lamps = false;
  bool reverse_lamps = false;
  bool turn_signal_a = false;
  bool turn_signal_b = false;
  bool blink_on = false;
  bool body_hidden = false;
  bool windscreen_drops = false;
  std::uint8_t detail_class = 1;  // 0..4; 4 draws no body
  std::uint64_t effect_slot = 0;
  float light_value = 0.0f;  // ground height for the light sprites
  std::optional<std::uint64_t> slice;  // the car's track slice, for its light zone
};

// ---- what the cars of one build fill ----

struct ContactShadowEntry {
  float distance_sq = 0.0f;
  ContactFrame frame;
};

struct CarSunShadowEntry {
  float distance_sq = 0.0f;
  ContactFrame frame;
  std::uint16_t shadow_id = 0;
};

struct LampEntry {
  Vec3 position{};
  std::array<float, 3> values{};
  float intensity = 0.0f;  // > 0 when lit
};

// 48-byte vertices.
struct LightVertex {
  std::array<float, 12> values{};
};

inline constexpr std::size_t kHaloVertices = 18;   // 864 bytes
inline constexpr std::size_t kStreakVertices = 4;  // 192 bytes

struct LampHalo {
  std::array<LightVertex, kHaloVertices> mesh{};
  std::uint32_t fade_id = 0;
  std::uint32_t mesh_id = 0;
  Vec3 position{};
};

// A car light item: a plain draw, a wet-road streak quad or a halo.
struct LightItem {
  enum class Kind : std::uint8_t { plain = 0, streak = 1, halo = 2 };
  Kind kind = Kind::plain;
  DrawItem draw;
  std::array<LightVertex, kHaloVertices> vertices{};  // the first four for a streak
  std::int32_t depth_bias = 0;
  Vec3 position{};
};

struct CarDrawLists {
  std::vector<DrawItem> draws;
  std::vector<LightVertex> shadow_vertices;
  std::vector<LightItem> light_items;
  std::vector<ContactShadowEntry> contact_shadows;
  std::vector<CarSunShadowEntry> sun_shadows;
  std::vector<LampEntry> lamps;
  std::vector<LampHalo> halos;
  std::uint64_t halo_pool_next = 0;
  std::uint64_t streak_pool_next = 0;
  std::array<std::uint64_t, 7> shadow_pool_next{};
};

// The light mesh pools of the car light items, set up with the race visuals.
struct LightMeshPool {
  std::vector<kvq_renderer::front::MeshId> meshes;
  bool ready = false;
  kvq_renderer::front::MaterialId material = 0;
};

// A car the wet-road pass draws a reflection of.
struct WetCarRecord {
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  Vec3 position{};
  const kvq_game::world::car_model::CarModel* model = nullptr;
};

// A lit lamp the wet road reflects.
struct WetLampLight {
  std::uint64_t car = 0;  // its car's record
  Vec3 position{};
  Vec3 colour{};  // intensity folded in
  float radius = 0.0f;
};

// The frame's two wet-road lists; a second borrow is a broken invariant.
struct WetRoadLists {
  std::vector<WetCarRecord> cars;
  std::vector<WetLampLight> lamps;
  bool borrowed = false;
};

// The player's lamp fade (pop-up lamps): a running fade and the lamp bit
// last seen.
struct LampFade {
  double start_ms = 0.0;
  double duration_ms = 0.0;
  float from = 0.0f;
  float to = 0.0f;
  std::uint8_t last_bit = 0;
  bool running = false;
};

// What the visible skid-mark groups keep between calls for their capacity.
struct SkidGroupScratch {
  std::vector<std::uint32_t> keys;
  std::vector<kvq_game::world::car_model::PatchSphere> members;
};

// What one skid-mark pool mesh holds now.
struct SkidStrip {
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<std::uint8_t, 4>> colours;
  kvq_renderer::front::MeshId mesh = 0;
};

// Kept in the application state between frames.
struct CarDrawState {
  std::vector<CarDetailState> race_details;
  std::vector<CarDetailState> traffic_details;
  std::vector<CarDetailState> cop_details;
  CarDetailState player_detail;
  CarDrawLists scratch;  // lists handed to each build, their capacity kept
  LightMeshPool halo_pool;
  LightMeshPool streak_pool;
  HoldFadeTables tunnel_fades;  // the first cover table
  HoldFadeTables cover_fades;   // the second cover table
  FadeTable halo_fades;
  LampFade player_lamp_fade;
  WetRoadLists wet_road;
  // The car-lamp block's scratch, kept for its capacity.
  std::vector<LampEntry> player_lamps;
  std::vector<std::pair<Vec3, float>> lamp_pairs;
  std::vector<Vec3> unlit_lamps;
  std::array<LightVertex, kHaloVertices> halo_scratch{};
  // The ground-shadow pools, one a grid resolution, with what each mesh
  // holds now.
  std::array<std::vector<kvq_renderer::front::MeshId>, 7> shadow_pools;
  std::array<std::vector<std::vector<LightVertex>>, 7> shadow_uploaded;
  std::vector<std::uint32_t> shadow_indices;
  // The skid-mark pool (the launch's meshes first, grown as a view needs),
  // with each mesh's strip, and the strip's vertex scratch.
  std::vector<kvq_renderer::front::MeshId> skid_pool;
  std::vector<SkidStrip> skid_kept;
  std::vector<LightVertex> skid_vertices;
  kvq_game::world::car_model::CarDrawScratch model_scratch;
  // The traffic and cop models' clock fraction (seconds in steps of 1/128).
  std::vector<float> traffic_clock_fractions;
  std::vector<float> cop_clock_fractions;
};

}  // namespace open_driftmoor::app::car_draw
