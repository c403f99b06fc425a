// A profile's .sav bytes applied to a fixture state (a race set-up and a
// career) with and without the full flag: every stored value lands inside
// its bounds and the track slots stay seven.
#include <cstdlib>
#include <memory>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace {

namespace od = open_driftmoor;

struct Fixture {
  od::app::state::AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Fixture() {
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    app.hud_config_loaded = true;  // no HUD files are read
    session->career.garage.resize(2);
  }
};

void run(std::span<const std::uint8_t> in) {
  // A fresh state per input: nothing one input left is freed by the next.
  for (const bool full : {false, true}) {
    Fixture f;
    auto& app = f.app;
    auto& s = app.race_setup.emplace();
    s.tracks = {"alps", "coast", "dunes"};
    s.looped_tracks = {"ring"};
    od::app::profile::apply_profile_bytes(app, in, full);
    if (s.knockout_races.size() != 7 && s.knockout_races.size() != 0) std::abort();
    for (const auto& t : s.knockout_races)
      if (t.track >= 3 || t.laps > 8 || t.traffic > 3) std::abort();
    if (s.race_track >= 3 || s.difficulty > 2 || s.looped_track >= 1 || s.knockout_race > 6) std::abort();
    if (app.camera_choice.current > 3 || app.fe.fe_game_type > 12 || app.fe.comms_mode > 3 ||
        app.factory_profile_number > 5 || app.audio_levels.sfx_level > 127)
      std::abort();
    if (app.career->selected_garage_index() >= 2) std::abort();
    kvq_fuzz::keep(app.fe_settings.size());
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
