// The menus' input on a 300-element screen with two panels, against the
// 2 ms frame: a pointer press and release on a button (at most 50 us), the
// pad focus moved over its targets, and a dispatched action that opens a
// pop-up beside the same open and back alone (their difference, the
// dispatcher's own share, at most 5 us).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/dispatch.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/pad/menu.hpp"
#include "open_driftmoor/app/pad/menu_ops.hpp"
#include "open_driftmoor/app/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

#include "fe_button_grid.hpp"

namespace {

namespace lt = kvq_testkit::layout_text;
namespace flow = open_driftmoor::app::fe_flow;
namespace input = open_driftmoor::app::input;
namespace menu = open_driftmoor::app::pad::menu;
using open_driftmoor::app::state::AppState;

using open_driftmoor_bench::button_grid;

struct Tree {
  kvq_testkit::FeDataTree tree;
  Tree() {
    // 261 own elements and panels of 20 and 19: 300 in all.
    std::vector<lt::LayElement> main = button_grid(258, "ID_MAINSCREEN");
    main.push_back({"KVQ5.GOTOBUTTON",
                    {{"pos", "600,380"}, {"size", "30,28"}, {"callback", "SETTYPEQUICKRACE"}, {"destination", "popup"},
                     {"offset", "1"}}});
    tree.write_layout("popup.lay", lt::lay_script(button_grid(3, "ID_POPUP")));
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
  return app;
}

void BM_PointerPressAndRelease(benchmark::State& state) {
  AppState app = main_screen(state);
  app.window_loop.pointer = {true, 32.0f * 5 + 15.0f, 30.0f * 2 + 14.0f};  // a button with an unknown callback
  open_driftmoor::app::pointer::handle_fe_pointer(app);
  if (input::fe_input_blocked(app)) state.SkipWithError("the screen takes no input");
  for (auto _ : state) {
    input::handle_pointer_button(app, nullptr, true);
    input::handle_pointer_button(app, nullptr, false);
  }
  if ((app.fe.menu.pressed_button & input::kPressedByElement) == 0) state.SkipWithError("the click pressed no button");
  state.counters["elements"] =
      static_cast<double>(kvq_game::layout::panels::screen_element_count(*app.fe.fe_screen));
}
BENCHMARK(BM_PointerPressAndRelease)->Unit(benchmark::kMicrosecond);

void BM_PadMenuFocusMove(benchmark::State& state) {
  AppState app = main_screen(state);
  std::uint8_t d = 0;
  for (auto _ : state) menu::pad_menu_move(app, static_cast<std::uint8_t>(d++ % 4));
}
BENCHMARK(BM_PadMenuFocusMove)->Unit(benchmark::kMicrosecond);

// range(0): 1 the button as the pointer presses it (by its element), 0 by
// its index among the screen's buttons (a key's accept after a screen change).
void BM_DispatchOpensAPopUp(benchmark::State& state) {
  AppState app = main_screen(state);
  const auto buttons = kvq_game::layout::buttons::collect_screen_buttons(*app.fe.fe_screen);
  std::uint64_t pressed = 0;
  for (std::size_t k = 0; k < buttons.size(); ++k)
    if (buttons[k].callback == "SETTYPEQUICKRACE") pressed = k;
  const bool by_pointer = state.range(0) == 1;
  for (auto _ : state) {
    if (by_pointer) {
      app.fe.menu.pressed_button = input::pressed_by_element(buttons[pressed].index);
    } else {
      app.fe.menu.pressed_button = pressed;
    }
    input::dispatch_fe_callback(app, input::MenuKey::Accept, nullptr);
    flow::fe_screen_back(app, 0, nullptr);
  }
  if (app.fe.fe_screen_name != "Main") state.SkipWithError("the pop-up did not close");
}
BENCHMARK(BM_DispatchOpensAPopUp)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PopUpOpenAndBackAlone(benchmark::State& state) {
  AppState app = main_screen(state);
  for (auto _ : state) {
    flow::open_fe_screen(app, "popup", 1, true);
    flow::fe_screen_back(app, 0, nullptr);
  }
}
BENCHMARK(BM_PopUpOpenAndBackAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
