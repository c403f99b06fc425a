/*
 * Exercises address parsing and comparison, real sockets on the loopback interface, and the
 * resolver interface. The socket tests bind to port 0 and read the chosen port back through
 * local_address, so no fixed port has to be free. Both ends live in one thread, which works
 * because a loopback send queues the datagram at the receiver before it returns.
 */
#include "kvq_platform/udp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

namespace u = kvq_platform::udp;

u::SocketAddress udp_test_lo4() { return u::SocketAddress::v4({127, 0, 0, 1}, 0); }
u::SocketAddress udp_test_lo6() {
  std::array<std::uint8_t, 16> ip{};
  ip[15] = 1;
  return u::SocketAddress::v6(ip, 0);
}

TEST(SocketAddress, TextFormsAndParsing) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Accepted rows must print back exactly, so they are written in the form to_string produces.
  // 65536 has a legal number of digits but is out of range, and "+5" fails because from_chars
  // takes no plus sign.
  for (const Case c : {Case{"127.0.0.1:9442", true}, Case{"[::1]:80", true}, Case{"[fe80::1%2]:7", true},
                       Case{"10.0.0.2:65535", true}, Case{"10.0.0.2:65536", false}, Case{"10.0.0.2", false},
                       Case{"host:9442", false}, Case{"[::1]9442", false}, Case{"[::1]:", false},
                       Case{"1.2.3.4:+5", false}, Case{"", false}}) {
    const auto a = u::parse_socket_address(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (a) {
      EXPECT_EQ(a->to_string(), c.text);
    }
  }
}

TEST(SocketAddress, EqualityIncludesPortAndIpv6Scope) {
  const auto a = u::SocketAddress::v4({10, 0, 0, 1}, 5);
  EXPECT_EQ(a, u::SocketAddress::v4({10, 0, 0, 1}, 5));
  EXPECT_NE(a, u::SocketAddress::v4({10, 0, 0, 1}, 6));
  auto b = udp_test_lo6();
  auto c = b;
  c.scope_id = 3;
  EXPECT_NE(b, c);
  c = b;
  c.flowinfo = 1;
  EXPECT_NE(b, c);
  // Address bytes and port are given as zero on both sides, so the family has to tell them apart.
  EXPECT_NE(u::SocketAddress::v4({0, 0, 0, 0}, 0), u::SocketAddress::v6({}, 0));
}

TEST(UdpSocket, LoopbackRoundTripAndTruncation) {
  auto a = u::UdpSocket::open(udp_test_lo4());
  auto b = u::UdpSocket::open(udp_test_lo4());
  ASSERT_TRUE(a && b);
  const auto to = b->local_address();
  ASSERT_TRUE(to);
  EXPECT_NE(to->port, 0);

  std::array<std::uint8_t, 8> buf{};
  // Nothing has been sent yet, so this receive must return at once with WouldBlock; a blocking
  // socket would hang the test here.
  const auto nothing = b->recv_from(buf);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, u::ErrorKind::WouldBlock);

  const std::vector<std::uint8_t> small{1, 2, 3};
  const std::vector<std::uint8_t> big(20, 7);
  ASSERT_EQ(a->send_to(*to, small), 3u);
  // Both datagrams now wait in b's queue. 20 bytes exceed the 8-byte buffer, so the second receive
  // is the truncated one.
  ASSERT_EQ(a->send_to(*to, big), 20u);
  const auto r1 = b->recv_from(buf);
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->length, 3u);
  EXPECT_FALSE(r1->truncated);
  EXPECT_EQ(r1->from, *a->local_address());
  const auto r2 = b->recv_from(buf);
  ASSERT_TRUE(r2);
  EXPECT_TRUE(r2->truncated);
  EXPECT_EQ(r2->length, 20u);
}

TEST(UdpSocket, Ipv6LoopbackOrSkip) {
  if (!u::ipv6_loopback_available()) GTEST_SKIP() << "::1 cannot be bound on this machine";
  auto a = u::UdpSocket::open(udp_test_lo6());
  auto b = u::UdpSocket::open(udp_test_lo6());
  ASSERT_TRUE(a && b);
  const std::vector<std::uint8_t> msg{9};
  ASSERT_EQ(a->send_to(*b->local_address(), msg), 1u);
  std::array<std::uint8_t, 4> buf{};
  const auto r = b->recv_from(buf);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->from.is_v4());
  // An IPv4 destination on an IPv6 socket is refused, not mapped.
  const auto wrong = a->send_to(u::SocketAddress::v4({127, 0, 0, 1}, 9), msg);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, u::ErrorKind::Unsupported);
}

TEST(UdpSocket, BindingABusyPortFails) {
  auto a = u::UdpSocket::open(udp_test_lo4());
  ASSERT_TRUE(a);
  // a is still open and holds the port, which makes this second bind collide.
  const auto taken = u::UdpSocket::open(*a->local_address());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, u::ErrorKind::AddressInUse);
}

// A resolver a test scripts: the caller tells a lookup that found nothing
// from one that failed.
class ScriptedResolver final : public u::Resolver {
 public:
  std::expected<std::vector<u::SocketAddress>, u::SocketError> answer;
  std::expected<std::vector<u::SocketAddress>, u::SocketError> resolve(std::string_view, std::uint16_t) override {
    return answer;
  }
};

TEST(Resolver, EmptyResultIsNotAnError) {
  ScriptedResolver r;
  r.answer = std::vector<u::SocketAddress>{};
  u::Resolver& as_interface = r;
  const auto empty = as_interface.resolve("nowhere", 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  r.answer = std::unexpected(u::SocketError{u::ErrorKind::Other, 2, "lookup failed"});
  EXPECT_FALSE(as_interface.resolve("nowhere", 1));

  u::SystemResolver system;
  // A numeric host needs no name server, so this part runs without a network.
  const auto numeric = system.resolve("127.0.0.1", 9442);
  ASSERT_TRUE(numeric);
  ASSERT_FALSE(numeric->empty());
  EXPECT_EQ(numeric->front(), u::SocketAddress::v4({127, 0, 0, 1}, 9442));
}

}  // namespace
