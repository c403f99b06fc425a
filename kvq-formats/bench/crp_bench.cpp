// Header parse and full article decode of synthetic track- and car-sized CRP files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>

#include "kvq_formats/crp.hpp"
#include "kvq_testkit/crp.hpp"

namespace {

namespace tk = kvq_testkit::crp;
using namespace kvq_formats::crp;

// The generators' defaults: a track of 500 articles and 4500 "pr" entries at
// two levels of detail, a car of 40 articles at three.
const tk::SyntheticCrp& track_file() {
  // Built on the first call and kept, so repeated calls of a benchmark share one file.
  static const tk::SyntheticCrp file = tk::track_like_crp();
  return file;
}

const tk::SyntheticCrp& car_file() {
  static const tk::SyntheticCrp file = tk::car_like_crp();
  return file;
}

// Being noreturn, it lets callers dereference their result right after the check.
[[noreturn]] void die(const char* what, const kvq_formats::FormatError& e) {
  std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
  std::abort();
}

void header_parse(benchmark::State& state, const tk::SyntheticCrp& file) {
  for (auto _ : state) {
    auto crp = parse_crp_header(file.bytes);
    if (!crp) die("header", crp.error());
    benchmark::DoNotOptimize(crp);
  }
  // Decimal megabytes, 10^6 bytes. The counter has no rate flag, so it prints the plain size.
  state.counters["file_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
}

// Header parse, article list, then every article at every level of detail.
void all_articles(benchmark::State& state, const tk::SyntheticCrp& file, bool variant) {
  std::size_t positions = 0;
  for (auto _ : state) {
    auto crp = parse_crp_header(file.bytes);
    if (!crp) die("header", crp.error());
    auto articles = crp_article_entries(*crp, file.bytes);
    if (!articles) die("articles", articles.error());
    // Reset on each pass, so the counter reports the positions of one pass and not a sum that
    // grows with the iteration count.
    positions = 0;
    for (const CrpArticleEntries& a : *articles) {
      auto article = parse_crp_article(*crp, file.bytes, a.entries, 0, variant, std::nullopt);
      if (!article) die("article", article.error());
      // Summed over every primitive of every article; reading the sizes also uses the decoded
      // result.
      for (const CrpPrimitive& p : article->primitives) positions += p.positions.size();
      benchmark::DoNotOptimize(article);
    }
  }
  // Throughput is measured against the whole file size once per pass, not against the size of the
  // decoded output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
  state.counters["file_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
  state.counters["articles"] = static_cast<double>(file.articles);
  state.counters["primitives"] = static_cast<double>(file.primitives);
  state.counters["positions"] = static_cast<double>(positions);
}

// The file is an argument, so it is generated before header_parse starts its timed loop. The same
// holds for the three wrappers below, where only the car passes true for variant.
void BM_CrpTrackHeader(benchmark::State& state) { header_parse(state, track_file()); }
void BM_CrpTrackAllArticles(benchmark::State& state) { all_articles(state, track_file(), false); }
void BM_CrpCarHeader(benchmark::State& state) { header_parse(state, car_file()); }
void BM_CrpCarAllArticles(benchmark::State& state) { all_articles(state, car_file(), true); }

BENCHMARK(BM_CrpTrackHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrpTrackAllArticles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrpCarHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrpCarAllArticles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
