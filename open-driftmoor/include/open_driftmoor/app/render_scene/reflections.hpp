#pragma once

// The live environment cube of the car paint: each frame, after the pass
// and the mirror, all six faces or one face around the player's car are
// queued as separate copies of the frame's Scene. Also the operations that
// carry the track world's draws into a view's list (the mirror uses them).

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kvq_game/sky.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/render_scene.hpp"

namespace open_driftmoor::app::render_scene::reflections {

using kvq_renderer::scene::DrawItem;
using kvq_renderer::scene::KeyedDraw;

inline constexpr float kFaceTan = 1.1106125f;   // tan 48: a square 96-degree face
inline constexpr float kFaceFov = 1.6755161f;   // 96 degrees
inline constexpr float kFaceNear = 0.3f;
inline constexpr std::uint32_t kFaceSize = 256;  // pixels
inline constexpr float kFaceFarPlane = 700.0f;
inline constexpr float kFullRenderJump = 300.0f;  // units between two calls
inline constexpr float kNearCarRange2 = 3364.0f;  // 58 units, squared

using kvq_game::world::cull::DrawRef;

// Copies as a reflection or the mirror draws them: lit flat by white. The
// copies are the view's own, so the white light never reaches the world.
void copy_world_draws(std::span<const DrawItem* const> items, std::vector<DrawItem>& draws);
// The records' items in the pairs' order; an index past the records is a
// broken invariant of the world's draw list.
void take_sorted_world_draws(std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                             std::span<const DrawRef> records, std::vector<DrawItem>& draws);
// The world's keyed draws (lit flat by white) and the cars' keyed draws
// together, copied in by key descending, equal keys world first and in list
// order. `keys` and `order` are scratch.
void copy_keyed_draws_sorted(std::span<const DrawRef> world, std::span<const KeyedDraw> cars,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                             std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& order,
                             std::vector<DrawItem>& draws);

// One draw per segment of the strip's pass: with its draw flag the layers
// and the horizon segments in its window, without it only those segments.
// A layer index past the sky's layers is a broken invariant of the sky.
void append_sky_strip_draws(const kvq_game::sky::SkyModel& sky, const kvq_game::sky::SkyStrip& strip,
                            std::vector<DrawItem>& draws);

// How many faces this call renders (6 or 1); moves the cube's state on.
std::uint32_t plan_faces(EnvCubeState& cube, Vec3 origin, bool nearby);

// The view of face 0..5 from `origin`.
FaceView face_view(std::uint32_t face, Vec3 origin, float far, float detail_scale);
// The face's far distance: 100 with E49, else at least 100.
float face_far(bool nearby, float view_distance, float detail_scale);
kvq_renderer::camera::Camera face_camera(std::uint32_t face, Vec3 origin, float far);

// Whether a race, traffic or police car stands within 58 units of `origin`.
bool car_near(const state::AppState& app, Vec3 origin);

// The scene copy a face renders: no cube weight, no car lights, no view-only
// blocks; the lamps only with E49.
void face_scene(kvq_renderer::scene::Scene& out, kvq_renderer::scene::Scene& frame, bool nearby);
// Every block of `frame` into `out` but its draw and sprite lists and their
// order (left empty in `out`, untouched in `frame`); allocates nothing once warm.
void copy_scene_blocks(kvq_renderer::scene::Scene& out, kvq_renderer::scene::Scene& frame);

// After the pass (and the mirror): the cube weight, the near reflections'
// sky and the faces due this frame.
void prepare_scene_frame(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::reflections
