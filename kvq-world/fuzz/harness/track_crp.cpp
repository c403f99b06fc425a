// A whole track or car CRP through the track world's readers, as the track
// load runs them: the prop records and their cells, the fitted tree's input,
// the flares and lights, the camera blocks (one budget for the file), and the
// car box and body bound points.
#include <algorithm>
#include <cstddef>

#include "kvq_assets/track.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_world/fitted_tree.hpp"
#include "kvq_world/world/car_model/part_bounds.hpp"
#include "kvq_world/world/cull.hpp"
#include "kvq_world/world/lights.hpp"
#include "kvq_world/world/props.hpp"
#include "kvq_world/world/record_blocks.hpp"

namespace {

namespace kc = kvq_formats::crp;
namespace world = kvq_game::world;
using kvq_assets::track::TrackAssets;

// Bounds the harness's own work: a few blocks and placements reach every
// path of the readers.
constexpr std::size_t kMaxBlocks = 16;
constexpr std::size_t kTreePoints = 4096;
constexpr std::size_t kPlacements = 8;

void read_camera_blocks(const TrackAssets& track, kc::CrpFileBudget& budget) {
  std::size_t seen = 0;
  for (const kc::CrpEntry& e : track.crp.levels) {
    if (!e.is_tag(kc::tag_code("CmAn"))) continue;
    if (++seen > kMaxBlocks) break;
    const auto keys = world::record_blocks::read_record_block(track.crp_bytes, e, &budget);
    kvq_fuzz::keep(keys);
    // The reader refuses a single key.
    if (keys && keys->size() < 2) __builtin_trap();
  }
}

void read_props(const TrackAssets& track) {
  const std::vector<world::props::PropRecord> props = world::props::prop_records(track);
  kvq_fuzz::keep(props);

  std::vector<world::cull::Placement> placements;
  for (std::size_t a = 0; a < std::min(props.size(), kPlacements); ++a) {
    world::cull::Placement p;
    p.article = a;
    p.matrix[3] = {10.0f * static_cast<float>(a), 0, 0, 1};
    placements.push_back(p);
  }
  world::cull::TreeInput input = world::cull::fitted_tree_input(track, props, placements);
  if (input.points.size() > kTreePoints) input.points.resize(kTreePoints);
  const auto tree = kvq_game::fitted_tree::build_fitted_tree(input.min, input.max, input.points);
  kvq_fuzz::keep(world::cull::prop_cull_cells(tree, props));

  if (auto articles = kc::crp_article_entries(track.crp, track.crp_bytes)) {
    for (std::size_t a = 0; a < std::min<std::size_t>(articles->size(), kPlacements); ++a) {
      kvq_fuzz::keep(world::props::article_lod_levels(track, (*articles)[a].entries));
    }
  }
}

void read_track(const TrackAssets& track, kc::CrpFileBudget& budget) {
  using namespace world::lights;
  kvq_fuzz::keep(article_flares(track, &budget));
  kvq_fuzz::keep(article_lights(track, &budget));
  read_camera_blocks(track, budget);
  read_props(track);
}

void read_car(TrackAssets&& track) {
  namespace pb = world::car_model::part_bounds;
  kvq_assets::car::CarFiles car;
  car.crp = std::move(track.crp);
  car.crp_bytes = std::move(track.crp_bytes);
  kvq_fuzz::keep(pb::measure_car_box(car, 5));
  kvq_fuzz::keep(pb::measure_car_box(car, 1));
  kvq_fuzz::keep(pb::load_crp_bounds_into_body(car));
}

void run(std::span<const std::uint8_t> in) {
  auto crp = kc::parse_crp_header(in);
  if (!crp) return;
  TrackAssets track;
  track.crp_bytes.assign(in.begin(), in.end());
  track.crp = std::move(*crp);
  kc::CrpFileBudget budget(in.size());
  read_track(track, budget);
  read_car(std::move(track));
}

}  // namespace

// The prop records and the tree over their footprints keep the most.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
