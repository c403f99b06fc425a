#pragma once

#include <optional>

#include "open_driftmoor/app/services/net_session.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

// The race tick's view of the real network session: every call of
// NetRaceSession answered from the race link over the NetSession it was
// bound to. The session stays where its owner keeps it (the application
// state's slot); leaving the network game empties that slot, after which the
// link counts as vanished.
namespace open_driftmoor::netplay::race_session {

class NetRaceLink final : public app::services::NetRaceSession {
 public:
  // `home` must outlive the link and stay where it is.
  explicit NetRaceLink(std::optional<session::NetSession>& home);

  std::optional<std::uint32_t> own_race_seat() const override;
  void send_own_finish(std::uint64_t race_time, std::uint64_t tick) override;
  std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const override;
  app::services::RemoteCarState remote_car_state(std::uint64_t car_key) const override;
  std::optional<app::services::RemoteCarEntry> remote_car_entry(std::uint64_t car_key) const override;
  bool input_exchange_race() const override;
  bool positional_mode() const override;
  app::services::SeatLag seat_lag_class(std::uint32_t seat, std::uint64_t tick) const override;
  std::optional<kvq_physics::placement::RemoteApply> apply_remote_car_state(
      std::uint64_t car, kvq_physics::vehicle::Vehicle& body, const app::services::RemoteApplyInput& input) override;
  std::int32_t seat_final_time(std::uint32_t seat) const override;
  void player_final_times(std::vector<std::int32_t>& times) const override;
  bool link_state_flag() const override;
  std::optional<std::uint8_t> link_reason_code() const override;
  bool torn_down() const override;
  void clear_in_race_bytes() override;
  void pump_session(std::uint64_t tick, std::vector<std::string>& lines) override;
  void remote_car_keys(std::vector<std::uint64_t>& keys) const override;
  std::uint32_t race_seat_count(std::uint64_t frame) override;
  std::uint32_t current_input_word(std::uint32_t seat) const override;
  std::uint8_t link_gone(std::uint32_t seat) const override;
  app::services::ExchangeCounters exchange_counters() const override;
  app::services::NetRaceClock race_clock() const override;
  bool in_running_race() const override;
  bool seat_link_lost(std::uint32_t seat, std::uint64_t tick) const override;
  void take_new_remote_states(std::vector<std::uint64_t>& indexes) override;
  bool apply_remote_car_state(std::uint64_t index, kvq_physics::vehicle::Vehicle& body,
                              const app::services::RemoteApplyContext& context) override;
  void mark_own_finish_sent() override;
  void send_room_request(std::span<const std::uint8_t> message) override;
  void send_car_state(std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car, std::uint8_t send_flag) override;
  std::uint32_t room_ticks_due(bool menu_open) override;
  bool vanished() const override;
  void send_input_packet(std::uint32_t word) override;
  void leave_network_session() override;
  void note_state_hash(std::uint64_t tick, std::uint64_t hash) override;
  std::optional<app::services::StateMismatch> take_state_mismatch() override;

 private:
  session::NetSession* session() const { return home_->has_value() ? &**home_ : nullptr; }
  std::optional<session::NetSession>* home_;
};

// Binds the link over the application state's session for the race to come
// (the state must not move while it races), gives the remote seats their
// cars (racer n for the n-th other player) when the launch gave none, lists
// those racers as the race's remote seats, marks a race whose room started
// as launched as a network race, and resets the race link.
// Nothing without a session.
void bind_race_session(app::state::AppState& app);

}  // namespace open_driftmoor::netplay::race_session
