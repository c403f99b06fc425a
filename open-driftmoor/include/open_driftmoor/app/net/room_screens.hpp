#pragma once

// The network side of the room screens (`creategame` on the machine that
// hosts, `joingame` on the others): this machine's car and readiness
// published to the room once and on change, the game set-up kept the same
// everywhere, the missing-car check, PLAYGAME's start and leaving the join
// screen. Main thread only, from the front-end frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq_net/comm.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::room_screens {

using netplay::session::NetSession;

struct CarChoice {
  std::string name;
  std::uint32_t car_id = 0;
  std::uint32_t colour = 0;  // 0xAARRGGBB
  friend bool operator==(const CarChoice&, const CarChoice&) = default;
};

inline constexpr std::uint32_t kNoColour = 0xFFD41010;
inline constexpr std::uint32_t kMissingCarText = 814;

// ---- the session's roles ----
// A client whose host admitted it (comm state 14, link up, no leave).
bool client_admitted(const NetSession& s);
// Not a client session, or an admitted one.
bool host_or_admitted(const NetSession& s);
// The own room id is 0..7 and the room's first player has it.
bool own_id_first(const NetSession& s);
bool game_host(const NetSession& s);
// The own slot 0..7; none for any other value.
std::optional<std::uint8_t> own_slot(const NetSession& s);

// The front end runs and no race holds it.
bool fe_showing(const state::AppState& app);
// The current screen's name equals `name` (ASCII letters without case).
bool on_screen(const state::AppState& app, std::string_view name);

std::optional<CarChoice> selected_car_choice(const state::AppState& app);
void join_screen_tick(state::AppState& app);
void sync_game_setup(state::AppState& app);
// True when some player's car is missing here (and the notice is showing).
bool check_player_cars(state::AppState& app);
// True when the race may start now, also without a network game.
bool playgame_start(state::AppState& app, const services::LaunchWait& wait);
void leave_join_screen(state::AppState& app);

// The front-end texts' "%s" filler: the launch-and-setup one.
inline std::string fill_percent_s(std::string_view format, std::span<const std::string> texts) {
  return kvq_net::comm::fill_format(format, texts);
}

}  // namespace open_driftmoor::app::net::room_screens
