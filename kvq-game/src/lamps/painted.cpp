/*
 * Turns lamps painted into a track's texture into points in space. It collects the material
 * numbers whose texture tag is ttm1, then walks the track's articles and tests the triangles of
 * those materials at the article's lowest lod number. Where a triangle covers the texture point u
 * = k + 0.25, v = 0.16 for a whole k, that point is mapped back onto the triangle and kept, unless
 * a kept one lies close by. Index buffers and articles are parsed against one shared budget.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "kvq_assets/mesh.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_game/lamps.hpp"
#include "kvq_world/world/material_cache.hpp"

namespace kvq_game::lamps {

KVQ_LOG_TARGET("kvq_game::lamps");

namespace {

namespace crp = kvq_formats::crp;

constexpr std::array<std::uint8_t, 4> kTtm1{'t', 't', 'm', '1'};
constexpr float kBulbU = 0.25f;
constexpr float kBulbV = 0.16f;
constexpr float kStripTop = 0.2f;
constexpr float kStripTolerance = 0.001f;
constexpr float kLeastDet = 1e-9f;
constexpr float kBaryTolerance = 0.0001f;
constexpr float kApart2 = 0.25f;
// A bulb search walks at most this many repeats of the texture along u: a
// malformed coordinate of 1e9 would otherwise loop that many times on load.
constexpr std::int64_t kMostRepeats = 64;

// Converting NaN or an out-of-range float to an integer is undefined in C++, so those cases go
// first. The int32 maximum rounds up to 2147483648 as a float, hence >= and not >.
std::int32_t saturate(float v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

Vec3 place(const crp::CrpArticle& article, const std::array<float, 3>& p) {
  if (!article.transform) return p;
  return kvq_base::geometry::transform_point(*article.transform, p);
}

bool off_strip(float v) { return v < -kStripTolerance || v > kStripTop + kStripTolerance; }

// Keeps the first of several points less than 0.5 apart (0.25 squared), whichever triangle they
// came from. Two triangles that meet at a bulb thus give one lamp.
void add_bulb(std::vector<Vec3>& out, const Vec3& b) {
  for (const auto& o : out) {
    const float dx = o[0] - b[0], dy = o[1] - b[1], dz = o[2] - b[2];
    if (dx * dx + dy * dy + dz * dz < kApart2) return;
  }
  out.push_back(b);
}

struct Corner {
  Vec3 position;
  float u, v;
};

// False when the triangle spans more repeats than a search may walk.
bool triangle_bulbs(const Corner& a, const Corner& b, const Corner& c, std::vector<Vec3>& out) {
  if (off_strip(a.v) || off_strip(b.v) || off_strip(c.v)) return true;
  const float det = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
  // det is twice the signed area in texture space and the divisor below. The negated test also
  // turns away NaN, which off_strip lets through.
  if (!(std::fabs(det) >= kLeastDet)) return true;
  // Floor and ceil can add a k at either end that the weight test then drops. For u from 0 to 2
  // the range is -1 to 2, of which k = 0 and 1 can hit.
  const std::int32_t first = saturate(std::floor(std::min({a.u, b.u, c.u}) - kBulbU));
  const std::int32_t last = saturate(std::ceil(std::max({a.u, b.u, c.u}) - kBulbU));
  if (first > last) return true;
  // Saturated ends can lie 2^32 - 1 apart, so the count and the loop counter are 64-bit.
  if (std::int64_t{last} - std::int64_t{first} + 1 > kMostRepeats) return false;
  for (std::int64_t k = first; k <= last; ++k) {
    const float du = static_cast<float>(k) + kBulbU - a.u;
    const float dv = kBulbV - a.v;
    // The weights of b and c at the bulb point. Corners (1, 0.2), (0, 0.2), (1, 0) with k = 0 give
    // 0.75 and 0.2, a hit.
    const float beta = (du * (c.v - a.v) - dv * (c.u - a.u)) / det;
    const float gamma = (dv * (b.u - a.u) - du * (b.v - a.v)) / det;
    // The slack keeps a bulb on a shared edge from being lost to rounding in both triangles; if
    // both accept it, add_bulb merges the two.
    if (beta < -kBaryTolerance || gamma < -kBaryTolerance || beta + gamma > 1.0f + kBaryTolerance) continue;
    Vec3 p{};
    for (std::size_t i = 0; i < 3; ++i) {
      p[i] = a.position[i] + beta * (b.position[i] - a.position[i]) + gamma * (c.position[i] - a.position[i]);
    }
    add_bulb(out, p);
  }
  return true;
}

}  // namespace

std::vector<Vec3> find_painted_tunnel_lamps(const kvq_assets::track::TrackAssets& track) {
  std::vector<Vec3> out;
  crp::CrpFileBudget budget(track.crp_bytes.size());
  const auto materials = kvq_assets::track::read_crp_index_buffers(track, &budget);
  if (!materials) return out;
  std::unordered_set<std::uint16_t> ttm1;
  // Material numbers are kept in 16 bits, so the walk stops before an index would wrap onto a
  // lower one.
  for (std::size_t i = 0; i < materials->size() && i <= 0xFFFF; ++i) {
    if (world::material_cache::material_fields((*materials)[i]).texture_tag == kTtm1) {
      ttm1.insert(static_cast<std::uint16_t>(i));
    }
  }
  if (ttm1.empty()) return out;
  const auto articles = crp::crp_article_entries(track.crp, track.crp_bytes);
  if (!articles) return out;

  std::uint64_t wide = 0;
  for (std::size_t a = 0; a < articles->size(); ++a) {
    const auto article =
        crp::parse_crp_article(track.crp, track.crp_bytes, (*articles)[a].entries, 0, false, std::nullopt, &budget);
    if (!article) continue;
    if (article->material && (article->material->flags & 0x8000u) != 0) continue;
    if (article->primitives.empty()) continue;
    const bool painted = std::any_of(article->primitives.begin(), article->primitives.end(), [&](const auto& p) {
      return ttm1.contains(kvq_assets::mesh::primitive_group(p));
    });
    if (!painted) continue;
    std::uint8_t level = 0xFF;
    for (const auto& p : article->primitives) level = std::min(level, p.lod);
    std::uint64_t skipped = 0;
    for (const auto& sub : kvq_assets::mesh::build_welded_mesh(*article, level, skipped)) {
      if (!ttm1.contains(static_cast<std::uint16_t>(sub.material))) continue;
      const auto& vertices = sub.mesh.vertices;
      const auto& indices = sub.mesh.indices;
      for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
        // The data's indices are checked here, not assumed.
        if (ia >= vertices.size() || ib >= vertices.size() || ic >= vertices.size()) continue;
        const auto corner = [&](std::uint32_t i) {
          return Corner{place(*article, vertices[i].position), vertices[i].uv[0], vertices[i].uv[1]};
        };
        if (!triangle_bulbs(corner(ia), corner(ib), corner(ic), out)) ++wide;
      }
    }
  }
  if (wide != 0) {
    KVQ_WARN("painted tunnel lamps: ttm1 triangles spanning more than 64 texture repeats give no bulbs",
             field("triangles", wide));
  }
  return out;
}

}  // namespace kvq_game::lamps
