// The comms screens' callbacks and buttons: DIAL, JOIN on the LAN, CONNECT,
// READY, CREATE, the recent addresses, EJECTPLAYER and the buttons each
// screen enables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/state.hpp"
#include "net_fe_fixture.hpp"
#include "net_session_fakes.hpp"
#include "open_driftmoor/app/net/comms.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/internet.hpp"

namespace net_comms_test {
namespace {

using namespace open_driftmoor;
using namespace open_driftmoor::testing;
namespace comms = app::net::comms;
namespace lan = netplay::lobby;
namespace tn = kvq_testkit::net;
namespace layout = kvq_game::layout;
using E = kvq_testkit::layout_text::LayElement;

// A LAN browser that does not probe and runs on the manual clock. Its version "3.5" is what the
// JOIN tests compare against, so "Race~3.5" is joinable and "Race~9.9" is not.
lan::LanBrowser quiet_browser(const tn::ManualClock& clock) {
  lan::BrowserContext c;
  c.clock = clock.clock();
  c.switches.probe = "off";
  c.port = 0;
  c.game_version = "3.5";
  auto b = lan::open_lan_browser("Ann", c);
  EXPECT_TRUE(b);
  // Remembering is switched off and anything opening put into the history is dropped, so the
  // address tests start from an empty list and do not depend on earlier runs.
  b->remember_history = false;
  b->history.clear();
  b->history_index = 0;
  b->current_address.clear();
  return std::move(*b);
}

// Builds a listed game from a text such as "Race~3.5", name and version parted by a tilde. The
// count includes the host and must be at least 1, because the mask is shifted by one less: 3
// players give 0b11, and 8 give 0x7F, seven peers plus the host, which fills the maximum of 8.
lan::FoundSession found(std::string name_and_version, std::uint32_t players) {
  lan::FoundSession f;
  f.address = kvq_platform::udp::SocketAddress::v4({127, 0, 0, 1}, 9);
  // The copy checks no bounds and writes no terminator, so the text must be shorter than the
  // field.
  std::copy(name_and_version.begin(), name_and_version.end(), f.describe.game_name.begin());
  f.describe.live_mask = (1u << (players - 1)) - 1;  // the host besides the live peers
  f.describe.max_players = 8;
  return f;
}

TEST(CommsDial, WithAndWithoutANumber) {
  kvq_testkit::LogCapture log;
  NetFe f;
  f.app.net_session.emplace(host_session());
  f.screen("modem", {E{"KVQ5.INPUTBOX", {{"accessor", "Comms.PhoneNumber"}, {"pos", "10,10"}}}});
  comms::fe_network_action(f.app, "DIAL");
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog_action, 2);
  // Closed by hand so that the check after the second DIAL can only see a dialog which that call
  // opened.
  f.app.fe.dialog.reset();
  layout::input::input_box_type_text(*f.app.fe.fe_screen, "Comms.PhoneNumber", "5551234");
  comms::fe_network_action(f.app, "DIAL");
  EXPECT_FALSE(f.app.fe.dialog);
  EXPECT_EQ(log.count({"DIAL (0x50ADC0)", "5551234"}), 1u);
}

TEST(CommsJoin, OnTheLanRefusesFullGamesAndOtherVersions) {
  tn::ManualClock clock;
  struct Case {
    std::string name;
    std::uint32_t players;
    std::uint32_t text;
  };
  // The middle case is both full and of another version and must report the version, so that check
  // outranks the full one. Only a game of the same version gets the answer that it is full.
  for (const Case& c : {Case{"Race~3.5", 8, 286}, Case{"Race~9.9", 8, 822}, Case{"Race~9.9", 2, 822}}) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.players));
    NetFe f;
    f.screen("local", {}, {{286, "full"}, {822, "version"}});
    f.app.fe.lan_browser.emplace(quiet_browser(clock));
    f.app.fe.lan_browser->found.push_back(found(c.name, c.players));
    comms::fe_network_action(f.app, "JOIN");
    ASSERT_TRUE(f.app.fe.dialog);
    EXPECT_EQ(f.app.fe.dialog->message, c.text == 286 ? "full" : "version");
    EXPECT_FALSE(f.app.net_session);
  }
  // A joinable game opens a client session and its screen.
  NetFe f;
  f.screen("local");
  f.app.fe.lan_browser.emplace(quiet_browser(clock));
  // Three of eight players and the browser's own version, so neither refusal applies.
  f.app.fe.lan_browser->found.push_back(found("Race~3.5", 3));
  comms::fe_network_action(f.app, "JOIN");
  ASSERT_TRUE(f.app.net_session);
  EXPECT_TRUE(f.s().is_client);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("joingame"));
  EXPECT_EQ(f.app.fe.net.comms_value, 0);  // a browser of the LAN screen
}

TEST(CommsConnect, TheSameAddressIsKeptOnceAndAutoJoinWaitsForAdmission) {
  tn::ManualClock clock;
  NetFe f;
  f.screen("peertopeerip", {E{"KVQ5.INPUTBOX", {{"accessor", "Comms.IP"}, {"pos", "10,10"}}}}, {{816, "no address"}});
  f.app.fe.lan_browser.emplace(quiet_browser(clock));
  comms::fe_network_action(f.app, "CONNECT");
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog->message, "no address");
  f.app.fe.dialog.reset();

  // The blanks around the address must be trimmed before it is stored, and the last dotted part is
  // the port, here 9. CONNECT runs twice on the same text, yet the history holds one entry.
  layout::input::input_box_type_text(*f.app.fe.fe_screen, "Comms.IP", " 127.0.0.1.9 ");
  comms::fe_network_action(f.app, "CONNECT");
  comms::fe_network_action(f.app, "CONNECT");
  EXPECT_EQ(f.app.fe.lan_browser->history, std::vector<std::string>{"127.0.0.1.9"});
  ASSERT_TRUE(f.app.net_session);
  // CONNECT only notes that the join screen is owed. The screen stays put until the host's
  // admission arrives, because opening a socket does not yet mean being in the game.
  EXPECT_TRUE(f.app.fe.net.auto_join_pending);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("peertopeerip"));

  // The screen's frame opens joingame once the host admits this machine, once.
  comms::lobby_screen_action(f.app);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("peertopeerip"));
  // Admits this machine as id 1 beside the host's id 0. The identical screen action before this
  // call changed nothing, so admission is what opens joingame.
  admit(f.s(), 1, {0, 1});
  comms::lobby_screen_action(f.app);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("joingame"));
  EXPECT_TRUE(f.app.fe.net.auto_join_done);
}

TEST(CommsRecentAddress, GoesIntoTheInputBox) {
  tn::ManualClock clock;
  NetFe f;
  f.screen("peertopeerip", {E{"KVQ5.INPUTBOX", {{"accessor", "Comms.IP"}, {"pos", "10,10"}}}});
  f.app.fe.lan_browser.emplace(quiet_browser(clock));
  lan::add_history_address(*f.app.fe.lan_browser, "10.0.0.2");
  lan::add_history_address(*f.app.fe.lan_browser, "10.0.0.3");
  comms::pick_recent_address(f.app, 1);
  EXPECT_EQ(layout::input::input_text_for_accessor(*f.app.fe.fe_screen, "Comms.IP"), "10.0.0.2");
  EXPECT_EQ(f.app.fe.lan_browser->current_address, "10.0.0.2");
  comms::pick_recent_address(f.app, 5);  // none there: the box keeps its text
  EXPECT_EQ(layout::input::input_text_for_accessor(*f.app.fe.fe_screen, "Comms.IP"), "10.0.0.2");
}

TEST(CommsReady, FlipsTheFlagUnlessARaceRunsOrACarIsMissing) {
  NetFe f;
  f.screen("joingame", {}, {{814, "missing %s"}});
  f.app.net_session.emplace(client_session());
  // Own id 1, so READY must flip slot 1 and leave slot 0 alone.
  admit(f.s(), 1, {0, 1});
  comms::fe_network_action(f.app, "READY");
  EXPECT_TRUE(f.s().slot_records[1].ready);
  EXPECT_FALSE(f.s().slot_records[0].ready);  // the host's own flag is its own
  comms::fe_network_action(f.app, "READY");
  EXPECT_FALSE(f.s().slot_records[1].ready);

  // Both slots are marked as racing, and READY must then leave the flag down.
  f.s().race_mask = 0b11;
  comms::fe_network_action(f.app, "READY");
  EXPECT_FALSE(f.s().slot_records[1].ready);
  // The race is cleared first, so the missing car is the only thing left that can block READY. The
  // car belongs to the host's slot, not this player's, which shows that every player's car counts;
  // text 814 is filled with that player's name, "P0".
  f.s().race_mask = 0;
  f.s().slot_records[0].car_id = 4321;
  comms::fe_network_action(f.app, "READY");
  EXPECT_FALSE(f.s().slot_records[1].ready);
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog->message, "missing P0");
}

TEST(CommsCreate, DirectOpensAHostOtherScreensAskTheName) {
  tn::ManualClock clock;
  NetFe f;
  f.screen("udpip", {}, {{601, "name?"}, {602, "%s's game"}});
  comms::fe_network_action(f.app, "CREATE");
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog_action, 8);
  EXPECT_EQ(f.app.fe.dialog->message, "name?");
  EXPECT_EQ(f.app.fe.dialog->input_max, 25u);
  // The save folder may already hold a game name, so the expected default depends on it: a stored
  // name wins, and without one text 602 is filled in to give "Ann's game".
  const std::string kept = comms::read_game_name(netplay::game_name_file_path(kvq_game::career::save_folder::save_dir()));
  EXPECT_EQ(f.app.fe.dialog->input_line, kept.empty() ? std::string("Ann's game") : kept);

  f.app.fe.dialog.reset();
  // The modem screen has no name question, so CREATE there must leave the dialog closed.
  f.screen("modem");
  comms::fe_network_action(f.app, "CREATE");
  EXPECT_FALSE(f.app.fe.dialog);

  f.screen("peertopeerip");
  comms::fe_network_action(f.app, "CREATE");  // no LAN browser: nothing
  EXPECT_FALSE(f.app.net_session);
  // With a browser in place the direct screen opens a host at once, without asking for a name.
  f.app.fe.lan_browser.emplace(quiet_browser(clock));
  comms::fe_network_action(f.app, "CREATE");
  ASSERT_TRUE(f.app.net_session);
  EXPECT_FALSE(f.s().is_client);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("creategame"));
}

TEST(CommsGameName, TrimmedAndBounded) {
  kvq_testkit::TempDir dir;
  const auto file = dir.path() / "comms_gamename.txt";
  EXPECT_EQ(comms::read_game_name(file), "");
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // next read. Each later write opens the file afresh and replaces what was there.
  std::ofstream(file) << "  Night Race \r\n";
  EXPECT_EQ(comms::read_game_name(file), "Night Race");
  // These two bytes are not valid UTF-8, and such a file counts as having no name.
  std::ofstream(file, std::ios::binary) << std::string("\xff\xfe", 2);
  EXPECT_EQ(comms::read_game_name(file), "");
  // One byte over the limit: the name is dropped as a whole, not cut to length.
  std::ofstream(file, std::ios::binary) << std::string(comms::kGameNameFileMaxBytes + 1, 'a');
  EXPECT_EQ(comms::read_game_name(file), "");
}

// The same five buttons go on every screen under test, so a check can also look at a button the
// open screen does not govern. They are spaced 30 apart to keep their positions distinct.
std::vector<E> comms_buttons() {
  std::vector<E> out;
  int y = 10;
  for (const char* name :
       {"ID_COMMSCREATEGAME", "ID_COMMSJOINGAME", "ID_COMMSENTERSERVER", "ID_MODEMCREATEGAME", "ID_DIALBUTTON"}) {
    out.push_back(E{"KVQ5.BUTTON", {{"name", name}, {"pos", "10," + std::to_string(y)}}});
    y += 30;
  }
  return out;
}

// Reports the state left by the last lobby_screen_action, so that has to run first. The button
// must exist exactly once; a missing one fails the test here and returns false, so a misspelt name
// cannot pass quietly as enabled.
bool disabled(const NetFe& f, std::string_view name) {
  const std::array<std::string_view, 1> names{name};
  const auto found = layout::buttons::find_elements_by_name(*f.app.fe.fe_screen, names);
  EXPECT_EQ(found.size(), 1u) << name;
  return !found.empty() && layout::state::is_element_disabled_global(*f.app.fe.fe_screen, found[0].first);
}

TEST(CommsButtons, EnabledByScreen) {
  tn::ManualClock clock;
  NetFe f;
  f.screen("udpip", comms_buttons());
  comms::lobby_screen_action(f.app);
  EXPECT_TRUE(disabled(f, "ID_COMMSCREATEGAME"));
  EXPECT_TRUE(disabled(f, "ID_COMMSJOINGAME"));
  // An open browser is enough for creating a game, while joining also needs at least one game in
  // its list.
  f.app.fe.lan_browser.emplace(quiet_browser(clock));
  comms::lobby_screen_action(f.app);
  EXPECT_FALSE(disabled(f, "ID_COMMSCREATEGAME"));
  EXPECT_TRUE(disabled(f, "ID_COMMSJOINGAME"));  // no game listed
  f.app.fe.lan_browser->found.push_back(found("Race~3.5", 2));
  comms::lobby_screen_action(f.app);
  EXPECT_FALSE(disabled(f, "ID_COMMSJOINGAME"));
  EXPECT_FALSE(disabled(f, "ID_MODEMCREATEGAME"));  // not udpip's

  f.screen("modem", comms_buttons());
  comms::lobby_screen_action(f.app);
  EXPECT_TRUE(disabled(f, "ID_MODEMCREATEGAME"));
  EXPECT_TRUE(disabled(f, "ID_DIALBUTTON"));

  f.screen("local", comms_buttons());
  // Without a browser there is no list to join from, so the join button is off on this screen too.
  f.app.fe.lan_browser.reset();
  comms::lobby_screen_action(f.app);
  EXPECT_TRUE(disabled(f, "ID_COMMSJOINGAME"));
}

TEST(CommsOpenSession, AFailureKeepsTheSessionInForce) {
  kvq_testkit::LogCapture log;
  NetFe f;
  f.screen("local");
  f.app.net_session.emplace(host_session());
  // The port tells the old session from a new one, so the check after the failed open proves it is
  // the same session and not merely some session.
  const auto port = f.s().net.endpoint.local_port;
  comms::open_network_session_screen(f.app, "JOIN", std::unexpected(netplay::session::SessionError{"no socket"}));
  ASSERT_TRUE(f.app.net_session);
  EXPECT_EQ(f.s().net.endpoint.local_port, port);
  EXPECT_EQ(log.count({"cannot open the network session", "JOIN", "no socket"}), 1u);
  // Both flags are raised by hand so that the successful open has something to clear; they
  // describe the previous session and must not carry over to its successor.
  f.app.fe.net.notice_latch = true;
  f.app.fe.net.published = true;
  comms::open_network_session_screen(f.app, "CREATE", host_session());
  EXPECT_FALSE(f.app.fe.net.notice_latch);
  EXPECT_FALSE(f.app.fe.net.published);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("creategame"));
}

TEST(CommsEject, TheSelectedRowsPlayer) {
  kvq_testkit::LogCapture log;
  NetFe f;
  f.app.net_session.emplace(host_session());
  // The room lists just the host itself, with id 0, which is also the row selected further down.
  // Ejecting uses the chat recipient as the selected row and clears it afterwards.
  kvq_net::room::RoomPlayer own;
  own.id = 0;
  f.s().room.players = {own};
  comms::fe_network_action(f.app, "EJECTPLAYER");  // no row selected
  EXPECT_EQ(log.count("eject (0x509110)"), 0u);
  f.s().chat_recipient = 0;
  comms::fe_network_action(f.app, "EJECTPLAYER");
  EXPECT_FALSE(f.s().chat_recipient);
  EXPECT_EQ(log.count("eject (0x509110)"), 1u);  // logged, though the host's own id is never sent
}

// The name-taken question's answer: the joined host again under the new
// name, the session installed as CONNECT installs it.
TEST(CommsRename, ATakenNameJoinsTheSameHostAgainUnderTheNewName) {
  NetFe f;
  f.screen("peertopeerip");
  auto host = host_session();
  // The port is asked of the bound socket, so the join goes to where the host really listens. The
  // host stays in scope for the whole test, which keeps that port taken.
  const std::uint16_t port = host.net.endpoint.socket.local_address()->port;
  auto joined = netplay::session::open_session(
      {fmt::format("join:127.0.0.1:{}", port), netplay::session::Bytes{'C'}, "race", 0, "3.5"});
  ASSERT_TRUE(joined);
  f.app.net_session.emplace(std::move(*joined));
  EXPECT_EQ(f.services->session_host_address(f.app), fmt::format("127.0.0.1:{}", port));

  // Answers the dialog as accepted with action 7, the number the name-taken notice gives its
  // question, so run_fe_action takes the rename path. The blanks must be gone from the name in the
  // new join request.
  f.app.fe.dialog_text = " Bob ";
  f.app.fe.dialog_result = {true, 7, 0};
  app::fe_flow::run_fe_action(f.app, nullptr);
  ASSERT_TRUE(f.app.net_session);
  EXPECT_TRUE(f.s().is_client);
  // The address has to come from the session being replaced, as the player typed only a name.
  EXPECT_EQ(f.s().net.host, kvq_platform::udp::SocketAddress::v4({127, 0, 0, 1}, port));
  ASSERT_TRUE(f.s().pending_join);
  EXPECT_EQ(f.s().pending_join->player_name, (netplay::session::Bytes{'B', 'o', 'b'}));
  // As after CONNECT, the join screen is still owed and the current screen stays until the host
  // admits the new name.
  EXPECT_TRUE(f.app.fe.net.auto_join_pending);
  EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("peertopeerip"));
}

TEST(CommsRename, NoHostAddressWithoutAJoinedSession) {
  NetFe f;
  EXPECT_EQ(f.services->session_host_address(f.app), std::nullopt);
  // A session that hosts has joined nobody, so it has no host address to offer, just like having
  // no session at all.
  f.app.net_session.emplace(host_session());
  EXPECT_EQ(f.services->session_host_address(f.app), std::nullopt);
}

// Backing out of a lobby game leaves the game, not the lobby; a direct
// session is left.
TEST(CommsBack, TheRoomScreensLeaveTheLobbyGameAndKeepTheLink) {
  // Both kinds of session go through the same back step; only what remains afterwards differs.
  for (const bool lobby : {true, false}) {
    SCOPED_TRACE(lobby);
    NetFe f;
    f.screen("udpip");
    f.t.screen("creategame", "ID_COMMSCREATESCREEN");
    // Opened on top of udpip, which gives the back step a screen to return to.
    app::fe_flow::open_fe_screen(f.app, "creategame", 0, true);
    if (lobby) {
      auto linked = netplay::internet::lobby_link({std::nullopt, "Ann", "", "", "3.5"});
      ASSERT_TRUE(linked);
      f.app.net_session.emplace(std::move(*linked));
      // Puts the link in the middle of a game, with a request pending and a game of its own, so
      // the checks below can see both being withdrawn.
      f.s().lobby->request_pending = true;
      f.s().lobby->own_game = netplay::session::LobbyOwnGame{"Race", "3.5"};
    } else {
      f.app.net_session.emplace(client_session());
    }
    app::fe_flow::fe_go_back(f.app, nullptr);
    EXPECT_EQ(f.app.fe.fe_screen_name, std::optional<std::string>("udpip"));
    // The session outlives the back step exactly when it is a lobby link; the direct one is gone,
    // so the remaining checks apply to the lobby pass alone.
    ASSERT_EQ(f.app.net_session.has_value(), lobby);
    if (!lobby) continue;
    ASSERT_TRUE(f.s().lobby);
    EXPECT_FALSE(f.s().lobby->request_pending);
    EXPECT_FALSE(f.s().lobby->own_game);
    // Id -1 means holding no place in a room, although the link itself is still up.
    EXPECT_EQ(f.s().room.own_id, -1);
  }
}

}  // namespace
}  // namespace net_comms_test
