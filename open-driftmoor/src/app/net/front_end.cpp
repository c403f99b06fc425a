// The front end's network calls, bound to app::net: the front-end services'
// room and session calls, the script callbacks' network names and the
// frame's network steps.
#include <utility>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/input/callback_services.hpp"
#include "open_driftmoor/app/net/account.hpp"
#include "open_driftmoor/app/net/comms.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/net/voice.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::app {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net");

}  // namespace

namespace fe {

bool FeServices::playgame_start(state::AppState& app) {
  return net::room_screens::playgame_start(app, services::LaunchWait{});
}

void FeServices::rename_and_relink(state::AppState& app, std::string_view name) { net::account::set_lobby_name(app, name); }

void FeServices::fe_create_game(state::AppState& app, std::string_view name) { net::comms::fe_create_game(app, name); }

// The result is false whether or not a session was opened, so it says nothing about success;
// app.net_session does.
bool FeServices::open_session_from_fe(state::AppState& app, std::string_view name) {
  if (!app.fe.lan_browser) return false;
  net::comms::open_network_session_screen(app, "CREATE", netplay::lobby::open_session_from_fe(*app.fe.lan_browser, name));
  return false;
}

// Needs no LAN browser. Passing CONNECT means that no screen opens now: the auto join is armed and
// joingame waits for admission. The result is false here too, even when the session was opened.
bool FeServices::open_named_session(state::AppState& app, std::string_view address, std::string_view name) {
  net::comms::open_network_session_screen(app, "CONNECT",
                                          netplay::lobby::open_named_session(fmt::format("join:{}", address), name));
  return false;
}

// Gives no address without a session, and none while the session has no host recorded.
std::optional<std::string> FeServices::session_host_address(const state::AppState& app) const {
  if (!app.net_session || !app.net_session->net.host) return std::nullopt;
  return app.net_session->net.host->to_string();
}

// Works on the session in place: the lobby's game is left, but app.net_session is not reset here.
void FeServices::send_signon(state::AppState& app) {
  if (app.net_session) netplay::internet::leave_lobby_game(*app.net_session);
}

bool FeServices::lobby_linked(const state::AppState& app) const { return app.net_session && app.net_session->lobby; }

// The guard matters because account::relink_lobby leaves the session first: without it, a repeated
// call would drop a link that is still being made and start over. A failed link, or a session
// without a lobby, goes on to the relink.
void FeServices::relink_lobby(state::AppState& app) {
  // A lobby link that is up or still coming up is current.
  if (app.net_session && app.net_session->lobby && !netplay::internet::link_failed(*app.net_session)) return;
  net::account::relink_lobby(app);
}

// A notice that cannot be sent is only logged at debug level; the caller is not told and cannot
// wait for it.
void FeServices::send_leave_notice(netplay::session::NetSession& session) {
  if (auto sent = netplay::records::send_leave_notice(session); !sent)
    KVQ_DEBUG("leave notice not sent", kvq_base::log::field("error", sent.error().message()));
}

void FeServices::pump_pending_leave(netplay::session::NetSession& session) {
  (void)netplay::pump::pump_session(session, 0);
}

bool FeServices::session_offline(const netplay::session::NetSession& session) const { return session.is_client; }

}  // namespace fe

namespace input {

// A LAN browser counts as open by itself, before any session exists.
bool CallbackServices::network_open(const state::AppState& app) const {
  return app.net_session.has_value() || app.fe.lan_browser.has_value();
}

void CallbackServices::fe_comms_account_action(state::AppState& app, std::string_view name, ActiveLoop* loop) {
  net::account::fe_comms_account_action(app, name, loop);
}

void CallbackServices::fe_network_action(state::AppState& app, std::string_view name) {
  net::comms::fe_network_action(app, name);
}

}  // namespace input

namespace frame {

// Without a session the answer is false and nothing is pumped.
bool FrameServices::pump_session_events(state::AppState& app) {
  return app.net_session && netplay::pump::pump_session_events(*app.net_session);
}

void FrameServices::join_screen_tick(state::AppState& app) { net::room_screens::join_screen_tick(app); }
void FrameServices::send_voice_packets(state::AppState& app) { net::voice::send_voice_packets(app); }
void FrameServices::send_game_setup(state::AppState& app) { net::room_screens::sync_game_setup(app); }
void FrameServices::comm_state_notice(state::AppState& app) { net::account::comm_state_notice(app); }
// The internet notice is armed again on the first frame and closed when
// the count runs out.
void FrameServices::message_box_countdown(state::AppState& app) {
  auto& fe = app.fe;
  auto& c = fe.box_countdown;
  // kNone must differ from 0, because the running count sets the state to 0 and this return would
  // otherwise end it after one frame.
  if (c.state == fe::MessageBoxCountdown::kNone) return;
  // Only a dialog with action 11 is shown or hidden here. If another dialog has taken its place,
  // the count still runs down but that dialog is left alone.
  const bool notice = fe.dialog && fe.dialog_action == 11;
  // State 1 lasts for one call, as both paths below change it. The old answer is cleared and the
  // clock restarted so that the box does not come up already answered.
  if (c.state == 1 && notice) {
    fe.dialog->answered = false;
    fe.dialog->answer = false;
    fe.dialog->start_clock = fe::dialog_clock(fe);
    fe.dialog->visible = true;
  }
  // The box closes on the call after the count reaches 0: with a count of 2, two calls give 1 and
  // 0, and the third hides it.
  if (c.count > 0) {
    --c.count;
    c.state = 0;
    return;
  }
  c.state = fe::MessageBoxCountdown::kNone;
  if (notice) fe.dialog->visible = false;
}
void FrameServices::lobby_screen_action(state::AppState& app) { net::comms::lobby_screen_action(app); }

// A client's front end follows the host's start into the race.
bool FrameServices::take_session_start_request(state::AppState& app) {
  // Reading the flag also clears it, so each start is reported once; asked again on the next
  // frame, this gives false until race_started is set anew.
  return app.net_session && std::exchange(app.net_session->race_started, false);
}

}  // namespace frame

}  // namespace open_driftmoor::app
