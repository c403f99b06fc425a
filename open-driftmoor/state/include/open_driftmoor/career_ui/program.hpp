#pragma once

// The career as the program reaches it: the start's view (its tournament
// and mission starts, the raced garage car, the front end's operations),
// the start's career service (start-up load, skill-test scenes, track lists)
// and the race end's career (standings, parking, filing, missions), all
// over one shared CareerSession.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/parts.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "kvq_physics/car_specs.hpp"
#include "open_driftmoor/app/services/career.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::career_ui {

// An event's or a factory mission's HUD: copied whole into the start.
struct MissionHud {
  std::vector<std::string> texts;
  std::vector<std::int32_t> counters;
  std::vector<std::vector<std::int32_t>> value_lists;
  std::optional<std::string> name;
  friend bool operator==(const MissionHud&, const MissionHud&) = default;
};

// The garage car a career event is raced in, as the launch applies it.
struct RacedGarageCar {
  std::vector<kvq_game::career::parts::PartState> conditions;
  kvq_physics::specs::CarSetup setup;
  // paint, interior, stripe 1, stripe 2, package
  std::array<std::uint32_t, 5> colour_indices{};
  kvq_assets::car::ColourOverrides colour_overrides;
  std::uint8_t colour_byte = 0;  // the byte after the colour indices
  // ---- the race stages: the carried damage ----
  std::array<float, 10> damage{};  // the body damage of its earlier races, zones 0-9
  // ---- end of the race stages block ----
};

// A message the career left for the front end: one button (kind 0), two
// buttons (1).
struct PendingCareerMessage {
  std::uint32_t text_id = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const PendingCareerMessage&, const PendingCareerMessage&) = default;
};

// A notice the career has not shown yet: its record's index and values
// (the program's records are the garage cars with a buyer's offer).
struct PendingAward {
  std::size_t index = 0;
  std::uint32_t amount = 0;
  std::optional<std::uint32_t> bonus;
  std::int16_t car_id = 0;
  friend bool operator==(const PendingAward&, const PendingAward&) = default;
};

// What the start and the front end ask of the running career.
class ProgramCareer {
 public:
  virtual ~ProgramCareer() = default;
  // The two play-mode flags (the first: club events, the second: missions).
  virtual std::pair<bool, bool> play_mode() const = 0;
  virtual void set_play_mode(bool first, bool second) = 0;
  virtual void clear_current_event() = 0;
  virtual std::expected<CareerEventLaunch, std::string> start_career_mission() = 0;
  // The tournaments of the current era in the career screen's order, by id.
  virtual std::vector<std::uint16_t> tournament_list() const = 0;
  // Makes `index` current and its progress 0, then finishes the selection.
  virtual void select_current_tournament(std::size_t index) = 0;
  virtual std::expected<CareerEventLaunch, std::string> check_car_for_action() = 0;
  // The owned car of the garage slot the career names; none without one.
  virtual const RacedGarageCar* garage_car() const = 0;
  // ---- the race stages: the career's copy of the opponents' driver ids,
  // replaced by each draw ----
  virtual void set_drawn_driver_ids(std::span<const std::uint16_t> /*ids*/) {}
  // ---- end of the race stages block ----
  // ---- the front end's profile, tournament and garage operations ----
  virtual void reset_to_new_career() {}
  // The career's pending dialog number.
  virtual std::optional<std::uint32_t> pending_dialog() const { return std::nullopt; }
  // The factory screen's entry pop-up ("factwelcome", "factfirst", "missionbrief").
  virtual std::optional<std::string> factory_entry_popup() { return std::nullopt; }
  virtual void enter_selected_tournament() {}
  virtual std::optional<std::uint16_t> selected_tournament_id() const { return std::nullopt; }
  virtual void reset_tournament_progress(std::uint16_t /*id*/) {}
  virtual std::size_t garage_size() const { return 0; }
  virtual std::size_t selected_garage_index() const { return 0; }
  virtual void set_selected_garage_index(std::size_t /*index*/) {}
  virtual bool usable_garage_cars_empty() const { return true; }
  // The sale price; false when the car has no offer or no such car.
  virtual bool sell_car_to_offer(std::size_t /*index*/) { return false; }
  virtual void clear_offer(std::size_t /*index*/) {}
  virtual bool put_car_on_sale(std::size_t /*index*/, std::uint32_t /*price*/) { return false; }
  virtual void refresh_market_prices() {}
  virtual void set_car_decal(std::size_t /*index*/, std::uint8_t /*decal*/) {}
  // The garage car's trim decal; none without such a car.
  virtual std::optional<std::int32_t> garage_car_decal(std::size_t /*index*/) const { return std::nullopt; }
  // The names of the car's parts fitted without their catalogue part.
  virtual std::vector<std::string> unmatched_part_names(std::size_t /*index*/) const { return {}; }
  // The tournament event types open to the career: all of them, else the
  // highest open type (-1: none).
  virtual std::pair<bool, std::int32_t> event_types_open() const { return {false, -1}; }
  // Selects the career's tournament of that event type.
  virtual void select_tournament_event_type(std::uint32_t /*type*/) {}
  // The loaded profile's name and slot.
  virtual std::optional<std::pair<std::string, std::uint8_t>> loaded_profile() const { return std::nullopt; }
  // ---- end of the front end's career block ----
  // ---- the front-end frame events ----
  // The pending message, taken (none is left behind).
  virtual std::optional<PendingCareerMessage> take_pending_message() { return std::nullopt; }
  // The first award record still to be shown.
  virtual std::optional<PendingAward> first_pending_award() const { return std::nullopt; }
  // The name of the career's car with that id; empty when none has it.
  virtual std::string career_car_name(std::int16_t /*id*/) const { return {}; }
  // ---- end of the front-end frame events block ----
};

// Sets the play-mode flags; the current event's fields are cleared when
// either changes.
void follow_play_mode(ProgramCareer& career, bool first, bool second);

struct TrackRecordEntry {
  std::string name;
  bool flagged = false;
  friend bool operator==(const TrackRecordEntry&, const TrackRecordEntry&) = default;
};
struct TrackRecords {
  std::filesystem::path path;
  std::vector<TrackRecordEntry> entries;
};

using TrackCatalogue = kvq_game::career::catalogues::TrackCatalogue;
using OfferedTracks = kvq_game::career::small_rules::OfferedTracks;

// What the start reads through the career; tests hand in their own.
class CareerService {
 public:
  virtual ~CareerService() = default;
  virtual std::expected<std::unique_ptr<ProgramCareer>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot& root) = 0;
  // Turns a scene into the track's skill-test objects.
  virtual void collect_skill_test_objects(kvq_assets::track::ScnFile scene,
                                          kvq_assets::track::TrackAssets& track) = 0;
  virtual TrackRecords load_track_records(const kvq_assets::GameDataRoot& root,
                                          const std::filesystem::path& path) = 0;
  virtual TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root) = 0;
  virtual OfferedTracks available_track_list(const TrackCatalogue& catalogue, std::uint32_t year,
                                             std::uint32_t list_mode) = 0;
  // The HUD of the factory record a mission replay names.
  virtual std::optional<MissionHud> read_fac_records(const kvq_assets::GameDataRoot& root, std::int32_t mission,
                                                     std::uint16_t first, std::uint16_t second) = 0;
};

// The program's career service: the session's start-up.
CareerService& career_service();

class SessionCareer final : public ProgramCareer {
 public:
  explicit SessionCareer(std::shared_ptr<CareerSession> session);
  std::pair<bool, bool> play_mode() const override;
  // Also the session's club and factory pages, their selections and status
  // line reset.
  void set_play_mode(bool first, bool second) override;
  void clear_current_event() override;
  std::expected<CareerEventLaunch, std::string> start_career_mission() override;
  std::vector<std::uint16_t> tournament_list() const override;
  void select_current_tournament(std::size_t index) override;
  std::expected<CareerEventLaunch, std::string> check_car_for_action() override;
  const RacedGarageCar* garage_car() const override;
  // The profile's personality list, which the save writes.
  void set_drawn_driver_ids(std::span<const std::uint16_t> ids) override;
  // The front end's operations over the session.
  void reset_to_new_career() override;
  std::optional<std::uint16_t> selected_tournament_id() const override;
  void reset_tournament_progress(std::uint16_t id) override;
  std::size_t garage_size() const override;
  std::size_t selected_garage_index() const override;
  void set_selected_garage_index(std::size_t index) override;
  bool usable_garage_cars_empty() const override;
  bool sell_car_to_offer(std::size_t index) override;
  void clear_offer(std::size_t index) override;
  bool put_car_on_sale(std::size_t index, std::uint32_t price) override;
  void refresh_market_prices() override;
  void set_car_decal(std::size_t index, std::uint8_t decal) override;
  std::optional<std::int32_t> garage_car_decal(std::size_t index) const override;
  // The car's part states, in their order, whose part has no fitted part of
  // the same name (its name text) and slot (category and kind); each named
  // by that text.
  std::vector<std::string> unmatched_part_names(std::size_t index) const override;
  std::optional<std::pair<std::string, std::uint8_t>> loaded_profile() const override;
  // The session's notice still to be shown, by its text id.
  std::optional<std::uint32_t> pending_dialog() const override;
  // The factory welcome once, then the first mission's introduction once,
  // then the mission brief; each one-time pop-up marked shown.
  std::optional<std::string> factory_entry_popup() override;
  // Gives up the other tournaments in progress: the forfeit confirmed.
  void enter_selected_tournament() override;
  // All events once the evolution is complete; else the club events of
  // each era the career has left behind (type 1 Classic ... 3 Modern).
  std::pair<bool, std::int32_t> event_types_open() const override;
  void select_tournament_event_type(std::uint32_t type) override;
  // The session's notice, taken.
  std::optional<PendingCareerMessage> take_pending_message() override;
  // The first garage car a buyer has made an offer for: its garage index,
  // the offer and the car. The offer stays until the answer sells the car or
  // withdraws it.
  std::optional<PendingAward> first_pending_award() const override;
  std::string career_car_name(std::int16_t id) const override;
  const std::shared_ptr<CareerSession>& session() const { return session_; }

 private:
  std::shared_ptr<CareerSession> session_;
  std::pair<bool, bool> mode_{};
  std::optional<RacedGarageCar> garage_car_;
  kvq_game::race::GameRandom market_seed_{};
};

// Without a session it answers as a program without a career.
class SessionRaceCareer final : public app::services::RaceCareer {
 public:
  explicit SessionRaceCareer(std::shared_ptr<CareerSession> session = nullptr);
  std::optional<app::services::CareerView> career() const override;
  std::uint8_t career_era_completed() const override;
  std::optional<app::services::TournamentEntry> tournament_entry(std::uint16_t id) const override;
  std::vector<std::uint64_t> tournament_standings_with_race(const app::services::TournamentEntry& entry,
                                                            std::uint64_t event, std::span<const std::uint64_t> order,
                                                            const std::array<std::int32_t, 8>& times,
                                                            const std::array<bool, 8>& within_limit) const override;
  app::services::TournamentFlags tournament_standings(const app::services::TournamentEntry& entry) const override;
  std::optional<app::services::TournamentHudPage> tournament_hud_page(const app::services::TournamentEntry& entry,
                                                                      std::uint64_t event,
                                                                      std::span<const std::uint64_t> order,
                                                                      const std::array<std::int32_t, 8>& times,
                                                                      const std::array<bool, 8>& within_limit,
                                                                      std::size_t cars) const override;
  std::optional<std::string> career_car_name(std::uint16_t car_id) const override;
  std::optional<std::string> catalogue_car_name(std::uint16_t car_id) const override;
  void park_race_car(const app::results::ConditionBlock& block) override;
  app::services::TournamentFiling file_tournament_result(const app::results::ResultSummary& summary,
                                                         const std::array<bool, 8>& within_limit) override;
  bool close_career_event(const std::optional<app::results::ConditionBlock>& block,
                          kvq_game::race::GameRandom& random) override;
  void clear_tournament_state() override;
  std::optional<app::services::MissionInfo> mission_info() const override;
  std::optional<std::optional<std::uint64_t>> mission_run() const override { return std::nullopt; }
  bool mission_goals_met(std::uint32_t place, std::uint64_t cone_hits,
                         const app::results::ConditionBlock& block) const override;
  bool mission_goals_met_stored(std::uint32_t place, std::int64_t time, std::uint64_t cones,
                                const app::results::ConditionBlock& block) const override;
  void file_career_mission(const app::services::MissionFiling& filing) override;
  void drop_mission_run() override {}

 private:
  std::shared_ptr<CareerSession> session_;
  kvq_game::race::GameRandom seed_{};
};

// Binds the race end's career to the application state's session career,
// when the state holds one.
void bind_race_career(app::state::AppState& app);
// save_profile on the application state's session, when it holds one.
void save_session_profile(app::state::AppState& app);

}  // namespace open_driftmoor::career_ui
