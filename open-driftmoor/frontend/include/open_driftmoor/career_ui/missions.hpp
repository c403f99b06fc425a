#pragma once

// The factory-driver missions: starting one (or the next one the career
// asks for), filing its result with the career screen's line, and finding
// a mission record again by the key a replay carries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_assets/game_data.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_race/race/missions.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

// What the career reads of a factory record, named in one place.
struct MissionFields {
  std::string name;
  std::uint16_t track_id = 0;
  std::uint16_t car_id = 0;
  std::uint16_t laps = 0;
  std::uint16_t stage = 0;
  std::uint16_t prize_car = 0;
  std::int16_t scene_stage = 0;
  std::uint8_t count_class = 0;
  std::uint8_t car_class = 0;
  std::uint8_t flag_byte = 0;  // the mission's kind, handed to the race
  std::uint8_t reverse = 0;
  Rgb first_colour{};
  Rgb second_colour{};
  std::uint16_t colour_value = 0;
  std::uint8_t extra_colour = 0;
};
MissionFields mission_fields(const FactoryRecord& f);
// The mission's goals as the race end tests them.
kvq_game::race::missions::MissionGoals mission_goals(const FactoryRecord& f);
// The mission as the race settings and the recording carry it.
app::race_start::settings::MissionRef mission_ref(const FactoryRecord& f);

// "_st<n>.scn" for a scene stage of at least 1 on a mission without opponents.
std::optional<std::string> skill_test_scene_name(const FactoryRecord& f);

// KVQ_MISSION: plain decimal digits with an optional leading "+", below the
// mission count; anything else is ignored.
std::optional<std::size_t> mission_switch(const kvq_platform::env::Environment& env, std::size_t mission_count);

// None for an index past the missions (after KVQ_MISSION), a car missing
// from the catalogue, a car without simulation data or an unknown track
// (the last two with a status line). Records the pending mission.
std::optional<CareerEventLaunch> start_mission(
    CareerSession& s, std::size_t mission_index,
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The prize car of the last filed mission's stage when that stage is done
// and its prize not taken yet: into the garage, its id given; else none.
std::optional<std::uint16_t> accept_stage_prize_car(CareerSession& s);

// Accepts a finished stage's prize car once (then none), else starts the
// first mission not passed; with every mission passed only KVQ_MISSION
// starts one.
std::optional<CareerEventLaunch> start_next_mission(
    CareerSession& s, const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

struct MissionResult {
  std::array<float, 10> damage{};
  std::int64_t ticks = 0;  // 1/64 s
  std::uint32_t cones = 0;
  bool passed = false;
};

// "PASSED: NAME  (1:07.77, 3 CONES)  " with the optional stage text and
// promotion. The mission index must be below the mission count.
void file_mission_result(CareerSession& s, std::size_t mission_index, const MissionResult& result, bool stage_text,
                         std::uint32_t text_id, std::string_view text);

using MissionKey = std::array<std::uint8_t, 48>;
MissionKey mission_key_of(const FactoryRecord& f);

struct FoundMission {
  FactoryRecord record;
  std::size_t index = 0;
  std::optional<std::string> scene;
};
// The first record of the data's kvq5.fac whose key (and, with `match_stage`,
// scene stage) matches; none on any failure.
std::optional<FoundMission> find_fac_mission(const kvq_assets::GameDataRoot& root, const MissionKey& key,
                                             bool match_stage, std::int16_t stage);

}  // namespace open_driftmoor::career_ui
