/*
 * Builds the RaceHeader that describes the starting race and stores it in app.race.
 * write_race_header copies most values from the race settings and leaves the derived ones to small
 * helpers that work from their arguments alone. During playback the header already in app.race
 * supplies the game type and the gearbox values, so it has to be read before the new one replaces
 * it.
 */
#include "open_driftmoor/app/race_start/header.hpp"

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::header {

std::uint32_t traffic_class(std::uint32_t traffic) {
  switch (traffic) {
    case 2: return 1;
    case 5: return 2;
    case 7: return 3;
    default: return 0;
  }
}

// An absent limit becomes -1, or 0 in the last slot. Limits are 16-bit and widened to 32 bits, so
// 65535 stays distinct from -1. The third limit goes to slot 2 or slot 3 depending on its kind,
// and the other of the two holds -1.
std::array<std::int32_t, 6> mission_limits(const settings::MissionRef& m) {
  auto widened = [](std::optional<std::uint16_t> v, std::int32_t absent) {
    return v ? static_cast<std::int32_t>(*v) : absent;
  };
  std::array<std::int32_t, 6> out{};
  out[0] = widened(m.first_limit, -1);
  out[1] = widened(m.second_limit, -1);
  out[2] = m.third_of_second_kind ? -1 : widened(m.third_limit, -1);
  out[3] = m.third_of_second_kind ? widened(m.third_limit, -1) : -1;
  out[4] = m.signed_value;
  out[5] = widened(m.fourth_limit, 0);
  return out;
}

// The game type comes from the recording, then from the settings, then from a default that depends
// on the race. The race type is settled by the first match: quick knockout 3, knockout 2, game
// type 4 gives 2, skill test 4, cops race 1, otherwise 0.
RaceTypes race_types(const settings::RaceStartSettings& s, std::optional<std::uint8_t> recorded) {
  if (s.race.quick_knockout) return {3, recorded.value_or(s.game_type.value_or(1))};
  if (s.knockout) return {2, recorded.value_or(s.game_type.value_or(2))};
  const std::uint8_t fallback = s.mission ? 9 : 0;
  const std::uint8_t game = recorded.value_or(s.game_type.value_or(fallback));
  std::uint8_t race = 0;
  if (game == 4) {
    race = 2;
  } else if (s.skill_test) {
    race = 4;
  } else if (s.race.cops_race) {
    race = 1;
  }
  return {race, game};
}

// A recorded 2 counts as no value, and each output then borrows the other recorded one before
// falling back to the option. A manual mission ranks between the two for the first output only:
// recorded {2, 1} gives {0, 1} in such a mission and {1, 1} elsewhere.
std::array<std::uint8_t, 2> gearbox_values(std::optional<RecordedGearbox> recorded, bool manual_mission,
                                           bool transmission_auto) {
  const std::uint8_t option = transmission_auto ? 1 : 0;
  std::uint8_t first = option;
  if (recorded && recorded->first != 2) {
    first = recorded->first;
  } else if (manual_mission) {
    first = 0;
  } else if (recorded && recorded->second != 2) {
    first = recorded->second;
  }
  std::uint8_t second = option;
  if (recorded && recorded->second != 2) {
    second = recorded->second;
  } else if (recorded && recorded->first != 2) {
    second = recorded->first;
  }
  return {first, second};
}

void write_race_header(state::AppState& app, bool transmission_auto) {
  const auto& s = app.race.settings;
  const auto& race = app.race;
  RaceHeader h;
  h.track = s.track;
  h.model = s.car;
  h.sim_name = s.sim_name;
  h.driver_name = race.driver_name;
  h.camera_cycle = s.camera_cycle;
  const std::uint16_t car_id = s.car_id.value_or(app.selected_car_id);
  // Only a car with parts or a set-up is rebuilt from the record.
  const auto* car = app.prepared.car ? &*app.prepared.car : nullptr;
  if (!app.net_session && car && (!car->specs.applied_part_ids.empty() || car->specs.applied_setup)) {
    PlayerCarRecord r;
    r.car_id = car_id;
    r.paint = s.race.paint;
    r.driver_name = race.driver_name;
    r.part_ids = car->specs.applied_part_ids;
    h.player_car = std::move(r);
  }
  h.mission_present = s.mission ? 1 : 0;
  if (s.mission) {
    h.mission_values = s.mission->values;
    h.mission_limits = mission_limits(*s.mission);
    h.mission_number = s.mission->number;
  }
  h.laps = s.race.laps;
  h.opponents = s.race.opponents;
  h.traffic_class = traffic_class(s.race.traffic);
  h.seed = s.seed;
  // Relies on the order of StreamState: Playing and the states after it count as playback.
  const bool playing = race.recorder && race.recorder->state >= kvq_game::replay::StreamState::Playing;
  const std::optional<std::uint8_t> recorded_game =
      playing && race.header ? race.header->game_type : std::nullopt;
  const RaceTypes types = race_types(s, recorded_game);
  h.race_type = types.race_type;
  h.game_type = types.game_type;
  h.car_id = car_id;
  h.cops = s.race.cops;
  h.damage = s.race.damage;
  h.backwards = s.race.backwards;
  h.mirror = s.race.mirror;
  h.open_ended = (s.cheat_bits & 0x80u) != 0 ? 1 : 0;
  h.car_car_pass_skipped = race.car_car_pass_skipped;
  std::optional<RecordedGearbox> recorded_gearbox;
  if (playing && race.header) recorded_gearbox = RecordedGearbox{race.header->gearbox_first, race.header->gearbox_second};
  const bool manual = s.mission && s.mission->kind == kManualMissionKind;
  const auto gearbox = gearbox_values(recorded_gearbox, manual, transmission_auto);
  h.gearbox_first = gearbox[0];
  h.gearbox_second = gearbox[1];
  h.paint = s.race.paint;
  h.skill = s.race.skill;
  app.race.header = std::move(h);
}

}  // namespace open_driftmoor::app::race_start::header
