// The in-race panel's pass over a ring of 720 frame records: a plain frame
// (goal: 60 us) and a frame that refreshes the statistics (goal: 300 us).

#include <benchmark/benchmark.h>

#include <chrono>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_testkit/fnt_grid.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/app/race_panel/panel.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace rp = open_driftmoor::app::race_panel;
using Clock = std::chrono::steady_clock;

// Times the panel pass on a fixed race: the struct builds one opponent, a headless front, a font,
// a visible panel and a full ring, and both benchmarks run the pass on it, emptying the sprite
// list first. The clock is read once and that same moment goes to each pass, so the records do not
// age during a run. One benchmark lets the statistics stand, the other discards their mark before
// each pass.
struct PanelBenchRace {
  open_driftmoor::app::state::AppState app;
  Clock::time_point now = Clock::now();

  PanelBenchRace() {
    open_driftmoor::testing::build_race(app, {.opponents = 1, .track_world = false});
    app.front = kvq_renderer::front::new_headless_front(1280, 720);
    kvq_renderer::images::HeadlessImageUpload upload;
    auto& p = app.race_panel;
    p.font = kvq_game::text::load_fe_font(
        upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::ascii_grid_font()).value());
    p.font_tried = true;
    p.white = 1;
    rp::set_race_panel_visible(app, true);
    auto& ring = app.frame.panel_frame_ring;
    // Records go in oldest first, 12 ms apart: record 0 is 8640 ms before now and record 719 is 12
    // ms before it. The second value cycles through seven steps, 0.012 to 0.018.
    for (int i = 0; i < 720; ++i)
      ring.push_back({now - std::chrono::milliseconds(12 * (720 - i)), 0.012f + 0.001f * static_cast<float>(i % 7)});
  }
};

void BM_RacePanelFrame(benchmark::State& state) {
  PanelBenchRace r;
  rp::race_panel_pass(r.app, r.now);  // the statistics of this quarter second
  auto& sprites = r.app.scene_state.scene.sprites;
  for (auto _ : state) {
    sprites.clear();
    rp::race_panel_pass(r.app, r.now);
    benchmark::DoNotOptimize(sprites.data());
  }
  // The list is emptied before each pass, so this is the count of one pass, not a sum.
  state.counters["sprites"] = static_cast<double>(sprites.size());
}
BENCHMARK(BM_RacePanelFrame)->Unit(benchmark::kMicrosecond);

void BM_RacePanelStatisticsFrame(benchmark::State& state) {
  PanelBenchRace r;
  auto& sprites = r.app.scene_state.scene.sprites;
  for (auto _ : state) {
    sprites.clear();
    // Without a mark the next pass has to take the statistics again, although its time has not
    // moved.
    r.app.race_panel.stats_mark.reset();
    rp::race_panel_pass(r.app, r.now);
    benchmark::DoNotOptimize(sprites.data());
  }
}
BENCHMARK(BM_RacePanelStatisticsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
