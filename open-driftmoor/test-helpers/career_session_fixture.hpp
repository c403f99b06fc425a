#pragma once

// A career session on a temp save folder with the profile "DRIVER" in slot 8
// loaded, for the career tests to fill with their catalogues.

#include <cstdint>
#include <memory>
#include <string>

#include "kvq_testkit/temp_dir.hpp"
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

}  // namespace open_driftmoor::testing
