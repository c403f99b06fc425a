// The race's lamp list built from 2,000 lamp flares and 400 painted bulbs
// (goal: 5 ms), and one nearest-slice query over 10,000 slices (goal: 2 µs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_game/lamps.hpp"
#include "kvq_game/spatial.hpp"
#include "kvq_testkit/crp_meshes.hpp"

namespace {

namespace lamps = kvq_game::lamps;
namespace meshes = kvq_testkit::crp_meshes;

// A winding road of `n` slices one unit apart.
kvq_game::race::RaceTrack road(std::size_t n) {
  kvq_game::race::RaceTrack t;
  float x = 0, z = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The heading grows by 0.0003 radians a slice, so the road bends one way: about 1.2 radians
    // over 4,000 slices and just under 3 over 10,000, short of half a turn.
    const float a = 0.0003f * static_cast<float>(i);
    kvq_game::race::TrackSlice s;
    s.forward = {std::cos(a), 0.0f, std::sin(a)};
    s.position = {x, 0.5f * std::sin(0.01f * static_cast<float>(i)), z};
    // The step follows the position's use, so slice 0 lies at x = z = 0 and each later slice is
    // one unit on in plan, along the previous slice's forward.
    x += s.forward.x;
    z += s.forward.z;
    t.slices.push_back(s);
  }
  return t;
}

void BM_PlaceStreetLamps(benchmark::State& state) {
  const auto track = road(4000);
  kvq_game::world::TrackWorld world;
  for (std::size_t i = 0; i < 2000; ++i) {
    // i * 2 ends at 3,998, so with 4,000 slices the modulo never wraps and the flares take every
    // second slice.
    const auto& s = track.slices[(i * 2) % track.slices.size()].position;
    kvq_game::world::lights::FlareEntry f;
    f.position = {s.x + (i % 2 == 0 ? 6.0f : -6.0f), s.y + 7.0f, s.z};
    // Every third flare gets the first code: 667 against 1,333. Both codes have an entry in defs
    // below.
    f.name = lamps::name_code(i % 3 == 0 ? "tnac" : "pmal");
    world.track_flares.push_back(f);
  }
  std::vector<kvq_formats::particle_dat::FlareRecord> defs(2);
  defs[0].value_0 = lamps::name_code("pmal");
  defs[0].value_28 = 0x2080FF;
  defs[1].value_0 = lamps::name_code("tnac");
  defs[1].value_28 = 0xFFFFFF;
  // Two walls of ten strips 200 long, twenty bulbs each, beside the first
  // slices (a straight start: x along the road).
  meshes::MeshCrpPlan plan;
  plan.textures = {"ttm1"};
  for (int side = 0; side < 2; ++side) {
    for (int k = 0; k < 10; ++k) {
      plan.articles.push_back(meshes::wall_strip(200.0f * k, 200.0f * (k + 1), side == 0 ? 6.0f : -6.0f, 0, 8, 0, 20));
    }
  }
  kvq_assets::track::TrackAssets assets;
  assets.crp_bytes = meshes::mesh_crp(plan);
  // The header is parsed from the stored bytes, so crp_bytes has to be filled first.
  assets.crp = *kvq_formats::crp::parse_crp_header(assets.crp_bytes);
  kvq_renderer::scene::CoverBox box;
  box.centre = {1000, 0, 0};
  box.forward = {1, 0, 0};
  box.lateral = {0, 0, 1};
  box.up = {0, 1, 0};
  box.half_length = box.nominal_half_length = 1000;
  box.half_width = 20;
  box.ceiling = 12;
  box.weight_back = box.weight_front = 1.0f;
  std::vector<kvq_renderer::scene::CoverBox> boxes(40, box);
  // Only the last box keeps its centre at x = 1000 and so spans 0 to 2000, the length of the
  // walls. The other 39 are centred from 5000 to 8800 and start no nearer than x = 4000, past the
  // walls' end.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) boxes[i].centre = {5000.0f + 100.0f * i, 0, 0};

  lamps::LampSources in;
  in.flare_definitions = defs;
  in.track = &assets;
  in.cover_boxes = boxes;
  in.world = &world;
  in.race_track = &track;
  std::size_t count = 0;
  for (auto _ : state) {
    auto list = lamps::place_street_lamps(in);
    count = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["lamps"] = static_cast<double>(count);
}
BENCHMARK(BM_PlaceStreetLamps)->Unit(benchmark::kMillisecond);

void BM_NearestSlice(benchmark::State& state) {
  const auto track = road(10000);
  std::vector<kvq_game::spatial::Point> points;
  for (const auto& s : track.slices) points.push_back({s.position.x, s.position.y, s.position.z});
  const auto index = kvq_game::spatial::build_spatial_index(points);
  std::size_t i = 0;
  for (auto _ : state) {
    // 7919 shares no factor with 10,000, so the queries visit every slice once before repeating,
    // and in far jumps: 0, 7919, 5838.
    const auto& s = track.slices[(i * 7919) % track.slices.size()].position;
    ++i;
    benchmark::DoNotOptimize(kvq_game::spatial::nearest_point(index, {s.x + 5.0f, s.y + 6.0f, s.z - 3.0f}));
  }
}
BENCHMARK(BM_NearestSlice)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
