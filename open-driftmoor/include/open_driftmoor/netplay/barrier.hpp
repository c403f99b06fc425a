#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_net/options.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

// The launch's view of the real network session: the waits before a race
// (the host's start, the launch barrier, the room's go) and the session's
// fields the launch reads, over the NetSession the application state keeps.
// Main thread only; every wait pumps the session every 2 ms for at most 120 s.
namespace open_driftmoor::netplay::barrier {

using session::NetSession;
namespace sv = app::services;

// The 0xBD value of a round: the own id, plus 8 in rounds 1 and 3.
inline constexpr std::uint32_t kRoundOffset[4] = {0, 8, 0, 8};

class NetLaunchSession final : public sv::LaunchSession {
 public:
  // `home` must outlive the session and stay where it is; an emptied home
  // counts as a session that has left.
  explicit NetLaunchSession(std::optional<NetSession>& home);

  bool room_mode() const override;
  bool link_up() const override;
  bool left() const override;
  std::uint8_t players_mask() const override;
  std::int32_t own_id() const override;
  std::uint8_t own_seat() const override;
  // Set once this machine told the room it is back in the front end: it then
  // asks for no go.
  bool start_request() const override;
  bool go_pending() const override;
  bool positional_mode() const override;
  void set_positional_mode(bool on) override;
  bool input_exchange_on() const override;
  std::span<const sv::SeatPlayer> player_table() const override;
  const std::map<std::string, std::uint32_t>& host_options() const override;
  void set_seat_order(std::vector<std::uint64_t> order) override;
  void clear_race_bookkeeping() override;

  void pump_session_events() override;
  void reset_race_link() override;
  // The base wait, ended early when a client's link to its host is gone.
  void wait_room_go(const sv::LaunchWait& wait) override;
  std::optional<std::uint32_t> nth_remote_seat(std::uint64_t car) const override;
  std::optional<std::uint32_t> own_race_seat() const override;
  void add_seat_file(std::uint32_t file, std::vector<std::uint8_t> bytes) override;
  bool in_lobby_room() const override;
  bool is_room_host() const override;
  bool needs_network_start() const override;

  NetSession* session() const { return home_->has_value() ? &**home_ : nullptr; }

 protected:
  sv::BarrierResult barrier_round(sv::BarrierState& state) override;
  std::uint8_t barrier_missing() const override;
  std::expected<void, std::string> send_room_message(std::span<const std::uint8_t> message) override;

 private:
  std::optional<NetSession>* home_;
  mutable std::vector<sv::SeatPlayer> table_;
  mutable std::map<std::string, std::uint32_t> host_options_;
};

// The 4-byte 0xBD message: the value as 24 bits, big-endian.
std::array<std::uint8_t, 4> barrier_message(std::uint32_t value);

// After PLAYGAME's 0xB3: whether the host's start came (false when the link
// is gone, on ESC outside no-focus mode, or after 120 s: WARN "PLAYGAME: no
// 0xB3 came").
bool wait_room_start(NetSession& s, const sv::LaunchWait& wait);

// The host waits for a greeted player besides itself, a client until its
// host admits it to the running room; false after 120 s or on ESC.
bool wait_room_players(NetSession& s, const sv::LaunchWait& wait);

// PLAYGAME's network order: the start request, the host's start, two
// launch barriers. False tells the room this machine is back in the front end.
bool playgame_start(NetLaunchSession& launch, const sv::LaunchWait& wait);

// The records of this machine's choices for its own race seat: the assist
// options 570, 587 and 571 of `slot`, then the further per-slot options the
// front end's option map holds, in id order.
std::vector<kvq_net::options::OptionRecord> build_launch_option_records(const kvq_net::options::OptionMap& own,
                                                                        std::uint32_t slot);
// The records with their slot word set to this machine's seat (from the
// player table and race_mask), stored in the session's option bands; the
// caller sends them.
std::vector<kvq_net::options::OptionRecord> apply_own_launch_options(NetSession& s,
                                                                     const kvq_net::options::OptionMap& own);

// The launch's session for the application state's network session: made
// when there is a session and none is bound. In an unattended run that
// races (a blocking run of some seconds) a session whose room has not
// started first runs the network start. Nothing without a session.
// The race settings' own grid slot and the other players' slots from the
// seats of the room's player table (a start without a launch record).
void take_seat_grids(app::state::AppState& app);

void bind_launch_session(app::state::AppState& app, const sv::LaunchWait& wait);

// What the host of an unattended start publishes before its start: the
// race mode (COMMSPOSITIONAL, 20: fe.txt's `commspositional`, 0 when unset,
// so input lockstep) and its seed (RAND_SEED, 37, as its launch resolves it).
std::vector<kvq_net::options::OptionRecord> race_mode_records(const app::state::AppState& app);
// The session's mode for the race: the host's own published one; a client
// takes the host's record when it came, else keeps its mode.
void take_race_mode(NetSession& s, bool host, std::span<const kvq_net::options::OptionRecord> published);

}  // namespace open_driftmoor::netplay::barrier
