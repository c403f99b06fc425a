#pragma once

// A career session on a temp save folder with the profile "DRIVER" in slot 8
// loaded, for the career tests to fill with their catalogues.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "kvq_assets/game_data.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::testing {

struct CareerSessionFixture {
  kvq_testkit::TempDir dir;
  career_ui::CareerSession s;
  CareerSessionFixture() {
    s.save_dir = dir.path() / "SaveData";
    s.profile = {"DRIVER", 8};
    s.profile_loaded = true;
  }
  // A catalogue track with the id and the name text id in its head.
  void add_track(std::uint8_t id, std::string name, std::uint8_t name_text = 0) {
    kvq_game::career::catalogues::TrackRecord track;
    track.head[0] = id;
    track.head[4] = name_text;
    track.name = std::move(name);
    s.catalogues.tracks.push_back(track);
  }
};

// A career in 1950 whose dealer offers the cars 1 to `count`, each on sale
// from 1940 to 2000.
inline std::shared_ptr<career_ui::CareerSession> dealer_career(std::uint16_t count) {
  auto session = std::make_shared<career_ui::CareerSession>();
  session->career.year = 1950;
  for (std::uint16_t id = 1; id <= count; ++id) {
    kvq_formats::career::CarDbEntry e;
    e.car_id = id;
    e.first_year = 1940;
    e.last_year = 2000;
    session->catalogues.cars.push_back(e);
  }
  return session;
}

// The demo tree's profile (written with its data) loaded as the program
// loads it at start-up and made the state's career; null when it fails.
inline std::shared_ptr<career_ui::CareerSession> load_demo_career(app::state::AppState& app,
                                                                  const std::filesystem::path& root) {
  const auto env = kvq_platform::env::Environment::from_map(
      {{"KVQ5_SAVE_DIR", kvq_testkit::demo::demo_save_folder(root).string()}});
  auto loaded = career_ui::load_career_at_startup(kvq_assets::GameDataRoot{root}, env);
  if (!loaded) return nullptr;
  auto session = std::make_shared<career_ui::CareerSession>(std::move(*loaded));
  app.career = std::make_unique<career_ui::SessionCareer>(session);
  return session;
}

}  // namespace open_driftmoor::testing
