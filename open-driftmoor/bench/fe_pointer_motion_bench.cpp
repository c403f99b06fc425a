// Pointer motion over a 300-element screen with two panels, against the
// 2 ms frame: at most 20 us a move, the hover changing element on every
// move (its entry asks for the screen's buttons and the draw state) or
// staying on one.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

#include "fe_button_grid.hpp"

namespace {

namespace lt = kvq_testkit::layout_text;
namespace pointer = open_driftmoor::app::pointer;
using open_driftmoor::app::state::AppState;
using open_driftmoor_bench::button_grid;

struct Tree {
  kvq_testkit::FeDataTree tree;
  Tree() {
    // 261 own elements and panels of 20 and 19: 300 in all.
    std::vector<lt::LayElement> main = button_grid(259, "ID_MAINSCREEN");
    open_driftmoor_bench::write_two_panel_menu(tree, std::move(main));
  }
};

const Tree& shared_tree() {
  static const Tree t;
  return t;
}

AppState main_screen(benchmark::State& state) {
  AppState app = open_driftmoor_bench::open_main_menu(shared_tree().tree.root());
  if (!app.fe.fe_screen) state.SkipWithError("the screen did not load");
  if (open_driftmoor::app::input::fe_input_blocked(app)) state.SkipWithError("the screen takes no input");
  return app;
}

// range(0): 1 the pointer goes back and forth between two buttons (an
// entry each move), 0 it moves inside one.
void BM_HandleFePointer(benchmark::State& state) {
  AppState app = main_screen(state);
  const bool entering = state.range(0) == 1;
  const float xs[2] = {32.0f * 5 + 15.0f, entering ? 32.0f * 9 + 15.0f : 32.0f * 5 + 16.0f};
  std::size_t k = 0;
  for (auto _ : state) {
    app.window_loop.pointer = {true, xs[k++ & 1], 30.0f * 7 + 14.0f};
    pointer::handle_fe_pointer(app);
  }
  if (!app.fe.pointer_hover) state.SkipWithError("no element under the pointer");
  state.counters["elements"] =
      static_cast<double>(kvq_game::layout::panels::screen_element_count(*app.fe.fe_screen));
}
BENCHMARK(BM_HandleFePointer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
