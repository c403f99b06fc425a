// The race HUD of one frame (dashboard, an open menu box and 40 text runs,
// the run cache warm) with every operator new counted; a cache hit of a
// text run; the demo DashHud art loaded on the recording front.
// Goals: draw_hud 100 us and no allocation, a hit 100 ns, the load 20 ms.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "frame_allocs.hpp"
#include "hud_fixture.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/boxes.hpp"
#include "race_fixture.hpp"

namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace hr = open_driftmoor::hud::race;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
using open_driftmoor::app::state::AppState;

void BM_draw_hud_dashboard_box_40_runs(benchmark::State& state) {
  AppState app;
  open_driftmoor::testing::build_race(app);
  fr::RendererFront front = fr::new_headless_front(640, 480);
  app.hud_art = th::demo_art(front);
  app.race.race_tick = 2000;
  app.race.player_car->progress.emplace();
  app.race.player_car->vehicle.velocity = {20.0f, 0.0f, 5.0f};
  app.race.player_car->vehicle.rpm = 5200.0f;
  th::HudScreen screen(1280, 720);
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(fmt::format("{:02}:{:02}.{:02}", i, i + 3, i * 2));
  const std::array<std::string_view, 3> rows{"RESUME", "RESTART", "QUIT"};
  auto& sprites = app.scene_state.scene.sprites;
  open_driftmoor::app::hud_pass::Hover hover;
  const auto frame = [&] {
    sprites.clear();
    geo::clear_run_marks();
    open_driftmoor::app::hud_pass::draw_hud(app, 1.7777778f, 0, false, 0, hover);
    hr::draw_menu_box(*app.hud_art, sprites, 1.7777778f, {"PAUSED", "", std::nullopt, std::nullopt}, rows, 3, 0, true);
    for (std::size_t i = 0; i < texts.size(); ++i)
      geo::emit_text_run(*app.hud_art, sprites, texts[i], 20.0f, 10.0f * static_cast<float>(i), 18.0f, geo::kWhite);
  };
  frame();  // warm-up: the cache and the lists' capacity
  frame();
  open_driftmoor_bench::run_counted_frames(state, frame, sprites);
}
BENCHMARK(BM_draw_hud_dashboard_box_40_runs);

void BM_cached_text_run_hit(benchmark::State& state) {
  fr::RendererFront front = fr::new_headless_front(640, 480);
  auto art = th::demo_art(front);
  geo::cached_text_run(art, "12:34.56", 18.0f);
  for (auto _ : state) {
    auto run = geo::cached_text_run(art, "12:34.56", 18.0f);
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_cached_text_run_hit);

void BM_load_hud_art_demo(benchmark::State& state) {
  const th::HudFolder folder;
  for (auto _ : state) {
    auto front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 640, 480);
    auto art = open_driftmoor::hud::art::load_hud_art(front, folder.dir.path(), {});
    benchmark::DoNotOptimize(art);
  }
  state.SetLabel("recording front");
}
BENCHMARK(BM_load_hud_art_demo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
