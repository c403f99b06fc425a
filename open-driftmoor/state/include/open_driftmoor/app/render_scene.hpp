#pragma once

// The race frame: one pass per drawn frame turns the application state into
// the frame description (the Scene) that the caller submits. The pass never
// submits; it runs on the main thread only and, once warm, allocates nothing
// (every list it fills lives here and keeps its capacity).

#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_race/race/random.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/world/cull.hpp"
#include "open_driftmoor/app/camfx.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/street_lamps.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene {

using kvq_base::geometry::Vec3;

// The view record culling and the draw lists read.
struct FaceView {
  Vec3 eye{};
  Vec3 forward{};
  Vec3 right{};
  Vec3 up{};
  float tan_half_x = 0.0f;
  float tan_half_y = 0.0f;
  float near = 0.0f;
  float far = 0.0f;  // metres
  float detail_scale = 1.0f;
  friend bool operator==(const FaceView&, const FaceView&) = default;
};

// The rear-view mirror's camera.
struct MirrorCamera {
  bool present = false;
  Vec3 eye{};
  Vec3 target{};
  Vec3 up{};
  float fov = 0.6733496f;  // radians
  float near = 1.0f;
  float far = 65000.0f;
  friend bool operator==(const MirrorCamera&, const MirrorCamera&) = default;
};

// The live environment cube of the car paint, kept from frame to frame.
struct EnvCubeState {
  std::uint32_t next_face = 0;   // taken modulo 6
  std::uint8_t valid_faces = 0;  // bit n: face n is current; 63 is the whole cube
  Vec3 last_origin{};
  bool origin_stored = false;  // false: the next call renders all six faces
  bool last_nearby = false;    // E49 at the last full render
  friend bool operator==(const EnvCubeState&, const EnvCubeState&) = default;
};

// The wet road of the race's track: its wetness edges and each mesh's
// wetness, made once per track.
struct WetRoadCache {
  std::string track_name;
  std::uint8_t wet_state = 2;  // 2 to be evaluated, 1 wet stretches, 0 dry
  std::vector<kvq_renderer::scene::RainEdge> edges;
  std::unordered_map<std::uint32_t, float> mesh_wetness;
};

// The rear-view mirror's offscreen picture, drawn into again each frame.
struct MirrorPicture {
  bool rendered = false;
  std::optional<std::uint32_t> texture;
  bool size_warned = false;  // the one warning of a side cut to the device's limit
};

struct ForcedHudSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
};

// The phases that other parts of the program bring. An empty entry does
// nothing; the pass calls each at its place in the frame.
using PhaseFn = void (*)(state::AppState& app);
struct FramePhases {
  PhaseFn pad_glyph_atlas = nullptr;    // draws and uploads the glyph atlas once
  PhaseFn race_panel_script = nullptr;  // every frame
  PhaseFn hud_layout = nullptr;         // configuration and screen layout
  PhaseFn result_music = nullptr;
  PhaseFn fe_room = nullptr;            // the front end's room (no race)
  PhaseFn race_hud = nullptr;           // blink, result rows, the HUD and its follow-ups
  PhaseFn car_lights = nullptr;         // car-light state and the headlight projector
  PhaseFn horn_dialogs_overlay = nullptr;
  PhaseFn race_panel = nullptr;
  PhaseFn hover_sound = nullptr;
  PhaseFn photo_camera = nullptr;       // photo camera hand-over
  PhaseFn camera_shake = nullptr;
  PhaseFn sky_strip = nullptr;          // sky update, sun glare, the sky strip
  PhaseFn car_effects = nullptr;
  PhaseFn effect_sprites = nullptr;     // trackside effect sprites and particles
  PhaseFn weather = nullptr;
  PhaseFn lens_flare = nullptr;
  PhaseFn shadows_wet_road = nullptr;
  PhaseFn haze = nullptr;
  PhaseFn beams = nullptr;
};

// Everything the pass keeps in the application state between frames.
struct SceneState {
  kvq_renderer::scene::Scene scene = kvq_renderer::scene::default_scene();
  kvq_renderer::camera::Camera camera;
  std::optional<std::uint64_t> camera_slice;
  std::optional<float> forced_subframe;  // the scripted runner's interpolation factor
  std::optional<ForcedHudSize> forced_hud_size;
  float window_scale = 1.0f;
  std::array<std::uint32_t, 2> hud_screen_size{640, 480};
  float aspect = 1.3333334f;
  float alpha = 1.0f;  // 0..64
  std::uint64_t sky_level = 0;
  bool sky_off = false;
  std::uint8_t car_detail = 0;
  std::uint8_t pad_kind = 255;
  bool glyph_atlas = false;
  bool sun_visible = true;
  std::uint8_t lit_track = 2;
  MirrorCamera mirror_camera;
  float view_distance = 600.0f;  // metres
  float sprite_far = 700.0f;     // the sprites' far plane; the mirror's passes set 65000
  FaceView view;
  std::uint32_t frame_counter = 0;
  std::uint16_t resolved_view = 0;
  camfx::MotionHistory motion_history;  // the last two frame cameras, for the motion blur
  std::optional<float> replay_focus;    // a replay's smoothed focus distance (metres), E31
  std::uint64_t detail_clock_ms = 0;  // race time of the last car posing
  // Frame-side draws (sky, weather, speech): never the race's generator.
  kvq_game::race::GameRandom frame_rng;

  // Scratch the phases fill each frame, kept for its capacity.
  std::vector<kvq_game::world::cull::CullResult> frame_visibility;
  kvq_game::world::cull::CullScratch cull_scratch;
  kvq_game::world::cull::WorldDrawLists world_draw_scratch;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sort_pairs;
  std::vector<std::uint32_t> sort_keys;   // the keyed draws' keys, in build order
  std::vector<std::uint32_t> sort_order;  // their draw order, for a view that copies
  std::vector<kvq_renderer::scene::KeyedDraw> sorted_draw_scratch;
  std::pair<std::uint64_t, std::uint64_t> sky_draw_range{};
  std::pair<std::uint64_t, std::uint64_t> world_draw_range{};
  std::pair<std::uint64_t, std::uint64_t> effects_draw_range{};

  // The main view's car draw view and pool cursors, read again by the
  // mirror and the reflection faces.
  car_draw::CarDrawView main_car_view;
  car_draw::PoolCursors pool_cursors;
  bool main_car_view_stored = false;

  WetRoadCache wet_road;
  std::vector<std::pair<float, std::uint32_t>> edge_scratch;  // (squared distance, edge)
  // The lens flare's request instants; none: std::chrono::steady_clock.
  std::function<std::chrono::nanoseconds()> monotonic_clock;

  // The mirror and the environment faces after the pass.
  EnvCubeState env_cube;
  MirrorPicture mirror_picture;
  std::vector<kvq_game::world::cull::CullResult> extra_visibility;  // the mirror's and each face's
  std::vector<kvq_renderer::scene::DrawItem> extra_draws;           // the mirror's or a face's list
  std::vector<kvq_renderer::scene::DrawItem> extra_world;           // the mirror's world draws
  std::vector<kvq_renderer::scene::DrawItem> extra_effects;         // the mirror's effects
  std::vector<kvq_renderer::scene::DrawItem> extra_sky;             // the mirror's sky
  std::vector<kvq_renderer::scene::DrawItem> face_cars;
  kvq_renderer::scene::Scene extra_scene = kvq_renderer::scene::default_scene();  // the mirror's or a face's
  kvq_renderer::scene::Scene face_car_scene = kvq_renderer::scene::default_scene();
  // The faces' car builds leave the frame's detail states as they were.
  std::array<std::vector<car_draw::CarDetailState>, 3> saved_car_details;

  // The race's covered-run boxes and street lamps, made on first use after
  // a launch.
  kvq_renderer::scene::CoverBoxes covered_runs;
  std::optional<std::vector<services::StreetLamp>> street_lamps;
  std::vector<street_lamps::StreetLampCandidate> street_lamp_scratch;
  std::vector<services::SkidSegmentView> skid_segments;
  // The visible skid-mark groups' scratch, kept for its capacity.
  std::vector<services::SkidRingRef> skid_refs;
  std::vector<std::array<std::uint8_t, 4>> skid_colours;
  car_draw::SkidGroupScratch skid_groups;
  kvq_game::world::cull::CullScratch skid_cull;

  FramePhases phases;
  bool in_pass = false;  // the pass's borrow guard
};

// One drawn frame; the caller submits `app.scene_state.scene` afterwards.
// Without a race it is the front end's: the room, then the menus.
void render_frame(state::AppState& app);

// The race's end: the frame description back to its default, and the
// records the race frames left for the passes after them (the mirror
// camera, the sky, world and effects ranges, the main car view) dropped,
// so that no later frame (the menus' first among them) reads them.
void reset_race_frame(SceneState& s);

// The menus' sprites at the frame's aspect: the covered screens, the
// current screen, the bottom bar and the open dialog over them.
void draw_fe_screens(state::AppState& app);

// The launch's seed of the frame-side generator (from the race seed).
void seed_frame_random(state::AppState& app, std::uint32_t race_seed);

// Whether a drawing front is there (a headless front counts as none).
bool has_drawing_front(const state::AppState& app);

}  // namespace open_driftmoor::app::render_scene
