#pragma once

// A lobby server's socket on loopback for the lobby link's tests: what the
// client sent arrives in `heard`.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "kvq_testkit/net_loopback.hpp"

namespace open_driftmoor::testing {

inline bool holds(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

struct LobbySocket {
  kvq_testkit::net::HostileSender socket{kvq_testkit::net::Family::V4};
  std::vector<std::vector<std::uint8_t>> heard;

  kvq_platform::udp::SocketAddress address() const { return socket.address(); }
  // Whatever has arrived, waiting a little for loopback delivery.
  void drain() {
    for (int i = 0; i < 50; ++i) {
      bool any = false;
      while (auto d = socket.receive()) {
        heard.push_back(std::move(*d));
        any = true;
      }
      if (any) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool heard_holding(const std::vector<std::uint8_t>& needle) const {
    return std::any_of(heard.begin(), heard.end(), [&](const auto& d) { return holds(d, needle); });
  }
};

}  // namespace open_driftmoor::testing
