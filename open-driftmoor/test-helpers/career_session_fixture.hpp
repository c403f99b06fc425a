#pragma once

// A career session on a temp save folder with the profile "DRIVER" in slot 8
// loaded, for the career tests to fill with their catalogues.

#include <cstdint>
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

}  // namespace open_driftmoor::testing
