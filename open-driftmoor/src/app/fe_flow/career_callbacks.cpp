/*
 * Carries out the career menu's garage, dealer and market actions, and rebuilds the lists of the
 * race set-up. The career functions look up the session or the selected car through fe_lists, give
 * a neutral answer when there is none, let the economy or record code apply the rule and save the
 * profile after a change. The set-up functions also work without a career: they then read the car
 * catalogue from the game data and use a default year.
 */
#include "open_driftmoor/app/fe_flow/career_callbacks.hpp"

#include <algorithm>
#include <span>

#include "kvq_base/log.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_flow::career_menu {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_flow::career_menu");

using kvq_base::log::field;
namespace economy = kvq_game::career::economy;
namespace record = kvq_game::career::record;

void saved(state::AppState& app) { app.window_loop.hooks->save_profile(app); }

// The repair of one quick-fix group: the overall and cosmetic repairs have
// scopes of their own, the other groups repair their categories.
economy::RepairScope repair_scope(std::string_view group, std::span<const std::int16_t> categories) {
  if (group == "OVERALL") return economy::All{};
  if (group == "COSMETIC") return economy::Body{};
  return economy::Categories{std::vector<std::int16_t>(categories.begin(), categories.end())};
}

// Turns the result round for the menu: no value means the purchase went through, a text is the
// reason it did not.
std::optional<std::string> refusal(const std::expected<void, economy::CareerError>& r) {
  if (r) return std::nullopt;
  return r.error().message();
}

}  // namespace

std::uint64_t garage_list_size(const state::AppState& app) { return fe_lists::usable_garage_cars(app).size(); }

// One entry for each car of the whole garage, in garage order, 1 when it has an asking price.
// garage_list_size counts the usable cars instead, so the two lengths need not agree.
std::vector<std::uint32_t> garage_sale_fields(const state::AppState& app) {
  std::vector<std::uint32_t> out;
  if (const auto* s = fe_lists::career_session(app))
    for (const auto& car : s->career.garage) out.push_back(car.asking_price ? 1 : 0);
  return out;
}

// The asking price and the offer go together, so no offer is left on a car that is no longer for
// sale.
void clear_sale_fields(state::AppState& app) {
  const auto g = fe_lists::selected_garage_car(app);
  if (!g) return;
  g->car->asking_price.reset();
  g->car->offer.reset();
  saved(app);
}

// False means only that the money is short; with no career or no selected car there is nothing to
// do and the result is true.
bool quick_fix(state::AppState& app, const std::vector<std::string>& groups) {
  auto* s = fe_lists::career_session(app);
  const auto g = fe_lists::selected_garage_car(app);
  if (s == nullptr || !g) return true;
  // All groups are priced before any is repaired, so a shortage leaves the car untouched. With 500
  // in hand and groups costing 300 and 250, the total of 550 is refused and nothing is paid.
  // Unknown groups add nothing.
  std::int64_t cost = 0;
  for (const auto& group : groups)
    if (const auto categories = economy::quickfix_categories(group))
      cost += economy::repair_cost_of_categories(s->career, s->catalogues, g->index, *categories);
  if (cost > s->career.money) return false;
  std::int64_t paid = 0;
  for (const auto& group : groups) {
    const auto categories = economy::quickfix_categories(group);
    if (!categories) continue;
    // A repair the career refuses is passed over: the others still run.
    if (const auto r = economy::quick_repair(s->career, s->catalogues, g->index, repair_scope(group, *categories)))
      paid += *r;
  }
  KVQ_INFO("quick fix", field("groups", groups.size()), field("paid", paid), field("money", s->career.money));
  saved(app);
  return true;
}

void car_setup_action(state::AppState& app, std::string_view name) {
  const auto g = fe_lists::selected_garage_car(app);
  if (!g) return;
  auto& car = *g->car;
  if (name == "SAVESETTINGS") {
    record::store_car_setup(car);
  } else if (name == "LOADSETTINGS") {
    car.setup = car.setup_backup;
  } else if (name == "DEFAULTSETTINGS") {
    car.setup = record::kDefaultSetup;
  } else {
    // An unknown name changes nothing, so it leaves before the save.
    return;
  }
  saved(app);
}

std::optional<std::string> buy_dealer_car(state::AppState& app) {
  auto* s = fe_lists::career_session(app);
  const auto* car = fe_lists::selected_dealer_car(app);
  if (s == nullptr || car == nullptr) return std::string("no dealer car");
  record::Trim trim;
  // Clamped before narrowing, because a plain cast would wrap an index of 256 round to 0. The
  // paint index below is treated alike.
  trim.interior = static_cast<std::uint8_t>(std::min<std::uint64_t>(app.dealer_interior_index, 255));
  const auto paint = static_cast<std::uint8_t>(std::min<std::uint64_t>(app.dealer_paint_index, 255));
  auto error = refusal(economy::buy_dealer_car(s->career, s->catalogues, car->car_id, paint, trim));
  if (!error) {
    KVQ_INFO("dealer car bought", field("car", car->car_id), field("money", s->career.money));
    saved(app);
  }
  return error;
}

std::optional<std::string> buy_used_car(state::AppState& app) {
  auto* s = fe_lists::career_session(app);
  if (s == nullptr) return std::string("no used car");
  const auto index = static_cast<std::size_t>(app.used_car_index);
  // Read before the purchase, since buy_market_car is given the career and the same index need not
  // name this car afterwards. An index past the market gives 0 here, which only the log uses, and
  // the call below still decides the result.
  const auto car_id = index < s->career.market.size() ? s->career.market[index].car_id : 0;
  auto error = refusal(economy::buy_market_car(s->career, s->catalogues, index));
  if (!error) {
    KVQ_INFO("used car bought", field("car", car_id), field("money", s->career.money));
    saved(app);
  }
  return error;
}

std::uint64_t used_car_count(const state::AppState& app) {
  const auto* s = fe_lists::career_session(app);
  return s ? s->career.market.size() : 0;
}

std::optional<std::uint16_t> accept_factory_prize_car(state::AppState& app) {
  auto* s = fe_lists::career_session(app);
  if (s == nullptr) return std::nullopt;
  const auto car = career_ui::accept_stage_prize_car(*s);
  // The profile is written only when a car was really handed over.
  if (car) saved(app);
  return car;
}

bool career_first_visit_done(const state::AppState& app) {
  const auto* s = fe_lists::career_session(app);
  return s != nullptr && s->career.seen_evolution_intro;
}

void mark_career_visited(state::AppState& app) {
  auto* s = fe_lists::career_session(app);
  // The flag is set once; later visits return here and do not save the profile again.
  if (s == nullptr || s->career.seen_evolution_intro) return;
  s->career.seen_evolution_intro = true;
  saved(app);
}

bool factory_events_done(const state::AppState& app) {
  const auto* s = fe_lists::career_session(app);
  if (s == nullptr) return false;
  const std::size_t n = s->catalogues.factories.size();
  const auto& marks = s->career.missions;
  // Only the first n marks count, one for each factory, and only the value 1 means done. With
  // three factories, 1, 1, 1, 0 is done and 1, 1 is not. The size test must come first, or the
  // range would run past the end. With no factories the result is true.
  return marks.size() >= n && std::all_of(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(n),
                                          [](std::int16_t m) { return m == 1; });
}

namespace {

// The career's catalogue cars, else the title's car catalogue read afresh.
std::vector<kvq_formats::career::CarDbEntry> catalogue_cars(const state::AppState& app) {
  if (const auto* session = fe_lists::career_session(app)) return session->catalogues.cars;
  return opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
}

// The track list for the year and the car list, both for the game type.
void rebuild_lists(state::AppState& app, race_setup::RaceSetupState& setup, std::uint32_t year,
                   std::span<const kvq_formats::career::CarDbEntry> cars) {
  namespace sr = kvq_game::career::small_rules;
  // The game type is read from the front-end state at the time of the call, so it must be set
  // before the lists are rebuilt.
  const std::uint32_t type = app.fe.fe_game_type;
  const auto& catalogue = app.prepared.config.track_catalogue;
  const auto tracks = sr::track_entries(catalogue.tracks);
  const auto tournaments = sr::tournament_entries(catalogue.tournaments);
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  race_setup::rebuild_track_list(setup, tracks, tournaments, year, type, switches);
  race_setup::rebuild_car_list(setup, cars, type, switches);
  KVQ_DEBUG("race set-up lists rebuilt", field("game_type", type), field("year", year),
            field("tracks", setup.tracks.size()), field("cars", setup.offered_cars.size()));
}

}  // namespace

void reset_race_setup_for_type(state::AppState& app) {
  // The key of the catalogue's first car's first paint set; a fixed key
  // that no paint set carries without one.
  constexpr std::uint32_t kNoCarKey = 0xFFF3FFCCu;
  const auto cars = catalogue_cars(app);
  // The fixed key stays in use both when the catalogue is empty and when its first car has no
  // paint set.
  std::uint32_t key = kNoCarKey;
  if (!cars.empty()) {
    if (const auto first = catalogue::colour_set(cars.front(), 0)) key = first->key;
  }
  if (app.race_setup) race_setup::reset_race_setup(*app.race_setup, key);
}

void rebuild_setup_lists(state::AppState& app) {
  // Done before the test below, so the car selection is reset even when there is no race set-up.
  profile::reset_car_list_selection(app);
  if (!app.race_setup) return;
  const auto* session = fe_lists::career_session(app);
  const std::uint32_t year = session ? session->career.year : race_setup::kTrackListYear;
  // The temporary car list lives until this call returns, which is long enough for the span that
  // views it.
  rebuild_lists(app, *app.race_setup, year, catalogue_cars(app));
}

void rebuild_race_lists(state::AppState& app, std::uint32_t year) {
  // The active set-up is preferred and the parked one is used only in its absence, so the lists
  // can be rebuilt while the set-up is parked.
  auto* setup = app.race_setup ? &*app.race_setup : app.parked_race_setup ? &*app.parked_race_setup : nullptr;
  if (setup == nullptr) return;
  const auto cars = catalogue_cars(app);
  rebuild_lists(app, *setup, year, cars);
  // Only this function also rebuilds the year's car list; rebuild_setup_lists leaves that one
  // alone. Both lists are built from the same cars.
  race_setup::rebuild_year_car_list(*setup, cars, year);
}

void pick_random_knockout(state::AppState& app, std::uint32_t seed) {
  if (!app.race_setup) return;
  // The call works on its own copy, so the log line shows the seed that was passed in.
  std::uint32_t state = seed;
  race_setup::make_random_knockout(*app.race_setup, state);
  KVQ_INFO("random knockout", field("seed", seed), field("races", app.race_setup->knockout_races.size()));
}

}  // namespace open_driftmoor::app::fe_flow::career_menu
