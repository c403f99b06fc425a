/*
 * Turns a car's pose into one shadow draw: the squared eye distance picks the grid size and depth
 * bias, ground probes set the vertex heights, and the covered boxes set the dimming. Meshes are
 * pooled by grid size, and a cursor in the draw lists gives each shadow its own mesh. Beside each
 * mesh lies a copy of the vertices last written to it, so an unchanged shadow skips the upload.
 * Pool and copies share one index and must grow together.
 */
#include "open_driftmoor/app/car_draw/ground_shadow.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/csm/cover.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {
namespace {

using kvq_base::geometry::rotate;

// The plane's height at (x, z); none when it stands nearly on edge.
std::optional<float> plane_height(const car_lights::GroundPlane& g, float x, float z) {
  // Written as a negated comparison so that a NaN normal is rejected too.
  if (!(std::fabs(g.normal[1]) > 1e-4f)) return std::nullopt;
  // Solves the plane equation for y: with normal (0.6, 0.8, 0) through the origin, x = 4 gives
  // -2.4 / 0.8 = -3.
  return g.point[1] - (g.normal[0] * (x - g.point[0]) + g.normal[2] * (z - g.point[2])) / g.normal[1];
}

}  // namespace

// The result runs from 6 down to 1: a car 10 units away has d2 = 100, one step, and gets 5; at 20
// units four steps give 2, and beyond that it stays 1.
std::uint8_t ground_shadow_resolution(float d2, bool network_race) {
  if (network_race) return 6;
  const double m = std::nearbyint(0.01 * static_cast<double>(d2));
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  // NaN counts as 0 steps and so gets the finest grid.
  const std::int64_t steps = std::isnan(m) ? 0 : m >= 6.0 ? 6 : m <= 0.0 ? 0 : static_cast<std::int64_t>(m);
  return steps <= 4 ? static_cast<std::uint8_t>(6 - steps) : 1;
}

// Needs a loaded track world and n of at least 1, as the grid fractions are divided by n.
void ground_shadow_vertices(const state::AppState& app, const CarDrawRequest& request, std::uint8_t n,
                            std::vector<LightVertex>& out) {
  out.clear();
  const Vec3& pos = request.pose.position;
  const Vec3& half = request.half_extents;
  const Vec3 corner0 = rotate(request.pose.rotation, {-half[0], 0.0f, -half[2]});
  const Vec3 edge1 = rotate(request.pose.rotation, {2.0f * half[0], 0.0f, 0.0f});
  const Vec3 edge2 = rotate(request.pose.rotation, {0.0f, 0.0f, 2.0f * half[2]});
  const Vec3 corner{pos[0] + corner0[0], pos[1] + corner0[1], pos[2] + corner0[2]};
  const auto& grid = app.race.track_world->collision_grid;
  const float probe_y = pos[1] + 1.75f;
  const auto centre = car_lights::ground_probe(grid, {pos[0], probe_y, pos[2]});
  // Fallback height: the car's own without ground under its centre, or the centre's probed height
  // where that plane is too steep to solve.
  const auto centre_height = [&](float x, float z) {
    if (!centre) return pos[1];
    return plane_height(*centre, x, z).value_or(centre->height);
  };
  const float fn = static_cast<float>(n);
  for (std::uint8_t i = 0; i <= n; ++i) {
    for (std::uint8_t j = 0; j <= n; ++j) {
      const float a = static_cast<float>(j) / fn, b = static_cast<float>(i) / fn;
      const float x = corner[0] + a * edge1[0] + b * edge2[0];
      const float z = corner[2] + a * edge1[2] + b * edge2[2];
      float y = centre_height(x, z);
      const auto hit = car_lights::ground_probe(grid, {x, probe_y, z});
      // A vertex past a bridge edge, with ground 5 units lower, stays on the centre's plane
      // instead of stretching the shadow down. Without a centre hit the whole grid stays flat at
      // the car's height.
      if (hit && centre && std::fabs(hit->height - centre->height) <= 1.5f) {
        y = plane_height(*hit, x, z).value_or(hit->height);
      }
      out.push_back({{x, y, z, 0.0f, 1.0f, 0.0f, a, b, 1.0f, 1.0f, 1.0f, 1.0f}});
    }
  }
}

void draw_car_ground_shadow(state::AppState& app, const CarDrawContext& context, CarDrawLists& lists,
                            const CarDrawRequest& request) {
  if (!app.race.track_world) return;
  const Vec3& pos = request.pose.position;
  const float dx = pos[0] - context.eye[0], dy = pos[1] - context.eye[1], dz = pos[2] - context.eye[2];
  const float d2 = dx * dx + dy * dy + dz * dz;
  const std::uint8_t n = ground_shadow_resolution(d2, context.network_race);
  // Must come before the pools are used, because n indexes them.
  if (n >= kShadowResolutions) kvq_base::panic("ground shadow resolution past 6");
  auto& verts = lists.shadow_vertices;
  ground_shadow_vertices(app, request, n, verts);

  const auto& camera = app.scene_state.camera;
  const double depth_k = static_cast<double>(camera.near) * camera.far / (camera.far - camera.near);
  // The floor on d2 prevents a division by zero, and saturation holds the huge quotient of a very
  // near eye within 32 bits.
  const std::int32_t bias = car_lights::rint_saturated(depth_k * -20000.0 / std::max(d2, 1e-6f));

  float cover = 0.0f;
  if (const auto& boxes = app.scene_state.scene.covered_boxes; boxes && !boxes->empty()) {
    Vec3 mean{};
    for (const auto& v : verts) {
      for (int k = 0; k < 3; ++k) mean[k] += v.values[k];
    }
    for (auto& m : mean) m /= static_cast<float>(verts.size());
    // The strongest box decides, weighed at the mean vertex position, so the whole shadow is
    // dimmed evenly.
    for (const auto& box : *boxes) {
      cover = std::max(cover, kvq_renderer::gpu::csm::cover::box_fade_weight(box, mean));
      if (cover >= 1.0f) break;
    }
  }

  if (!app.front) return;
  auto& kept = app.car_draw;
  auto& pool = kept.shadow_pools[n];
  auto& uploaded = kept.shadow_uploaded[n];
  auto& cursor = lists.shadow_pool_next[n];
  const std::size_t bytes = verts.size() * sizeof(LightVertex);
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(verts.data()), bytes);
  // The cursor advances by one per shadow, so a single new mesh is enough to catch up.
  if (cursor >= pool.size()) {
    auto& indices = kept.shadow_indices;
    indices.clear();
    const std::uint32_t row = n + 1u;
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t a = row * i + j, b = row * (i + 1) + j;
        // Two triangles per cell; for n = 1 the indices are 0, 2, 1 and 1, 2, 3.
        indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
      }
    }
    const auto mesh = kvq_renderer::front::create_dynamic_mesh(*app.front, data, indices);
    app.race.visuals.owned_meshes.push_back(mesh);
    pool.push_back(mesh);
    // Storing the creation data makes the comparison below match, so a new mesh is not uploaded
    // twice.
    uploaded.push_back(verts);
  }
  const auto mesh = pool[cursor];
  auto& last = uploaded[cursor];
  ++cursor;
  const auto& slots = app.front->mesh_slots;
  // The size test comes first so that memcmp stays within both buffers.
  const bool same = last.size() == verts.size() && std::memcmp(last.data(), verts.data(), bytes) == 0;
  if (!same && mesh < slots.size() && slots[mesh].vertex_bytes >= bytes) {
    kvq_renderer::front::update_mesh_data(*app.front, mesh, data);
    // Updated only together with the mesh; otherwise a skipped write would later pass for an
    // unchanged shadow.
    last.assign(verts.begin(), verts.end());
  }

  DrawItem d;
  d.mesh = mesh;
  d.material = context.shadow_material;
  d.depth_bias = bias;
  d.flags = static_cast<std::uint16_t>(d.flags | 0x10u);  // fades with the sun's shadows
  d.dim_amount = cover;                                   // but not under cover
  lists.draws.push_back(d);
}

}  // namespace open_driftmoor::app::car_draw
