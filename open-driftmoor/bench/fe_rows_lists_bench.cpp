// The screen's list refresh, one collector walk and the row refresh on a
// 300-element screen with two panels, against the 2 ms frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_rows.hpp"
#include "open_driftmoor/app/fe_rows/lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace {

namespace od = open_driftmoor;
namespace ks = kvq_game::layout::screen;
using kvq_formats::lc::LcElement;

// Builds one layout element for bench_screen. The name is stored twice, as the element's own field
// and as its "name" property, and the field's copy has to be made first because the property then
// moves the string away. Without an accessor no "accessor" property exists at all, rather than an
// empty one.
LcElement element(const char* id, std::string name, const char* accessor = nullptr) {
  LcElement e{id, name, {}};
  e.props.emplace("name", std::move(name));
  if (accessor != nullptr) e.props.emplace("accessor", accessor);
  return e;
}

// 200 own elements and two panels of 50: buttons, pictures, list and combo
// boxes bound to accessors, one chat box.
ks::Screen bench_screen() {
  const auto part = [](int n, int offset) {
    std::vector<LcElement> v;
    for (int i = 0; i < n; ++i) {
      // The offset keeps numbered names apart between the screen and its panels: own elements run
      // from 0 to 198, the panels from 200 to 249 and 250 to 299. In each run of ten, one is a
      // list, one a combo box, one a picture and seven are buttons.
      const int k = i + offset;
      if (k % 10 == 0) v.push_back(element("KVQ5.ListBox", "L" + std::to_string(k), "Replay.List"));
      else if (k % 10 == 1) v.push_back(element("KVQ5.ComboBoxSlider", "C" + std::to_string(k), "Audio.Mode"));
      else if (k % 10 == 2) v.push_back(element("KVQ5.PICTURE", "P" + std::to_string(k)));
      else v.push_back(element("KVQ5.Button", k % 3 == 0 ? "ID_SELLCARBUTTON" : "ID_OTHER"));
    }
    return v;
  };
  auto own = part(199, 0);
  // The chat box brings the 199 generated elements to 200; with both panels the total is 300.
  own.push_back(element("KVQ5.CHATDISPLAYBOX", "chat"));
  ks::Screen s = ks::make_screen(std::move(own), nullptr, nullptr);
  s.panels.emplace(1, std::make_unique<ks::Screen>(ks::make_screen(part(50, 200), nullptr, nullptr)));
  s.panels.emplace(2, std::make_unique<ks::Screen>(ks::make_screen(part(50, 250), nullptr, nullptr)));
  return s;
}

struct Fixture {
  od::app::state::AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Fixture() {
    app.race_setup.emplace();
    app.hud_config_loaded = true;
    // The garage is filled before the session is handed to SessionCareer; eight cars get the ids 1
    // to 8.
    for (std::uint16_t id = 1; id <= 8; ++id) session->career.garage.emplace_back().car_id = id;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    app.fe.fe_game_type = 4;
    app.fe.fe_screen = bench_screen();
    app.fe.fe_screen_name = "garage";
  }
};

void BM_RefreshFeLists300TwoPanels(benchmark::State& state) {
  // Built once, outside the timing, so every pass after the first refreshes lists that an earlier
  // pass has already handled.
  Fixture f;
  for (auto _ : state) od::app::fe_rows::refresh_fe_lists(f.app);
}
BENCHMARK(BM_RefreshFeLists300TwoPanels);

void BM_CollectorWalk300TwoPanels(benchmark::State& state) {
  Fixture f;
  for (auto _ : state)
    benchmark::DoNotOptimize(kvq_game::layout::queries::collect_class_elements(*f.app.fe.fe_screen, "KVQ5.PICTURE"));
}
BENCHMARK(BM_CollectorWalk300TwoPanels);

void BM_RefreshFeRows300TwoPanels(benchmark::State& state) {
  Fixture f;
  // The services are fetched inside the loop, so their cost is part of the time.
  for (auto _ : state) od::app::fe_rows::refresh_fe_rows(f.app, od::app::fe_lists::builders::shop_row_services());
}
BENCHMARK(BM_RefreshFeRows300TwoPanels);

}  // namespace

BENCHMARK_MAIN();
