// The front end's screen opening against the layout load alone, a pop-up
// opened and gone back from, and the per-frame dialog step.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/fnt_grid.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"

#include "fe_button_grid.hpp"

namespace {

namespace lt = kvq_testkit::layout_text;
namespace flow = open_driftmoor::app::fe_flow;
using open_driftmoor::app::state::AppState;

using open_driftmoor_bench::button_grid;

// Writes one small set of menu files and times how the front end loads, opens and steps them. The
// benches share the files through a single static tree, while those that need an app build their
// own AppState on the tree's root. The layout load runs without an app and is the base for judging
// the full screen opening. The others open Main at level 0 and do a first round of their work
// before the loop, which keeps one-time loads out of the timing. Failed setups and wrong end
// states are reported through SkipWithError.
struct FeBenchTree {
  kvq_testkit::FeDataTree tree;

  FeBenchTree() {
    // 261 own elements and panels of 20 and 19: 300 in all.
    std::vector<lt::LayElement> main = button_grid(259, "ID_MAINSCREEN");
    // The grid gives a header and 258 buttons, so these two panel elements make the 261. The last
    // button, i = 258, falls in column 18 of row 12 at 576,360 and ends at y 388, so panels at y
    // 400 lie clear below it.
    main.push_back({"KVQ5.PANEL", {{"name", "left"}, {"filename", "panel_a"}, {"pos", "0,400"}}});
    main.push_back({"KVQ5.PANEL", {{"name", "right"}, {"filename", "panel_b"}, {"pos", "320,400"}}});
    tree.write_layout("Main.lay", lt::lay_script(main));
    tree.write_layout("panel_a.lay", lt::lay_script(button_grid(20, "ID_NONE")));
    tree.write_layout("panel_b.lay", lt::lay_script(button_grid(19, "ID_NONE")));
    tree.write_layout("popup.lay", lt::lay_script(button_grid(3, "ID_POPUP")));
    const std::vector<lt::LayElement> bar{
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_BACKBUTTON"}, {"callback", "GOBACK"}}},
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_OPTIONSBUTTON"}, {"callback", "OPTIONS"}}},
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_PLAYGAMEBUTTON"}, {"callback", "PLAYGAME"}}},
        {"KVQ5.Rectangle", {{"name", "ID_CASHBKGD"}}},
        {"KVQ5.ACCOUNTTHING", {{"name", "ID_ACCOUNTTHINGY"}}}};
    tree.write_layout("bottombar.lay", lt::lay_script(bar));
    // All three states name the one part, box, whose size is the 30,28 that button_grid gives its
    // buttons.
    lt::TemplateText button{"KVQ5.GOTOBUTTON",
                            {"box"},
                            {{"normal", {"box"}}, {"hover", {"box"}}, {"disabled", {"box"}}},
                            {{"description", "button"}},
                            {{"box", "rect", {{"pos.value", "0,0"}, {"size.value", "30,28"}}}}};
    tree.write_control("button.ctr", lt::control_template_text(button));
    kvq_testkit::LocContents texts;
    // A pair joins a text id to a position in the table below: 811 stands at 0 and reads "Quit?",
    // and it is the id the dialog bench asks for.
    texts.ids = {{811, 0}, {702, 1}, {703, 2}};
    texts.tables = {{"Quit?", "Yes", "No"}};
    tree.write_locale("FEStrings.loc", kvq_testkit::loc_file(texts));
    tree.write_art("univers8b.ffn", kvq_testkit::ascii_grid_font());
  }
};

// Built at the first call and kept until the program ends, so a root taken from it stays valid
// through all benches. The callers fetch it before their loops, so writing the files is not timed.
const FeBenchTree& shared_tree() {
  static const FeBenchTree t;
  return t;
}

AppState front_end_app() {
  AppState app;
  app.game_data_root = shared_tree().tree.root();
  return app;
}

void BM_LoadFeScreenAlone(benchmark::State& state) {
  const kvq_assets::GameDataRoot root{shared_tree().tree.root()};
  for (auto _ : state) {
    // A fresh upload per iteration carries nothing over from the load before; making it is part of
    // the measured time.
    kvq_renderer::images::HeadlessImageUpload upload;
    benchmark::DoNotOptimize(kvq_game::layout::panels::load_fe_screen(upload, root, "Main", {}));
  }
}
BENCHMARK(BM_LoadFeScreenAlone)->Unit(benchmark::kMillisecond);

void BM_OpenFeScreen(benchmark::State& state) {
  AppState app = front_end_app();
  flow::open_fe_screen(app, "Main", 0, true);  // the bottom bar loads once
  if (!app.fe.bottom_bar || !app.fe.fe_screen) state.SkipWithError("the screens did not load");
  for (auto _ : state) flow::open_fe_screen(app, "Main", 0, false);
  state.counters["elements"] =
      static_cast<double>(kvq_game::layout::panels::screen_element_count(*app.fe.fe_screen));
}
BENCHMARK(BM_OpenFeScreen)->Unit(benchmark::kMillisecond);

void BM_PopUpOpenedAndGoneBack(benchmark::State& state) {
  AppState app = front_end_app();
  flow::open_fe_screen(app, "Main", 0, true);
  // This untimed round takes the same path as the loop, so the first use of the pop-up's files is
  // not measured.
  flow::open_fe_screen(app, "popup", 1, true);
  flow::fe_screen_back(app, 0, nullptr);
  for (auto _ : state) {
    flow::open_fe_screen(app, "popup", 1, true);
    flow::fe_screen_back(app, 0, nullptr);
  }
  // Main must be current again after the last round; otherwise opening and going back did not
  // cancel out and the time is not that of a full pair.
  if (app.fe.fe_screen_name != "Main") state.SkipWithError("the covered screen did not come back");
}
BENCHMARK(BM_PopUpOpenedAndGoneBack)->Unit(benchmark::kMicrosecond);

void BM_StepFeDialog(benchmark::State& state) {
  AppState app = front_end_app();
  flow::open_fe_screen(app, "Main", 0, true);
  flow::show_fe_dialog(app, true, 811, 0, 0);
  flow::step_fe_dialog(app);
  const std::uint64_t before = kvq_testkit::allocation_count();
  std::uint32_t ms = 0;
  for (auto _ : state) {
    // The screen's clock moves on 16 ms a step (16, 32, 48), so the dialog is not stepped again
    // and again at one frozen time.
    app.fe.fe_screen->clock_ms = (ms += 16);
    flow::step_fe_dialog(app);
    benchmark::DoNotOptimize(app.fe.dialog->fade);
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  // The count spans the whole loop, so a single allocation in any step turns the run into an error
  // instead of a small average.
  if (allocations != 0) state.SkipWithError("the dialog step allocated");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_StepFeDialog)->Unit(benchmark::kNanosecond);

}  // namespace
BENCHMARK_MAIN();
