/*
 * Prepares the race settings so that a recorded network race can be played back with its own
 * players and traffic. The launch data in the replay is split three ways: tables kept in the
 * replay state, changes to a snapshot of the race settings that is then applied whole, and a seat
 * list with the starting view. State from an earlier network replay is cleared before anything is
 * checked, so a replay without launch data leaves none behind.
 */
#include "open_driftmoor/app/replay/network.hpp"

#include <algorithm>
#include <utility>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::network {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::race");

using kvq_formats::career::CarDbEntry;

// A catalogue entry without colours stands in a neutral grey.
constexpr kvq_game::replay::Rgb kNoPaint{0x8C, 0x8C, 0x90};

}  // namespace

// Packs a 0xRRGGBB colour with red in bits 8 to 15, green in 16 to 23 and blue in 24 to 31, plus
// the custom flag: 0x112233 gives 0x33221100 with the flag ORed in. A colour equal to the car's
// default paint gives 0, which callers read as no override.
std::uint32_t traffic_colour_entry(std::uint32_t colour, const kvq_game::replay::Rgb& d) {
  const std::uint32_t r = (colour >> 16) & 0xFFu;
  const std::uint32_t g = (colour >> 8) & 0xFFu;
  const std::uint32_t b = colour & 0xFFu;
  if (r == d[0] && g == d[1] && b == d[2]) return 0;
  return kCustomColourFlag | r << 8 | g << 16 | b << 24;
}

void play_network_replay(app::state::AppState& app) {
  auto& rs = app.replay_state;
  rs.network_tables = {};
  rs.network_replay.reset();
  rs.network_view = 0;
  if (!app.replay || !app.replay->launch) return;
  const kvq_game::replay::LaunchStream launch = *app.replay->launch;
  auto& t = rs.network_tables;
  auto& race = app.race;

  std::uint32_t seats = 0;  // seats that name a player
  for (const auto& seat : launch.seats) {
    t.seat_options.push_back(seat.options);
    t.seat_starting_positions.push_back(seat.starting_pos);
    if (seat.slot != kNoSlot) ++seats;
  }
  t.local_options = launch.local_options;
  std::vector<glue::scripted::SceneKey> keys;
  keys.reserve(launch.environment.size());
  for (const auto& v : launch.environment) keys.push_back({v.name, static_cast<std::uint32_t>(v.value)});
  t.scene_values = glue::scripted::collect_scene_keys(keys);
  t.traffic_cars = launch.extra_cars;
  t.local_starting_pos = launch.local_starting_pos;

  // Edits a copy of the current settings, so fields not touched below keep their values when it is
  // applied.
  auto s = race_start::snapshot_race_settings(app);
  s.opponents = seats;
  // Cleared up front so that neither ids nor colours from an earlier race remain if no car below
  // matches.
  s.traffic_ids.reset();
  race.traffic_colour_overrides.clear();
  if (launch.extra_cars.empty()) {
    s.traffic = 0;
  } else {
    const auto db = opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
    std::vector<std::uint16_t> models;
    std::vector<std::optional<race_start::settings::Rgb24>> overrides;
    for (const auto& car : launch.extra_cars) {
      const CarDbEntry* entry = catalogue::find_by_model_name(db, car.file_name);
      // A car the catalogue doesn't know is skipped before any of the three lists grows, so
      // models, colours and overrides keep matching indices.
      if (entry == nullptr) continue;
      models.push_back(entry->car_id);
      const auto& paint = entry->paint_sets.empty() ? kNoPaint : entry->paint_sets.front().rgb[0];
      const std::uint32_t colour = traffic_colour_entry(car.colour, paint);
      t.traffic_colours.push_back(colour);
      if ((colour & kCustomColourFlag) != 0) {
        // Reads the bytes back from the positions traffic_colour_entry put them in.
        overrides.push_back(race_start::settings::Rgb24{static_cast<std::uint8_t>(colour >> 8),
                                                        static_cast<std::uint8_t>(colour >> 16),
                                                        static_cast<std::uint8_t>(colour >> 24)});
      } else {
        // An empty entry holds the place of a car in its default paint; without it later overrides
        // would shift onto the wrong cars.
        overrides.emplace_back();
      }
    }
    s.traffic = static_cast<std::uint32_t>(std::min<std::size_t>(launch.extra_cars.size(), UINT32_MAX));
    if (!models.empty()) {
      s.traffic_ids = std::move(models);
      race.traffic_colour_overrides = std::move(overrides);
    }
  }
  race_start::apply_race_settings(app, std::move(s));

  // An absent or empty camera list leaves the player's current cycle alone.
  if (launch.camera_words && !launch.camera_words->empty()) {
    auto& cycle = race.settings.camera_cycle;
    cycle.clear();
    for (const std::int32_t w : *launch.camera_words) cycle.push_back(static_cast<std::uint16_t>(w));
  }

  state::NetworkReplaySeats net;
  net.local_slot = launch.local_slot;
  std::uint64_t below = 0;
  for (const auto& seat : launch.seats) {
    net.slots.push_back(seat.slot);
    net.names.push_back(seat.name);
    // The view starts at the local player's rank among the occupied seats. With local slot 3 and
    // seats in slots 0, 1, 3 and 5 it is 2; seats without a player don't count.
    if (seat.slot != kNoSlot && seat.slot < launch.local_slot) ++below;
  }
  rs.network_replay = std::move(net);
  rs.network_view = below;

  KVQ_INFO("network replay: the race's humans and traffic from the file", field("local", launch.local_slot),
           field("seats", seats), field("traffic", launch.extra_cars.size()));
}

}  // namespace open_driftmoor::app::replay::network
