// The lobby link's front end: SIGNON and the stored account, the relink and
// the lobby name, the comm-state notices, REGISTERUSER's page and the wait
// for left sessions, with a fake lobby server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_ui/layout/input.hpp"
#include "lobby_socket.hpp"
#include "net_fe_fixture.hpp"
#include "net_session_fakes.hpp"
#include "open_driftmoor/app/net/account.hpp"
#include "open_driftmoor/app/race_end/front_end.hpp"
#include "open_driftmoor/netplay/internet.hpp"

namespace net_account_test {
namespace {

using namespace open_driftmoor;
using namespace open_driftmoor::testing;
namespace account = app::net::account;
namespace internet = netplay::internet;
namespace ns = netplay::session;
namespace tn = kvq_testkit::net;
namespace layout = kvq_game::layout;
using E = kvq_testkit::layout_text::LayElement;
using Bytes = std::vector<std::uint8_t>;
using Kind = kvq_net::session::RefuseStatus::Kind;

// The setting puts the port behind a fourth dot, not a colon: a socket on port 4000 gives
// "127.0.0.1.4000". The port is read from the bound socket, so the front end under test talks to
// this very instance.
struct FakeLobby : LobbySocket {
  std::string setting() const { return "127.0.0.1." + std::to_string(socket.address().port); }
};

// An account screen wired to the fakes: the environment holds the fake lobby's address, the manual
// clock and a pointer to the spawner member, so an AccountFe must stay where it was built. Link
// time moves only when a test advances the clock, and started programs are recorded instead of
// run.
struct AccountFe {
  NetFe f;
  tn::ManualClock clock;
  FakeLobby lobby;
  kvq_platform::process::RecordingSpawner spawner;
  account::AccountEnv env;
  AccountFe() {
    env.lobby_setting = lobby.setting();
    env.context.clock = clock.clock();
    env.spawner = &spawner;
    f.screen("accountlogin",
             {E{"KVQ5.INPUTBOX", {{"accessor", "COMMS.ACCOUNTID"}, {"pos", "10,10"}}},
              E{"KVQ5.INPUTBOX", {{"accessor", "COMMS.PASSWORD"}, {"pos", "10,40"}}}},
             {{817, "connecting"}, {830, "lost"}, {820, "full"}, {821, "name?"}});
  }
  // Types into whichever screen is open at the time; the screen is dereferenced unchecked, so one
  // must be open.
  void type(std::string_view accessor, std::string_view text) {
    layout::input::input_box_type_text(*f.app.fe.fe_screen, accessor, text);
  }
};

TEST(SignOn, StoresTheAccountRelinksAndNeverLogsIt) {
  kvq_testkit::LogCapture log;
  AccountFe a;
  a.type("COMMS.ACCOUNTID", "ann-account");
  a.type("COMMS.PASSWORD", "hunter2");
  account::fe_comms_account_action(a.f.app, "SIGNON", nullptr, a.env);
  ASSERT_TRUE(a.f.app.fe.lobby_account);
  EXPECT_EQ(a.f.app.fe.lobby_account->first, std::optional<std::string>("ann-account"));
  ASSERT_TRUE(a.f.app.net_session);
  EXPECT_TRUE(a.f.app.net_session->lobby);
  EXPECT_TRUE(a.f.app.fe.net.go_to_server_list);
  // The expected bytes come from the record builder itself, so this checks that the whole record
  // reached the lobby's socket, not how the record is laid out.
  const Bytes sign_on = internet::sign_on_record("ann-account", "hunter2");
  a.lobby.drain();
  EXPECT_TRUE(a.lobby.heard_holding(sign_on));
  EXPECT_EQ(log.count("SIGNON (0x5109B0): 0x48E1A0(net, 1, 0, Primary Address)"), 1u);

  // Cleared boxes, but the stored account signs on again.
  account::fe_comms_account_action(a.f.app, "CLEARACCOUNTINFO", nullptr, a.env);
  EXPECT_EQ(layout::input::input_text_for_accessor(*a.f.app.fe.fe_screen, "COMMS.PASSWORD"), "");
  // Forgetting what was heard makes the next match prove a second sign-on; otherwise the first
  // record would still satisfy it.
  a.lobby.heard.clear();
  account::relink_lobby(a.f.app, a.env);
  a.lobby.drain();
  EXPECT_TRUE(a.lobby.heard_holding(sign_on));
  // Scanned after both sign-ons, so the lines of the relink are covered as well as those of
  // SIGNON. The capture has to exist before the first action for this to hold.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("ann-account"), std::string::npos) << line;
  }

  // Once the link is admitted the login screen moves on to the server list.
  account::comm_state_notice(a.f.app);
  EXPECT_EQ(a.f.app.fe.fe_screen_name, std::optional<std::string>("accountlogin"));
  // Id -1 with no players is enough for the move: the login waits for the link's admission, not
  // for a place in a game. The notice before it ran on the same link and left the screen alone.
  admit(*a.f.app.net_session, -1, {});
  account::comm_state_notice(a.f.app);
  EXPECT_EQ(a.f.app.fe.fe_screen_name, std::optional<std::string>("serverlist"));
  EXPECT_FALSE(a.f.app.fe.net.go_to_server_list);
}

TEST(CommStateNotice, ConnectingThenLostAfterSixteenSeconds) {
  AccountFe a;
  a.env.lobby_setting = "";  // no address: the link stays connecting
  // Setting the stored account directly skips the login screen; relinking needs nothing typed.
  a.f.app.fe.lobby_account = app::fe::LobbyAccount{"id", "pw"};
  account::relink_lobby(a.f.app, a.env);
  ASSERT_TRUE(a.f.app.net_session);
  account::comm_state_notice(a.f.app);
  ASSERT_TRUE(a.f.app.fe.dialog);
  EXPECT_EQ(a.f.app.fe.dialog->message, "connecting");
  EXPECT_EQ(a.f.app.fe.dialog_action, 10);
  // No clock time has passed, so the repeated notice must leave the connecting dialog as it is.
  account::comm_state_notice(a.f.app);
  EXPECT_EQ(a.f.app.fe.dialog->message, "connecting");

  // One nanosecond past the limit on the manual clock, so nothing really waits. The notice then
  // replaces the dialog still showing, which changes its action from 10 to 9.
  a.clock.advance_ns(account::kConnectingNoticeNs + 1);
  account::comm_state_notice(a.f.app);
  ASSERT_TRUE(a.f.app.fe.dialog);
  EXPECT_EQ(a.f.app.fe.dialog->message, "lost");
  EXPECT_EQ(a.f.app.fe.dialog_action, 9);
  EXPECT_FALSE(a.f.app.net_session);  // the lobby link was left
}

TEST(CommStateNotice, CodesOfTheLink) {
  NetFe f;
  auto s = client_session();
  const std::int64_t now = s.net.clock();
  struct Case {
    std::optional<ns::LinkState> link;
    std::optional<std::uint32_t> comm;
    bool lost;
    std::int32_t code;
  };
  // Without a link the code is 2, and a link that is joining or joined without a comm state gives
  // 3. A comm state passes through unchanged, as 7 does, but a lost host link outranks it: 14 with
  // the loss set gives 4. Each kind of refusal has its own code.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, 2},
      {ns::LinkJoining{now}, std::nullopt, false, 3},
      {ns::LinkJoined{}, std::nullopt, false, 3},
      {ns::LinkJoined{}, 7, false, 7},
      {ns::LinkJoined{}, 14, true, 4},
      {ns::LinkRefused{{Kind::NameTaken, 1}}, std::nullopt, false, 8},
      {ns::LinkRefused{{Kind::Full, 2}}, std::nullopt, false, 11},
      {ns::LinkRefused{{Kind::Other, 5}}, std::nullopt, false, 10},
  };
  for (const auto& c : cases) {
    // One session serves all rows, so each pass sets all three fields; a lost flag left over from
    // the fifth row would otherwise spoil the refusals after it.
    s.link = c.link;
    s.comm_state = c.comm;
    s.host_link_lost = c.lost;
    EXPECT_EQ(account::comm_state_code(s, now), c.code);
  }
}

TEST(CommStateNotice, NameTakenAsksOncePerSessionAndRelinksUnderTheName) {
  kvq_testkit::LogCapture log;
  AccountFe a;
  a.f.app.fe.lobby_account = app::fe::LobbyAccount{"id", "pw"};
  account::relink_lobby(a.f.app, a.env);
  a.f.app.net_session->link = ns::LinkRefused{{Kind::NameTaken, 1}};
  account::comm_state_notice(a.f.app);
  ASSERT_TRUE(a.f.app.fe.dialog);
  EXPECT_EQ(a.f.app.fe.dialog_action, 7);
  EXPECT_EQ(a.f.app.fe.dialog->input_max, 15u);
  // Closes the dialog while the refusal stays on the link, so the second notice sees the same
  // state and must still not ask again.
  a.f.app.fe.dialog.reset();
  account::comm_state_notice(a.f.app);
  EXPECT_FALSE(a.f.app.fe.dialog);
  EXPECT_EQ(log.count("comm state 8 (name taken): the input dialog 821"), 1u);

  a.lobby.heard.clear();
  account::set_lobby_name(a.f.app, "Bobby", a.env);
  EXPECT_EQ(a.f.app.fe.net.lobby_name, std::optional<std::string>("Bobby"));
  // The latch is down again after the relink, so a refusal of the new name can raise its own
  // question.
  EXPECT_FALSE(a.f.app.fe.net.notice_latch);
  a.lobby.drain();
  EXPECT_TRUE(a.lobby.heard_holding(Bytes{'B', 'o', 'b', 'b', 'y'}));
}

TEST(CommStateNotice, AFullGameAfterAJoinKeepsTheLobbyLink) {
  AccountFe a;
  a.f.app.fe.lobby_account = app::fe::LobbyAccount{"id", "pw"};
  account::relink_lobby(a.f.app, a.env);
  auto& s = *a.f.app.net_session;
  // A pending request marks the refusal as the answer to joining a game, not to the sign-on. The
  // player is told the game is full, but the link survives and its comm state goes to 14.
  s.lobby->request_pending = true;
  s.link = ns::LinkRefused{{Kind::Full, 2}};
  account::comm_state_notice(a.f.app);
  ASSERT_TRUE(a.f.app.fe.dialog);
  EXPECT_EQ(a.f.app.fe.dialog->message, "full");
  ASSERT_TRUE(a.f.app.net_session);
  // Read through the optional again, since the reference s would dangle if the notice had dropped
  // the session.
  EXPECT_EQ(a.f.app.net_session->comm_state, std::optional<std::uint32_t>(14));
  EXPECT_FALSE(a.f.app.fe.net.notice_latch);
}

TEST(RegisterUser, OpensOnlyAWebPageAsOneArgument) {
  struct Case {
    std::string address;
    bool no_focus;
    bool started;
  };
  // The first address holds a semicolon, a space and an ampersand, which a shell would split on;
  // it must arrive whole as the single argument after the program name. The scheme is matched
  // without regard to case, and a file address, an empty one or the no-focus switch starts
  // nothing.
  const std::vector<Case> cases = {
      {"https://example.org/register?a=1;touch x&b", false, true},
      {"HTTP://example.org", false, true},
      {"file:///etc/passwd", false, false},
      {"", false, false},
      {"https://example.org", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    AccountFe a;
    a.env.page_address = c.address;
    a.env.no_focus = c.no_focus;
    a.f.app.services.front_end = std::make_unique<app::race_end::FeFrontEnd>(a.f.app);
    account::fe_comms_account_action(a.f.app, "REGISTERUSER", nullptr, a.env);
    // Expected for every row: the game quits and saves even when no page is opened.
    EXPECT_TRUE(a.f.app.fe.exit_requested);
    EXPECT_TRUE(a.f.app.window_loop.quit_saved);  // the profile is saved as on quitting
    if (c.started) {
      ASSERT_EQ(a.spawner.started.size(), 1u);
      EXPECT_EQ(a.spawner.started[0], (std::vector<std::string>{"xdg-open", c.address}));
    } else {
      EXPECT_TRUE(a.spawner.started.empty());
    }
  }
}

TEST(NetworkLeaveWait, FreesEveryDueSessionInOneCallAndLogsOnce) {
  kvq_testkit::LogCapture log;
  NetFe f;
  // One time point serves the deadlines and both calls, so the third entry is due exactly now and
  // must count as over. The entry still waiting sits between the two due ones, which checks that
  // removal neither skips a neighbour nor stops early.
  const auto now = std::chrono::steady_clock::now();
  f.app.fe.pending_leaves.push_back({host_session(), now - std::chrono::seconds(1)});
  f.app.fe.pending_leaves.push_back({host_session(), now + std::chrono::seconds(5)});
  f.app.fe.pending_leaves.push_back({host_session(), now});
  // The local port identifies the session that must survive, whatever index it ends up at.
  const auto kept = f.app.fe.pending_leaves[1].session.net.endpoint.local_port;
  account::network_leave_wait(f.app, now);
  ASSERT_EQ(f.app.fe.pending_leaves.size(), 1u);
  EXPECT_EQ(f.app.fe.pending_leaves[0].session.net.endpoint.local_port, kept);
  EXPECT_EQ(log.count("the leave's wait is over (0x48EA2B): the links are freed"), 1u);
  account::network_leave_wait(f.app, now);
  EXPECT_EQ(log.count("the leave's wait is over (0x48EA2B): the links are freed"), 1u);
}

}  // namespace
}  // namespace net_account_test
