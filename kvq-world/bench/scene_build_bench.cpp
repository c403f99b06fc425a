// The whole track scene build, headless, over a track the size of a real
// one: 2000 sections of 12 quads (48k triangles), 1000 placed props of a
// library article (2k triangles), 64 textures in each list. The goal: at
// most 100 ms warm, toward a track-and-cars load under 0.5 s.

#include <benchmark/benchmark.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/scn.hpp"
#include "kvq_world/world.hpp"
#include "kvq_testkit/track.hpp"

namespace {

kvq_assets::track::TrackAssets large_track() {
  kvq_assets::track::TrackAssets t;
  t.name = "bench";
  t.crp_bytes = kvq_testkit::track::large_track_crp(2000, 12);
  t.crp = kvq_formats::crp::parse_crp_header(t.crp_bytes).value();
  t.start_scene_forward = kvq_formats::scn::parse_scn(kvq_testkit::track::mission_scene(1000, kvq_testkit::track::kBarrierKey)).value();
  for (int i = 0; i < 64; ++i) {
    kvq_assets::texture::DecodedTexture tex;
    tex.name = "t" + std::to_string(i);
    tex.width = tex.height = 32;
    tex.levels.push_back(std::vector<std::uint8_t>(32 * 32 * 4, static_cast<std::uint8_t>(i)));
    t.textures.push_back(tex);
    tex.name = "e" + std::to_string(i);
    t.env_textures.push_back(std::move(tex));
  }
  t.map = kvq_formats::ini::parse_ini("[header]\nambient=0,0.5,0.5,0.5\n");
  return t;
}

void BM_BuildTrackScene(benchmark::State& state) {
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("off"));
  const auto track = large_track();
  std::size_t triangles = 0, sections = 0, props = 0;
  for (auto _ : state) {
    auto front = kvq_renderer::front::new_headless_front(1280, 720);
    auto world = kvq_game::world::build_track_scene(front, track);
    if (!world) {
      state.SkipWithError(world.error().message().c_str());
      return;
    }
    triangles = world->collision_grid.triangles.size();
    sections = world->sections.size();
    props = world->prop_items.size();
    benchmark::DoNotOptimize(world);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["sections"] = static_cast<double>(sections);
  state.counters["props"] = static_cast<double>(props);
}
BENCHMARK(BM_BuildTrackScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
