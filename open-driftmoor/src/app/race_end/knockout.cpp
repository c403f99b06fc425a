/*
 * Starts a knockout series and sets up each of its rounds. start_knockout_series draws the
 * opponents, keeps their cars in app.race.knockout_drivers and puts the series record in
 * app.knockout. start_knockout_round reads both, so it must come second; it writes the race
 * settings for the current round and returns the track to load. In the series' slot lists the
 * player has slot 0 and opponent i slot i, while the driver lists hold that opponent at i - 1.
 */
#include "open_driftmoor/app/race_end/knockout.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/ranges.h>

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/opponents/choice.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::race_end {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_end");

using kvq_base::log::field;
namespace st = kvq_game::career::standings;

// A saved form that holds no series.
constexpr std::uint8_t kAbsentSeries = 2;

bool in_list(std::span<const std::string> list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return kvq_base::ascii::iequals(s, name); });
}

std::int32_t grid_value(const st::KnockoutSeries& s, std::size_t slot) {
  return slot < s.slots.size() ? static_cast<std::int32_t>(s.slots[slot]) : 0;
}

// Turns a grid place counted from one into a slot counted from zero: 4 gives 3, while 1, 0 and
// negative values all give 0.
std::uint32_t slot_of(std::int32_t grid) { return grid > 1 ? static_cast<std::uint32_t>(grid - 1) : 0u; }

}  // namespace

// Maps a traffic level to a number of cars: level 2 gives 5, and levels above 3 give 7 like level
// 3.
std::uint32_t knockout_traffic(std::uint32_t level) {
  constexpr std::array<std::uint32_t, 4> kTable{0, 2, 5, 7};
  return kTable[std::min<std::uint32_t>(level, 3)];
}

void init_knockout_series(st::KnockoutSeries& series, std::uint32_t n, std::span<const std::uint16_t> driver_ids) {
  // The career rules' start is this one record's start; it reads the ids
  // from the first on, so slot 8 never reads past the eight.
  (void)st::start_knockout_series(series, n, {}, driver_ids);
}

void start_knockout_series(state::AppState& app) {
  // Without a race set-up or a resolved player car the function returns before changing anything,
  // so a series already held stays as it was.
  if (!app.race_setup) return;
  const auto car = accessors::car_sources::resolve_car_source(app, "zMergedList.Car");
  if (!car || car->car == nullptr) return;
  const auto& setup = *app.race_setup;
  const std::uint32_t n = setup.knockout_opponents;
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto catalogue = opponents::catalogues::read_car_catalogue(root);
  const auto player_id = car->car->car_id;
  const auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& c) { return c.car_id == player_id; });
  // The draw takes the player's car as a catalogue index, not an id. A car missing from the
  // catalogue counts as index 0.
  const std::uint64_t player = it == catalogue.end() ? 0 : static_cast<std::uint64_t>(it - catalogue.begin());
  const auto drawn = opponents::draw_opponents(root, app.race.settings.race.skill,
                                               kvq_game::opponents::opponent_car_rule(setup.opponent_car), catalogue,
                                               player, n);
  app.race.knockout_drivers = opponents::store_knockout_drivers(drawn.choices, catalogue);

  st::KnockoutSeries record;
  // The new series starts from an existing record if there is one: first the live series, then the
  // one in the career session's settings, and otherwise a blank record. A record whose active
  // value is 2 counts as absent.
  if (app.knockout && app.knockout->series.active != kAbsentSeries) {
    record = app.knockout->series;
  } else if (const auto* session = accessors::car_sources::career_session(app);
             session && session->settings.knockout && session->settings.knockout->active != kAbsentSeries) {
    record = *session->settings.knockout;
  }
  init_knockout_series(record, n, drawn.driver_ids);
  if (app.career) app.career->set_drawn_driver_ids(drawn.driver_ids);
  KVQ_INFO("knockout series started (0x4DDF30)", field("n", n), field("drivers", fmt::format("{}", drawn.driver_ids)));
  if (!app.knockout) app.knockout.emplace();
  // Only the series is replaced, so a status text already in app.knockout survives the restart.
  app.knockout->series = std::move(record);
}

// Returns nothing, and leaves the race settings alone, when no series is running, there is no race
// set-up or the set-up lists no tracks.
std::optional<std::string> start_knockout_round(state::AppState& app) {
  if (!app.knockout || !st::series_running(app.knockout->series) || !app.race_setup) return std::nullopt;
  const auto& series = app.knockout->series;
  const auto& setup = *app.race_setup;
  race_setup::RaceChoice round;
  // The index is read as signed, so 0xFFFFFFFF becomes -1 and selects the first race below instead
  // of falling past the end.
  const std::int64_t r = static_cast<std::int32_t>(series.round_index);
  // The first round uses the set-up's own race fields and later ones the knockout_races entry of
  // the same index. With five entries, rounds 1 to 4 read entries 1 to 4, and round 5 falls back
  // to the first track with two laps and no traffic.
  if (r < 1) {
    round = {setup.race_track, setup.race_laps, setup.race_traffic, setup.race_backwards, setup.race_mirror};
  } else if (static_cast<std::uint64_t>(r) < setup.knockout_races.size()) {
    round = setup.knockout_races[static_cast<std::size_t>(r)];
  } else {
    round = {0, 2, 0, false, false};
  }
  if (setup.tracks.empty()) return std::nullopt;
  // A track index out of range selects the first track, which is why the empty list is turned away
  // beforehand.
  std::string track = setup.tracks[round.track < setup.tracks.size() ? static_cast<std::size_t>(round.track) : 0];
  // Only tracks named in lap_tracks take the chosen laps, with at least one: 0 becomes 1 there,
  // and 5 becomes 1 on other tracks.
  const std::uint32_t laps = in_list(app.lap_tracks, track) ? std::max<std::uint32_t>(round.laps, 1) : 1;

  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto catalogue = opponents::catalogues::read_car_catalogue(root);
  const auto personalities = opponents::catalogues::read_personalities(root);
  std::vector<race_start::settings::OpponentEntry> entries;
  std::vector<std::string> names;
  const std::size_t n = std::min<std::size_t>(series.opponents, st::kKnockoutDrivers);
  const auto& field_drivers = app.race.knockout_drivers;
  for (std::size_t i = 1; i <= n; ++i) {
    // Opponents who are out of the series, or have no stored car, are skipped. The entries can
    // thus be fewer than n, and their positions no longer match the series slots.
    if (i >= series.in_series.size() || !series.in_series[i] || i > field_drivers.size()) continue;
    const auto& d = field_drivers[i - 1];
    // The catalogue has been read afresh, so the stored car id is looked up again to get an index
    // valid in this copy.
    const auto car = std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& c) { return c.car_id == d.car_id; });
    if (car == catalogue.end()) continue;
    const kvq_game::opponents::OpponentChoice choice{static_cast<std::uint64_t>(car - catalogue.begin()), d.paint,
                                                     d.interior, d.package, d.extra};
    const auto id = i - 1 < series.drivers.size() ? static_cast<std::uint16_t>(series.drivers[i - 1]) : std::uint16_t{0};
    auto entry = opponents::build_opponent_entry(app.prepared.config.texts, personalities, catalogue, choice, 1, id);
    // The grid place is looked up by series slot i, not by position in entries, so it stays right
    // when earlier opponents were skipped.
    entry.grid_slot = slot_of(grid_value(series, i));
    names.push_back(std::string(catalogue::car_name(entry.car)) + " / " + entry.driver_name);
    entries.push_back(std::move(entry));
  }
  std::vector<std::int32_t> grid;
  for (std::size_t i = 0; i < st::kKnockoutRacers; ++i) grid.push_back(grid_value(series, i));
  KVQ_INFO("knockout round (0x4DE150)", field("track", track), field("race", r + 1), field("of", n),
           field("grid", fmt::format("{}", grid)), field("drivers", fmt::format("{}", names)));

  // The round starts from a snapshot of the current settings and overrides what it decides itself;
  // fields not set below keep the snapshot's values.
  auto s = race_start::snapshot_race_settings(app);
  s.traffic_ids.reset();
  // The count must be taken before the next line moves the entries away.
  s.opponents = static_cast<std::uint32_t>(entries.size());
  s.career_opponents = std::move(entries);
  s.grid = slot_of(grid_value(series, 0));
  s.laps = laps;
  s.traffic = knockout_traffic(round.traffic);
  s.cop_count = 4;
  s.backwards = round.backwards;
  s.mirror = round.mirror;
  s.cops = false;
  s.cops_race = false;
  s.damage = setup.damage;
  s.quick_knockout = false;
  race_start::apply_race_settings(app, std::move(s));
  // Set on the live settings after they are applied. FeFrontEnd::opponent_count reads this flag to
  // choose the knockout count.
  app.race.settings.knockout = true;
  return track;
}

}  // namespace open_driftmoor::app::race_end
