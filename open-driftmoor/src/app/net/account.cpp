/*
 * Turns the account buttons into a lobby link and reports how that link fares. A sign-on stores
 * the account, then relink_lobby leaves the current session and connect_lobby puts a new one in
 * app.net_session. comm_state_notice reduces that session's state to a number, shows the dialog
 * that belongs to it and may leave the session again. The flags in app.fe.net carry state between
 * these steps, such as the notice latch, which each new link clears. Overloads without an
 * AccountEnv read it from the process.
 */
#include "open_driftmoor/app/net/account.hpp"

#include <algorithm>

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui.hpp"
#include "open_driftmoor/main.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "screen_ops.hpp"

namespace open_driftmoor::app::net::account {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::account");

using kvq_base::log::field;
namespace ns = netplay::session;
namespace internet = netplay::internet;

constexpr std::int64_t kNameInputKind = 7;
constexpr std::int64_t kNoticeKind = 9;
constexpr std::int64_t kConnectingKind = 10;
constexpr std::uint32_t kConnectingText = 817;
constexpr std::uint32_t kNameTakenText = 821;
constexpr std::uint32_t kLobbyNameLimit = 15;
constexpr std::int32_t kAdmitted = 14;

// No value means there is nothing to report, as for 2, 3 and 14. Code 8 has no text here because
// comm_state_notice catches it earlier and asks for another name.
std::optional<std::uint32_t> notice_text(std::int32_t code) {
  switch (code) {
    case 4:
    case 12: return 830;
    case 6: return 831;
    case 7: return 819;
    case 9: return 818;
    case 10: return 822;
    case 11: return 820;
    default: return std::nullopt;
  }
}

bool starts_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && kvq_base::ascii::iequals(text.substr(0, prefix.size()), prefix);
}

void open_registration_page(const AccountEnv& env) {
  const std::string_view address = ops::trim(env.page_address);
  if (address.empty()) {
    KVQ_INFO("REGISTERUSER: no registration page is set (KVQ_REGISTER_ADDRESS)");
    return;
  }
  if (!web_address(address)) {
    KVQ_WARN("REGISTERUSER: the registration page is not a web address; nothing is opened",
             field("address", address));
    return;
  }
  auto& spawner = env.spawner ? *env.spawner : kvq_platform::process::system_spawner();
  if (auto started = spawner.spawn_detached({"xdg-open", std::string(address)}); !started)
    KVQ_WARN("REGISTERUSER: the registration page could not be opened", field("error", started.error().message));
}

}  // namespace

// The setting is resolved only when the caller gives no address; if that fails too, the request
// goes out with none. The link is made before the old session is touched, so a failure here leaves
// app.net_session as it was.
void connect_lobby(state::AppState& app, std::optional<SocketAddress> address, std::string_view account_id,
                   std::string_view password, const AccountEnv& env) {
  const std::string& setting = env.lobby_setting;
  if (!address) {
    address = env.context.resolver ? internet::resolve_lobby_address(setting, *env.context.resolver)
                                   : internet::resolve_lobby_address(setting);
  }
  auto& net = app.fe.net;
  internet::LinkRequest request;
  request.address = address;
  request.player_name = net.lobby_name.value_or(app.player_name);
  request.account = std::string(account_id);
  request.password = std::string(password);
  request.game_version = netplay::game_version();
  auto linked = internet::lobby_link(request, env.context);
  if (!linked) {
    KVQ_WARN("lobby link: no socket", field("error", linked.error().message()));
    return;
  }
  KVQ_INFO("lobby link (0x48E1A0 kind 1)", field("setting", setting),
           field("address", address ? address->to_string() : std::string("none")));
  app.net_session.reset();
  app.net_session.emplace(std::move(*linked));
  // These belong to one link: a latch left set from the previous session would keep
  // comm_state_notice silent on this one.
  net.notice_latch = false;
  net.published = false;
  net.last_published_car.reset();
}

void connect_lobby(state::AppState& app, std::optional<SocketAddress> address, std::string_view account_id,
                   std::string_view password) {
  connect_lobby(app, address, account_id, password, AccountEnv::from_process());
}

// Does nothing without a stored account. Setting go_to_server_list lets comm_state_notice open the
// server list once the new link is admitted, provided the accountlogin screen is still up.
void relink_lobby(state::AppState& app, const AccountEnv& env) {
  if (!app.fe.lobby_account) return;
  const std::string id = app.fe.lobby_account->first.value_or("");
  const std::string password = app.fe.lobby_account->second;
  leave_session(app);
  connect_lobby(app, std::nullopt, id, password, env);
  app.fe.net.go_to_server_list = true;
}

void relink_lobby(state::AppState& app) { relink_lobby(app, AccountEnv::from_process()); }

void set_lobby_name(state::AppState& app, std::string_view name, const AccountEnv& env) {
  // Stored before the relink because connect_lobby takes the player name from here and falls back
  // to app.player_name only when it is unset. Without an account the name simply waits for the
  // next link.
  app.fe.net.lobby_name = std::string(name);
  relink_lobby(app, env);
}

void set_lobby_name(state::AppState& app, std::string_view name) { set_lobby_name(app, name, AccountEnv::from_process()); }

AccountEnv AccountEnv::from_process() {
  AccountEnv env;
  env.lobby_setting = career_ui::lobby_address();
  env.page_address = kvq_platform::env::Environment::process().get_utf8("KVQ_REGISTER_ADDRESS").value_or("");
  env.no_focus = ::open_driftmoor::main::NO_FOCUS.load();
  return env;
}

// Accepts http and https in either letter case with at least one character after the scheme; a
// bare scheme or a leading space fails, which is why the caller trims first. The rest of the
// address is not parsed.
bool web_address(std::string_view address) {
  // The length 3 is needed because the set starts with a zero byte: built from the pointer alone,
  // the view would be empty and none of the three characters would be refused.
  if (address.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (starts_nocase(address, scheme) && address.size() > scheme.size()) return true;
  }
  return false;
}

void fe_comms_account_action(state::AppState& app, std::string_view name, kvq_platform::window::ActiveLoop* loop,
                             const AccountEnv& env) {
  auto& fe = app.fe;
  if (name == "SIGNON") {
    std::string id = ops::input_text(app, "COMMS.ACCOUNTID");
    std::string password = ops::input_text(app, "COMMS.PASSWORD");
    KVQ_INFO("SIGNON (0x5109B0): 0x48E1A0(net, 1, 0, Primary Address)");
    fe.lobby_account = fe::LobbyAccount{std::move(id), std::move(password)};
    relink_lobby(app, env);
    return;
  }
  if (name == "CLEARACCOUNTINFO") {
    ops::discard_input(app, "COMMS.ACCOUNTID");
    ops::discard_input(app, "COMMS.PASSWORD");
    return;
  }
  // Every name not matched above ends up here, so a new action needs its own branch before this
  // point or it will quit the front end.
  KVQ_INFO("REGISTERUSER (0x510990): the front end exits and the registration page is opened (0x4A5EA0)",
           field("address", env.page_address));
  // The flag skips only the page; the profile is still saved, and then the exit is requested.
  if (!env.no_focus) open_registration_page(env);
  race_start::restart::save_profile_on_quit(app);
  fe_flow::request_exit(app, loop);
}

void fe_comms_account_action(state::AppState& app, std::string_view name, kvq_platform::window::ActiveLoop* loop) {
  fe_comms_account_action(app, name, loop, AccountEnv::from_process());
}

// A lost host link outranks whatever the link itself says. A joining link gives 3 until more than
// kConnectingNoticeNs has passed since it began, then 4. A joined link with no comm_state yet
// still counts as 3, so the connecting dialog stays up.
std::int32_t comm_state_code(const ns::NetSession& s, std::int64_t now) {
  if (s.host_link_lost) return 4;
  if (!s.link) return 2;
  if (const auto* joining = std::get_if<ns::LinkJoining>(&*s.link))
    return now - joining->since > kConnectingNoticeNs ? 4 : 3;
  if (std::holds_alternative<ns::LinkJoined>(*s.link))
    return s.comm_state ? static_cast<std::int32_t>(*s.comm_state) : 3;
  using Kind = kvq_net::session::RefuseStatus::Kind;
  switch (std::get<ns::LinkRefused>(*s.link).status.kind) {
    case Kind::NameTaken: return 8;
    case Kind::Full: return 11;
    default: return 10;
  }
}

void comm_state_notice(state::AppState& app) {
  auto& fe = app.fe;
  auto& net = fe.net;
  if (net.go_to_server_list && room_screens::on_screen(app, "accountlogin") && app.net_session &&
      app.net_session->lobby && room_screens::host_or_admitted(*app.net_session)) {
    net.go_to_server_list = false;
    ops::open_screen(app, "serverlist");
  }
  if (!room_screens::fe_showing(app) || !fe.fe_screen || !app.net_session || !app.net_session->is_client) return;
  auto& s = *app.net_session;
  const std::int32_t code = comm_state_code(s, s.net.clock());
  // The connecting dialog is closed on any code but 3, and the same call goes on to the notice. A
  // dialog of another kind blocks everything below until it is gone.
  if (ops::dialog_showing(app)) {
    if (!ops::dialog_of_kind(app, kConnectingKind) || code == 3) return;
    ops::close_dialog(app);
  } else if (code == 3) {
    ops::show_text(app, kConnectingText, kConnectingKind);
    return;
  }
  // Without the latch a lasting state such as 4 would bring its notice back as soon as the player
  // closed it.
  if (net.notice_latch) return;
  if (code == 8) {
    KVQ_INFO("comm state 8 (name taken): the input dialog 821");
    net.notice_latch = true;
    ops::show_input(app, kNameTakenText, kLobbyNameLimit, std::string(), kNameInputKind);
    return;
  }
  const auto text = notice_text(code);
  if (!text) return;
  KVQ_INFO("comm state notice (0x509550)", field("code", code), field("text", *text));
  net.notice_latch = true;
  ops::show_text(app, *text, kNoticeKind);
  if (!app.net_session || !app.net_session->lobby) return;
  // With a join request pending, 9, 10 and 11 are treated as the answer to that request: the
  // session is kept, its state returns to 14, which has no notice, and the latch is released so
  // that a later refusal shows again. Otherwise the lobby session is left.
  if (app.net_session->lobby->request_pending && (code == 9 || code == 10 || code == 11)) {
    app.net_session->comm_state = kAdmitted;
    net.notice_latch = false;
    return;
  }
  leave_session(app);
}

void leave_session(state::AppState& app) {
  // Cleared so that lobby_screen_action does not carry an armed CONNECT over to a later session.
  app.fe.net.auto_join_pending = false;
  fe_flow::leave_network_session(app);
}

void network_leave_wait(state::AppState& app, std::chrono::steady_clock::time_point now) {
  auto& leaves = app.fe.pending_leaves;
  if (leaves.empty()) return;
  // Pumping comes before the erase, so a link that has just reached its deadline still gets a last
  // turn. A deadline equal to now counts as over.
  for (auto& l : leaves) (void)netplay::pump::pump_session(l.session, 0);
  const auto dropped = std::erase_if(leaves, [now](const fe::PendingLeave& l) { return l.deadline <= now; });
  if (dropped > 0) KVQ_INFO("the leave's wait is over (0x48EA2B): the links are freed");
}

void network_leave_wait(state::AppState& app) { network_leave_wait(app, std::chrono::steady_clock::now()); }

}  // namespace open_driftmoor::app::net::account
