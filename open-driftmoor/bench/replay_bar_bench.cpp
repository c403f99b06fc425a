// One redraw's share of the replay bar during a playback with the bar
// shown: the playback controls (counters, visibility, the empty scripted
// queues) and one pass of the menu keys with a key the bar does not take.
// Goal: under 2 us, no allocation after the first frame.
#include <benchmark/benchmark.h>

#include "kvq_base/log.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/hud/replay_bar_buttons.hpp"
#include "open_driftmoor/app/replay/controls.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace od = open_driftmoor;
namespace keys = od::app::replay::menu_keys;

void BM_ReplayBarFrame(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  od::app::state::AppState app;
  app.race.recorder = kvq_game::replay::new_recording();
  app.race.recorder->state = kvq_game::replay::StreamState::Playing;
  app.race.hud_present = true;
  app.race.player_car.emplace();
  // The automatic replay behind its passed result page.
  app.race.end.result.emplace();
  app.race.end.pages.index = 1;
  const auto bar = od::app::hud::replay_bar_buttons::replay_bar_buttons(640, 480);
  app.replay_state.replay_pointer = od::app::hud::replay_bar_buttons::cell_aim_point(bar, 2);
  od::app::race_start::launch_services::LoopContext frame;

  const auto one_frame = [&] {
    app.replay_state.menu_keys.push_back(keys::kRetry);
    const bool ends = od::app::replay::controls::run_replay_controls(app, frame);
    const bool handled = keys::run_menu_keys(app, frame);
    benchmark::DoNotOptimize(ends);
    benchmark::DoNotOptimize(handled);
    ++app.race.race_tick;
  };
  one_frame();  // the first frame grows the queues and the page list
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) one_frame();
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
  state.counters["shown"] = app.replay_state.replay_buttons.fade == 1 ? 1.0 : 0.0;
}
BENCHMARK(BM_ReplayBarFrame);

}  // namespace

BENCHMARK_MAIN();
