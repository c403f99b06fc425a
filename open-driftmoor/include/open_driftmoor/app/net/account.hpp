#pragma once

// The front end's side of internet play: the lobby link with the player's
// name and account, signing on again after either changes, the account
// callbacks, the notices that turn the link and comm state into dialogs,
// and the wait that lets a left session say goodbye. The account lives in
// memory only and is never logged. Main thread only.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_platform/process.hpp"
#include "kvq_platform/window.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::account {

using netplay::session::SocketAddress;

inline constexpr std::int64_t kConnectingNoticeNs = 16'000'000'000;

// What the account side takes from the process: the lobby address setting
// and how sessions open, and for REGISTERUSER the page's address setting
// (KVQ_REGISTER_ADDRESS), the no-focus mode and the program starter.
struct AccountEnv {
  std::string lobby_setting;
  netplay::session::OpenContext context;
  std::string page_address;
  bool no_focus = false;
  kvq_platform::process::Spawner* spawner = nullptr;  // the system's when null

  static AccountEnv from_process();
};

void connect_lobby(state::AppState& app, std::optional<SocketAddress> address, std::string_view account_id,
                   std::string_view password, const AccountEnv& env);
void connect_lobby(state::AppState& app, std::optional<SocketAddress> address, std::string_view account_id,
                   std::string_view password);
void relink_lobby(state::AppState& app, const AccountEnv& env);
void relink_lobby(state::AppState& app);
void set_lobby_name(state::AppState& app, std::string_view name, const AccountEnv& env);
void set_lobby_name(state::AppState& app, std::string_view name);

// Only a web page is handed to the desktop's opener.
bool web_address(std::string_view address);

void fe_comms_account_action(state::AppState& app, std::string_view name, kvq_platform::window::ActiveLoop* loop,
                             const AccountEnv& env);
void fe_comms_account_action(state::AppState& app, std::string_view name, kvq_platform::window::ActiveLoop* loop);

// The notice code of the session's link and comm state (`now` on its clock).
std::int32_t comm_state_code(const netplay::session::NetSession& s, std::int64_t now);
void comm_state_notice(state::AppState& app);

// Leaves the network session as the front end does, the auto-join forgotten.
void leave_session(state::AppState& app);

void network_leave_wait(state::AppState& app, std::chrono::steady_clock::time_point now);
void network_leave_wait(state::AppState& app);

}  // namespace open_driftmoor::app::net::account
