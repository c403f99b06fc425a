// A 100-token front-end key script on a small screen, on a fake clock (the
// waits cost no time). Goal: at most 50 ms for the script.
#include <benchmark/benchmark.h>

#include "fe_fixture.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace seq = open_driftmoor::app::glue::fe_seq;
using open_driftmoor::app::state::AppState;
using Clock = std::chrono::steady_clock;
using kvq_platform::window::ActiveLoop;

class BenchClock final : public open_driftmoor::app::idle::PacerPlatform {
 public:
  Clock::time_point t{};
  Clock::time_point now() override { return t; }
  void sleep_for(std::chrono::nanoseconds d) override { t += d; }
};

// The app's frame hooks with empty bodies, so frames asked for through them add no drawing or
// widget work to the script's time.
class NoFrames final : public open_driftmoor::app::loop_state::FrameHooks {
 public:
  void app_frame(AppState&, ActiveLoop*) override {}
  void build_fe_widgets(AppState&, ActiveLoop*, bool) override {}
};

void BM_KeyScript100(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  open_driftmoor::testing::FeTree tree;
  using E = kvq_testkit::layout_text::LayElement;
  tree.screen("main", "ID_MAIN",
              {E{"KVQ5.GOTOBUTTON", {{"name", "ID_A"}, {"callback", "NOTHING"}, {"pos", "100,100"}}},
               E{"KVQ5.INPUTBOX", {{"accessor", "Player.Name"}, {"pos", "100,200"}}}});
  AppState app;
  app.game_data_root = tree.tree.root();
  app.window_loop.hooks = std::make_unique<NoFrames>();
  app.race_setup.emplace();
  open_driftmoor::app::fe_flow::open_fe_screen(app, "main", 0, true);
  BenchClock clock;
  const kvq_game::enhanced::EnvSwitches switches;
  const seq::KeyTokenEnv env{switches, clock};
  const char* kTokens[10] = {"goto:+0",  "cb:NOTHING",    "kosel:2", "gametype:3",   "keys:ab",
                             "wait:100", "frames:40",     "step:Game.Laps:1", "nonsense", "open:main:0"};
  for (auto _ : state) {
    // Ten rounds of the ten-entry table make the 100 tokens: i = 57 takes entry 7,
    // "step:Game.Laps:1". A round ends by opening main at level 0, the screen the setup opened
    // too.
    for (int i = 0; i < 100; ++i) seq::run_fe_key_token(app, kTokens[i % 10], nullptr, env);
    benchmark::ClobberMemory();
  }
  // The log filter is global and outlives this function, so it is set to info again after the
  // silent run.
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("info"));
}
BENCHMARK(BM_KeyScript100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
