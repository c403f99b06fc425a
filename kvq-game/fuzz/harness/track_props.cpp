// A whole track or car CRP through the track world's readers: the prop
// records and their cells, the fitted tree's input, and the car box and
// body bound points.
#include <algorithm>

#include "kvq_fuzz.hpp"
#include "kvq_game/fitted_tree.hpp"
#include "kvq_game/world/car_model/part_bounds.hpp"
#include "kvq_game/world/cull.hpp"
#include "kvq_game/world/props.hpp"

namespace {

namespace crp = kvq_formats::crp;
namespace world = kvq_game::world;

// Bounds the harness's own work on the tree.
constexpr std::size_t kTreePoints = 4096;
constexpr std::size_t kPlacements = 8;

void run(std::span<const std::uint8_t> in) {
  auto header = crp::parse_crp_header(in);
  if (!header) return;

  kvq_assets::track::TrackAssets track;
  track.crp = *header;
  track.crp_bytes.assign(in.begin(), in.end());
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
  const world::cull::PropCells cells = world::cull::prop_cull_cells(tree, props);
  kvq_fuzz::keep(cells);

  if (auto articles = crp::crp_article_entries(track.crp, track.crp_bytes)) {
    for (std::size_t a = 0; a < std::min<std::size_t>(articles->size(), kPlacements); ++a) {
      kvq_fuzz::keep(world::props::article_lod_levels(track, (*articles)[a].entries));
    }
  }

  kvq_assets::car::CarFiles car;
  car.crp = *header;
  car.crp_bytes = std::move(track.crp_bytes);
  kvq_fuzz::keep(world::car_model::part_bounds::measure_car_box(car, 5));
  kvq_fuzz::keep(world::car_model::part_bounds::measure_car_box(car, 1));
  kvq_fuzz::keep(world::car_model::part_bounds::load_crp_bounds_into_body(car));
}

}  // namespace

// Records of every article and the tree over their footprints.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
