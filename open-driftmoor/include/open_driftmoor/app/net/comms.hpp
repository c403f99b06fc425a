#pragma once

// The comms screens' callbacks (JOIN, CONNECT, DIAL, ENTER, READY, CREATE,
// EJECTPLAYER), how a session a callback opened is installed and the next
// screen chosen, and the buttons each comms screen enables every frame.
// Main thread only.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "open_driftmoor/netplay/lobby.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::comms {

using netplay::session::NetSession;
using netplay::session::SessionError;
using OpenResult = std::expected<NetSession, SessionError>;

inline constexpr std::size_t kGameNameFileMaxBytes = 64 * 1024;

void fe_network_action(state::AppState& app, std::string_view name);
void open_network_session_screen(state::AppState& app, std::string_view name, OpenResult result);
void fe_create_game(state::AppState& app, std::string_view game_name);
std::optional<OpenResult> join_selected_lan_entry(const netplay::lobby::LanBrowser& browser);
void pick_recent_address(state::AppState& app, std::size_t index);
void lobby_screen_action(state::AppState& app);

// The game name kept in comms_gamename.txt: trimmed; empty when the file is
// missing, larger than a settings file or not UTF-8 text.
std::string read_game_name(const std::filesystem::path& file);

}  // namespace open_driftmoor::app::net::comms
