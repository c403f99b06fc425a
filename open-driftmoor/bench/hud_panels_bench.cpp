// The race HUD's panels on a race frame: 8 racers, 20 traffic cars, the
// opponent list, the damage table, the split box and the map turning with
// the player every frame (its image redrawn and queued each frame), beside
// the same frame without the panels; every operator new counted. And
// update_map_image over 2,000 outline points, changed and unchanged.
// Goals: the panels 150 us beside draw_hud with no allocation; the map
// image 100 us changed and 5 us unchanged.
#include <benchmark/benchmark.h>

#include <cmath>

#include "frame_allocs.hpp"
#include "hud_fixture.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/race/map_image.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace hr = open_driftmoor::hud::race;
namespace th = open_driftmoor::testing::hud;
namespace ts = open_driftmoor::testing;
namespace fr = kvq_renderer::front;
using open_driftmoor::app::state::AppState;

std::vector<std::array<float, 2>> outline(std::size_t n) {
  std::vector<std::array<float, 2>> points;
  for (std::size_t i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    points.push_back({400.0f * std::cos(a), 250.0f * std::sin(3.0f * a)});
  }
  return points;
}

void race_frame(benchmark::State& state, bool panels) {
  AppState app;
  ts::RaceShape shape;
  shape.opponents = 7;
  shape.traffic = 20;
  ts::build_race(app, shape);
  auto* fe = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
  fe->record_asks = false;
  app.front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1280, 720);
  app.hud_art = th::demo_art(*app.front);
  auto& art = *app.hud_art;
  art.track_map = open_driftmoor::hud::art::TrackMap{art.white_texture, 0.0f, 0.0f, 600.0f};
  art.track_map_points = outline(500);
  open_driftmoor::app::render_scene::hud_handoff::reset_hud_keys(app);
  auto& keys = app.race.end.hud_keys;
  keys.map = panels ? 1 : 0;
  keys.mapscale = 4;
  if (panels) {
    fe->options["Display.OppList"] = 1;
    fe->options["Display.Damage"] = 2;
  }
  app.race.race_tick = 2000;
  app.race.player_car->progress.emplace();
  for (auto& c : app.race.opponent_cars) c.progress.emplace();
  app.race.hud_progress.assign(8, 0);
  for (std::size_t i = 0; i < 8; ++i) app.race.hud_progress[i] = static_cast<std::int32_t>(100 * i);
  th::HudScreen screen(1280, 720);
  auto& sprites = app.scene_state.scene.sprites;
  open_driftmoor::app::hud_pass::Hover hover;
  float angle = 0.0f;
  const auto frame = [&] {
    sprites.clear();
    geo::clear_run_marks();
    app.front->commands.clear();
    app.front->arena.clear();
    angle += 0.01f;
    auto& o = app.race.player_car->vehicle.orientation;
    o[0][2] = std::sin(angle);
    o[2][2] = std::cos(angle);
    open_driftmoor::app::hud_pass::draw_hud(app, 1.7777778f, 0, false, 0, hover);
  };
  for (int i = 0; i < 30; ++i) frame();  // the trays in, caches and lists warm
  open_driftmoor_bench::run_counted_frames(state, frame, sprites);
}

void BM_draw_hud_with_panels(benchmark::State& state) { race_frame(state, true); }
BENCHMARK(BM_draw_hud_with_panels);
void BM_draw_hud_without_panels(benchmark::State& state) { race_frame(state, false); }
BENCHMARK(BM_draw_hud_without_panels);

void map_image(benchmark::State& state, bool changing) {
  auto front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 640, 480);
  auto art = th::demo_art(front);
  art.track_map = open_driftmoor::hud::art::TrackMap{art.white_texture, 0.0f, 0.0f, 600.0f};
  art.track_map_points = outline(2000);
  float angle = 0.0f;
  std::uint64_t uploads = 0;
  for (auto _ : state) {
    front.commands.clear();
    front.arena.clear();
    if (changing) angle += 0.05f;
    uploads += hr::update_map_image(art, front, std::array<float, 2>{std::sin(angle), std::cos(angle)}, true, {}) ? 1 : 0;
  }
  state.counters["uploads"] = benchmark::Counter(static_cast<double>(uploads), benchmark::Counter::kAvgIterations);
}
void BM_update_map_image_changed(benchmark::State& state) { map_image(state, true); }
BENCHMARK(BM_update_map_image_changed);
void BM_update_map_image_unchanged(benchmark::State& state) { map_image(state, false); }
BENCHMARK(BM_update_map_image_unchanged);

}  // namespace

BENCHMARK_MAIN();
