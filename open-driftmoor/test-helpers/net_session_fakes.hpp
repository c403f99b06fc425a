#pragma once

// Sessions for record tests: a host on any port, and a client whose
// resolver gives one loopback address, neither ever pumped over a wire.

#include <expected>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_platform/udp.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::testing {

class OneLoopbackAddress final : public kvq_platform::udp::Resolver {
 public:
  std::expected<std::vector<kvq_platform::udp::SocketAddress>, kvq_platform::udp::SocketError> resolve(
      std::string_view, std::uint16_t) override {
    return std::vector{kvq_platform::udp::SocketAddress::v4({127, 0, 0, 1}, 1)};
  }
};

inline netplay::session::NetSession host_session() {
  auto s = netplay::session::open_session({"host:0", netplay::session::Bytes{'H'}, "race", 0, "3.5"});
  EXPECT_TRUE(s);
  return std::move(*s);
}

inline netplay::session::NetSession client_session() {
  OneLoopbackAddress r;
  netplay::session::OpenContext c;
  c.resolver = &r;
  auto s = netplay::session::open_session({"join:127.0.0.1:1", netplay::session::Bytes{'C'}, "race", 0, "3.5"}, c);
  EXPECT_TRUE(s);
  return std::move(*s);
}

}  // namespace open_driftmoor::testing
