/*
 * Sets up and launches a race with no opponents for one of five test drive kinds. start_test_drive
 * settles the track, the car and the paint in that order, because the victory car depends on the
 * tournament found with the track. Helpers answer with an empty optional when something is
 * lacking, and the drive then ends before settings are changed. After that the settings are
 * applied, the profile is saved, race data is loaded and the car's specs are built up in place
 * under app.prepared. app.test_drive is written only once loading has succeeded, just before the
 * launch.
 */
#include "open_driftmoor/app/race_start/test_drive.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/app/race_start/player_car.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::app::race_start::test_drive {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

using kvq_base::log::field;
using kvq_formats::career::CarDbEntry;
using kvq_game::career::record::OwnedCar;
using settings::GaragePaint;
using settings::Rgb24;
namespace cat = kvq_game::career::catalogues;
namespace specs = kvq_physics::specs;

constexpr Rgb24 kDefault = player_car::kDefaultPaint;

// Holds no state of its own and answers from the app at each call, so a single shared instance can
// serve every caller.
class NoDealer final : public DealerChoice {
 public:
  // Null when the source does not resolve, which sends pick_car on to the offered cars.
  const CarDbEntry* selected_dealer_car(const state::AppState& app) const override {
    const auto car = accessors::car_sources::resolve_car_source(app, "DealerCar.Car");
    return car ? car->car : nullptr;
  }
  std::uint64_t colour_index(const state::AppState& app) const override { return app.dealer_paint_index; }
  std::uint64_t interior_index(const state::AppState& app) const override { return app.dealer_interior_index; }
};

// The cast gives null both for an absent career and for a career of another type, so callers need
// to test only the result.
career_ui::CareerSession* session_of(state::AppState& app) {
  auto* career = dynamic_cast<career_ui::SessionCareer*>(app.career.get());
  return career ? career->session().get() : nullptr;
}

// The defaults are what a drive without a tournament runs with: one lap, forwards, unmirrored,
// traffic of 5 and no id list. Such kinds fill in only the name. The tournament pointer is
// borrowed, not owned.
struct TrackChoice {
  std::string name;
  std::uint32_t laps = 1;
  bool backwards = false;
  bool mirror = false;
  std::uint32_t traffic = 5;
  std::optional<std::vector<std::uint16_t>> traffic_ids;
  const kvq_formats::career::TournamentRecord* tournament = nullptr;
};

// The tournament race of Prerace and VictoryRoom; none ends the drive.
std::optional<TrackChoice> tournament_track(state::AppState& app, TestDriveKind kind) {
  auto* s = session_of(app);
  if (!s) return std::nullopt;
  const auto& list = s->catalogues.tournaments;
  const kvq_formats::career::TournamentRecord* t = nullptr;
  std::size_t race = 0;
  if (kind == TestDriveKind::VictoryRoom) {
    const auto era = kvq_game::career::rules::career_era_completed(s->career, s->catalogues);
    t = kvq_game::career::rules::era_finale_tournament(s->career, s->catalogues);
    // Without a usable finale the first tournament of the catalogue stands in; an empty catalogue
    // leaves null for the next check.
    if (era > 2 || t == nullptr) t = list.empty() ? nullptr : &list.front();
    if (t == nullptr || t->events.empty()) return std::nullopt;
    const auto it = s->career.tournaments.find(static_cast<std::int16_t>(cat::tournament_id(*t)));
    // The count of recorded events serves as the index of the next one, held to the last. With 5
    // events, 3 recorded give index 3, the fourth event; 5 recorded give index 4 again.
    race = it == s->career.tournaments.end() ? 0 : it->second.events.size();
    race = std::min(race, t->events.size() - 1);
  } else {
    t = career_ui::selected_tournament(*s);
    if (t == nullptr) return std::nullopt;
    const auto order = kvq_game::career::rules::remaining_tournament_events(s->career, *t);
    if (order.empty()) return std::nullopt;
    // The chosen index counts within the remaining events, not the whole tournament. If events 2
    // and 4 remain, index 1 picks event 4, and so does index 7 through the clamp. The empty check
    // above keeps size() - 1 from wrapping.
    race = order[std::min<std::size_t>(app.tournament_event_index, order.size() - 1)];
    if (race >= t->events.size()) return std::nullopt;
  }
  const auto ev = career_ui::event_fields(t->events[race]);
  const auto* track = cat::find_track(s->catalogues, ev.track_id);
  if (track == nullptr) return std::nullopt;
  TrackChoice out;
  out.name = track->name;
  // An event with zero laps still gets one.
  out.laps = ev.laps == 0 ? 1 : ev.laps;
  out.backwards = ev.reverse != 0;
  out.mirror = ev.mirror != 0;
  out.tournament = t;
  // Before a race the road is empty. For the victory drive a traffic list sets both count and ids,
  // so the two agree; without a list only a count from the tournament's class is set.
  if (kind == TestDriveKind::Prerace) {
    out.traffic = 0;
  } else if (t->list_898) {
    out.traffic = static_cast<std::uint32_t>(t->list_898->size());
    out.traffic_ids = *t->list_898;
  } else {
    out.traffic = career_ui::opponent_count_for_class(career_ui::opponents_count_class(*t));
  }
  return out;
}

// Both members are copies, so later changes to garage or market do not reach them. Whether owned
// is filled decides between the player's own paint, parts and setup and the stock ones.
struct CarChoice {
  CarDbEntry entry;
  std::optional<OwnedCar> owned;
};

std::optional<CarChoice> pick_car(state::AppState& app, TestDriveKind kind, const TrackChoice& track,
                                  const DealerChoice& dealer) {
  const auto& setup = *app.race_setup;
  if (kind == TestDriveKind::NewCar) {
    // A dealer's car wins over the offered list, and a selection past the end of that list falls
    // back to its first car.
    if (const auto* d = dealer.selected_dealer_car(app)) return CarChoice{*d, std::nullopt};
    if (setup.offered_cars.empty()) return std::nullopt;
    const auto i = setup.selected_car < setup.offered_cars.size() ? setup.selected_car : 0;
    return CarChoice{setup.offered_cars[static_cast<std::size_t>(i)], std::nullopt};
  }
  auto* s = session_of(app);
  if (!s) return std::nullopt;
  const OwnedCar* owned = nullptr;
  if (kind == TestDriveKind::UsedCar) {
    const auto& m = s->career.market;
    if (m.empty()) return std::nullopt;
    // A stale index lands on the last car of the market, whereas a garage index out of range below
    // ends the drive.
    owned = &m[std::min<std::size_t>(app.used_car_index, m.size() - 1)];
  } else if (kind == TestDriveKind::VictoryRoom) {
    // The prize car comes from the catalogue alone, so it has no owned record and is built with
    // stock parts.
    const auto* e = track.tournament ? cat::find_car(s->catalogues, kvq_game::career::rules::tournament_prize_car(*track.tournament))
                                     : nullptr;
    if (e == nullptr) return std::nullopt;
    return CarChoice{*e, std::nullopt};
  } else {
    // app.career needs no check here, since session_of found a session through it.
    const auto g = app.career->selected_garage_index();
    if (g >= s->career.garage.size()) return std::nullopt;
    owned = &s->career.garage[g];
  }
  const auto* e = cat::find_car(s->catalogues, owned->car_id);
  if (e == nullptr) return std::nullopt;
  return CarChoice{*e, *owned};
}

// Part 0 is the exterior, 1 the first stripe, and any other value the second stripe. A missing set
// yields the default paint.
Rgb24 set_part(const CarDbEntry& e, std::size_t set, std::size_t which) {
  const auto c = catalogue::colour_set(e, set);
  if (!c) return kDefault;
  return which == 0 ? c->exterior : which == 1 ? c->stripe1 : c->stripe2;
}

// Step 5: `paint` and the garage paint of the drive.
player_car::PlayerPaint drive_paint(state::AppState& app, const CarChoice& car, bool new_car,
                                    const DealerChoice& dealer) {
  const auto& e = car.entry;
  const std::size_t n = catalogue::colour_set_count(e);
  const std::size_t m = e.interior_colours.size();
  const auto& setup = *app.race_setup;
  player_car::PlayerPaint out;
  // Indices wrap over the colour sets: with 4 sets, index 6 shows set 2. Zero sets must be caught
  // before the modulo.
  const std::uint64_t x = car.owned ? car.owned->paint_set : setup.colour_index;
  out.paint = n == 0 ? kDefault : set_part(e, static_cast<std::size_t>(x % n), 0);
  if (car.owned) {
    // Guards the modulos below; such a car keeps the default paint and gets no garage paint.
    if (n == 0) return out;
    const auto& o = *car.owned;
    GaragePaint g;
    g.present = 1;
    g.package = o.trim.package;
    g.exterior = set_part(e, o.paint_set % n, 0);
    g.stripe1 = set_part(e, o.trim.stripe1 % n, 1);
    g.stripe2 = set_part(e, o.trim.stripe2 % n, 2);
    // An interior index out of range takes the first interior colour, and a car without interior
    // colours takes its exterior.
    g.interior = o.trim.interior < m ? e.interior_colours[o.trim.interior] : m > 0 ? e.interior_colours.front() : g.exterior;
    // Custom colours come after the sets so that they override them. Their slots run exterior,
    // interior, first stripe, second stripe, which differs from the order of the fields above.
    if (o.custom[0]) g.exterior = player_car::rgb_of(*o.custom[0]);
    if (o.custom[1]) g.interior = player_car::rgb_of(*o.custom[1]);
    if (o.custom[2]) g.stripe1 = player_car::rgb_of(*o.custom[2]);
    if (o.custom[3]) g.stripe2 = player_car::rgb_of(*o.custom[3]);
    // A negative decal leaves the race number and the owned_car flag as they were initialised.
    if (o.trim.decal >= 0) {
      g.owned_car = 1;
      g.race_number = static_cast<std::uint8_t>(o.trim.decal);
    }
    // Read last, so a custom exterior reaches the plain paint as well.
    out.paint = g.exterior;
    out.garage_paint = g;
    return out;
  }
  if (new_car && app.career) {
    if (n == 0) return out;
    const auto c = static_cast<std::size_t>(dealer.colour_index(app) % n);
    const auto i = dealer.interior_index(app);
    GaragePaint g;
    g.present = 1;
    g.exterior = set_part(e, c, 0);
    g.stripe1 = set_part(e, 0, 1);
    g.stripe2 = set_part(e, 0, 2);
    g.interior = i < m ? e.interior_colours[static_cast<std::size_t>(i)] : m > 0 ? e.interior_colours.front() : g.exterior;
    out.garage_paint = g;
    return out;
  }
  // Either list may be empty here, because no earlier return has ruled that out, hence a fallback
  // for each colour.
  if (setup.custom_colour) {
    GaragePaint g;
    g.present = 1;
    g.exterior = player_car::rgb_of(*setup.custom_colour);
    g.stripe1 = n > 0 ? set_part(e, 0, 1) : kDefault;
    g.stripe2 = n > 0 ? set_part(e, 0, 2) : kDefault;
    g.interior = m > 0 ? e.interior_colours.front() : n > 0 ? set_part(e, 0, 0) : kDefault;
    out.paint = g.exterior;
    out.garage_paint = g;
  }
  return out;
}

}  // namespace

std::optional<TestDriveKind> test_drive_kind(std::uint32_t number) {
  switch (number) {
    case 5: return TestDriveKind::Prerace;
    case 6: return TestDriveKind::NewCar;
    case 7: return TestDriveKind::UsedCar;
    case 8: return TestDriveKind::CarSetup;
    case 11: return TestDriveKind::VictoryRoom;
    default: return std::nullopt;
  }
}

// Built on the first call and kept until the program ends, so the reference may be stored.
const DealerChoice& no_dealer() {
  static const NoDealer dealer;
  return dealer;
}

// Needs race_setup for every kind and a career for all but NewCar; otherwise it returns without
// effect.
void start_test_drive(state::AppState& app, TestDriveKind kind, kvq_platform::window::ActiveLoop* loop,
                      const DealerChoice& dealer) {
  if (!app.race_setup) return;
  TrackChoice track;
  if (kind == TestDriveKind::Prerace || kind == TestDriveKind::VictoryRoom) {
    if (!app.career) return;
    auto t = tournament_track(app, kind);
    if (!t) return;
    track = std::move(*t);
  } else {
    const auto& names = app.race_setup->tracks;
    // A track index out of range picks the first name; with no names the track name stays empty.
    if (!names.empty())
      track.name = names[app.race_setup->race_track < names.size() ? static_cast<std::size_t>(app.race_setup->race_track) : 0];
  }
  if (kind != TestDriveKind::NewCar && !app.career) return;
  auto car = pick_car(app, kind, track, dealer);
  if (!car) return;

  const auto paint = drive_paint(app, *car, kind == TestDriveKind::NewCar, dealer);
  // Starting from a snapshot keeps each setting that is not overwritten below.
  auto s = snapshot_race_settings(app);
  s.traffic_ids = track.traffic_ids;
  s.career_opponents.reset();
  s.garage_paint = paint.garage_paint;
  s.paint = paint.paint;
  s.opponents = 0;
  s.laps = track.laps;
  s.traffic = track.traffic;
  s.cop_count = 4;
  s.cops = false;
  s.cops_race = false;
  s.backwards = track.backwards;
  s.mirror = track.mirror;
  s.quick_knockout = false;
  apply_race_settings(app, std::move(s));
  auto& settings = app.race.settings;
  settings.car_id = car->entry.car_id;
  // Difficulty is capped, so 3 becomes 2.
  settings.race.skill = std::min<std::uint8_t>(app.race_setup->difficulty, 2);
  settings.race.damage = app.race_setup->damage;
  settings.camera_cycle = fe_start::camera_values(app);
  // From here on names and specs come from this entry, which the cheat bits can change; the paint
  // was already picked from the catalogue car.
  const auto entry = race_data::catalogue_car_override(settings.cheat_bits, car->entry);

  // Ids unknown to the catalogue are skipped, and the list stays empty for a car that is not
  // owned.
  std::vector<kvq_formats::career::PartRecord> records;
  const auto* session = session_of(app);
  if (car->owned && session) {
    for (const auto id : car->owned->parts)
      if (const auto* p = cat::find_part(session->catalogues, id)) records.push_back(*p);
  }
  // The snapshot precedes the save, and both precede loading, so a failed load does not lose the
  // profile.
  app.services.front_end->snapshot_profile();
  if (app.career) app.window_loop.hooks->save_profile(app);
  const auto number = static_cast<std::uint8_t>(kind);
  KVQ_INFO("front end: test drive", field("track", track.name), field("car", catalogue::model_name(entry)),
           field("game_type", number));

  race_data::RaceDataRequest request;
  request.driver_camera = catalogue::driver_camera(entry);
  request.convertible = catalogue::convertible(entry) ? 1 : 0;
  request.part_swaps = player_car::part_swaps(records);
  request.track = track.name;
  request.car = std::string(catalogue::model_name(entry));
  request.sim = std::string(catalogue::sim_name(entry));
  request.failure_text = "test drive load failed";
  request.cheat_track = true;
  request.default_sim = true;
  auto data = race_data::load_race_data(app, std::move(request));
  if (!data) return;
  // The loaded data must be taken over before the specs are built, and the parts below then modify
  // those specs.
  player_car::take_race_data(app, std::move(*data));
  player_car::build_player_specs(app, entry);
  const auto* services = app.window_loop.launch_services.get();
  const bool automatic =
      race_data::transmission_choice(app, services ? *services : launch_services::null_launch_services());
  if (car->owned && session && app.prepared.car) {
    auto& sp = app.prepared.car->specs;
    std::vector<std::uint16_t> ids;
    for (const auto& r : records) ids.push_back(r.part_id);
    const auto physics = player_car::physics_parts(app, ids);
    specs::apply_car_parts(sp, physics, catalogue::ai_name(entry));
    // The list is emptied before the fold refills it, and zones are indexed afterwards so that
    // they match the new entries. The player's setup goes on last, over the fitted parts.
    sp.parts.clear();
    race_data::part_entries_fold(physics, player_car::part_values_of(*car->owned), sp.parts);
    specs::index_part_zones(sp);
    specs::apply_car_setup(sp, player_car::car_setup_of(car->owned->setup), automatic);
  } else {
    player_car::fold_stock_parts(app, entry, automatic);
  }
  player_car::finish_catalogue_values(app, entry);
  settings.track = track.name;
  settings.car = std::string(catalogue::model_name(entry));
  app.prepared.track_name = settings.track;
  app.prepared.car_name = settings.car;

  // Stored before the launch, together with a copy of the owned car.
  app.test_drive = TestDriveContext{kind, car->owned};
  if (kind == TestDriveKind::VictoryRoom || kind == TestDriveKind::Prerace) app.fe.fe_game_type = number;
  (void)fe_start::launch_from_menus(app, number, loop);
}

}  // namespace open_driftmoor::app::race_start::test_drive
