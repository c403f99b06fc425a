// The lighthouse beams of a track whose animated articles hold one
// 50,000-vertex beam (goal: 20 ms) beside small pieces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kvq_world/world/lbeam.hpp"

namespace {

namespace lbeam = kvq_game::world::lbeam;

// A cone of rings from the lantern out to 40 units, the lantern shared by
// the first vertex of every ring's fan.
lbeam::BeamArticle beam_article(std::uint64_t key, std::size_t vertices) {
  lbeam::BeamArticle a;
  a.part_key = key;
  const std::size_t per_ring = 250;
  for (std::size_t i = 0; a.positions.size() < vertices; ++i) {
    if (i % per_ring == 0) {
      a.positions.push_back({0, 30, 0});
      continue;
    }
    const float s = 0.2f + 40.0f * static_cast<float>(i / per_ring + 1) / static_cast<float>(vertices / per_ring + 1);
    const float t = 6.2831853f * static_cast<float>(i % per_ring) / per_ring;
    a.positions.push_back({s, 30 + 0.15f * s * std::sin(t), 0.15f * s * std::cos(t)});
  }
  return a;
}

void BM_FindLighthouseBeams(benchmark::State& state) {
  std::vector<lbeam::BeamArticle> articles;
  articles.push_back(beam_article(1, 50000));
  for (std::uint64_t k = 2; k < 40; ++k) articles.push_back(beam_article(k, 120));
  lbeam::Transforms transforms;
  for (std::uint64_t k = 1; k < 40; ++k) {
    transforms[k] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 50.0f * static_cast<float>(k % 5), 0, 0, 1};
  }
  std::size_t beams = 0;
  for (auto _ : state) {
    auto list = lbeam::find_lighthouse_beams(articles, transforms);
    beams = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["beams"] = static_cast<double>(beams);
}
BENCHMARK(BM_FindLighthouseBeams)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
