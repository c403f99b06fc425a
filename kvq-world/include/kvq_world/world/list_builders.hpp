#pragma once

// Small list builders of the track scene: each walks a list with one rule
// (a filter, a projection, a transform or a fixed-size record reader) and
// returns a new list; none keeps state.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvq_assets/mesh.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_world/world/props.hpp"
#include "kvq_world/world/records.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::list_builders {

using records::LodEntry;
using records::MeshEntry;
using records::OccluderSegment;
using records::PointBox;
using records::Vec3;

using MaterialSource = std::function<std::uint32_t(kvq_renderer::front::RendererFront&, std::uint16_t)>;

// One mesh and material per part, in order.
std::vector<MeshEntry> part_mesh_entries(std::span<const kvq_assets::mesh::MeshPart> parts,
                                         kvq_renderer::front::RendererFront& front, const MaterialSource& material);

// 24-byte records of six f32 (x0, y0, z0, x1, y1, z1); stops at the first
// record outside the declared size or the data.
std::vector<OccluderSegment> read_occluders(std::span<const std::uint8_t> data, std::uint64_t declared_size,
                                            std::uint64_t count);

// 12-byte records from 100 bytes into the Base data, while 112 + 12 i fits.
std::vector<LodEntry> read_lod_entries(std::span<const std::uint8_t> data, std::uint64_t length,
                                       std::uint64_t count);

// Each tag's four bytes (first byte lowest) as text, invalid UTF-8 replaced;
// sorted, so a log line over a set reads the same every run.
std::vector<std::string> tag_names(const std::unordered_set<std::uint32_t>& tags);

// One placement per candidate: its first library record, read; at most n.
template <class Candidate, class Record, class Placement>
std::vector<Placement> collect_smackable_placements(
    std::span<const Candidate> candidates, std::span<const Record> library,
    const std::function<bool(const Record&, const Candidate&)>& refers_to,
    const std::function<std::optional<Placement>(const Record&)>& reader, std::size_t n) {
  std::vector<Placement> out;
  if (n == 0) return out;
  for (const Candidate& c : candidates) {
    for (const Record& r : library) {
      if (!refers_to(r, c)) continue;
      if (auto p = reader(r)) out.push_back(std::move(*p));
      break;
    }
    if (out.size() >= n) break;
  }
  return out;
}

struct BoundPart {
  std::uint8_t slot = 0;
  std::uint8_t variant = 0;
  std::vector<Vec3> points;
};
std::vector<Vec3> bound_points_for_variants(std::span<const BoundPart> parts,
                                            const std::unordered_map<std::uint8_t, std::uint8_t>& chosen,
                                            std::span<const Vec3> extra);

// Positions of the parts whose material is in the set, then the trailing ones.
std::vector<Vec3> material_vertex_positions(std::span<const kvq_assets::mesh::MeshPart> parts,
                                            const std::unordered_set<std::uint16_t>& materials,
                                            std::span<const kvq_assets::mesh::MeshVertex> trailing);

// Positions through a row-vector matrix; the trailing ones through the second.
std::vector<Vec3> transformed_positions(std::span<const kvq_assets::mesh::MeshPart> parts,
                                        const records::RowMatrix& m,
                                        std::span<const kvq_assets::mesh::MeshVertex> trailing,
                                        const records::RowMatrix& m2);

// A zero-size box at the translation of every item with flag 2 whose
// material is not in the set.
std::vector<PointBox> prop_point_boxes(std::span<const records::DrawItem> items,
                                       const std::unordered_set<std::uint32_t>& materials);

// The indices in [start, end) whose group has a cull record; an index past
// the list is a broken invariant.
std::vector<std::uint64_t> groups_with_cull_record(std::span<const props::PropRecord> groups, std::uint64_t start,
                                                   std::uint64_t end);

std::vector<std::int8_t> codes_in_1_to_7(std::span<const std::int8_t> codes);

// The workers' lists in chunk order; a worker that panicked stops the
// program with "HD texture worker".
template <class T>
std::vector<T> join_hd_texture_workers(std::vector<kvq_base::JoinHandle<std::vector<T>>>& workers) {
  std::vector<T> out;
  bool failed = false;
  for (auto& w : workers) {
    auto r = w.join();
    if (!r) {
      failed = true;
      continue;
    }
    if (!failed) out.insert(out.end(), std::make_move_iterator(r->begin()), std::make_move_iterator(r->end()));
  }
  if (failed) kvq_base::panic("HD texture worker");
  return out;
}

}  // namespace kvq_game::world::list_builders
