/*
 * Puts a career session behind the service interfaces that the front end and the race use.
 * SessionCareer serves the menus and SessionRaceCareer the race; both hold the same CareerSession
 * through a shared pointer, so a change made by one is seen by the other. Starting an event goes
 * through check_car_for_action, the race then reads the session's pending event, files its result
 * and closes the event. bind_race_career has to run after app.career holds a SessionCareer, since
 * it takes the session from there.
 */
#include "open_driftmoor/career_ui/program.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/filing.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::program");

namespace sc = app::standin::career;
namespace sv = app::services;
namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;

// The first match wins and null means an unknown id. The pointer leads into the session's
// catalogue, so it must not outlive that list.
const TournamentRecord* tournament_by_id(const CareerSession& s, std::uint16_t id) {
  for (const auto& t : s.catalogues.tournaments)
    if (t.word_0 == id) return &t;
  return nullptr;
}

std::array<std::uint8_t, 8> bonus_flags(const std::array<bool, 8>& within_limit) {
  std::array<std::uint8_t, 8> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = within_limit[i] ? 1 : 0;
  return out;
}

// Only loading a career is done here; the other calls go on to the service in sc. The sc:: prefix
// on those calls matters, because this namespace's own career_service() returns this class and
// forwarding to it would recurse without end.
class SessionCareerService final : public sc::CareerService {
 public:
  std::expected<std::unique_ptr<sc::Career>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot& root) override {
    auto loaded = career_ui::load_career_at_startup(root);
    if (!loaded) return std::unexpected(loaded.error().message());
    // The loaded session moves into shared ownership here, which later lets bind_race_career give
    // the race the same object instead of a copy.
    return std::make_unique<SessionCareer>(std::make_shared<CareerSession>(std::move(*loaded)));
  }
  void collect_skill_test_objects(kvq_assets::track::ScnFile scene, kvq_assets::track::TrackAssets& track) override {
    sc::career_service().collect_skill_test_objects(std::move(scene), track);
  }
  sc::TrackRecords load_track_records(const kvq_assets::GameDataRoot& root, const std::filesystem::path& path) override {
    return sc::career_service().load_track_records(root, path);
  }
  sc::TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root) override {
    return sc::career_service().load_track_catalogue(root);
  }
  sc::OfferedTracks available_track_list(const sc::TrackCatalogue& catalogue, std::uint32_t year,
                                         std::uint32_t list_mode) override {
    return sc::career_service().available_track_list(catalogue, year, list_mode);
  }
  std::optional<sc::FactoryRecord> read_fac_records(const kvq_assets::GameDataRoot& root, std::int32_t mission,
                                                    std::uint16_t first, std::uint16_t second) override {
    return sc::career_service().read_fac_records(root, mission, first, second);
  }
};

}  // namespace

// Turns a launch into the form the race start takes. Part ids are narrowed to 16 bits and any
// non-zero reverse value means backwards.
sc::StartedEvent started_event(const CareerEventLaunch& launch) {
  sc::StartedEvent e;
  e.track_name = launch.track_name;
  e.car.name = std::string(app::catalogue::model_name(launch.car));
  e.car.physics_name = std::string(app::catalogue::sim_name(launch.car));
  for (const auto& p : launch.parts) e.car.installed_part_ids.push_back(static_cast<std::uint16_t>(p.part_id));
  e.car.colour = launch.colour;
  e.opponents = launch.opponent_count;
  e.laps = launch.laps;
  e.backwards = launch.reverse != 0;
  e.kept_list = launch.opponent_car_ids;
  return e;
}

SessionCareer::SessionCareer(std::shared_ptr<CareerSession> session) : session_(std::move(session)) {}

std::pair<bool, bool> SessionCareer::play_mode() const { return mode_; }
void SessionCareer::set_play_mode(bool first, bool second) { mode_ = {first, second}; }
// Empties the same pending event as clear_tournament_state, so either side can end it for both.
void SessionCareer::clear_current_event() { session_->pending_event.reset(); }

std::expected<sc::StartedEvent, std::string> SessionCareer::start_career_mission() {
  return std::unexpected(std::string("factory missions are not built yet"));
}

std::vector<std::uint16_t> SessionCareer::tournament_list() const {
  std::vector<std::uint16_t> ids;
  for (const auto* t : career_ui::tournament_list(*session_)) ids.push_back(t->word_0);
  return ids;
}

// The car row goes back to the first car because the row held so far was chosen for another
// tournament.
void SessionCareer::select_current_tournament(std::size_t index) {
  session_->tournament_index = index;
  session_->car_row = 0;
}

// Picks a car, tries to start the selected tournament's event and returns either the event or the
// reason for refusal as text. On success it also takes a snapshot of the garage car for
// garage_car().
std::expected<sc::StartedEvent, std::string> SessionCareer::check_car_for_action() {
  auto& s = *session_;
  ensure_car(s);
  // The first eligible garage car races.
  if (const auto* t = selected_tournament(s)) {
    const auto rows = rules::eligible_garage_cars(s.career, *t);
    // An eligible car replaces whatever row was set before; with none eligible the row stays and
    // start_tournament_event decides.
    if (!rows.empty()) s.car_row = rows.front();
  }
  // Cleared first, so that a notice found after the start attempt belongs to this attempt.
  s.notice_kind = kNoNotice;
  auto launch = start_tournament_event(s, 0);
  if (!launch) {
    // The status line is preferred as the reason, then the notice number, then a general text.
    if (!s.status_line.empty()) return std::unexpected(s.status_line);
    if (s.notice_kind != kNoNotice) return std::unexpected(fmt::format("refused (notice {})", s.notice_text_id));
    return std::unexpected(std::string("no event to start"));
  }
  // Dropped before the test below, so an event without a garage car does not show the car of an
  // earlier one.
  garage_car_.reset();
  // The row is checked against the garage before it is used as an index; only a pending event of
  // kind 1 yields a snapshot.
  if (s.pending_event && s.pending_event->kind == 1 && s.pending_event->garage_row < s.career.garage.size()) {
    const auto& car = s.career.garage[s.pending_event->garage_row];
    sc::OwnedCar owned;
    owned.colour_indices = {car.paint_set, car.trim.interior, car.trim.stripe1, car.trim.stripe2, car.trim.package};
    owned.colour_overrides = {car.custom[0], car.custom[1], car.custom[2], car.custom[3]};
    owned.damage = car.damage;
    garage_car_ = std::move(owned);
  }
  return started_event(*launch);
}

// The pointer refers to the member snapshot and is good until the next successful
// check_car_for_action replaces it. Null means the last event had no garage car.
const sc::OwnedCar* SessionCareer::garage_car() const { return garage_car_ ? &*garage_car_ : nullptr; }

void SessionCareer::reset_to_new_career() { new_career(*session_); }

std::optional<std::uint16_t> SessionCareer::selected_tournament_id() const {
  if (const auto* t = selected_tournament(*session_)) return t->word_0;
  return std::nullopt;
}

// Progress is reset by forfeiting the tournament in the career rules, which take the id as a
// signed 16-bit number.
void SessionCareer::reset_tournament_progress(std::uint16_t id) {
  rules::forfeit_tournament(session_->career, static_cast<std::int16_t>(id));
}

std::size_t SessionCareer::garage_size() const { return session_->career.garage.size(); }
std::size_t SessionCareer::selected_garage_index() const { return session_->car_row; }
void SessionCareer::set_selected_garage_index(std::size_t index) { session_->car_row = index; }
bool SessionCareer::usable_garage_cars_empty() const { return session_->career.garage.empty(); }

// True only when the economy rules return a result for the sale; put_car_on_sale reports in the
// same way.
bool SessionCareer::sell_car_to_offer(std::size_t index) {
  return kvq_game::career::economy::sell_garage_car(session_->career, session_->catalogues, index).has_value();
}

// An index past the garage is ignored, as in set_car_decal.
void SessionCareer::clear_offer(std::size_t index) {
  if (index < session_->career.garage.size()) session_->career.garage[index].offer.reset();
}

bool SessionCareer::put_car_on_sale(std::size_t index, std::uint32_t price) {
  return kvq_game::career::economy::offer_car_for_sale(session_->career, index, price).has_value();
}

void SessionCareer::refresh_market_prices() { refresh_market(*session_, market_seed_); }

void SessionCareer::set_car_decal(std::size_t index, std::uint8_t decal) {
  if (index < session_->career.garage.size())
    session_->career.garage[index].trim.decal = static_cast<std::int8_t>(decal);
}

std::optional<std::pair<std::string, std::uint8_t>> SessionCareer::loaded_profile() const {
  if (!session_->profile_loaded) return std::nullopt;
  return std::pair{session_->profile.name, session_->profile.slot};
}

// Built on the first call and kept until the program ends, so the reference may be held.
sc::CareerService& career_service() {
  static SessionCareerService service;
  return service;
}

SessionRaceCareer::SessionRaceCareer(std::shared_ptr<CareerSession> session) : session_(std::move(session)) {}

// A view comes back even with no pending event; its fields then keep their defaults.
std::optional<sv::CareerView> SessionRaceCareer::career() const {
  sv::CareerView v;
  if (const auto& p = session_->pending_event) {
    v.tournament_state = !p->is_mission;
    // Shifted by one so that 0 can mean no mission: mission index 0 gives marker 1.
    v.mission_marker = p->is_mission ? p->mission_index + 1 : 0;
    v.era_final = p->is_finale ? 1 : 0;
    v.selected_tournament = p->tournament_id;
    v.current_event = p->event_index;
  }
  return v;
}

std::uint8_t SessionRaceCareer::career_era_completed() const {
  return rules::career_era_completed(session_->career, session_->catalogues);
}

// The entry carries little more than the id, so the standings calls below look the tournament up
// again by that id.
std::optional<sv::TournamentEntry> SessionRaceCareer::tournament_entry(std::uint16_t id) const {
  const auto* t = tournament_by_id(*session_, id);
  if (t == nullptr) return std::nullopt;
  return sv::TournamentEntry{id, {}};
}

// Ranks the drivers as if this race were already counted, without filing it, and returns only the
// driver ids in the order of the rows. An unknown tournament gives an empty list.
std::vector<std::uint64_t> SessionRaceCareer::tournament_standings_with_race(
    const sv::TournamentEntry& entry, std::uint64_t event, std::span<const std::uint64_t> order,
    const std::array<std::int32_t, 8>& times, const std::array<bool, 8>& within_limit) const {
  std::vector<std::uint64_t> out;
  const auto* t = tournament_by_id(*session_, entry.id);
  if (t == nullptr) return out;
  const auto rows = rules::provisional_standings(session_->career, *t, static_cast<std::size_t>(event), order, times,
                                                 bonus_flags(within_limit));
  for (const auto& r : rows) out.push_back(r.driver);
  return out;
}

sv::TournamentFlags SessionRaceCareer::tournament_standings(const sv::TournamentEntry& entry) const {
  const auto* t = tournament_by_id(*session_, entry.id);
  if (t == nullptr) return {};
  const auto last = rules::tournament_last_race(session_->career, session_->catalogues, *t);
  return {last.last_event, last.decides_era};
}

std::optional<std::string> SessionRaceCareer::career_car_name(std::uint16_t car_id) const {
  return catalogue_car_name(car_id);
}

std::optional<std::string> SessionRaceCareer::catalogue_car_name(std::uint16_t car_id) const {
  if (const auto* car = cat::find_car(session_->catalogues, car_id)) return car->name;
  return std::nullopt;
}

void SessionRaceCareer::park_race_car(const app::results::ConditionBlock& block) {
  career_ui::park_race_car(*session_, block);
}

// Files the race in the session and saves the profile. The flags go through the same conversion as
// in tournament_standings_with_race, so the preview and the filing get them in the same form.
sv::TournamentFiling SessionRaceCareer::file_tournament_result(const app::results::ResultSummary& summary,
                                                               const std::array<bool, 8>& within_limit) {
  auto& s = *session_;
  RaceOutcome outcome;
  outcome.order = summary.order;
  outcome.bonus_flags = bonus_flags(within_limit);
  outcome.times = summary.finish_times;
  career_ui::file_tournament_result(s, outcome, seed_);
  // The filed result is on disk before anything else can end the program.
  save_profile(s);
  // Read last, so the text and money are those that filing and saving left in the session.
  return {s.status_line, s.career.money};
}

bool SessionRaceCareer::close_career_event(const std::optional<app::results::ConditionBlock>& block,
                                           kvq_game::race::GameRandom& random) {
  return finish_career_race(*session_, block, random);
}

void SessionRaceCareer::clear_tournament_state() { session_->pending_event.reset(); }

// A career of another type, or none, leaves the race service as it was. Otherwise a new service
// replaces the old one and shares the menu's session, so results filed by the race appear in the
// menu's career.
void bind_race_career(app::state::AppState& app) {
  const auto* career = dynamic_cast<const SessionCareer*>(app.career.get());
  if (career == nullptr) return;
  app.services.career = std::make_unique<SessionRaceCareer>(career->session());
}

// Does nothing unless the career is a SessionCareer.
void save_session_profile(app::state::AppState& app) {
  if (const auto* career = dynamic_cast<const SessionCareer*>(app.career.get())) save_profile(*career->session());
}

}  // namespace open_driftmoor::career_ui
