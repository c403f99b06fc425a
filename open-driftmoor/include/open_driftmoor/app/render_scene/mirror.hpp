#pragma once

// The rear-view mirror: once per frame, after the pass and before the
// environment faces, the scene behind the car is queued as an offscreen
// render into a texture the HUD shows in its mirror box. The frame's own
// list is reused; only its sky, world and effects ranges are redone for
// the mirror's view.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/render_scene.hpp"

namespace open_driftmoor::app::render_scene::mirror {

using kvq_renderer::scene::DrawItem;
using Range = std::pair<std::uint64_t, std::uint64_t>;

inline constexpr float kMirrorFar = 65000.0f;  // the sprites' and the render's far plane
inline constexpr float kMirrorAspect = 2.857143f;  // 240 / 84

struct MirrorSize {
  std::uint32_t width = 240;
  std::uint32_t height = 84;
  bool clamped = false;  // a side was cut to the device's largest texture
};

// scale x (240, 84), the scale taken as 1 unless above 1 (NaN included);
// each side at most `max_side`.
MirrorSize mirror_size(const std::optional<ForcedHudSize>& forced, float window_scale, std::uint32_t max_side);

// The mirror's view record of its camera.
FaceView mirror_view(const MirrorCamera& camera, float view_distance);

// The frame's list with its three ranges replaced by the mirror's draws;
// unordered ranges are rebuilt piecewise in sky, world, effects order. A
// range past the list is a broken invariant.
void assemble_mirror_draws(std::span<const DrawItem> frame, Range sky, Range world, Range effects,
                           std::span<const DrawItem> mirror_sky, std::span<const DrawItem> mirror_world,
                           std::span<const DrawItem> mirror_effects, std::vector<DrawItem>& out);

// After the pass: the mirror's render queued; the Scene's mirrored-world
// flag is back as it was afterwards.
void draw_mirror(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::mirror
