/*
 * Finds lighthouse beams from the shape of articles and measures the axis, length, radius and
 * spread of each. An article's apex is the spot where most of its vertices coincide; articles
 * whose apexes lie close together in the world form a group, and their vertices are shifted onto
 * the leader's apex. The far vertices then give axis and length, and comparing them with the near
 * ones gives the widening. Groups that are too short or have no clear direction yield no beam.
 * Candidates and articles are matched by index, so both lists must keep the same order.
 */
#include "kvq_world/world/lbeam.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "kvq_base/log.hpp"

namespace kvq_game::world::lbeam {

KVQ_LOG_TARGET("kvq_game::world::lbeam");

namespace {

constexpr float kCoincide = 0.05f;
constexpr float kGroupDistance = 1.0f;
constexpr float kLeastReach = 5.0f;
constexpr float kFarShare = 0.9f;
constexpr float kNearFrom = 0.02f;
constexpr float kNearTo = 0.3f;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& v) { return std::sqrt(dot(v, v)); }
bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Maps a float to an integer that sorts the same way, with -0 just below +0 and NaN at the outer
// ends. Comparisons thus stay a total order where < on floats would not.
std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

std::string vec_text(const Vec3& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

std::int64_t cell_of(float v) {
  // Rounds down, so 0.12 falls in cell 2 and -0.01 in cell -1. The clamp keeps the cast defined
  // for huge coordinates and leaves room for the small offsets added to cells later. The value
  // must not be NaN, which the caller's finite test ensures.
  const double c = std::floor(static_cast<double>(v) / kCoincide);
  return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
}

using Cell = std::array<std::int64_t, 3>;

// The squared distances whose root lies below 0.05: the least float that
// does not, so the squared test gives exactly the rooted one.
float coincide_limit2() {
  static const float limit = [] {
    // The product is rounded and may miss the boundary on either side. The first loop climbs until
    // the root reaches 0.05, and the second steps down while the next lower float still does.
    float t = kCoincide * kCoincide;
    while (std::sqrt(t) < kCoincide) t = std::nextafter(t, 1.0f);
    while (!(std::sqrt(std::nextafter(t, 0.0f)) < kCoincide)) t = std::nextafter(t, 0.0f);
    return t;
  }();
  return limit;
}

// How many vertices (itself included) lie closer than 0.05 to each vertex.
// Equal positions are counted once with their number, and neighbours are
// found among the points of the 27 cells of 0.05 around a point's cell
// (cells sorted, each column of three a range), so a large article cannot
// stall the load.
std::vector<std::uint64_t> coincidence_counts(std::span<const Vec3> vertices) {
  // A vertex that is not finite takes no part below and keeps this 1, the count of itself.
  std::vector<std::uint64_t> counts(vertices.size(), 1);
  // Equal positions (+0 and -0 alike) side by side.
  using Bits = std::array<std::int32_t, 3>;
  std::vector<std::pair<Bits, std::size_t>> by_bits;
  by_bits.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const auto& p = vertices[i];
    if (!finite(p)) continue;
    // Adding +0 turns -0 into +0, so that both have the same bits.
    by_bits.push_back({{std::bit_cast<std::int32_t>(p[0] + 0.0f), std::bit_cast<std::int32_t>(p[1] + 0.0f),
                        std::bit_cast<std::int32_t>(p[2] + 0.0f)},
                       i});
  }
  std::sort(by_bits.begin(), by_bits.end());
  struct Unique {
    Cell cell;
    Vec3 p;
    std::uint64_t weight;
    std::uint64_t count;
  };
  std::vector<Unique> unique;
  std::vector<std::size_t> unique_of(vertices.size(), std::numeric_limits<std::size_t>::max());
  for (std::size_t k = 0; k < by_bits.size(); ++k) {
    // After the sort equal positions are neighbours, so a change of bits starts a new point.
    if (k == 0 || by_bits[k].first != by_bits[k - 1].first) {
      const auto& p = vertices[by_bits[k].second];
      unique.push_back({{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])}, p, 0, 0});
    }
    ++unique.back().weight;
    unique_of[by_bits[k].second] = unique.size() - 1;
  }
  // Sorted by cell; the map from the old places follows.
  std::vector<std::size_t> order(unique.size());
  for (std::size_t u = 0; u < order.size(); ++u) order[u] = u;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return unique[a].cell < unique[b].cell; });
  std::vector<Unique> sorted;
  sorted.reserve(unique.size());
  std::vector<std::size_t> place(unique.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // place is the inverse of order: order 2, 0, 1 gives place 1, 2, 0.
    place[order[k]] = k;
    sorted.push_back(unique[order[k]]);
  }
  // The cells' order carries over to the columns beside them, so each
  // column's range only moves forward: one cursor pair a column.
  const std::size_t n = sorted.size();
  std::array<std::size_t, 9> lo{}, hi{};
  const float limit2 = coincide_limit2();
  for (std::size_t begin = 0; begin < n;) {
    const Cell c = sorted[begin].cell;
    std::size_t end = begin;
    while (end < n && sorted[end].cell == c) ++end;
    for (std::size_t k = 0; k < 9; ++k) {
      // k runs over the nine columns around the cell: k = 5 gives dx = 0 and dy = 1.
      const std::int64_t dx = static_cast<std::int64_t>(k / 3) - 1, dy = static_cast<std::int64_t>(k % 3) - 1;
      // Cells compare by x, then y, then z, so the three cells of a column are contiguous in the
      // sorted list. The end is exclusive, hence + 2 to take in z + 1.
      const Cell from{c[0] + dx, c[1] + dy, c[2] - 1}, to{c[0] + dx, c[1] + dy, c[2] + 2};
      while (lo[k] < n && sorted[lo[k]].cell < from) ++lo[k];
      hi[k] = std::max(hi[k], lo[k]);
      while (hi[k] < n && sorted[hi[k]].cell < to) ++hi[k];
      for (std::size_t i = begin; i < end; ++i) {
        const Vec3& p = sorted[i].p;
        std::uint64_t m = 0;
        for (std::size_t j = lo[k]; j < hi[k]; ++j) {
          const Vec3& q = sorted[j].p;
          const float dxf = q[0] - p[0], dyf = q[1] - p[1], dzf = q[2] - p[2];
          // A point meets itself here at distance zero, so its own weight is counted too. Two
          // vertices on one spot and a third 0.03 away all get 3.
          if (dxf * dxf + dyf * dyf + dzf * dzf < limit2) m += sorted[j].weight;
        }
        sorted[i].count += m;
      }
    }
    begin = end;
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (unique_of[i] != std::numeric_limits<std::size_t>::max()) counts[i] = sorted[place[unique_of[i]]].count;
  }
  return counts;
}

// Takes the vertex with the highest count. Among equals the one nearest the article's origin wins,
// then the first: counts 4, 6, 6 with lengths 1, 9, 2 pick the third. An article without vertices
// gives the origin.
Vec3 apex_of(std::span<const Vec3> vertices) {
  if (vertices.empty()) return {0.0f, 0.0f, 0.0f};
  const auto counts = coincidence_counts(vertices);
  const std::uint64_t most = *std::max_element(counts.begin(), counts.end());
  std::size_t best = vertices.size();
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (counts[i] != most) continue;
    if (best == vertices.size() || total_key(length(vertices[i])) < total_key(length(vertices[best]))) best = i;
  }
  return vertices[best];
}

}  // namespace

BeamCandidate beam_candidate(const BeamArticle& article, const Transforms& transforms) {
  BeamCandidate c;
  c.key = article.part_key;
  c.apex = apex_of(article.positions);
  const auto t = transforms.find(article.part_key);
  // Without a transform the local apex serves as the world position.
  c.world = t == transforms.end() ? c.apex : kvq_base::geometry::transform_point(t->second, c.apex);
  return c;
}

// Distance is measured to the leader, not from member to member, so groups do not grow in chains.
// With apexes at 0, 0.8 and 1.6 on a line, the first takes the second, and the third leads its own
// group.
std::vector<std::size_t> collect_beam_group(std::span<const BeamCandidate> candidates, std::vector<bool>& grouped,
                                            std::size_t leader) {
  std::vector<std::size_t> group;
  const Vec3& at = candidates[leader].world;
  for (std::size_t k = leader; k < candidates.size(); ++k) {
    if (grouped[k]) continue;
    // The leader is taken without the distance test, so the group is never empty, even if its
    // position is NaN.
    if (k == leader || length(sub(candidates[k].world, at)) < kGroupDistance) {
      grouped[k] = true;
      group.push_back(k);
    }
  }
  return group;
}

std::vector<Vec3> gather_group_vertices(std::span<const BeamArticle> articles,
                                        std::span<const BeamCandidate> candidates, std::span<const std::size_t> group) {
  std::vector<Vec3> points;
  const Vec3& a = candidates[group.front()].apex;
  for (const std::size_t m : group) {
    // Moves the member's apex onto the leader's in local coordinates, so that one apex serves for
    // measuring the whole group.
    const Vec3 shift = sub(a, candidates[m].apex);
    for (const auto& v : articles[m].positions) points.push_back({v[0] + shift[0], v[1] + shift[1], v[2] + shift[2]});
  }
  return points;
}

std::vector<Vec3> far_vertices(std::span<const Vec3> points, const Vec3& apex, float reach) {
  std::vector<Vec3> out;
  for (const auto& p : points) {
    if (length(sub(p, apex)) >= kFarShare * reach) out.push_back(p);
  }
  return out;
}

std::vector<Vec3> near_vertices(std::span<const Vec3> points, const Vec3& apex, const Vec3& axis, float len) {
  std::vector<Vec3> out;
  for (const auto& p : points) {
    const float s = dot(sub(p, apex), axis);
    // The lower bound leaves out the vertices at the apex itself. Both ends are exclusive: for a
    // length of 100, the distances between 2 and 30 along the axis pass.
    if (s > kNearFrom * len && s < kNearTo * len) out.push_back(p);
  }
  return out;
}

std::vector<std::uint64_t> group_article_keys(std::span<const BeamCandidate> candidates,
                                              std::span<const std::size_t> group) {
  std::vector<std::uint64_t> keys;
  keys.reserve(group.size());
  for (const std::size_t m : group) keys.push_back(candidates[m].key);
  return keys;
}

std::vector<LighthouseBeam> find_lighthouse_beams(std::span<const BeamArticle> articles, const Transforms& transforms) {
  std::vector<BeamCandidate> candidates;
  candidates.reserve(articles.size());
  for (const auto& a : articles) {
    candidates.push_back(beam_candidate(a, transforms));
    const auto& c = candidates.back();
    KVQ_DEBUG("E44 candidate", field("article", c.key), field("apex", display(vec_text(c.apex))),
              field("world", display(vec_text(c.world))));
  }

  std::vector<LighthouseBeam> beams;
  std::vector<bool> grouped(candidates.size(), false);
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (grouped[j]) continue;
    const auto group = collect_beam_group(candidates, grouped, j);
    const Vec3 a = candidates[j].apex;
    const auto points = gather_group_vertices(articles, candidates, group);
    float reach = 0.0f;
    for (const auto& p : points) reach = std::max(reach, length(sub(p, a)));
    // The articles of a rejected group stay marked, so none of them is tried again as a leader.
    if (points.empty() || !(reach >= kLeastReach)) continue;

    const auto far = far_vertices(points, a, reach);
    Vec3 c{};
    for (const auto& p : far) {
      for (std::size_t i = 0; i < 3; ++i) c[i] += p[i];
    }
    // far is not empty here, because the vertex that set reach passes the 0.9 test itself.
    for (float& v : c) v /= static_cast<float>(far.size());
    const Vec3 toward = sub(c, a);
    const float l = length(toward);
    // Drops a centre that falls on the apex, as when the far vertices lie evenly around it, and
    // also a length that is NaN or infinite. The division below relies on this.
    if (!(std::isfinite(1.0f / l) && 1.0f / l > 0.0f)) continue;
    const Vec3 axis{toward[0] / l, toward[1] / l, toward[2] / l};

    // e becomes the mean distance of the far vertices along the axis, and d their greatest height
    // above or below the apex.
    float e = 0.0f, d = 0.0f;
    for (const auto& p : far) {
      e += dot(sub(p, a), axis);
      d = std::max(d, std::fabs(p[1] - a[1]));
    }
    e /= static_cast<float>(far.size());

    const auto near = near_vertices(points, a, axis, e);
    float r = 0.0f, s = 0.0f;
    if (!near.empty()) {
      float h = 0.0f, top = 0.0f;
      for (const auto& p : near) {
        h += dot(sub(p, a), axis);
        top = std::max(top, std::fabs(p[1] - a[1]));
      }
      h /= static_cast<float>(near.size());
      // Growth in height for each unit of length between the near and the far vertices; the floor
      // of 1 keeps the divisor away from zero. With d = 10, top = 4, e = 100 and h = 20 it is 6 /
      // 80 = 0.075.
      const float widening = (d - top) / std::max(e - h, 1.0f);
      // Follows the widening back to the apex, with a fifth of d as the least height: 4 - 20 *
      // 0.075 = 2.5 beats 2, so r = 0.425.
      r = 0.17f * std::max(top - h * widening, 0.2f * d);
      s = 0.17f * std::max(widening, 0.0f);
    } else {
      // Without near vertices the height is taken as 0.7 d at the apex, growing to d at the far
      // end: 0.119 is 0.17 * 0.7 and 0.051 is 0.17 * 0.3.
      r = 0.119f * d;
      s = 0.051f * d / e;
    }
    LighthouseBeam beam;
    beam.articles = group_article_keys(candidates, group);
    beam.apex = a;
    beam.axis = axis;
    beam.length = e;
    beam.radius = 0.3f * r;
    // The radius keeps only 0.3 of r, and the spread makes up the other 0.7 over the length, so
    // the far end still has r + s * e. With r = 0.425, s = 0.01275 and e = 100, the radius is
    // 0.1275 and the spread 0.015725, which gives 1.7 at the end.
    beam.spread = (s * e + 0.7f * r) / e;
    beams.push_back(std::move(beam));
  }
  return beams;
}

}  // namespace kvq_game::world::lbeam
