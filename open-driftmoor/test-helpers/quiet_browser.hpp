#pragma once

// A LAN browser for the screens' tests: on a manual clock, on any free port,
// and sending no probe off the machine.

#include <expected>
#include <string>
#include <string_view>

#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/lobby.hpp"

namespace open_driftmoor::testing {

inline std::expected<netplay::lobby::LanBrowser, kvq_net::socket::NetError> quiet_lan_browser(
    const kvq_testkit::net::ManualClock& clock, std::string_view player, std::string game_version = {}) {
  netplay::lobby::BrowserContext context;
  context.clock = clock.clock();
  context.switches.probe = "off";
  context.port = 0;
  context.game_version = std::move(game_version);
  return netplay::lobby::open_lan_browser(player, context);
}

}  // namespace open_driftmoor::testing
