/*
 * Turns a tournament event, an era finale or a launch built by the missions code into the settings
 * a race starts from. start_tournament_event and start_era_finale choose the car and settle entry,
 * build_event_launch gathers track, colours, grid, opponents and parts, and career_race_settings
 * copies the result into the race settings. Building a launch also writes to the session:
 * pending_event records what is being raced, so that the result can be filed against it
 * afterwards. A tournament must be entered before its launch is built, because entering yields the
 * index of the event to run.
 */
#include "open_driftmoor/career_ui/event_launch.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::event_launch");

namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;
using kvq_game::career::errors::CareerError;

constexpr std::uint32_t kNoticeWrongCar = 813;
constexpr std::uint32_t kNoticeNoMoney = 857;
// Goes out with the confirm kind, as the same start proceeds once forfeit_confirmed is set; the
// other two are plain notices that just stop the start.
constexpr std::uint32_t kNoticeForfeit = 858;

// Built byte by byte, so p needs no alignment and the host's byte order has no effect; four bytes
// must be readable. Bytes 78 56 34 12 give 0x12345678.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool has_sim(const CarDbEntry& car) { return !app::catalogue::sim_name(car).empty(); }

// Keeps the order of ids but skips those the catalogue lacks, so the result can be shorter than
// the input.
std::vector<PartRecord> part_records(const GameCatalogues& c, const auto& ids) {
  std::vector<PartRecord> out;
  for (const auto id : ids)
    if (const auto* p = cat::find_part(c, static_cast<std::int16_t>(id))) out.push_back(*p);
  return out;
}

// Gives nothing for a car that is unknown or has no simulation data, and the caller then leaves
// that opponent out. The index i is the position in the tournament's own list, not in the launch,
// so a dropped opponent does not shift the grid slots of those after it.
std::optional<OpponentEntry> opponent_entry(const CareerSession& s, const OpponentDescriptor& d,
                                            const std::array<std::int32_t, 8>* grid, std::size_t i) {
  const auto* car = cat::find_car(s.catalogues, d.car_id);
  if (car == nullptr || !has_sim(*car)) return std::nullopt;
  OpponentEntry e;
  e.car = *car;
  e.factors = personality_factors(s.catalogues, d.personality_id);
  // A value with bits above the low byte carries its own colour in the upper three bytes:
  // 0x11223300 gives {0x33, 0x22, 0x11}. Smaller values fall back to the car's first paint set,
  // then to a fixed colour.
  if (d.colour >= 256) {
    e.body_colour = {static_cast<std::uint8_t>(d.colour >> 8), static_cast<std::uint8_t>(d.colour >> 16),
                     static_cast<std::uint8_t>(d.colour >> 24)};
  } else if (!car->paint_sets.empty()) {
    e.body_colour = car->paint_sets.front().rgb[0];
  } else {
    e.body_colour = {32, 64, 192};
  }
  // Grid index 0 is the player, so opponent i sits at i + 1. The grid counts places from 1 and
  // slots count from 0: for opponent 2, grid[3] == 5 gives slot 4.
  if (grid != nullptr && i + 1 < grid->size()) {
    e.has_slot = true;
    e.slot = (*grid)[i + 1] - 1;
  }
  e.second_colour = d.second_colour;
  e.trim = d.trim;
  e.personality_id = d.personality_id;
  e.race_number = d.driver_number;
  e.driver_name = cat::driver_name_text(s.catalogues, d.personality_id);
  e.parts = part_records(s.catalogues, d.part_ids);
  return e;
}

}  // namespace

// An unknown personality leaves all eight factors at 1. Otherwise the bytes of raw_12 are
// reinterpreted as floats, not converted from integers.
std::array<float, 8> personality_factors(const GameCatalogues& c, std::uint16_t personality_id) {
  std::array<float, 8> out{1, 1, 1, 1, 1, 1, 1, 1};
  if (const auto* p = cat::find_personality(c, personality_id))
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = std::bit_cast<float>(le32(p->raw_12.data() + 4 * k));
  return out;
}

std::vector<PartRecord> catalogue_parts(const GameCatalogues& c, std::span<const std::uint16_t> ids) {
  return part_records(c, ids);
}

EventFields event_fields(const kvq_formats::career::TournamentEvent& e) {
  return {e.word_0, e.word_2, static_cast<std::uint8_t>(e.flag_4 ? 1 : 0), e.byte_5};
}

std::uint32_t opponents_count_class(const TournamentRecord& t) { return t.word_268; }
std::uint32_t tournament_class_value(const TournamentRecord& t) { return t.word_8; }

// The signed parameter matters: a mission's class byte 0xFF arrives as -1 and gives 0, while an
// unsigned 255 from a tournament gives 8.
std::uint32_t opponent_count_for_class(std::int64_t count_class) {
  if (count_class <= 0) return 0;
  if (count_class == 1) return 2;
  if (count_class == 2) return 4;
  return 8;
}

// The id is in the first two bytes of word_0, low byte first; opponent_descriptor takes the car id
// from the next two.
std::uint16_t opponent_personality_id(const kvq_formats::career::TournamentOpponent& o) {
  return static_cast<std::uint16_t>(o.word_0[0] | o.word_0[1] << 8);
}

OpponentDescriptor opponent_descriptor(const kvq_formats::career::TournamentOpponent& o) {
  OpponentDescriptor d;
  d.personality_id = opponent_personality_id(o);
  d.car_id = static_cast<std::uint16_t>(o.word_0[2] | o.word_0[3] << 8);
  d.part_ids = o.list_4;
  d.colour = o.word_48;
  d.trim = le32(o.raw_52.data());
  d.second_colour = o.word_80;
  d.driver_number = static_cast<std::uint8_t>(o.word_82);
  return d;
}

// Gives nothing if the event's track is not in the catalogue, and says so in the status line. An
// event_index past the end makes at() throw, so callers must pass a valid one. On success
// pending_event has been replaced.
std::optional<CareerEventLaunch> build_event_launch(CareerSession& s, const CarDbEntry& car,
                                                    const TournamentRecord& t, std::size_t event_index,
                                                    bool garage_car, std::size_t garage_row, bool finale,
                                                    bool keep_car_row) {
  const EventFields ev = event_fields(t.events.at(event_index));
  const auto* track = cat::find_track(s.catalogues, ev.track_id);
  if (track == nullptr) {
    s.status_line = fmt::format("UNKNOWN TRACK {}", ev.track_id);
    return std::nullopt;
  }
  CareerEventLaunch l;
  // Stays null for a loaned car or a row outside the garage; the launch then uses paint set 0, no
  // custom colour and no parts.
  const auto* owned = garage_car && garage_row < s.career.garage.size() ? &s.career.garage[garage_row] : nullptr;
  // Colour: the paint entry, a custom colour over it.
  const std::size_t p = owned ? owned->paint_set : 0;
  if (car.paint_sets.empty()) {
    l.colour = {212, 16, 16};
  } else {
    // The modulo keeps a stored paint index inside this car's sets: index 7 with 5 sets picks set
    // 2.
    l.colour = car.paint_sets[p % car.paint_sets.size()].rgb[0];
  }
  if (owned && owned->custom[0]) {
    // The byte order is the reverse of an opponent's packed colour: 0x112233 gives {0x11, 0x22,
    // 0x33}.
    const std::uint32_t v = *owned->custom[0];
    l.colour = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  }
  // Grid from the standings after the first event.
  std::array<std::int32_t, 8> grid{};
  const auto it = s.career.tournaments.find(cat::tournament_id(t));
  // Before the first event is filed there are no results to order the drivers by, and a finale has
  // no standings of its own, so both go without a grid.
  const bool with_grid = !finale && it != s.career.tournaments.end() && !it->second.events.empty();
  if (with_grid) {
    // Drivers missing from the standings keep place 8, which becomes slot 7.
    grid.fill(8);
    const auto standings = rules::tournament_standings(s.career, t);
    // Inverts the standings from place-to-driver into driver-to-place. If driver 3 leads and the
    // player, driver 0, is second, grid[3] is 1, grid[0] is 2 and player_slot becomes 1.
    for (std::size_t k = 0; k < standings.size(); ++k)
      if (standings[k].driver < grid.size()) grid[standings[k].driver] = static_cast<std::int32_t>(k + 1);
    l.has_grid = 1;
    l.player_slot = grid[0] - 1;
  }
  for (std::size_t i = 0; i < t.opponents.size(); ++i)
    if (auto e = opponent_entry(s, opponent_descriptor(t.opponents[i]), with_grid ? &grid : nullptr, i))
      l.opponents.push_back(std::move(*e));
  // file_tournament_result reads end_of_era after the race, so it has to be settled here. A finale
  // leaves both flags as they were.
  if (!finale) {
    const auto last = rules::tournament_last_race(s.career, s.catalogues, t);
    s.last_race = last.last_event;
    s.end_of_era = last.decides_era;
  }
  // The first field is 1 for a garage car; filing uses it to decide whether the race's wear
  // belongs to garage_row.
  s.pending_event = PendingEvent{static_cast<std::uint8_t>(garage_car ? 1 : 0), garage_row, false, 0, event_index,
                                 static_cast<std::uint16_t>(t.word_0), finale, keep_car_row};
  if (owned) l.parts = part_records(s.catalogues, owned->parts);
  std::vector<unsigned> numbers;
  std::vector<unsigned> decals;
  for (const auto& o : l.opponents) {
    numbers.push_back(o.race_number);
    decals.push_back(o.decal);
  }
  l.track_name = track->name;
  l.car = car;
  l.laps = std::max<std::uint32_t>(ev.laps, 1);
  l.reverse = ev.reverse;
  l.mirrored = ev.mirror != 0 ? 1 : 0;
  l.car_class = static_cast<std::uint8_t>(std::min<std::uint32_t>(tournament_class_value(t), 2));
  // A list of cars in the record takes precedence over the count class, and its length becomes the
  // opponent count.
  if (t.list_898) {
    l.opponent_car_ids = *t.list_898;
    l.opponent_count = static_cast<std::uint32_t>(t.list_898->size());
  } else {
    l.opponent_count = opponent_count_for_class(opponents_count_class(t));
  }
  KVQ_INFO("career event start", field("tournament", t.word_0), field("event", event_index), field("finale", finale),
           field("track", l.track_name), field("laps", l.laps), field("backwards", ev.reverse),
           field("car", car.name), field("opponents", fmt::format("{}", numbers)),
           field("decals", fmt::format("{}", decals)), field("parts", l.parts.size()));
  return l;
}

// Eligibility and forfeit are checked before enter_tournament because the fee is paid there; a
// refusal up to that point costs the player nothing.
std::optional<CareerEventLaunch> start_tournament_event(CareerSession& s, std::size_t event_choice) {
  const auto* t = selected_tournament(s);
  if (t == nullptr || s.career.garage.empty()) return std::nullopt;
  // The garage is known not to be empty here, so the subtraction cannot wrap. A stale row 5 with
  // three cars picks row 2.
  const std::size_t g = std::min(s.car_row, s.career.garage.size() - 1);
  const auto* car = cat::find_car(s.catalogues, s.career.garage[g].car_id);
  if (car == nullptr) return std::nullopt;
  if (!rules::car_eligible_for_tournament(*t, s.career.garage[g])) {
    s.notice_text_id = kNoticeWrongCar;
    s.notice_kind = kNoticePlain;
    return std::nullopt;
  }
  if (!s.forfeit_confirmed && rules::tournament_in_progress(s.career, s.catalogues, cat::tournament_id(*t))) {
    s.notice_text_id = kNoticeForfeit;
    s.notice_kind = kNoticeConfirm;
    return std::nullopt;
  }
  auto entered = rules::enter_tournament(s.career, s.catalogues, *t, event_choice);
  if (!entered) {
    if (entered.error().is<CareerError::NotEnoughMoney>()) {
      s.notice_text_id = kNoticeNoMoney;
      s.notice_kind = kNoticePlain;
    } else {
      KVQ_INFO("tournament event not started", field("error", entered.error().message()));
    }
    return std::nullopt;
  }
  // Cleared after a successful entry, so the next running tournament asks again; a failed entry
  // leaves the confirmation standing.
  s.forfeit_confirmed = false;
  // The entry fee stays paid when the launch fails: the entry stands.
  auto launch = build_event_launch(s, *car, *t, *entered, true, g, false, true);
  if (launch) save_profile(s);
  return launch;
}

// The finale is driven in its prize car on loan, hence garage_car is false: no owned paint or
// parts apply and no garage car takes the wear. There is no entry step.
std::optional<CareerEventLaunch> start_era_finale(CareerSession& s) {
  const auto* f = finale_tournament(s);
  if (f == nullptr || f->events.empty()) return std::nullopt;
  const auto* car = cat::find_car(s.catalogues, rules::tournament_prize_car(*f));
  if (car == nullptr) return std::nullopt;
  auto launch = build_event_launch(s, *car, *f, 0, false, 0, true, true);
  if (launch) save_profile(s);
  return launch;
}

namespace {

app::race_start::settings::OpponentEntry race_opponent(const OpponentEntry& o) {
  app::race_start::settings::OpponentEntry e;
  e.driver_name = o.driver_name;
  e.car_name = std::string(app::catalogue::car_name(o.car));
  e.car = o.car;
  for (const auto& p : o.parts) e.parts.push_back(static_cast<std::uint16_t>(p.part_id));
  // Without a slot both grid fields stay at their defaults.
  if (o.has_slot && o.slot >= 0) {
    e.grid_slot = static_cast<std::uint32_t>(o.slot);
    e.grid = static_cast<std::uint32_t>(o.slot);
  }
  e.driving = o.factors;
  e.personality = o.personality_id;
  e.main_colour = o.body_colour;
  // 255 is what draw_look leaves when an opponent has no number; the race settings carry that as
  // -1.
  e.extra = o.race_number == 255 ? -1 : static_cast<std::int32_t>(o.race_number);
  if (o.decal != 0) e.package = o.decal;
  return e;
}

}  // namespace

// Works on its own copy of the settings, so fields not assigned here pass through from the caller.
app::race_start::settings::RaceStartSettings career_race_settings(const CareerEventLaunch& launch,
                                                                  app::race_start::settings::RaceStartSettings s) {
  auto& r = s.race;
  // No entries of its own: the race draws its opponents.
  if (launch.opponents.empty()) {
    r.career_opponents.reset();
  } else {
    auto& list = r.career_opponents.emplace();
    for (const auto& o : launch.opponents) list.push_back(race_opponent(o));
  }
  // Reset first, so that a slot left in the incoming settings does not carry over into a race
  // without a grid.
  r.grid.reset();
  if (launch.has_grid != 0 && launch.player_slot >= 0) r.grid = static_cast<std::uint32_t>(launch.player_slot);
  r.laps = std::max<std::uint32_t>(launch.laps, 1);
  r.opponents = launch.opponent_count;
  r.backwards = launch.reverse != 0;
  r.mirror = launch.mirrored != 0;
  r.skill = launch.car_class;
  if (launch.is_mission_launch != 0 && launch.mission_colours) {
    const auto& m = *launch.mission_colours;
    r.paint = m.first;
    r.garage_paint = app::race_start::settings::GaragePaint{1, m.extra, m.first, m.value_a, m.value_b, m.second, 0, 0};
  } else {
    r.paint = launch.colour;
  }
  r.cops_race = false;
  r.quick_knockout = false;
  r.cop_count = 2;
  // Mission and skill_test are set on each call, so a tournament launch clears what an earlier
  // mission left in the settings.
  s.mission.reset();
  if (launch.mission) s.mission = mission_ref(*launch.mission);
  s.skill_test = launch.mission_scene.has_value();
  return s;
}

}  // namespace open_driftmoor::career_ui
