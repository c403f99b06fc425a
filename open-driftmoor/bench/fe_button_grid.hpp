#pragma once

// The menu benches' busy screen: a header running `hook`, then buttons in
// rows of twenty, each with its own callback.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor_bench {

inline std::vector<kvq_testkit::layout_text::LayElement> button_grid(std::size_t n, const std::string& hook) {
  std::vector<kvq_testkit::layout_text::LayElement> v = {{"KVQ5.HEADER", {{"pos", "0,0"}, {"callbacklist", hook}}}};
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t col = i % 20, row = i / 20;
    v.push_back({"KVQ5.GOTOBUTTON",
                 {{"pos", std::to_string(col * 32) + "," + std::to_string(row * 30)}, {"size", "30,28"},
                  {"callback", "C" + std::to_string(i)}}});
  }
  return v;
}

// The menu benches' 300-element screen "Main": `main`'s elements, then the
// panels "left" and "right" of 20 and 19 buttons, a bottom bar with its back
// button and the buttons' box template.
inline void write_two_panel_menu(kvq_testkit::FeDataTree& tree, std::vector<kvq_testkit::layout_text::LayElement> main) {
  namespace lt = kvq_testkit::layout_text;
  main.push_back({"KVQ5.PANEL", {{"name", "left"}, {"filename", "panel_a"}, {"pos", "0,400"}}});
  main.push_back({"KVQ5.PANEL", {{"name", "right"}, {"filename", "panel_b"}, {"pos", "320,400"}}});
  tree.write_layout("Main.lay", lt::lay_script(main));
  tree.write_layout("panel_a.lay", lt::lay_script(button_grid(20, "ID_NONE")));
  tree.write_layout("panel_b.lay", lt::lay_script(button_grid(19, "ID_NONE")));
  const std::vector<lt::LayElement> bar{{"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_BACKBUTTON"}, {"callback", "GOBACK"}}}};
  tree.write_layout("bottombar.lay", lt::lay_script(bar));
  lt::TemplateText button{"KVQ5.GOTOBUTTON",
                          {"box"},
                          {{"normal", {"box"}}, {"hover", {"box"}}, {"disabled", {"box"}}},
                          {{"description", "button"}},
                          {{"box", "rect", {{"pos.value", "0,0"}, {"size.value", "30,28"}}}}};
  tree.write_control("button.ctr", lt::control_template_text(button));
}

// The screen "Main" of `root` opened, its opening transition ended: the
// menus take input only then.
inline open_driftmoor::app::state::AppState open_main_menu(const std::filesystem::path& root) {
  open_driftmoor::app::state::AppState app;
  app.game_data_root = root;
  open_driftmoor::app::fe_flow::open_fe_screen(app, "Main", 0, true);
  for (int i = 0; i < 200 && app.fe.fe_screen; ++i) {
    kvq_game::layout::transition::tick_screen(*app.fe.fe_screen, 16);
    if (app.fe.bottom_bar) kvq_game::layout::transition::tick_screen(*app.fe.bottom_bar, 16);
  }
  return app;
}

}  // namespace open_driftmoor_bench
