// The room frame on lavapipe: the garage with the plain test car as its
// room model and the room's car, drawn and read back at 320 x 240, once
// with reflections on in their steady state (one reflection face a frame)
// and once with them off (no face). Both times are reported; their ratio
// is the cost of the face.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "open_driftmoor/app/state.hpp"
#include "plain_car.hpp"

namespace {

namespace room = open_driftmoor::app::fe_room;
namespace gpu = kvq_renderer::gpu;
using open_driftmoor::app::state::AppState;

std::optional<kvq_renderer::front::RendererFront> lavapipe_front() {
  setenv("NODEVICE_SELECT", "1", 0);
  static const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
  static const gpu::debug::GpuDebugSwitches switches;
  gpu::BuildOptions options;
  options.width = 320;
  options.height = 240;
  options.env = &env;
  options.switches = &switches;
  auto made = gpu::new_renderer_front(nullptr, options);
  if (!made) return std::nullopt;
  return std::move(*made);
}

void run_room_frames(benchmark::State& state, std::uint8_t reflections) {
  AppState app;
  app.front = lavapipe_front();
  if (!app.front) {
    state.SkipWithError("no lavapipe device");
    return;
  }
  const open_driftmoor_bench::PlainCarFolder plain;
  if (!plain.files) {
    state.SkipWithError("the plain car's files do not load");
    return;
  }
  for (int i = 0; i < 2; ++i) {
    auto model =
        kvq_game::world::car_model::load_room_car_model(*app.front, *plain.files, plain.root, 2, 0x2040C0, {});
    if (!model) {
      state.SkipWithError("the plain car does not load");
      return;
    }
    if (i == 0) {
      app.room.room_models.push_back({.name = {}, .model = std::move(*model)});
    } else {
      room::CarView view;
      view.model = std::move(*model);
      app.room.car_views.push_back(std::move(view));
    }
  }
  app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row("E8")] = reflections;
  kvq_game::layout::screen::Screen screen;
  screen.elements.push_back({"KVQ5.SCREEN", "root", {{"room", "ID_GARAGE"}}});
  app.fe.fe_screen = std::move(screen);
  room::request_fe_room(app);
  const auto frame = [&] {
    app.frame.fe_clock_ms += 16;
    room::prepare_fe_room(app);
    auto scene = kvq_renderer::scene::default_scene();
    scene.draws = app.room.room_draws;
    auto pixels = kvq_renderer::front::read_frame_pixels(*app.front, scene, app.room.fe_camera, 320, 240);
    benchmark::DoNotOptimize(pixels);
  };
  for (int i = 0; i < 3; ++i) frame();  // the six faces of the restart, then steady
  std::uint64_t faces = 0;
  for (auto _ : state) {
    frame();
    faces += app.room.enhancements.faces_rendered;
  }
  state.counters["faces_per_frame"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kAvgIterations);
}

void BM_room_frame_one_reflection_face(benchmark::State& state) { run_room_frames(state, 1); }
void BM_room_frame_no_reflection_face(benchmark::State& state) { run_room_frames(state, 0); }
BENCHMARK(BM_room_frame_one_reflection_face)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_room_frame_no_reflection_face)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
