/*
 * Draws the skid marks near the eye as strips in pooled dynamic meshes. The segments come from the
 * groups the view can see or, without a track world or frustum, from the effects service's draw
 * order. A near segment takes the next pool mesh, which is rewritten only when its contents differ
 * from what was last recorded for it. It then becomes a sorted draw with a depth bias that is
 * stronger close to the eye, plus a wetness on a wet road. The caller's cursor says where in the
 * pool to start and is moved past the meshes used.
 */
#include "open_driftmoor/app/car_draw/skid_marks.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_formats/sky/levels.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/render_scene/world.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {
namespace {

// Height is ignored, and the result stays squared to spare a root, so compare it with squared
// distances.
float ground_distance_sq(const std::array<float, 3>& p, const Vec3& eye) {
  const float dx = p[0] - eye[0], dz = p[2] - eye[2];
  return dx * dx + dz * dz;
}

std::vector<std::uint32_t> strip_indices() {
  std::vector<std::uint32_t> out;
  out.reserve(3 * (kSkidVertices - 2));
  // Neighbouring triangles share two vertices: four vertices give (0, 1, 2) and (1, 2, 3). The
  // winding alternates, since odd triangles aren't flipped.
  for (std::uint32_t i = 0; i + 2 < kSkidVertices; ++i) out.insert(out.end(), {i, i + 1, i + 2});
  return out;
}

bool same_strip(const SkidStrip& kept, const services::SkidSegmentView& s, kvq_renderer::front::MeshId mesh) {
  // The sizes must be compared first, because std::equal reads as many elements from the second
  // range as the first one has.
  return kept.mesh == mesh && kept.points.size() == s.points.size() && kept.colours.size() == s.colours.size() &&
         std::equal(kept.colours.begin(), kept.colours.end(), s.colours.begin()) &&
         std::equal(kept.points.begin(), kept.points.end(), s.points.begin());
}

// No wet-road cache decides the road's state yet: it counts as undecided,
// so the wet road (E26) alone makes it wet.
bool skid_road_wet(const state::AppState& app) {
  const auto& race = app.race;
  // Track, slices and sky are tested here because skid_rain_under uses them without a check. Call
  // that one only after this returns true.
  return kvq_game::enhanced::settings::level_of(app.enhancements, "E26") != 0 && race.track && race.sky &&
         !race.track->slices.empty();
}

float skid_rain_under(const state::AppState& app, const std::array<float, 3>& first) {
  const auto& race = app.race;
  // Rain is read at the slice nearest the strip itself, so strips further along the track can
  // differ from the rain at the camera.
  const auto slice = kvq_game::race::nearest_track_slice(*race.track, {first[0], first[1], first[2]},
                                                         app.scene_state.camera_slice.value_or(0));
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); };
  const float rain =
      kvq_formats::sky::sky_keyframe_sample(*race.sky, 5, clamp32(slice), clamp32(race.track->slices.size()));
  // std::clamp would let a NaN through, so it is turned into 0 first.
  return std::isnan(rain) ? 0.0f : std::clamp(rain, 0.0f, 1.0f);
}

}  // namespace

bool skid_segment_near(const services::SkidSegmentView& s, const Vec3& eye) {
  // Segments without points stop here, which is what lets the later steps call front() and back()
  // freely. Both ends must be in reach: one near end isn't enough.
  if (s.points.empty()) return false;
  constexpr float kReachSq = kSkidReach * kSkidReach;
  return ground_distance_sq(s.points.front(), eye) <= kReachSq && ground_distance_sq(s.points.back(), eye) <= kReachSq;
}

void skid_strip_vertices(const services::SkidSegmentView& s, std::vector<LightVertex>& out) {
  out.clear();
  constexpr std::array<std::array<float, 2>, 4> kUv{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  for (std::size_t i = 0; i < kSkidVertices; ++i) {
    // The strip always has kSkidVertices vertices. A shorter segment repeats its last point, which
    // gives triangles without area: with 6 points, vertices 6 and up all sit on point 5. There
    // must be at least one point, or size() - 1 wraps around.
    const std::size_t k = std::min(i, s.points.size() - 1);
    const auto& p = s.points[k];
    // A point without a colour gets four zero bytes, so its alpha is 0.
    const std::array<std::uint8_t, 4> c = k < s.colours.size() ? s.colours[k] : std::array<std::uint8_t, 4>{};
    const auto& uv = kUv[i & 3];
    // Bytes B, G, R, A.
    out.push_back({{p[0], p[1], p[2], 0.0f, 1.0f, 0.0f, uv[0], uv[1], c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f,
                    c[3] / 255.0f}});
  }
}

// Empty means the road isn't wet, while 0 means a wet road with no rain on it.
std::optional<float> skid_wetness(const state::AppState& app, const std::array<float, 3>& first) {
  if (!skid_road_wet(app)) return std::nullopt;
  return skid_rain_under(app, first);
}

std::int32_t skid_depth_bias(float near, float far, float d2) {
  const double k = static_cast<double>(near) * far / (far - near);
  // The bias falls with the squared distance and is held between -10 and -1. With near 0.5 and far
  // 1000, a strip 100 units away gives -4, one at 10 units is cut to -10, and one at 300 rounds to
  // 0 and is raised to -1. A NaN becomes -1 before the cast, which couldn't represent it.
  const double bias = std::nearbyint(k * -80000.0 / std::max(d2, 1e-6f));
  return static_cast<std::int32_t>(std::clamp(std::isnan(bias) ? -1.0 : bias, -10.0, -1.0));
}

void add_skidmark_strips(state::AppState& app, const CarDrawView& view, PoolCursors& pool_cursors,
                         std::vector<SortedDraw>& sorted_draws) {
  auto& race = app.race;
  if (!app.front || race.visuals.skdp.present == 0) return;
  auto& kept = app.car_draw;
  auto& scene = app.scene_state;
  auto& segments = scene.skid_segments;
  const auto& store = race.contacts.skidmarks;
  if (race.track_world && view.cull_frustum) {
    // The groups the view sees, against its frustum and the walls near it.
    const auto patch = kvq_game::world::cull::patch_with_near_walls(
        *race.track_world, render_scene::world::world_view(*view.cull_frustum), scene.skid_cull);
    visible_skidmark_groups(store, patch, scene.skid_groups, scene.skid_refs);
    services::skid_segment_views(store, scene.skid_refs, scene.skid_colours, segments);
  } else if (app.services.effects) {
    app.services.effects->skidmark_draw_order(store, segments);
  } else {
    segments.clear();
  }
  const Vec3 eye = view.camera.eye;
  const bool wet_road = skid_road_wet(app);
  std::uint64_t used = pool_cursors.skidmark;
  for (const auto& s : segments) {
    if (!skid_segment_near(s, eye)) continue;
    // A pool mesh is made on demand at the full vertex count with fixed indices, so later updates
    // replace vertices alone. It is also recorded among the race's owned meshes.
    if (used >= kept.skid_pool.size()) {
      static const std::vector<std::uint32_t> kIndices = strip_indices();
      static const std::vector<LightVertex> kFlat(kSkidVertices, LightVertex{{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}});
      const auto mesh = kvq_renderer::front::create_dynamic_mesh(
          *app.front, std::span(reinterpret_cast<const std::uint8_t*>(kFlat.data()), kFlat.size() * sizeof(LightVertex)),
          kIndices);
      race.visuals.owned_meshes.push_back(mesh);
      kept.skid_pool.push_back(mesh);
    }
    if (kept.skid_kept.size() < kept.skid_pool.size()) kept.skid_kept.resize(kept.skid_pool.size());
    const auto mesh = kept.skid_pool[used];
    // skid_kept runs parallel to skid_pool. The reference is taken after the resize above, which
    // may move the elements.
    auto& strip = kept.skid_kept[used];
    ++used;
    if (!same_strip(strip, s, mesh)) {
      skid_strip_vertices(s, kept.skid_vertices);
      constexpr std::size_t kBytes = kSkidVertices * sizeof(LightVertex);
      const auto& slots = app.front->mesh_slots;
      if (mesh < slots.size() && slots[mesh].vertex_bytes >= kBytes) {
        kvq_renderer::front::update_mesh_data(
            *app.front, mesh,
            std::span(reinterpret_cast<const std::uint8_t*>(kept.skid_vertices.data()), kBytes));
      }
      // Records what this mesh stands for, so an unchanged strip at the same place in the pool
      // skips the rewrite next time.
      strip.mesh = mesh;
      strip.points.assign(s.points.begin(), s.points.end());
      strip.colours.assign(s.colours.begin(), s.colours.end());
    }
    // The nearer end sets the bias for the whole strip. The floor avoids a division by zero when
    // the eye is right above it.
    const float d2 = std::max(std::min(ground_distance_sq(s.points.front(), eye), ground_distance_sq(s.points.back(), eye)),
                              1e-6f);
    SortedDraw draw;
    draw.key = s.sort_value;
    draw.item.mesh = mesh;
    draw.item.material = race.visuals.skdp.material;
    draw.item.depth_bias = skid_depth_bias(view.camera.near, view.camera.far, d2);
    // In the wet: the rain level under the strip, and its wet shading.
    if (wet_road) {
      draw.item.wetness = skid_rain_under(app, s.points.front());
      draw.item.flags |= kWetSkid;
    }
    sorted_draws.push_back(draw);
  }
  pool_cursors.skidmark = used;
}

}  // namespace open_driftmoor::app::car_draw
