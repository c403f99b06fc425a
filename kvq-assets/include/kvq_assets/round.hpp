#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_assets/mesh.hpp"

// Rounded details: wheels made truly round about the x axis, small curved
// parts refined into curved triangles from their own normals, hard edges
// kept sharp.
namespace kvq_assets::round {

// Part classes.
inline constexpr std::uint8_t kRadial = 0;
inline constexpr std::uint8_t kCurved = 1;
inline constexpr std::uint8_t kUnrefined = 2;

// Where a vertex of a refined mesh came from: the corners of its input
// triangle (vertex numbers of the input mesh) and the weights, summing to 1.
struct SourceWeights {
  std::array<std::uint32_t, 3> vertices{};
  std::array<float, 3> weights{};
  friend bool operator==(const SourceWeights&, const SourceWeights&) = default;
};

struct RoundedMesh {
  mesh::MeshData mesh;
  std::vector<SourceWeights> sources;  // one per vertex of `mesh`
  float max_offset = 0;                // largest distance of a curved point from its flat point
};

std::uint8_t rounding_part_class(std::string_view name, bool radial);

// Radial rounding with `segments` per full circle and the level capped at
// `level_cap`; nothing when the part has no arc to round.
std::optional<RoundedMesh> round_part_mesh(const mesh::MeshData& mesh, std::uint32_t segments,
                                           std::uint32_t level_cap);

// Curved triangles at `level`, sides whose normals differ by more than the
// crease cosine kept hard; nothing when the part is already flat enough.
std::optional<RoundedMesh> curve_part_mesh(const mesh::MeshData& mesh, std::uint32_t level,
                                           float crease_cosine);

// Appends, for each source, the weighted sum of its three points. Every
// vertex number must lie within `points` (panic otherwise).
void barycentric_points(std::span<const SourceWeights> sources,
                        std::span<const std::array<float, 3>> points,
                        std::vector<std::array<float, 3>>& out);

// The weights of a triangle's sample grid at level n: (n + 1)(n + 2) / 2
// triples, row by row.
std::vector<std::array<float, 3>> barycentric_grid(std::uint32_t n);

// Appends the n² triangles of the grid whose first sample is vertex `first`.
void grid_triangle_indices(std::uint32_t n, std::uint32_t first, std::vector<std::uint32_t>& out);

// The edge map of curve_part_mesh: quantised end points, smaller first.
struct EdgeKey {
  std::array<std::int32_t, 3> a{};
  std::array<std::int32_t, 3> b{};
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};
struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& k) const noexcept;
};
struct EdgeRecord {
  std::uint32_t count = 0;
  std::array<float, 3> normal_a{};
  std::array<float, 3> normal_b{};
  bool hard = false;
};
using EdgeMap = std::unordered_map<EdgeKey, EdgeRecord, EdgeKeyHash>;

bool is_hard_edge(const EdgeMap& edges, const std::array<float, 3>& p,
                  const std::array<float, 3>& q);

}  // namespace kvq_assets::round
