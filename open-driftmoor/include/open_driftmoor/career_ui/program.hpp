/*
 * Two adapters give the start and front end, and the race end, their own interfaces onto a career
 * session. Each holds a shared_ptr, so when both are given the same session, a change made through
 * one is seen by the other, and the session lives until its last holder lets go. A started event
 * reaches the start as a StartedEvent, the form started_event gives a CareerEventLaunch. The race
 * end's side then reads standings and files results, and bind_race_career is the step that joins
 * the two.
 */
#pragma once

// The session reached by the program: the start's career (its tournament
// choice and event start) and the race end's career (standings, parking,
// filing) over one shared CareerSession.

#include <memory>

#include "open_driftmoor/app/services/career.hpp"
#include "open_driftmoor/app/standin/career.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::career_ui {

// The launch's view of a career event.
app::standin::career::StartedEvent started_event(const CareerEventLaunch& launch);

// Operations not overridden here keep the base class's answers: pending_dialog stays none,
// event_types_open gives {false, -1} and enter_selected_tournament does nothing.
class SessionCareer final : public app::standin::career::Career {
 public:
  explicit SessionCareer(std::shared_ptr<CareerSession> session);
  std::pair<bool, bool> play_mode() const override;
  void set_play_mode(bool first, bool second) override;
  void clear_current_event() override;
  std::expected<app::standin::career::StartedEvent, std::string> start_career_mission() override;
  std::vector<std::uint16_t> tournament_list() const override;
  // Takes an index, while selected_tournament_id and reset_tournament_progress work with 16-bit
  // ids; the integer types convert silently, so a mix-up still compiles.
  void select_current_tournament(std::size_t index) override;
  std::expected<app::standin::career::StartedEvent, std::string> check_car_for_action() override;
  // The pointer does not own the car, and null means there is none. Being const, this cannot fill
  // garage_car_ itself, so a non-const call has to do that first.
  const app::standin::career::OwnedCar* garage_car() const override;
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
  std::optional<std::pair<std::string, std::uint8_t>> loaded_profile() const override;
  // Returns a reference to the member; copy the pointer to keep the session alive beyond this
  // object.
  const std::shared_ptr<CareerSession>& session() const { return session_; }

 private:
  std::shared_ptr<CareerSession> session_;
  // Both flags start false.
  std::pair<bool, bool> mode_{};
  std::optional<app::standin::career::OwnedCar> garage_car_;
  kvq_game::race::GameRandom market_seed_{};
};

// The start's career service: the session's start-up; everything else as
// the stand-in answers it.
app::standin::career::CareerService& career_service();

class SessionRaceCareer final : public app::services::RaceCareer {
 public:
  explicit SessionRaceCareer(std::shared_ptr<CareerSession> session);
  std::optional<app::services::CareerView> career() const override;
  std::uint8_t career_era_completed() const override;
  std::optional<app::services::TournamentEntry> tournament_entry(std::uint16_t id) const override;
  // Const and returned by value, with `entry` read only; file_tournament_result is the call that
  // may change this object.
  std::vector<std::uint64_t> tournament_standings_with_race(const app::services::TournamentEntry& entry,
                                                            std::uint64_t event, std::span<const std::uint64_t> order,
                                                            const std::array<std::int32_t, 8>& times,
                                                            const std::array<bool, 8>& within_limit) const override;
  app::services::TournamentFlags tournament_standings(const app::services::TournamentEntry& entry) const override;
  std::optional<std::string> career_car_name(std::uint16_t car_id) const override;
  std::optional<std::string> catalogue_car_name(std::uint16_t car_id) const override;
  void park_race_car(const app::results::ConditionBlock& block) override;
  app::services::TournamentFiling file_tournament_result(const app::results::ResultSummary& summary,
                                                         const std::array<bool, 8>& within_limit) override;
  // `random` is the caller's generator by reference, so draws from it advance the caller's
  // sequence and not seed_.
  bool close_career_event(const std::optional<app::results::ConditionBlock>& block,
                          kvq_game::race::GameRandom& random) override;
  void clear_tournament_state() override;
  std::optional<app::services::MissionInfo> mission_info() const override { return std::nullopt; }
  // The outer optional is the empty one here, which differs from a set outer value holding an
  // empty inner one.
  std::optional<std::optional<std::uint64_t>> mission_run() const override { return std::nullopt; }
  // False whatever the arguments, in line with mission_info giving none.
  bool mission_goals_met(std::uint32_t, std::uint64_t, const app::results::ConditionBlock&) const override {
    return false;
  }
  bool mission_goals_met_stored(std::uint32_t, std::int64_t, std::uint64_t,
                                const app::results::ConditionBlock&) const override {
    return false;
  }
  // The filing is dropped and the session stays unchanged.
  void file_career_mission(const app::services::MissionFiling&) override {}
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
