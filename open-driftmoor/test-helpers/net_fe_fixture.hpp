#pragma once

// The network screens' test pieces: a front end on the demo layouts with a
// race set-up of one car, the catalogues preset, screens opened by name with
// the texts the tests read, and sessions made admitted by hand.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::testing {

inline kvq_formats::career::CarDbEntry net_car(std::uint16_t id, std::string name) {
  kvq_formats::career::CarDbEntry c;
  c.car_id = id;
  c.name = std::move(name);
  return c;
}

inline kvq_formats::career::TrackRecord net_track(std::uint16_t locale, std::string name, bool laps = true) {
  kvq_formats::career::TrackRecord t;
  t.head[0] = static_cast<std::uint8_t>(locale);
  t.head[1] = static_cast<std::uint8_t>(locale >> 8);
  t.name = std::move(name);
  t.flag_110 = laps;
  return t;
}

struct NetFe {
  FeTree t;
  std::unique_ptr<app::state::AppState> app_ptr = std::make_unique<app::state::AppState>();
  app::state::AppState& app = *app_ptr;
  RecordingFeServices* services = nullptr;

  NetFe() {
    kvq_testkit::demo::write_demo_front_end(t.tree.root());
    services = &fe_app(app, t);
    // Every screen the network screens may switch to.
    for (const char* name :
         {"joingame", "creategame", "serverlist", "udpip", "local", "peertopeerip", "modem", "accountlogin"})
      t.screen(name, "ID_X");
    app.fe.started = true;
    app.player_name = "Ann";
    app::race_setup::RaceSetupState setup;
    setup.offered_cars = {net_car(7, "Racer")};
    setup.tracks = {"Alpha", "Beta"};
    app.race_setup = std::move(setup);
    app.fe.net.car_catalogue = std::vector{net_car(7, "Racer"), net_car(9, "Truck")};
    app.fe.net.track_catalogue = std::vector{net_track(300, "alpha"), net_track(301, "BETA", false)};
  }

  // Opens the screen (written with these elements) and gives it the texts.
  void screen(const std::string& name, std::vector<kvq_testkit::layout_text::LayElement> elements = {},
              const std::map<std::uint32_t, std::string>& texts = {}) {
    t.screen(name, "ID_X", std::move(elements));
    app::fe_flow::open_fe_screen(app, name, 0, true);
    ASSERT_TRUE(app.fe.fe_screen) << name;
    // The comms screens open a LAN browser of the process: tests give their own.
    app.fe.lan_browser.reset();
    auto& s = *app.fe.fe_screen;
    auto tables = std::make_shared<kvq_formats::fe_strings::FeStringTables>(
        s.strings ? *s.strings : kvq_formats::fe_strings::FeStringTables{});
    for (const auto& [id, text] : texts) tables->fe_texts[id] = text;
    s.strings = std::move(tables);
  }
  netplay::session::NetSession& s() { return *app.net_session; }
};

// A client whose host admitted it into a room of `ids` (the host first).
inline void admit(netplay::session::NetSession& s, std::int32_t own, const std::vector<std::int32_t>& ids) {
  s.link = netplay::session::LinkJoined{};
  s.comm_state = 14;
  s.host_link_lost = false;
  s.own_id = static_cast<std::uint8_t>(own);
  s.room.own_id = own;
  s.room.players.clear();
  for (const auto id : ids) {
    kvq_net::room::RoomPlayer p;
    p.id = id;
    p.name = {'P', static_cast<std::uint8_t>('0' + (id & 7))};
    s.room.players.push_back(p);
  }
}

// A host and a client front end whose sessions met on loopback.
struct NetFePair {
  std::array<kvq_testkit::net::ManualClock, 2> clock;
  std::array<NetFe, 2> fe;
  std::uint16_t port = 0;

  NetFePair() {
    netplay::session::OpenContext hc;
    hc.clock = clock[0].clock();
    auto host = netplay::session::open_session({"host:0", {'H', 'o', 's', 't'}, "race", 0, "3.5"}, hc);
    EXPECT_TRUE(host);
    if (!host) return;
    port = host->net.endpoint.local_port;
    fe[0].app.net_session.emplace(std::move(*host));
    netplay::session::OpenContext cc;
    cc.clock = clock[1].clock();
    auto client =
        netplay::session::open_session({fmt::format("join:127.0.0.1:{}", port), {'C', 'l'}, "race", 0, "3.5"}, cc);
    EXPECT_TRUE(client);
    if (!client) return;
    fe[1].app.net_session.emplace(std::move(*client));
    settle([&] { return netplay::session::in_running_room(c()) && h().awaiting_greeting.empty(); }, 400);
    EXPECT_TRUE(netplay::session::in_running_room(c()));
  }
  netplay::session::NetSession& h() { return fe[0].s(); }
  netplay::session::NetSession& c() { return fe[1].s(); }
  void settle(const std::function<bool()>& done, int rounds) {
    for (int n = 0; n < rounds && !done(); ++n) {
      for (std::size_t k = 0; k < 2; ++k) {
        clock[k].advance_ms(5);
        if (fe[k].app.net_session) (void)netplay::pump::pump_session_events(fe[k].s());
      }
    }
  }
};

}  // namespace open_driftmoor::testing
