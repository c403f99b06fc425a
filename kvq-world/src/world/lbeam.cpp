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

std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

std::string vec_text(const Vec3& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

struct Key3 {
  std::int64_t x, y, z;
  friend bool operator==(const Key3&, const Key3&) = default;
};
struct Key3Hash {
  std::size_t operator()(const Key3& k) const noexcept {
    return std::hash<std::int64_t>{}(k.x * 73856093 ^ k.y * 19349663 ^ k.z * 83492791);
  }
};
std::int64_t cell_of(float v) {
  const double c = std::floor(static_cast<double>(v) / kCoincide);
  return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
}

// How many vertices (itself included) lie closer than 0.05 to each vertex:
// equal positions are counted once with their number, and the neighbours
// looked up through cells of 0.05, so a large article cannot stall the load.
std::vector<std::uint64_t> coincidence_counts(std::span<const Vec3> vertices) {
  struct Unique {
    Vec3 p;
    std::uint64_t weight;
  };
  std::vector<Unique> unique;
  std::vector<std::size_t> unique_of(vertices.size());
  std::unordered_map<Key3, std::size_t, Key3Hash> by_bits;
  std::unordered_map<Key3, std::vector<std::size_t>, Key3Hash> cells;
  std::vector<std::uint64_t> counts(vertices.size(), 1);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const auto& p = vertices[i];
    if (!finite(p)) {
      unique_of[i] = std::numeric_limits<std::size_t>::max();
      continue;
    }
    // +0 and -0 are one position.
    const Key3 bits{std::bit_cast<std::int32_t>(p[0] + 0.0f), std::bit_cast<std::int32_t>(p[1] + 0.0f),
                    std::bit_cast<std::int32_t>(p[2] + 0.0f)};
    const auto [it, fresh] = by_bits.try_emplace(bits, unique.size());
    if (fresh) {
      unique.push_back({p, 0});
      cells[{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])}].push_back(it->second);
    }
    ++unique[it->second].weight;
    unique_of[i] = it->second;
  }
  std::vector<std::uint64_t> unique_counts(unique.size(), 0);
  for (std::size_t u = 0; u < unique.size(); ++u) {
    const auto& p = unique[u].p;
    const Key3 c{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])};
    std::uint64_t n = 0;
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = cells.find({c.x + dx, c.y + dy, c.z + dz});
          if (it == cells.end()) continue;
          for (const std::size_t o : it->second) {
            if (length(sub(unique[o].p, p)) < kCoincide) n += unique[o].weight;
          }
        }
      }
    }
    unique_counts[u] = n;
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (unique_of[i] != std::numeric_limits<std::size_t>::max()) counts[i] = unique_counts[unique_of[i]];
  }
  return counts;
}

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
  c.world = t == transforms.end() ? c.apex : kvq_base::geometry::transform_point(t->second, c.apex);
  return c;
}

std::vector<std::size_t> collect_beam_group(std::span<const BeamCandidate> candidates, std::vector<bool>& grouped,
                                            std::size_t leader) {
  std::vector<std::size_t> group;
  const Vec3& at = candidates[leader].world;
  for (std::size_t k = leader; k < candidates.size(); ++k) {
    if (grouped[k]) continue;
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
    if (points.empty() || !(reach >= kLeastReach)) continue;

    const auto far = far_vertices(points, a, reach);
    Vec3 c{};
    for (const auto& p : far) {
      for (std::size_t i = 0; i < 3; ++i) c[i] += p[i];
    }
    for (float& v : c) v /= static_cast<float>(far.size());
    const Vec3 toward = sub(c, a);
    const float l = length(toward);
    if (!(std::isfinite(1.0f / l) && 1.0f / l > 0.0f)) continue;
    const Vec3 axis{toward[0] / l, toward[1] / l, toward[2] / l};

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
      const float widening = (d - top) / std::max(e - h, 1.0f);
      r = 0.17f * std::max(top - h * widening, 0.2f * d);
      s = 0.17f * std::max(widening, 0.0f);
    } else {
      r = 0.119f * d;
      s = 0.051f * d / e;
    }
    LighthouseBeam beam;
    beam.articles = group_article_keys(candidates, group);
    beam.apex = a;
    beam.axis = axis;
    beam.length = e;
    beam.radius = 0.3f * r;
    beam.spread = (s * e + 0.7f * r) / e;
    beams.push_back(std::move(beam));
  }
  return beams;
}

}  // namespace kvq_game::world::lbeam
