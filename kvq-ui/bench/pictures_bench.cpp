// Menu pictures and movies against the 2 ms frame: a picture-cache hit
// (which must allocate nothing), the busy test of a screen with two panels
// and a background, and two 256 x 192 movies advanced by one frame each
// with the headless upload.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "kvq_ui/layout/busy.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/mad.hpp"

namespace {

using namespace kvq_game::layout;
namespace lt = kvq_testkit::layout_text;
namespace fsh = kvq_testkit::fsh;
using screen::Screen;

// Times three per-frame jobs on small screens made of bare labels, which are parsed from generated
// layout text. The picture and movie benches first write their files into a temporary data tree
// and do the first load outside the timed loop, so the loop sees just the repeated work. Counts
// taken before and after the loop then show whether it allocated, uploaded or advanced as
// expected.
Screen labels(std::size_t n) {
  return screen::make_screen(
      kvq_formats::lc::parse_lc_layout(lt::lay_script(std::vector<lt::LayElement>(n, {"KVQ5.LABEL", {}}))), nullptr,
      nullptr);
}

std::vector<std::uint8_t> icons_file() {
  fsh::ShpiFilePlan plan;
  for (int i = 0; i < 8; ++i) {
    // Entry i is filled with the byte i, so no two of the eight pictures are alike.
    const std::vector<std::uint8_t> px(16 * 16 * 4, static_cast<std::uint8_t>(i));
    plan.entries.push_back({"ic" + std::to_string(i), {fsh::image_block_rgba(fsh::PixelFormat::Argb32, 16, 16, px)},
                            std::nullopt});
  }
  return fsh::write_shpi(plan).bytes;
}

void BM_PictureCacheHit(benchmark::State& state) {
  kvq_testkit::FeDataTree tree;
  tree.write_art("weeicons.fsh", icons_file());
  const kvq_assets::GameDataRoot root{tree.root()};
  kvq_renderer::images::HeadlessImageUpload upload;
  Screen s = labels(40);
  // Fills the cache and makes the one upload allowed. The call in the loop must repeat these
  // arguments exactly, or it would measure a miss.
  pictures::set_element_picture(s, upload, root, "Art", 12, "weeicons.fsh", 3);
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    pictures::set_element_picture(s, upload, root, "Art", 12, "weeicons.fsh", 3);
    benchmark::DoNotOptimize(pictures::cached_picture(s, 3));
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("a cache hit allocated");
  // The single upload is the one from before the loop; a second means the cache was missed.
  if (upload.uploads().size() != 1) state.SkipWithError("a cache hit uploaded");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_PictureCacheHit);

void BM_ScreenIsBusy(benchmark::State& state) {
  // Nothing moves, so every screen is asked.
  Screen s = labels(60);
  // The labels are elements 0 to 59, so keys 60 and 61 clash with none of them. The screen owns
  // both panels and the background.
  s.panels.emplace(60, std::make_unique<Screen>(labels(20)));
  s.panels.emplace(61, std::make_unique<Screen>(labels(20)));
  s.next = std::make_unique<Screen>(labels(5));
  for (auto _ : state) benchmark::DoNotOptimize(busy::screen_is_busy(s));
}
BENCHMARK(BM_ScreenIsBusy);

void BM_UpdateScreenMovies(benchmark::State& state) {
  kvq_testkit::FeDataTree tree;
  {
    const auto tables = kvq_testkit::madtables_bin(kvq_testkit::invented_mad_tables());
    // The temporary stream is closed at the end of this statement, so the tables are on disk
    // before a movie is opened.
    std::ofstream(tree.root() / "madtables.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(tables.data()), static_cast<std::streamsize>(tables.size()));
  }
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 8; ++i) {
    // The last value is 7 * 13 = 91, which still fits a signed byte; more than ten frames would
    // pass 127.
    const auto f = kvq_testkit::mad_flat_key_frame(256, 192, 40 * 65536, static_cast<std::int8_t>(i * 13));
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  tree.write_movie("loop.mad", bytes);
  const kvq_assets::GameDataRoot root{tree.root()};
  kvq_renderer::images::HeadlessImageUpload upload;
  Screen s = labels(4);
  movie::start_element_movie(s, upload, root, 1, "Movies", "loop.mad", 0, nullptr);
  movie::start_element_movie(s, upload, root, 3, "Movies", "loop.mad", 0, nullptr);
  // With a movie absent the loop would time less work and still look like a good result.
  if (s.movies.size() != 2) {
    state.SkipWithError("the movies did not open");
    return;
  }
  // Read after both movies are open, so that uploads made by opening them stay out of the average.
  // Two movies moving one frame each give 2.
  const std::size_t updates = upload.updates();
  for (auto _ : state) movie::update_screen_movies(s, upload, 40, nullptr, 100);
  state.counters["frames_per_call"] = benchmark::Counter(static_cast<double>(upload.updates() - updates),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateScreenMovies)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
