/*
 * Times the building of primitive meshes and of material meshes over the same synthetic track
 * articles. Each benchmark parses the articles and overwrites their primitive kinds before its
 * timed loop, so only mesh building is measured. The loop takes the articles by const reference
 * and drops the built parts after each one.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kvq_assets/mesh.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_testkit/crp.hpp"

namespace {

using namespace kvq_formats::crp;

// Every article of a track-like file, parsed once.
std::vector<CrpArticle> track_articles() {
  const auto file = kvq_testkit::crp::track_like_crp();
  const auto crp = parse_crp_header(file.bytes);
  const auto list = crp_article_entries(*crp, file.bytes);
  std::vector<CrpArticle> out;
  for (const auto& a : *list) {
    // An article that does not parse is left out.
    auto article = parse_crp_article(*crp, file.bytes, a.entries, 0, false, std::nullopt);
    if (article) out.push_back(std::move(*article));
  }
  return out;
}

// Gives each primitive a kind the builders draw: strips, lists and quads.
void set_kinds(std::vector<CrpArticle>& articles) {
  std::uint32_t k = 0;
  for (auto& a : articles) {
    for (auto& p : a.primitives) {
      const std::uint32_t kinds[] = {1, 3, 4};
      // k runs on across articles, so the kinds keep cycling even when articles hold few
      // primitives. The line below sees k already raised: the first primitive gets 1 and 1, the
      // seventh 1 and 0.
      p.words_0[0] = kinds[k++ % 3];
      p.words_0[1] = k % 7;
    }
  }
}

void BM_BuildPrimitiveMeshes(benchmark::State& state) {
  auto articles = track_articles();
  set_kinds(articles);
  std::size_t primitives = 0;
  for (const auto& a : articles) primitives += a.primitives.size();
  for (auto _ : state) {
    std::uint64_t skipped = 0;
    for (const auto& a : articles) {
      auto parts = kvq_assets::mesh::build_primitive_meshes(a, 0, skipped);
      benchmark::DoNotOptimize(parts);
    }
  }
  // A plain total for one pass over the articles, not multiplied by the iterations.
  state.counters["primitives"] = static_cast<double>(primitives);
}
BENCHMARK(BM_BuildPrimitiveMeshes)->Unit(benchmark::kMillisecond);

void BM_BuildMaterialMeshes(benchmark::State& state) {
  auto articles = track_articles();
  set_kinds(articles);
  for (auto _ : state) {
    std::uint64_t skipped = 0;
    for (const auto& a : articles) {
      auto parts = kvq_assets::mesh::build_material_meshes(a, 0, skipped);
      benchmark::DoNotOptimize(parts);
    }
  }
}
BENCHMARK(BM_BuildMaterialMeshes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
