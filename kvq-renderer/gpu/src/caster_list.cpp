/*
 * Picks the draw items that cast a shadow and gives each a world-space bounding sphere. Items pass
 * a series of cheap rejections on item, material and mesh, with different rules for those lit by a
 * layer light, which are classed as cars.
 */
#include "kvq_renderer/gpu/caster_list.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/lists.hpp"

namespace kvq_renderer::gpu::caster_list {

namespace {

// A layer light with a zero direction counts as none.
bool lit_by_layer(const scene::DrawItem& item) {
  if (!item.layer_light) return false;
  const auto& d = item.layer_light->direction;
  return d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;
}

}  // namespace

void build_caster_list(scene::DrawnItems items, std::span<const Material> materials,
                       std::span<const MeshResource> meshes, bool focus_room,
                       std::vector<shadowmap::ShadowCaster>& out) {
  out.clear();
  const std::size_t n = std::min(items.size(), lists::kMaxItems);
  for (std::size_t i = 0; i < n; ++i) {
    const scene::DrawItem& item = items[i];
    // The index test comes first because materials[item.material] is read next.
    if (item.material >= materials.size() || item.overlay != 0 || item.sky_item != 0) continue;
    const Material& m = materials[item.material];
    if (m.scene_flag != 1 || m.blend_mode != 0) continue;
    // Written as a negated >= so that a NaN is rejected too.
    if (!(item.light[3] >= 0.5f) || (item.flags & 8u) != 0) continue;
    const bool blended = m.blended != 0;
    const bool unbiased = item.depth_bias == 0 && m.depth_bias == 0;
    const bool car = lit_by_layer(item);
    if (car) {
      // A blended car part needs zero depth bias, and with blend_with_opaque at 1 it casts only in
      // the focus room.
      if (blended && !(unbiased && !(item.blend_with_opaque == 1 && !focus_room))) continue;
    } else {
      if ((item.flags & 2u) == 0) continue;
      if (blended && !unbiased) continue;
    }
    if (item.mesh >= meshes.size()) continue;
    const MeshResource& mesh = meshes[item.mesh];
    if (mesh.index_count == 0 || !(mesh.sphere[3] > 0.0f)) continue;
    const auto& a = item.model;
    shadowmap::ShadowCaster c;
    // The index into items, not into out, since skipped items leave gaps.
    c.draw_index = static_cast<std::uint32_t>(i);
    for (int r = 0; r < 3; ++r) {
      c.centre[r] = a[r] * mesh.sphere[0] + a[4 + r] * mesh.sphere[1] + a[8 + r] * mesh.sphere[2] + a[12 + r];
    }
    float longest = 0.0f;
    // The matrix is column-major, so each column's length is the scale along one axis. The largest
    // keeps the sphere big enough under uneven scaling: scales 1, 2, 1 turn radius 3 into 6.
    for (int col = 0; col < 3; ++col) {
      const float x = a[col * 4], y = a[col * 4 + 1], z = a[col * 4 + 2];
      longest = std::max(longest, std::sqrt(x * x + y * y + z * z));
    }
    c.radius = mesh.sphere[3] * longest;
    c.height = mesh.height;
    c.flat = mesh.flat;
    c.upright = mesh.upright;
    c.class_byte = car ? 1 : 0;
    out.push_back(c);
  }
}

}  // namespace kvq_renderer::gpu::caster_list
