/*
 * Adapts one CareerSession to the two sides of the program that need it: SessionCareer answers the
 * menus, SessionRaceCareer answers the race. Loading at startup puts the session in a shared_ptr,
 * and bind_race_career hands that same pointer to the race side, so both work on one state. A
 * start call on the menu side leads to a pending event in the session; the race side reads it for
 * its view, its mission checks and its filing. Results are therefore filed before the pending
 * event is cleared. Filing a tournament or mission result also saves the profile.
 */
#include "open_driftmoor/career_ui/program.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/filing.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::program");

namespace sv = app::services;
namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;

// Linear search that yields null for an unknown id. The result points into the session's own
// catalogue, so it is good only while that catalogue stays in place.
const TournamentRecord* tournament_by_id(const CareerSession& s, std::uint16_t id) {
  for (const auto& t : s.catalogues.tournaments)
    if (t.word_0 == id) return &t;
  return nullptr;
}

// The rules functions take the bonus as bytes, 1 for a car within its limit and 0 otherwise;
// position i stays position i.
std::array<std::uint8_t, 8> bonus_flags(const std::array<bool, 8>& within_limit) {
  std::array<std::uint8_t, 8> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = within_limit[i] ? 1 : 0;
  return out;
}

class SessionCareerService final : public CareerService {
 public:
  // A load error is reduced to its message text. The loaded session is moved into a shared_ptr
  // because SessionCareer later shares it with the race side.
  std::expected<std::unique_ptr<ProgramCareer>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot& root) override {
    auto loaded = career_ui::load_career_at_startup(root);
    if (!loaded) return std::unexpected(loaded.error().message());
    return std::make_unique<SessionCareer>(std::make_shared<CareerSession>(std::move(*loaded)));
  }
  void collect_skill_test_objects(kvq_assets::track::ScnFile scene, kvq_assets::track::TrackAssets& track) override {
    track.extra_scenes.push_back(std::move(scene));
  }
  TrackRecords load_track_records(const kvq_assets::GameDataRoot&, const std::filesystem::path& path) override {
    return TrackRecords{path, {}};
  }
  TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root) override {
    return cat::load_track_catalogue(root);
  }
  OfferedTracks available_track_list(const TrackCatalogue& catalogue, std::uint32_t year,
                                     std::uint32_t list_mode) override {
    namespace sr = kvq_game::career::small_rules;
    // Both values are capped before they are narrowed, as a bare cast would wrap: year 65536 would
    // become 0 but is passed as 65535, and list mode 256 is passed as 255.
    return sr::available_track_list(sr::track_entries(catalogue.tracks), sr::tournament_entries(catalogue.tournaments),
                                    static_cast<std::uint16_t>(std::min<std::uint32_t>(year, 0xFFFF)),
                                    static_cast<std::uint8_t>(std::min<std::uint32_t>(list_mode, 0xFF)));
  }
  // No factory record carries a HUD.
  std::optional<MissionHud> read_fac_records(const kvq_assets::GameDataRoot&, std::int32_t, std::uint16_t,
                                             std::uint16_t) override {
    return std::nullopt;
  }
};

// The common guard of the mission methods. It yields null without a session, without a pending
// event, for an event that is no mission, and for an index past the factory catalogue, so callers
// may hand in a null session and test only the result.
const FactoryRecord* pending_mission(const CareerSession* s) {
  if (s == nullptr || !s->pending_event || !s->pending_event->is_mission) return nullptr;
  const std::size_t i = s->pending_event->mission_index;
  return i < s->catalogues.factories.size() ? &s->catalogues.factories[i] : nullptr;
}

// Picks the most telling reason for a launch that failed: the status line if it has text, then the
// number of a raised notice, and the caller's fallback only when both are absent.
std::expected<CareerEventLaunch, std::string> refused(const CareerSession& s, std::string_view fallback) {
  if (!s.status_line.empty()) return std::unexpected(s.status_line);
  if (s.notice_kind != kNoNotice) return std::unexpected(fmt::format("refused (notice {})", s.notice_text_id));
  return std::unexpected(std::string(fallback));
}

}  // namespace

// Returns early when both flags are unchanged, so repeated calls keep the pending event and the
// selections. On a real change set_play_mode puts the selections back to the top, and the event
// started under the old mode is dropped.
void follow_play_mode(ProgramCareer& career, bool first, bool second) {
  const auto [was_first, was_second] = career.play_mode();
  if (was_first == first && was_second == second) return;
  career.set_play_mode(first, second);
  career.clear_current_event();
}

// The methods below dereference the session without a test, so it must not be null.
SessionCareer::SessionCareer(std::shared_ptr<CareerSession> session) : session_(std::move(session)) {}

std::pair<bool, bool> SessionCareer::play_mode() const { return mode_; }
// Resets the selections even when the mode stays the same; follow_play_mode is the caller that
// filters out such calls.
void SessionCareer::set_play_mode(bool first, bool second) {
  mode_ = {first, second};
  // The career screen's page follows: club events in the first mode, the
  // factory-driver page in the second, its selections and status anew.
  auto& s = *session_;
  s.club_mode = first;
  s.factory_mode = second;
  s.tournament_index = 0;
  s.car_row = 0;
  s.part_row = 0;
  s.status_line.clear();
}
// The race side shares this field, so from here on it sees no tournament or mission either.
void SessionCareer::clear_current_event() { session_->pending_event.reset(); }

std::expected<CareerEventLaunch, std::string> SessionCareer::start_career_mission() {
  auto& s = *session_;
  // Emptied before the attempt, because refused() reports this line first and would otherwise give
  // a message left by an earlier action.
  s.status_line.clear();
  // A mission must not inherit the paint and damage copied for an earlier tournament race.
  garage_car_.reset();
  auto launch = start_next_mission(s);
  if (!launch) return refused(s, "no mission to start");
  return std::move(*launch);
}

// Gives ids in the order of the page's own list, so a position here is a position there.
std::vector<std::uint16_t> SessionCareer::tournament_list() const {
  std::vector<std::uint16_t> ids;
  for (const auto* t : career_ui::tournament_list(*session_)) ids.push_back(t->word_0);
  return ids;
}

// The car row is put back to 0 because it was chosen for the previous tournament.
void SessionCareer::select_current_tournament(std::size_t index) {
  session_->tournament_index = index;
  session_->car_row = 0;
}

// Starts the selected tournament's next step with a car from the garage, then copies what the race
// needs to know about that car. The copy comes last because the row to read is known only from the
// pending event that the launch has set.
std::expected<CareerEventLaunch, std::string> SessionCareer::check_car_for_action() {
  auto& s = *session_;
  ensure_car(s);
  // The first eligible garage car races.
  if (const auto* t = selected_tournament(s)) {
    const auto rows = rules::eligible_garage_cars(s.career, *t);
    // With no eligible car the row keeps its value, and start_tournament_event decides whether to
    // refuse.
    if (!rows.empty()) s.car_row = rows.front();
  }
  // Cleared just before the launch, so a notice found by refused() was raised by this attempt.
  s.notice_kind = kNoNotice;
  auto launch = start_tournament_event(s, 0);
  if (!launch) return refused(s, "no event to start");
  garage_car_.reset();
  // Only an event of kind 1 whose row lies in the garage gets a copy; with three cars, row 3 gets
  // none and garage_car() answers null. The copy keeps the race's view of the car apart from later
  // changes to the garage.
  if (s.pending_event && s.pending_event->kind == 1 && s.pending_event->garage_row < s.career.garage.size()) {
    const auto& car = s.career.garage[s.pending_event->garage_row];
    RacedGarageCar owned;
    // The order is positional: paint set, interior, first stripe, second stripe, package.
    owned.colour_indices = {car.paint_set, car.trim.interior, car.trim.stripe1, car.trim.stripe2, car.trim.package};
    owned.colour_overrides = {car.custom[0], car.custom[1], car.custom[2], car.custom[3]};
    owned.damage = car.damage;
    garage_car_ = std::move(owned);
  }
  return std::move(*launch);
}

// Points into this object, so the pointer must not be kept past the next start_career_mission or
// check_car_for_action, which reset or replace the copy.
const RacedGarageCar* SessionCareer::garage_car() const { return garage_car_ ? &*garage_car_ : nullptr; }

void SessionCareer::set_drawn_driver_ids(std::span<const std::uint16_t> ids) {
  session_->settings.personality_ids.emplace(ids.begin(), ids.end());
}

void SessionCareer::reset_to_new_career() { new_career(*session_); }

std::optional<std::uint16_t> SessionCareer::selected_tournament_id() const {
  if (const auto* t = selected_tournament(*session_)) return t->word_0;
  return std::nullopt;
}

void SessionCareer::reset_tournament_progress(std::uint16_t id) {
  rules::forfeit_tournament(session_->career, static_cast<std::int16_t>(id));
}

std::size_t SessionCareer::garage_size() const { return session_->career.garage.size(); }
// This is the same row that the event page uses: changing the mode or the tournament sets it to 0,
// and check_car_for_action moves it to the first eligible car.
std::size_t SessionCareer::selected_garage_index() const { return session_->car_row; }
void SessionCareer::set_selected_garage_index(std::size_t index) { session_->car_row = index; }
// True only when the garage holds no car at all; a car that the selected tournament would not
// accept still counts.
bool SessionCareer::usable_garage_cars_empty() const { return session_->career.garage.empty(); }

// Only success or failure comes back; the reason the economy rules give for a refusal is dropped
// here.
bool SessionCareer::sell_car_to_offer(std::size_t index) {
  return kvq_game::career::economy::sell_garage_car(session_->career, session_->catalogues, index).has_value();
}

// An index past the garage is ignored. Once the offer is gone, first_pending_award moves on to the
// next car that has one.
void SessionCareer::clear_offer(std::size_t index) {
  if (index < session_->career.garage.size()) session_->career.garage[index].offer.reset();
}

bool SessionCareer::put_car_on_sale(std::size_t index, std::uint32_t price) {
  return kvq_game::career::economy::offer_car_for_sale(session_->career, index, price).has_value();
}

void SessionCareer::refresh_market_prices() { refresh_market(*session_, market_seed_); }

// The decal is kept in a signed byte: 200 is stored as -56, and garage_car_decal turns it back.
void SessionCareer::set_car_decal(std::size_t index, std::uint8_t decal) {
  if (index < session_->career.garage.size())
    session_->career.garage[index].trim.decal = static_cast<std::int8_t>(decal);
}

std::optional<std::int32_t> SessionCareer::garage_car_decal(std::size_t index) const {
  if (index >= session_->career.garage.size()) return std::nullopt;
  // The cast to an unsigned byte undoes the signed storage before widening. Without it a stored
  // -56 would come back as -56 instead of 200.
  return static_cast<std::uint8_t>(session_->career.garage[index].trim.decal);
}

// Names the parts in the car's part_state for which no part of the same slot is fitted. The
// comparison is by slot and not by id, so a part replaced by another of its kind is left out.
std::vector<std::string> SessionCareer::unmatched_part_names(std::size_t index) const {
  const auto& garage = session_->career.garage;
  if (index >= garage.size()) return {};
  const auto& car = garage[index];
  const auto& c = session_->catalogues;
  // Two parts share a slot when name text, category and type name all agree. A fitted id that the
  // catalogue lacks matches nothing.
  const auto same_slot = [&](const kvq_formats::career::PartRecord& a, std::int16_t fitted_id) {
    const auto* b = cat::find_part(c, fitted_id);
    return b != nullptr && cat::part_name_text_id(*b) == cat::part_name_text_id(a) &&
           cat::part_category(*b) == cat::part_category(a) && b->type_name == a.type_name;
  };
  std::vector<std::string> names;
  for (const auto& entry : car.part_state) {
    const auto* part = cat::find_part(c, entry.first);
    if (part == nullptr) continue;  // nothing to name
    if (std::ranges::any_of(car.parts, [&](std::int16_t id) { return same_slot(*part, id); })) continue;
    const auto text = kvq_formats::fe_strings::fe_text_by_id(c.texts, cat::part_name_text_id(*part));
    // A part whose text is missing still adds an empty string, so the list's length remains the
    // number of unmatched parts.
    names.emplace_back(text ? *text : std::string_view());
  }
  return names;
}

std::optional<std::pair<std::string, std::uint8_t>> SessionCareer::loaded_profile() const {
  if (!session_->profile_loaded) return std::nullopt;
  return std::pair{session_->profile.name, session_->profile.slot};
}

// Looks at the notice without consuming it; take_pending_message is the call that clears it.
std::optional<std::uint32_t> SessionCareer::pending_dialog() const {
  if (session_->notice_kind == kNoNotice) return std::nullopt;
  return session_->notice_text_id;
}

// The lowest garage index with an offer wins. With offers on cars 2 and 5 this reports 2 until
// that offer is gone. The index can be passed straight to sell_car_to_offer or clear_offer.
std::optional<PendingAward> SessionCareer::first_pending_award() const {
  const auto& garage = session_->career.garage;
  for (std::size_t i = 0; i < garage.size(); ++i)
    if (garage[i].offer) return PendingAward{i, *garage[i].offer, std::nullopt, static_cast<std::int16_t>(garage[i].car_id)};
  return std::nullopt;
}

std::string SessionCareer::career_car_name(std::int16_t id) const {
  // Car ids travel as signed values in PendingAward, so the cast restores the catalogue's unsigned
  // form: -1 looks up 65535. An unknown id gives an empty name.
  const auto* car = kvq_game::career::catalogues::find_car(session_->catalogues, static_cast<std::uint16_t>(id));
  return car ? car->name : std::string();
}

// Asking has an effect: each of the two introductions sets its seen flag as it is returned, so it
// appears once per career, and the welcome goes before the first mission's.
std::optional<std::string> SessionCareer::factory_entry_popup() {
  constexpr std::uint32_t kFirstMissionId = 3015;
  auto& c = session_->career;
  if (!c.seen_factory_welcome) {
    c.seen_factory_welcome = true;
    return std::string("factwelcome");
  }
  // The first mission not passed; all passed: the first; a short list: the one past it.
  const auto& missions = session_->catalogues.factories;
  const std::size_t known = std::min(c.missions.size(), missions.size());
  // The starting value covers the case where the loop finds nothing. With five missions and states
  // {1, 1} it is 2; with {1, 1, 0} it starts as 3 and the loop lowers it to 2; with five states,
  // none zero, it is 0.
  std::size_t next = c.missions.size() < missions.size() ? c.missions.size() : 0;
  for (std::size_t i = 0; i < known; ++i) {
    if (c.missions[i] == 0) {
      next = i;
      break;
    }
  }
  // The range test matters for an empty catalogue, where next is 0 and there is no record to read.
  if (next < missions.size() && missions[next].word_0 == kFirstMissionId && !c.seen_first_mission) {
    c.seen_first_mission = true;
    return std::string("factfirst");
  }
  return std::string("missionbrief");
}

void SessionCareer::enter_selected_tournament() { confirm_forfeit(*session_); }

std::pair<bool, std::int32_t> SessionCareer::event_types_open() const {
  const auto& c = session_->career;
  // The flag tells a finished career from one that has merely reached the top step: an unfinished
  // career in era 3 gives {false, 3}, and an era of 5 is held at 3 as well.
  if (c.evolution_complete) return {true, 3};
  // The era moves one step per completed era: its number counts them.
  return {false, std::clamp<std::int32_t>(static_cast<std::int32_t>(c.era), 0, 3)};
}

void SessionCareer::select_tournament_event_type(std::uint32_t type) { choose_tournament_for_type(*session_, type); }

std::optional<PendingCareerMessage> SessionCareer::take_pending_message() {
  // Reading and clearing are one step, so a second call finds nothing. The text id is left in
  // place, which is why it can still be read below.
  const std::uint8_t kind = std::exchange(session_->notice_kind, kNoNotice);
  if (kind == kNoNotice) return std::nullopt;
  return PendingCareerMessage{session_->notice_text_id, kind};
}

// One instance serves the whole process. It is built on the first call and stays owned here, so
// callers must not delete it.
CareerService& career_service() {
  static SessionCareerService service;
  return service;
}

// Unlike SessionCareer this class accepts a null session; its methods then give an empty or
// default answer or do nothing.
SessionRaceCareer::SessionRaceCareer(std::shared_ptr<CareerSession> session) : session_(std::move(session)) {}

// Without a session there is no view at all, while a session without a pending event gives a view
// with its default values.
std::optional<sv::CareerView> SessionRaceCareer::career() const {
  if (!session_) return std::nullopt;
  sv::CareerView v;
  if (const auto& p = session_->pending_event) {
    v.tournament_state = true;
    // The marker counts from one so that 0 can mean "no mission": mission index 0 gives 1.
    v.mission_marker = p->is_mission ? p->mission_index + 1 : 0;
    v.era_final = p->is_finale ? 1 : 0;
    v.selected_tournament = p->tournament_id;
    v.current_event = p->event_index;
  }
  return v;
}

// 255 is the answer for a missing session.
std::uint8_t SessionRaceCareer::career_era_completed() const {
  if (!session_) return 255;
  return rules::career_era_completed(session_->career, session_->catalogues);
}

// The entry carries just the id, after a check that the tournament exists; the standings methods
// look the record up again from it.
std::optional<sv::TournamentEntry> SessionRaceCareer::tournament_entry(std::uint16_t id) const {
  if (!session_ || tournament_by_id(*session_, id) == nullptr) return std::nullopt;
  return sv::TournamentEntry{id, {}};
}

// Ranks the drivers as if this race counted, without filing it, and returns only their ids, best
// rule order kept. An unknown tournament gives an empty list.
std::vector<std::uint64_t> SessionRaceCareer::tournament_standings_with_race(
    const sv::TournamentEntry& entry, std::uint64_t event, std::span<const std::uint64_t> order,
    const std::array<std::int32_t, 8>& times, const std::array<bool, 8>& within_limit) const {
  std::vector<std::uint64_t> out;
  const auto* t = session_ ? tournament_by_id(*session_, entry.id) : nullptr;
  if (t == nullptr) return out;
  const auto rows = rules::provisional_standings(session_->career, *t, static_cast<std::size_t>(event), order, times,
                                                 bonus_flags(within_limit));
  for (const auto& r : rows) out.push_back(r.driver);
  return out;
}

sv::TournamentFlags SessionRaceCareer::tournament_standings(const sv::TournamentEntry& entry) const {
  const auto* t = session_ ? tournament_by_id(*session_, entry.id) : nullptr;
  if (t == nullptr) return {};
  const auto last = rules::tournament_last_race(session_->career, session_->catalogues, *t);
  return {last.last_event, last.decides_era};
}

std::optional<sv::TournamentHudPage> SessionRaceCareer::tournament_hud_page(
    const sv::TournamentEntry& entry, std::uint64_t event, std::span<const std::uint64_t> order,
    const std::array<std::int32_t, 8>& times, const std::array<bool, 8>& within_limit, std::size_t cars) const {
  const auto* t = session_ ? tournament_by_id(*session_, entry.id) : nullptr;
  if (t == nullptr) return std::nullopt;
  sv::TournamentHudPage page;
  const auto flags = bonus_flags(within_limit);
  const auto index = static_cast<std::size_t>(event);
  // The last event pays the final prizes: they are shown with it.
  page.final = rules::tournament_last_race(session_->career, session_->catalogues, *t).last_event;
  page.ranked_by_time = rules::tournament_ranked_by_time(*t);
  // Both rule calls take page.final, so it has to be worked out before them.
  rules::hud_standings(session_->career, *t, index, order, times, flags, cars, page.final, page.standings);
  const auto summary = rules::hud_tournament_summary(session_->career, *t, index, order, times, flags, cars, page.final);
  for (const auto& e : summary.earnings) page.earnings.push_back({e.number, e.prize, e.bonus});
  // The rank prize stays at its default unless the summary says that prizes belong to this event.
  if (summary.with_prizes) page.rank_prize = summary.rank_prize;
  page.player_earned = summary.player_earned;
  return page;
}

std::optional<std::string> SessionRaceCareer::career_car_name(std::uint16_t car_id) const {
  return catalogue_car_name(car_id);
}

std::optional<std::string> SessionRaceCareer::catalogue_car_name(std::uint16_t car_id) const {
  if (!session_) return std::nullopt;
  if (const auto* car = cat::find_car(session_->catalogues, car_id)) return car->name;
  return std::nullopt;
}

void SessionRaceCareer::park_race_car(const app::results::ConditionBlock& block) {
  if (session_) career_ui::park_race_car(*session_, block);
}

// Packs the finish order, times and limits into one outcome. The answer is read from the session
// after filing, so the message and the money are those the filing left behind.
sv::TournamentFiling SessionRaceCareer::file_tournament_result(const app::results::ResultSummary& summary,
                                                               const std::array<bool, 8>& within_limit) {
  if (!session_) return {};
  auto& s = *session_;
  RaceOutcome outcome;
  outcome.order = summary.order;
  outcome.bonus_flags = bonus_flags(within_limit);
  outcome.times = summary.finish_times;
  career_ui::file_tournament_result(s, outcome, seed_);
  // The filed result is on disk before anything else can end the program.
  save_profile(s);
  return {s.status_line, s.career.money};
}

bool SessionRaceCareer::close_career_event(const std::optional<app::results::ConditionBlock>& block,
                                           kvq_game::race::GameRandom& random) {
  // The short circuit keeps finish_career_race from being called without a session; the answer is
  // then false.
  return session_ && finish_career_race(*session_, block, random);
}

// After this pending_mission finds nothing, so file_career_mission would return without recording.
// It must come after the filing.
void SessionRaceCareer::clear_tournament_state() {
  if (session_) session_->pending_event.reset();
}

std::optional<sv::MissionInfo> SessionRaceCareer::mission_info() const {
  if (pending_mission(session_.get()) == nullptr) return std::nullopt;
  // Reading the pending event needs no test of its own, as pending_mission has just proved it is
  // there.
  return sv::MissionInfo{static_cast<std::uint32_t>(session_->pending_event->mission_index), {}, {}};
}

// For a check without a finish time: the marker kNoMissionTime takes its place, and the rest is
// the stored check below.
bool SessionRaceCareer::mission_goals_met(std::uint32_t place, std::uint64_t cone_hits,
                                          const app::results::ConditionBlock& block) const {
  return mission_goals_met_stored(place, static_cast<std::int64_t>(app::results::kNoMissionTime), cone_hits, block);
}

bool SessionRaceCareer::mission_goals_met_stored(std::uint32_t place, std::int64_t time, std::uint64_t cones,
                                                 const app::results::ConditionBlock& block) const {
  const auto* mission = pending_mission(session_.get());
  if (mission == nullptr) return false;
  return kvq_game::race::missions::mission_goals_met_stored(time, mission_goals(*mission), place, cones, block).met;
}

// Needs a mission still pending, yet records the one named by the filing, whose index is checked
// separately against the catalogue.
void SessionRaceCareer::file_career_mission(const sv::MissionFiling& filing) {
  if (pending_mission(session_.get()) == nullptr || filing.mission >= session_->catalogues.factories.size()) return;
  auto& s = *session_;
  MissionResult result;
  result.damage = filing.block;
  // Capped before the cast, because a larger unsigned value would turn into a negative time. The
  // cone count below is capped likewise: 4294967296 would wrap to 0 and becomes 4294967295.
  result.ticks = static_cast<std::int64_t>(std::min<std::uint64_t>(filing.time, INT64_MAX));
  result.cones = static_cast<std::uint32_t>(std::min<std::uint64_t>(filing.cones, UINT32_MAX));
  // Only this one code counts as a pass; other values are filed as not passed.
  result.passed = filing.passed == app::results::kPassedPassed;
  file_mission_result(s, filing.mission, result, filing.picked != 0, filing.text_id, filing.player);
  save_profile(s);
  KVQ_INFO("career mission recorded", field("mission", filing.mission), field("message", s.status_line),
           field("money", s.career.money));
}

// Does nothing when the program has no career or one of another type. The race side keeps the
// session it is given, so after app.career is replaced this must run again or races would go on
// using the old session.
void bind_race_career(app::state::AppState& app) {
  const auto* career = dynamic_cast<const SessionCareer*>(app.career.get());
  if (career == nullptr) return;
  app.services.career = std::make_unique<SessionRaceCareer>(career->session());
}

// Saves only a career backed by a session; with another type, or none, the call has no effect.
void save_session_profile(app::state::AppState& app) {
  if (const auto* career = dynamic_cast<const SessionCareer*>(app.career.get())) save_profile(*career->session());
}

}  // namespace open_driftmoor::career_ui
