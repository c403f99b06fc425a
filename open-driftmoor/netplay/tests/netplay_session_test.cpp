/*
 * Opens sessions from the text of the net option and checks the parsed address, the error texts
 * and the initial state of hosts and clients. Hosts bind real sockets, while most join tests use a
 * resolver double that records the request and returns a prepared address. Opening a client does
 * not wait for the host: it returns in the joining state with a pending join. The last test then
 * sets the session fields by hand to see when a room counts as running.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace netplay_session_test {

using namespace open_driftmoor::netplay::session;
namespace udp = kvq_platform::udp;

// Records the host and port it was asked for and returns the prepared list. An empty list is still
// a successful lookup, which lets a test tell "no address found" from a resolver error.
class FakeResolver final : public udp::Resolver {
 public:
  std::vector<udp::SocketAddress> answer;
  std::string asked_host;
  std::uint16_t asked_port = 0;
  std::expected<std::vector<udp::SocketAddress>, udp::SocketError> resolve(std::string_view host,
                                                                           std::uint16_t port) override {
    asked_host = host;
    asked_port = port;
    return answer;
  }
};

OpenContext with_resolver(udp::Resolver& r) {
  OpenContext c;
  // The context only points to the resolver, so the resolver must live at least as long as the
  // context is used.
  c.resolver = &r;
  return c;
}

Bytes name_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

SessionConfig config(std::string net_text, std::string_view name = "Ann") {
  return SessionConfig{std::move(net_text), name_bytes(name), "Ann's race", 0, "3.5"};
}

TEST(OpenSession, HostSpecs) {
  // Port 0 as the default keeps the test off fixed ports.
  for (const char* net_text : {"host", "host:", "host:0", "host:+0"}) {
    auto s = open_session(config(net_text));
    ASSERT_TRUE(s) << net_text << ": " << s.error().text;
    EXPECT_FALSE(s->is_client);
    EXPECT_EQ(s->own_id, 0);
    EXPECT_EQ(s->room.own_id, 0);
    EXPECT_FALSE(s->link);
    EXPECT_FALSE(s->pending_join);
    // Port 0 was requested, so the endpoint must report the port really bound, not echo the
    // request.
    EXPECT_NE(s->net.endpoint.local_port, 0);
  }
  struct Bad {
    const char* net_text;
    std::string error;
  };
  // 65536 is one more than a 16-bit port can hold. A plus sign needs digits after it, a minus sign
  // is no digit, and the keyword is case-sensitive and must match as a whole.
  const Bad bad[] = {
      {"host:65536", "number too large to fit in target type"},
      {"host:8a", "invalid digit found in string"},
      {"host:+", "invalid digit found in string"},
      {"host:-1", "invalid digit found in string"},
      {"Host", "--net wants `host`, `host:PORT` or `join:HOST[:PORT]`, not Host"},
      {"hosting", "--net wants `host`, `host:PORT` or `join:HOST[:PORT]`, not hosting"},
      {"", "--net wants `host`, `host:PORT` or `join:HOST[:PORT]`, not "},
  };
  for (const auto& b : bad) {
    auto s = open_session(config(b.net_text));
    ASSERT_FALSE(s) << b.net_text;
    EXPECT_EQ(s.error().text, b.error) << b.net_text;
  }
}

TEST(OpenSession, HostOnAChosenPort) {
  auto probe = udp::UdpSocket::open(udp::SocketAddress::v4({0, 0, 0, 0}, 0));
  ASSERT_TRUE(probe);
  const auto port = probe->local_address()->port;
  // Overwriting the probe destroys its socket and frees the port. Without this the session would
  // try to bind a port that is still in use.
  probe = std::unexpected(udp::SocketError{});
  auto s = open_session(config(fmt::format("host:+{}", port)));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->net.endpoint.local_port, port);
}

TEST(OpenSession, HostRecordAndRoom) {
  const std::string long_name(70, 'n');
  kvq_testkit::LogCapture log;
  auto s = open_session(config("host", long_name));
  ASSERT_TRUE(s);
  // The same 70-character name is cut to two lengths: 16 bytes in the host record and 63 in the
  // room's player list.
  EXPECT_EQ(std::string(s->host_player_name.begin(), s->host_player_name.end()), std::string(16, 'n'));
  ASSERT_EQ(s->room.players.size(), 1u);
  EXPECT_EQ(s->room.players[0].id, 0);
  EXPECT_EQ(s->room.players[0].name, name_bytes(std::string(63, 'n')));
  EXPECT_EQ(s->game_version, "3.5");
  EXPECT_EQ(std::string(s->identity_text.begin(), s->identity_text.begin() + 7), "QZGAME:");
  EXPECT_EQ(s->identity_text[42], 0);
  // The network layer's identity must match the leading bytes of the session's identity text.
  EXPECT_TRUE(std::equal(s->net.identity.begin(), s->net.identity.end(), s->identity_text.begin()));
  EXPECT_EQ(log.count({"hosting", "addr=0.0.0.0:"}), 1u);
}

TEST(OpenSession, JoinAddressTexts) {
  struct Case {
    const char* net_text;
    std::string host;
    std::uint16_t port;
  };
  // Without a port the default 9442 applies. Brackets keep the colons of an IPv6 address apart
  // from the port separator and are removed before the lookup. Numeric addresses go through the
  // resolver as well.
  const Case cases[] = {
      {"join:10.0.0.5", "10.0.0.5", 9442},
      {"join:10.0.0.5:9000", "10.0.0.5", 9000},
      {"join:[::1]:9100", "::1", 9100},
      {"join:box.example", "box.example", 9442},
  };
  for (const auto& c : cases) {
    FakeResolver r;
    r.answer = {udp::SocketAddress::v4({127, 0, 0, 1}, 1)};  // a port nobody answers on
    auto cfg = config(c.net_text);
    cfg.default_port = 9442;
    auto s = open_session(cfg, with_resolver(r));
    ASSERT_TRUE(s) << c.net_text << ": " << s.error().text;
    EXPECT_EQ(r.asked_host, c.host) << c.net_text;
    EXPECT_EQ(r.asked_port, c.port) << c.net_text;
    EXPECT_TRUE(s->is_client);
    EXPECT_EQ(s->own_id, kNoPlayer);
    EXPECT_EQ(s->room.own_id, -1);
    ASSERT_TRUE(s->link);
    EXPECT_TRUE(std::holds_alternative<LinkJoining>(*s->link));
    ASSERT_TRUE(s->pending_join);
    // The join goes to the address the resolver returned, not to the host and port written in the
    // text.
    EXPECT_EQ(s->pending_join->host, r.answer[0]);
    EXPECT_EQ(s->pending_join->player_name, name_bytes("Ann"));
  }
  // "join" and "join:" leave no host name for the resolver.
  for (const char* net_text : {"join", "join:"}) {
    FakeResolver r;
    auto s = open_session(config(net_text), with_resolver(r));
    ASSERT_FALSE(s) << net_text;
    // The host is empty and the default port is 0, which together read ":0".
    EXPECT_EQ(s.error().text, "invalid socket address: :0") << net_text;
  }
  FakeResolver none;
  auto s = open_session(config("join:nowhere.invalid:77"), with_resolver(none));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "cannot resolve nowhere.invalid:77");
}

TEST(OpenSession, RunningRoomPredicate) {
  FakeResolver r;
  r.answer = {udp::SocketAddress::v4({127, 0, 0, 1}, 1)};
  auto s = open_session(config("join:127.0.0.1:1"), with_resolver(r));
  ASSERT_TRUE(s);
  // Three conditions must hold together: the link is joined, the room is in the running state and
  // the host link is not lost. The steps below add them one at a time and then break the last.
  EXPECT_FALSE(in_running_room(*s));
  s->link = LinkJoined{};
  EXPECT_FALSE(in_running_room(*s));
  s->comm_state = kRunningState;
  EXPECT_TRUE(in_running_room(*s));
  s->host_link_lost = true;
  EXPECT_FALSE(in_running_room(*s));
}

}  // namespace netplay_session_test
