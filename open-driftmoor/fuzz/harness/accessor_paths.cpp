// Layout scripts' bound paths asked of the named values: each element's
// accessor, othersource, boolaccessor and listaccessor, and every line of the
// input as a path, over a state with a race set-up and a career with one
// garage car. An answer never changes with asking again.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_fuzz.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace {

namespace od = open_driftmoor;

od::app::state::AppState& fixture() {
  static od::app::state::AppState app = [] {
    od::app::state::AppState a;
    od::app::race_setup::RaceSetupState s;
    s.tracks = {"alps", "coast"};
    s.knockout_opponents = 7;
    kvq_formats::career::CarDbEntry car;
    car.car_id = 3;
    car.name = "Three";
    s.offered_cars = {car};
    s.all_cars = {car};
    a.race_setup = s;
    auto session = std::make_shared<od::career_ui::CareerSession>();
    session->catalogues.cars = {car};
    session->career.garage.emplace_back();
    session->career.garage[0].car_id = 3;
    session->career.garage[0].parts = {1, 2};
    a.career = std::make_unique<od::career_ui::SessionCareer>(session);
    a.prepared.config.texts.fe_texts = {{2550, "Parts for %s"}, {1500, "Off"}};
    a.hud_config_loaded = true;
    return a;
  }();
  return app;
}

void ask(std::string_view path) {
  auto& app = fixture();
  const auto first = od::accessors::accessor_text(app, path);
  const auto again = od::accessors::accessor_text(app, path);
  if (first != again) std::abort();
  kvq_fuzz::keep(first ? first->size() : 0);
}

void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  for (const auto& e : kvq_formats::lc::parse_lc_layout(text))
    for (const char* key : {"accessor", "othersource", "boolaccessor", "listaccessor"})
      if (const auto path = kvq_formats::lc::lc_element_str(e, key)) ask(*path);
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    ask(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
