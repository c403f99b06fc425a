/*
 * Carries out the network buttons of the front end and keeps the state of those buttons current.
 * fe_network_action picks the handler by name, and for JOIN and ENTER also by whether the session
 * has a lobby. Handlers that open a session pass the result to open_network_session_screen, which
 * replaces app.net_session and resets the flags tied to it. lobby_screen_action then enables or
 * disables buttons from the games listed, and finishes a CONNECT by opening the join screen once
 * the host has admitted the player.
 */
#include "open_driftmoor/app/net/comms.hpp"

#include <array>

#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/net/account.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/players.hpp"
#include "screen_ops.hpp"

namespace open_driftmoor::app::net::comms {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::comms");

using kvq_base::log::field;
namespace lan = netplay::lobby;
namespace internet = netplay::internet;

constexpr std::int64_t kMessageKind = 2;
constexpr std::int64_t kCreateGameKind = 8;
constexpr std::uint32_t kFullText = 286;
constexpr std::uint32_t kWrongVersionText = 822;
constexpr std::uint32_t kNoNumberText = 823;
constexpr std::uint32_t kNoAddressText = 816;
constexpr std::uint32_t kCreatePromptText = 601;
constexpr std::uint32_t kDefaultGameNameText = 602;
constexpr std::uint32_t kGameNameLimit = 25;

// A version set in the browser's context wins over the program's own, so the comparison in
// join_lan_game follows the browser.
std::string build_version(const lan::LanBrowser& b) {
  return b.context.game_version.empty() ? netplay::game_version() : b.context.game_version;
}

// Needs a session with a lobby, which fe_network_action has checked. Sent only means the request
// went out: joingame opens without waiting for the answer, and a later refusal is shown by
// comm_state_notice.
void join_lobby_game(state::AppState& app) {
  auto& s = *app.net_session;
  switch (internet::send_join_request(s, s.lobby->selection)) {
    case internet::JoinRequestResult::Full:
      KVQ_INFO("JOIN refused: the game is full (0x4B9DA0)");
      ops::show_text(app, kFullText, kMessageKind);
      return;
    case internet::JoinRequestResult::WrongVersion:
      KVQ_INFO("JOIN refused: wrong version (0x4B9E80)");
      ops::show_text(app, kWrongVersionText, kMessageKind);
      return;
    case internet::JoinRequestResult::Sent: ops::open_screen(app, "joingame"); return;
    case internet::JoinRequestResult::NotSent: return;
  }
}

void join_lan_game(state::AppState& app) {
  if (!app.fe.lan_browser) return;
  const auto& b = *app.fe.lan_browser;
  // An empty list is caught here as well, since 0 >= 0. The index is then used on the rows, so
  // lan_session_rows has to keep the order and length of found.
  if (b.selection >= b.found.size()) return;
  const auto rows = lan::lan_session_rows(b);
  const auto& row = rows[b.selection];
  // The version is tested before the player count, so a full game of another version reports the
  // version.
  if (row.version != build_version(b)) {
    KVQ_INFO("JOIN refused: wrong version (0x4B9E80)", field("version", row.version));
    ops::show_text(app, kWrongVersionText, kMessageKind);
    return;
  }
  // Seven players still leave room for an eighth; a row showing 8 is refused.
  if (row.players > 7) {
    KVQ_INFO("JOIN refused: the game is full (0x4B9DA0)");
    ops::show_text(app, kFullText, kMessageKind);
    return;
  }
  if (auto r = join_selected_lan_entry(b)) open_network_session_screen(app, "JOIN", std::move(*r));
}

void dial(state::AppState& app) {
  const std::string number = ops::input_text(app, "Comms.PhoneNumber");
  if (!app.fe.fe_screen || number.empty()) {
    ops::show_text(app, kNoNumberText, kMessageKind);
    return;
  }
  KVQ_INFO("DIAL (0x50ADC0): the modem transport (0x48E1A0 kind 2) has no equivalent in this port",
           field("number", number));
}

void enter_lobby_game(state::AppState& app) {
  // The address and the account texts are taken before leave_session, because the selection
  // belongs to the session being left.
  const auto address = internet::selected_lobby_address(*app.net_session);
  const auto& account = app.fe.lobby_account;
  if (!address || !account) return;
  // The account goes only to the configured lobby: a listed address gets none.
  const auto configured = internet::resolve_lobby_address(career_ui::lobby_address());
  // Resolved socket addresses are compared, not the setting's text, so a host name matches the
  // address it stands for. If the setting cannot be resolved, the id and password stay empty.
  const bool lobby_itself = configured && *configured == *address;
  const std::string id = lobby_itself ? account->first.value_or("") : std::string();
  const std::string password = lobby_itself ? account->second : std::string();
  account::leave_session(app);
  account::connect_lobby(app, *address, id, password);
  ops::open_screen(app, "udpip");
}

// Flips the player's own ready flag. A client must be admitted first, and nothing changes without
// a slot or while race_mask is not 0.
void ready(state::AppState& app) {
  if (!app.net_session) return;
  auto& s = *app.net_session;
  if (s.is_client && !room_screens::client_admitted(s)) return;
  const auto slot = room_screens::own_slot(s);
  if (!slot || s.race_mask != 0) return;
  // The session is tested again after the car check because the check gets the whole app; if the
  // session is gone, s refers to a destroyed object and must not be used.
  if (room_screens::check_player_cars(app) || !app.net_session) return;
  // The host starts the race with PLAYGAME and races in it: a READY that
  // un-readied it would have PLAYGAME send the others off without it.
  if (room_screens::game_host(s) && s.slot_records[*slot].ready) {
    KVQ_INFO("READY (0x50A300): the host stays ready", field("ready", true));
    return;
  }
  const bool now = !s.slot_records[*slot].ready;
  // The new value is not written to slot_records here; it travels as an option record, 1 for ready
  // and 0 for not, through send_player_slot_record.
  const kvq_net::options::OptionRecord r = kvq_net::options::ready_record(*slot, now ? 1u : 0u);
  netplay::launch::send_player_slot_record(s, std::span(&r, 1));
  KVQ_INFO("READY (0x50A300)", field("ready", now));
  ops::refresh_lists(app);
}

// On peertopeerip the session opens at once under the saved name. Other screens, modem aside, ask
// for a name first, with the saved one filled in.
void create(state::AppState& app) {
  const bool direct = room_screens::on_screen(app, "peertopeerip");
  if (room_screens::on_screen(app, "modem")) {
    KVQ_INFO("CREATE on the modem screen (0x50AFA0): no modem transport in this port");
    return;
  }
  const std::string name = read_game_name(netplay::game_name_file_path(kvq_game::career::save_folder::save_dir()));
  if (!direct) {
    std::string initial = name;
    // The name is empty when the file is missing, unreadable, not UTF-8 or blank, and the default
    // text with the player's name takes its place.
    if (initial.empty()) {
      const std::array<std::string, 1> player{app.player_name};
      initial = room_screens::fill_percent_s(ops::fe_text(app, kDefaultGameNameText), player);
    }
    ops::show_input(app, kCreatePromptText, kGameNameLimit, std::move(initial), kCreateGameKind);
    return;
  }
  if (!app.fe.lan_browser) return;
  open_network_session_screen(app, "CREATE", lan::open_session_from_fe(*app.fe.lan_browser, name));
}

void connect(state::AppState& app) {
  if (!app.fe.lan_browser) return;
  auto& b = *app.fe.lan_browser;
  const std::string typed = ops::input_text(app, "Comms.IP");
  const std::string_view text = ops::trim(typed);
  // The typed text reaches the join only by way of the browser's history, so it must be added
  // before the address is read back below. Blank text, or text equal to the current address, adds
  // nothing and the current entry is used.
  if (!text.empty() && text != ops::trim(b.current_address)) {
    lan::add_history_address(b, text);
    ops::refresh_lists(app);
  }
  const auto address = lan::history_socket_address(b);
  if (!address) {
    ops::show_text(app, kNoAddressText, kMessageKind);
    return;
  }
  open_network_session_screen(app, "CONNECT", lan::join_found_session(b, *address));
}

void eject(state::AppState& app) {
  if (!app.net_session) return;
  auto& s = *app.net_session;
  if (!s.chat_recipient) return;
  // chat_recipient is a row number in this name list, not a player id, so the list has to be built
  // before the id can be found.
  const auto names = netplay::players::player_name_list(s, "");
  const std::size_t row = *s.chat_recipient;
  // The choice is used up even if the row turns out to be stale or not a player, so a second press
  // does nothing until someone is chosen again.
  s.chat_recipient.reset();
  if (row >= names.size() || !netplay::session::is_player_id(names[row].id)) return;
  const std::int32_t id = names[row].id;
  const bool sent = netplay::launch::eject_player(s, id);
  KVQ_INFO("eject (0x509110)", field("id", id), field("sent", sent));
  ops::refresh_lists(app);
}

// Reached by ENTER without a lobby and by names that fe_network_action does not know.
void default_action(state::AppState& app) {
  if (!app.fe.lan_browser) return;
  if (auto r = join_selected_lan_entry(*app.fe.lan_browser)) open_network_session_screen(app, "ENTER", std::move(*r));
}

// Whether the button (its index in the name list of lobby_screen_action)
// is enabled on the screen; none when the screen's table does not name it.
std::optional<bool> button_rule(std::string_view screen, std::uint64_t which, std::size_t games, bool possible) {
  // These numbers are positions in kNames of lobby_screen_action; reordering one without the other
  // would apply the rules to the wrong buttons. As an example, udpip with a LAN browser and no
  // games found has create enabled and join disabled.
  constexpr std::uint64_t kEnter = 0, kJoin = 1, kCreate = 2, kModemCreate = 3, kDial = 4;
  if (kvq_base::ascii::iequals(screen, "serverlist") && which == kEnter) return games > 0 && possible;
  if (kvq_base::ascii::iequals(screen, "local") && which == kJoin) return games > 0;
  if (kvq_base::ascii::iequals(screen, "udpip") && which == kCreate) return possible;
  if (kvq_base::ascii::iequals(screen, "udpip") && which == kJoin) return games > 0 && possible;
  if (kvq_base::ascii::iequals(screen, "modem") && (which == kModemCreate || which == kDial)) return false;
  return std::nullopt;
}

}  // namespace

// Failure of any kind gives an empty string, which callers treat as no saved name. The text is
// checked as UTF-8 before it is trimmed and copied out of the byte buffer.
std::string read_game_name(const std::filesystem::path& file) {
  const auto bytes = kvq_formats::files::read_file(file, kGameNameFileMaxBytes);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!kvq_platform::env::is_valid_utf8(text)) return {};
  return std::string(ops::trim(text));
}

void fe_network_action(state::AppState& app, std::string_view name) {
  const bool lobby = app.net_session && app.net_session->lobby;
  if (name == "JOIN") return lobby ? join_lobby_game(app) : join_lan_game(app);
  if (name == "DIAL") return dial(app);
  if (name == "ENTER" && lobby) return enter_lobby_game(app);
  if (name == "READY") return ready(app);
  if (name == "CREATE") return create(app);
  if (name == "CONNECT") return connect(app);
  if (name == "EJECTPLAYER") return eject(app);
  default_action(app);
}

// An empty optional means nothing is selected; a failed join is reported inside the OpenResult
// instead, so callers have two levels to check.
std::optional<OpenResult> join_selected_lan_entry(const lan::LanBrowser& b) {
  if (b.selection >= b.found.size()) return std::nullopt;
  return lan::join_found_session(b, b.found[b.selection].address);
}

// Takes over the opened session. A failed result is only logged and the current session stays.
// CONNECT opens no screen: it arms the auto join, and lobby_screen_action opens joingame later.
void open_network_session_screen(state::AppState& app, std::string_view name, OpenResult result) {
  if (!result) {
    KVQ_WARN("cannot open the network session", field("callback", name), field("error", result.error().text));
    return;
  }
  // Read now because the session is moved out of the result further down.
  const bool host = !result->is_client;
  KVQ_INFO("network session open", field("callback", name), field("host", host));
  auto& fe = app.fe;
  // fe_create_game sends this value later. With a browser it follows lan_positional_updates;
  // without one it is 1.
  fe.net.comms_value = fe.lan_browser ? (fe.lan_positional_updates ? 1 : 0) : 1;
  app.net_session.reset();
  app.net_session.emplace(std::move(*result));
  fe.net.notice_latch = false;
  fe.net.published = false;
  fe.net.last_published_car.reset();
  if (name == "CONNECT") {
    fe.net.auto_join_pending = true;
    fe.net.auto_join_done = false;
    return;
  }
  ops::open_screen(app, host ? "creategame" : "joingame");
}

void fe_create_game(state::AppState& app, std::string_view game_name) {
  if (!app.net_session) return;
  if (internet::send_create(*app.net_session, game_name, app.fe.net.comms_value)) ops::open_screen(app, "creategame");
}

void pick_recent_address(state::AppState& app, std::size_t index) {
  if (!app.fe.lan_browser) return;
  const auto address = lan::select_history_address(*app.fe.lan_browser, index);
  // The browser's selection changes even when no screen is up; only the input field needs one. The
  // old text is discarded first so that the field ends up with the picked address alone.
  if (address && app.fe.fe_screen) {
    ops::discard_input(app, "Comms.IP");
    ops::type_input(app, "Comms.IP", *address);
  }
  ops::refresh_lists(app);
}

void lobby_screen_action(state::AppState& app) {
  auto& fe = app.fe;
  if (!room_screens::fe_showing(app) || !fe.fe_screen || !fe.fe_screen_name) return;
  const bool session = app.net_session.has_value();
  const bool lobby = session && app.net_session->lobby;
  const std::size_t games = lobby ? app.net_session->lobby->lists.games.size()
                                  : (fe.lan_browser ? fe.lan_browser->found.size() : 0);
  bool possible = false;
  // A LAN browser makes hosting and joining possible on its own; without one it depends on the
  // session being host or admitted.
  if (fe.lan_browser) possible = true;
  else if (session) possible = room_screens::host_or_admitted(*app.net_session);
  const std::string_view screen = *fe.fe_screen_name;

  auto& net = fe.net;
  // The element search runs once for each screen generation. The stored elements belong to that
  // screen's layout, so they are looked up again when the generation changes.
  if (net.buttons_generation != fe.screen_generation) {
    static constexpr std::array<std::string_view, 5> kNames = {"ID_COMMSENTERSERVER", "ID_COMMSJOINGAME",
                                                                "ID_COMMSCREATEGAME", "ID_MODEMCREATEGAME",
                                                                "ID_DIALBUTTON"};
    net.buttons = kvq_game::layout::buttons::find_elements_by_name(*fe.fe_screen, kNames);
    net.buttons_generation = fe.screen_generation;
  }
  for (const auto& [element, which] : net.buttons) {
    // No value means the screen has no rule for the button, and its state is left untouched.
    if (const auto enabled = button_rule(screen, which, games, possible))
      kvq_game::layout::state::set_element_disabled(*fe.fe_screen, element, !*enabled);
  }

  if (kvq_base::ascii::iequals(screen, "peertopeerip") && net.auto_join_pending && !net.auto_join_done && session &&
      room_screens::host_or_admitted(*app.net_session)) {
    // Set before the screen opens so that later calls do not open joingame again; only a new
    // CONNECT resets it.
    net.auto_join_done = true;
    ops::open_screen(app, "joingame");
  }
}

}  // namespace open_driftmoor::app::net::comms
