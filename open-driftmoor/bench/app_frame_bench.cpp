// The application frame on a still menu: the idle signature test over 400
// sprites (no allocation), a drawn menu frame's CPU work (a button
// shown and hidden in turn, so every frame is drawn), and a still menu left
// running for two seconds without a frame-rate cap (CPU share of the wall
// time).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/fnt_grid.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace lt = kvq_testkit::layout_text;
namespace frame = open_driftmoor::app::frame;
namespace idle = open_driftmoor::app::idle;
using open_driftmoor::app::state::AppState;

// Writes a small game data folder with one layout, one control and one font. The menus open from
// its root, so the tree has to outlive every state that uses it.
struct MenuTree {
  kvq_testkit::FeDataTree tree;
  MenuTree() {
    // The header takes index 0 and the loop adds 119 buttons after it, 120 elements in all. Index
    // 1, which the drawn-frame benchmark hides and shows, is therefore the first button.
    std::vector<lt::LayElement> v = {{"KVQ5.HEADER", {{"pos", "0,0"}, {"callbacklist", "ID_MAINSCREEN"}}}};
    for (std::size_t i = 1; i < 120; ++i) {
      // Buttons fill a grid of 20 columns and 6 rows, cell 0 staying free for the header. Index 1
      // lands at "32,0" and index 119 (column 19, row 5) at "608,150". A button is 30 by 28 in a
      // cell of 32 by 30, so neighbours do not overlap and the last column ends at 638, inside the
      // 640 wide front.
      const std::size_t col = i % 20, row = i / 20;
      v.push_back({"KVQ5.GOTOBUTTON",
                   {{"pos", std::to_string(col * 32) + "," + std::to_string(row * 30)}, {"size", "30,28"},
                    {"callback", "C" + std::to_string(i)}}});
    }
    tree.write_layout("Main.lay", lt::lay_script(v));
    // The normal, hover and disabled states all name the same box, so the template needs just one
    // rectangle, of the same size as the buttons in the layout.
    lt::TemplateText button{"KVQ5.GOTOBUTTON",
                            {"box"},
                            {{"normal", {"box"}}, {"hover", {"box"}}, {"disabled", {"box"}}},
                            {{"description", "button"}},
                            {{"box", "rect", {{"pos.value", "0,0"}, {"size.value", "30,28"}}}}};
    tree.write_control("button.ctr", lt::control_template_text(button));
    tree.write_art("univers8b.ffn", kvq_testkit::ascii_grid_font());
  }
};

// The static is built on the first call and kept until the program ends, so the files are written
// once and all the menu benchmarks share them.
const MenuTree& shared_tree() {
  static const MenuTree t;
  return t;
}

// Opens the menu without a window. The data root and the headless front are set before
// open_fe_screen, so both are in place when the screen is opened. Callers run this ahead of their
// own measuring, as it includes the one-time writing of the files.
void open_menu(AppState& app) {
  app.game_data_root = shared_tree().tree.root();
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  open_driftmoor::app::fe_flow::open_fe_screen(app, "Main", 0, true);
  app.fe.started = true;
  app.window_loop.frame_seconds = 0.016f;
}

void BM_IdleSignatureTest400Sprites(benchmark::State& state) {
  auto scene = kvq_renderer::scene::default_scene();
  scene.sprites.resize(400);
  // Gives each sprite its own position, so the 400 are not all identical.
  for (std::size_t i = 0; i < scene.sprites.size(); ++i) scene.sprites[i].pos[0] = static_cast<float>(i);
  // The signature comes from the same scene and the same arguments as the test in the loop.
  // Nothing differs, so this times the still case, where no early mismatch can cut the comparison
  // short.
  const auto sig = idle::frame_signature(scene, 1.0f, 1280, 800, 1);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(idle::signature_matches_scene(sig, scene, 1.0f, 1280, 800, 1));
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleSignatureTest400Sprites)->Unit(benchmark::kMicrosecond);

void BM_DrawnMenuFrame(benchmark::State& state) {
  AppState app;
  open_menu(app);
  std::uint32_t n = 0;
  for (auto _ : state) {
    // One button shown and hidden in turn: every frame is drawn.
    if (n++ % 2 == 0) app.fe.fe_screen->hidden.insert(1);
    else app.fe.fe_screen->hidden.erase(1);
    frame::app_frame(app, nullptr);
  }
  // Both counters are read after the loop and describe the last frame only. A skipped value of 1
  // would mean that the toggling no longer forces a draw, and the time would then not be that of a
  // drawn frame.
  state.counters["sprites"] = static_cast<double>(app.scene_state.scene.sprites.size());
  state.counters["skipped"] = app.frame.last_skipped ? 1.0 : 0.0;
}
BENCHMARK(BM_DrawnMenuFrame)->Unit(benchmark::kMicrosecond);

void BM_SkippedMenuFrameAllocations(benchmark::State& state) {
  AppState app;
  open_menu(app);
  // Always-idle timing: no sleep, so the loop measures the frame's own work.
  class NoSleep final : public idle::PacerPlatform {
   public:
    // A pause asked for by the frame returns at once. Only this method is replaced; the rest of
    // the platform stays as the base class has it.
    void sleep_for(std::chrono::nanoseconds) override {}
  } platform;
  const kvq_game::enhanced::EnvSwitches switches;
  // Four uncounted frames let the menu settle, so the work and allocations of the first frames
  // after opening stay out of the figures.
  for (int i = 0; i < 4; ++i) frame::app_frame(app, nullptr, {switches, platform});
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame::app_frame(app, nullptr, {switches, platform});
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  // Read this beside allocs_per_frame: the allocation figure describes a skipped frame only if
  // this shows 1.
  state.counters["skipped"] = app.frame.last_skipped ? 1.0 : 0.0;
}
BENCHMARK(BM_SkippedMenuFrameAllocations)->Unit(benchmark::kMicrosecond);

void BM_StillMenuTwoSeconds(benchmark::State& state) {
  for (auto _ : state) {
    AppState app;
    open_menu(app);
    const kvq_game::enhanced::EnvSwitches switches;
    // This is the real platform, whose sleeps do take time, unlike NoSleep above. The CPU share
    // depends on those sleeps.
    auto& platform = idle::system_pacer_platform();
    const auto wall0 = std::chrono::steady_clock::now();
    const std::clock_t cpu0 = std::clock();
    std::uint64_t frames = 0;
    // The time is checked only between frames, so the run can go past two seconds by up to one
    // frame. That is why the wall time is measured again below and not taken as 2.
    while (std::chrono::steady_clock::now() - wall0 < std::chrono::seconds(2)) {
      // The loop stamps the start of each pass itself before calling app_frame, so the frame sees
      // a fresh last_frame every time.
      app.last_frame = platform.now();
      frame::app_frame(app, nullptr, {switches, platform});
      ++frames;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // std::clock gives processor time for the process, not for this thread alone. As an example,
    // 0.1 s of it over 2.0 s of wall time gives a cpu_share of 0.05.
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    state.counters["cpu_share"] = cpu / wall;
    state.counters["passes_per_s"] = static_cast<double>(frames) / wall;
  }
}
// One iteration already lasts two seconds, so the count is fixed at 1 to stop the library from
// choosing its own. The reported time also includes opening the menu, which cpu_share leaves out.
BENCHMARK(BM_StillMenuTwoSeconds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
