// A track's CRP file through the mesh assembly, the data-buffer readers, the
// pass-op lookups and the collision triangles.
#include "kvq_assets/track.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_assets::track;
  auto crp = kvq_formats::crp::parse_crp_header(in);
  if (!crp) return;
  TrackAssets track;
  track.crp_bytes.assign(in.begin(), in.end());
  track.crp = std::move(*crp);
  // One budget for the file, as a loader keeps all of these at once.
  kvq_formats::crp::CrpFileBudget budget(in.size());
  kvq_fuzz::keep(read_crp_data_buffers(track.crp, track.crp_bytes, &budget));
  const auto entries = read_crp_index_buffers(track, &budget);
  const auto materials = kvq_formats::crp::crp_rmth_materials(track.crp, track.crp_bytes, &budget);
  if (entries && materials) {
    for (const auto& entry : *entries) {
      kvq_fuzz::keep(material_pass_ops(*materials, entry));
      kvq_fuzz::keep(material_pass_ops_b(*materials, entry));
    }
  }
  const auto set = assemble_track_mesh(track, &budget);
  if (!set) return;
  kvq_fuzz::keep(collect_collision_triangles(*set, [](std::uint16_t g) { return g; }));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
