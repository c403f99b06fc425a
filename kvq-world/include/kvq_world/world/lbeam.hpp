#pragma once

// Lighthouse beams told by their shape: among the track's animated articles,
// pieces whose vertices converge on one lantern and reach at least 5 units
// from it. Pieces whose lanterns meet in the world make one beam, drawn as a
// soft cone (ENHANCEMENT E44).

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kvq_base/geometry.hpp"

namespace kvq_game::world::lbeam {

using Vec3 = kvq_base::geometry::Vec3;
using RowMatrix = kvq_base::geometry::Mat4;  // p' = x row0 + y row1 + z row2 + row3

// An animated article of the track: its key and its vertices in its own space.
struct BeamArticle {
  std::uint64_t part_key = 0;
  std::vector<Vec3> positions;
};

// An article's lantern: in its own space and placed in the world.
struct BeamCandidate {
  std::uint64_t key = 0;
  Vec3 apex{};
  Vec3 world{};
  friend bool operator==(const BeamCandidate&, const BeamCandidate&) = default;
};

struct LighthouseBeam {
  std::vector<std::uint64_t> articles;              // leader first
  std::vector<std::array<std::uint64_t, 3>> parts;  // section, variant, item; the scene build fills it
  Vec3 apex{};   // in the leader's space
  Vec3 axis{};   // unit, from the apex along the beam
  float length = 0.0f;
  float radius = 0.0f;  // at the apex
  float spread = 0.0f;  // radius gained per unit of length
  friend bool operator==(const LighthouseBeam&, const LighthouseBeam&) = default;
};

using Transforms = std::unordered_map<std::uint64_t, RowMatrix>;

// One beam per group of articles whose world lanterns lie within 1 of the
// group leader's, in leader order; groups without a beam's shape give none.
std::vector<LighthouseBeam> find_lighthouse_beams(std::span<const BeamArticle> articles, const Transforms& transforms);

// The steps, for the tests.
BeamCandidate beam_candidate(const BeamArticle& article, const Transforms& transforms);
// Members of leader j among the ungrouped candidates from j on; marks them grouped.
std::vector<std::size_t> collect_beam_group(std::span<const BeamCandidate> candidates, std::vector<bool>& grouped,
                                            std::size_t leader);
// Every member's vertices moved so that its apex meets the leader's.
std::vector<Vec3> gather_group_vertices(std::span<const BeamArticle> articles,
                                        std::span<const BeamCandidate> candidates, std::span<const std::size_t> group);
// Points at least 0.9 × reach from the apex.
std::vector<Vec3> far_vertices(std::span<const Vec3> points, const Vec3& apex, float reach);
// Points whose distance along the axis lies strictly within 0.02 … 0.3 of the length.
std::vector<Vec3> near_vertices(std::span<const Vec3> points, const Vec3& apex, const Vec3& axis, float length);
std::vector<std::uint64_t> group_article_keys(std::span<const BeamCandidate> candidates,
                                              std::span<const std::size_t> group);

}  // namespace kvq_game::world::lbeam
