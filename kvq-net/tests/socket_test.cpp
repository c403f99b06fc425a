/*
 * Exercises the UDP endpoint on IPv4 loopback: the size limits for sending and receiving, the
 * switches for artificial loss and for the dump file, the list of probe targets and the 8-byte
 * address record. Most tests open endpoints through sock_test_endpoint, send with send_datagram
 * and read the other side with recv_datagram, which returns an empty optional when nothing is
 * waiting. HostileSender stands in where raw bytes must be sent or seen.
 */
#include "kvq_net/socket.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_testkit/net_loopback.hpp"

namespace {

namespace sk = kvq_net::socket;
namespace tn = kvq_testkit::net;
using sk::Bytes;
using kvq_platform::udp::Family;

// The first three fields of Switches are the loss percentage, the seed of the loss generator and
// the dump path. A failed open throws, since ASSERT macros cannot be used in a function that
// returns a value.
sk::UdpEndpoint sock_test_endpoint(const sk::Switches& sw = {}) {
  auto ep = sk::open_udp_endpoint(tn::loopback(Family::V4), sw);
  if (!ep) throw std::runtime_error(ep.error().text);
  return std::move(*ep);
}

// The port is read back from the socket, as the open call was given none to use.
sk::SocketAddress sock_test_address(const sk::UdpEndpoint& ep) {
  return tn::loopback(Family::V4, ep.socket.local_address()->port);
}

std::vector<std::string> sock_test_lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(UdpEndpoint, BodyOf281IsSentAnd282IsTooLong) {
  auto a = sock_test_endpoint();
  auto b = sock_test_endpoint();
  // The returned count includes the tag: 281 + 1 = 282.
  EXPECT_EQ(sk::send_datagram(a, sock_test_address(b), '<', Bytes(281, 1)), 282u);
  const auto too_long = sk::send_datagram(a, sock_test_address(b), '<', Bytes(282, 1));
  ASSERT_FALSE(too_long);
  ASSERT_TRUE(too_long.error().datagram);
  EXPECT_EQ(too_long.error().datagram->debug_text(), "TooLong(282)");
  EXPECT_EQ(too_long.error().text, "payload is 282 bytes, the original's buffer takes 281");
  EXPECT_EQ(too_long.error().kind, kvq_platform::udp::ErrorKind::InvalidInput);
  const auto got = sk::recv_datagram(b);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->tag, '<');
  EXPECT_EQ((*got)->body.size(), 281u);
  // The second read finds nothing, so the body that was too long did not go out in a shortened
  // form.
  EXPECT_EQ(sk::recv_datagram(b).value(), std::nullopt);
}

TEST(UdpEndpoint, DropSwitchParsing) {
  struct Case {
    std::optional<std::string> text;
    std::uint32_t percent;
  };
  // Values above 100 are cut to 100, and text that is no unsigned number counts as 0, as does
  // 4294967296, which is one more than 32 bits hold.
  for (const Case& c : {Case{"150", 100}, Case{"20", 20}, Case{"+7", 7}, Case{"abc", 0}, Case{"-5", 0},
                        Case{"+", 0}, Case{"", 0}, Case{std::nullopt, 0}, Case{"4294967296", 0}}) {
    EXPECT_EQ(sock_test_endpoint(sk::Switches{c.text, {}, {}, {}}).drop_percent, c.percent) << c.text.value_or("unset");
  }
  // A seed of 0 must not leave the generator at state 0; it starts at 1.
  EXPECT_EQ(sock_test_endpoint(sk::Switches{{}, "0", {}, {}}).drop_state, 1u);
  EXPECT_EQ(sock_test_endpoint(sk::Switches{{}, "1", {}, {}}).drop_state, 0x9E3779B1u);
}

TEST(UdpEndpoint, FullLossDropsOnlyFramesOfSixBytesOrMore) {
  auto a = sock_test_endpoint(sk::Switches{"150", {}, {}, {}});
  auto b = sock_test_endpoint();
  const auto to = sock_test_address(b);
  // A dropped frame is reported as sent, 6 + 1 = 7 bytes, so the caller cannot tell; the dropped
  // counter is the only trace. The loss applies to '=' with a body of at least 6 bytes, which is
  // why the 5-byte body and the '<' datagram get through.
  EXPECT_EQ(sk::send_datagram(a, to, '=', Bytes(6, 0)), 7u);
  EXPECT_EQ(sk::send_datagram(a, to, '=', Bytes(40, 0)), 41u);
  EXPECT_EQ(a.dropped, 2u);
  EXPECT_EQ(sk::send_datagram(a, to, '=', Bytes(5, 0)), 6u);
  EXPECT_EQ(sk::send_datagram(a, to, '<', Bytes(40, 0)), 41u);
  EXPECT_EQ(a.dropped, 2u);
  std::vector<std::size_t> seen;
  while (auto d = sk::recv_datagram(b).value()) seen.push_back(d->body.size());
  EXPECT_EQ(seen, (std::vector<std::size_t>{5, 40}));
}

TEST(UdpEndpoint, EqualSeedsDropAlike) {
  const sk::Switches sw{"50", "7", {}, {}};
  auto a = sock_test_endpoint(sw);
  auto b = sock_test_endpoint(sw);
  auto sink = sock_test_endpoint();
  std::vector<std::uint32_t> da, db;
  for (int i = 0; i < 64; ++i) {
    sk::send_datagram(a, sock_test_address(sink), '=', Bytes(6, 0));
    sk::send_datagram(b, sock_test_address(sink), '=', Bytes(6, 0));
    // Recording the running count after each frame makes equal lists mean that the same frames
    // were dropped, not merely as many.
    da.push_back(a.dropped);
    db.push_back(b.dropped);
  }
  EXPECT_EQ(da, db);
  // At 50 percent about 32 of 64 are expected; the wide bounds merely rule out a generator that
  // drops nearly none or nearly all.
  EXPECT_GT(a.dropped, 10u);
  EXPECT_LT(a.dropped, 54u);
}

TEST(UdpEndpoint, DumpRecordsEmptyDatagramsAndRedactsSignOn) {
  // The port of a short-lived endpoint goes into the file name to keep test runs that overlap
  // apart.
  const auto path = std::filesystem::temp_directory_path() /
                    ("kvq_net_dump_" + std::to_string(sock_test_address(sock_test_endpoint()).port) + ".txt");
  std::filesystem::remove(path);
  {
    // Lives in an inner scope so that the endpoint, and the dump it holds, is gone before the file
    // is read and removed.
    auto ep = sock_test_endpoint(sk::Switches{{}, {}, path.string(), {}});
    ASSERT_TRUE(ep.dump);
    tn::HostileSender peer(Family::V4);
    ASSERT_TRUE(peer.send(sock_test_address(ep), Bytes{}));
    // An empty datagram has no tag, so it is not returned, but it still gets a line in the dump.
    EXPECT_EQ(sk::recv_datagram(ep).value(), std::nullopt);
    // A sign-on: the frame's payload starts with 0xBA.
    const Bytes sign_on{0, 0, 0, 1, 0, 4, 0xBA, 's', 'e', 'c'};
    ASSERT_TRUE(sk::send_datagram(ep, peer.address(), '=', sign_on));
    ASSERT_TRUE(sk::send_datagram(ep, peer.address(), '*', Bytes{0xAB}));
  }
  const auto lines = sock_test_lines(path);
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), 3u);
  std::istringstream first(lines[0]);
  std::string time, dir, port, peer;
  first >> time >> dir >> port >> peer;
  EXPECT_EQ(dir, "R");
  // The point and six digits after it make 7 characters.
  EXPECT_EQ(time.size() - time.find('.'), 7u);
  EXPECT_TRUE(lines[0].ends_with(peer + " ")) << lines[0];
  // The count covers the tag and the 10-byte body. The next check looks for 736563, the hex form
  // of "sec", to show that no payload slipped through.
  EXPECT_TRUE(lines[1].ends_with(" redacted-11")) << lines[1];
  EXPECT_EQ(lines[1].find("736563"), std::string::npos);
  EXPECT_TRUE(lines[2].ends_with(" 2aab")) << lines[2];
  EXPECT_NE(lines[2].find(" S "), std::string::npos);
}

TEST(UdpEndpoint, OversizedDatagramsAreCountedNeverRead) {
  auto ep = sock_test_endpoint();
  tn::HostileSender peer(Family::V4);
  ASSERT_TRUE(peer.send(sock_test_address(ep), Bytes(300, '<')));
  ASSERT_TRUE(peer.send(sock_test_address(ep), Bytes(282, '<')));
  // One call skips the 300-byte datagram, counts it, and goes on to the next. The 282 bytes of
  // that one are the tag and the longest body.
  const auto got = sk::recv_datagram(ep);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->body.size(), 281u);
  EXPECT_EQ(ep.oversized, 1u);
}

TEST(UdpEndpoint, AllSwitchesUnsetOpensNothingAndDropsNothing) {
  auto ep = sock_test_endpoint();
  EXPECT_FALSE(ep.dump);
  EXPECT_EQ(ep.drop_percent, 0u);
  EXPECT_NE(ep.drop_state, 0u);
}

TEST(ProbeTargets, BySwitch) {
  const auto bc = sk::ProbeTarget{0, sk::SocketAddress::v4({255, 255, 255, 255}, 9442)};
  const auto lo = sk::ProbeTarget{2, sk::SocketAddress::v4({127, 0, 0, 1}, 9442)};
  using V = std::vector<sk::ProbeTarget>;
  // Unset and empty both mean broadcast and loopback together. The words are matched with their
  // case, so "Loopback" selects no target at all.
  EXPECT_EQ(sk::probe_targets(std::nullopt, 9442), (V{bc, lo}));
  EXPECT_EQ(sk::probe_targets("", 9442), (V{bc, lo}));
  EXPECT_EQ(sk::probe_targets("original", 9442), (V{bc}));
  EXPECT_EQ(sk::probe_targets("loopback", 9442), (V{lo}));
  EXPECT_EQ(sk::probe_targets("Loopback", 9442), V{});
}

TEST(ProbeTargets, EachTargetGetsOneSend) {
  auto ep = sock_test_endpoint();
  tn::HostileSender host(Family::V4);
  // The failing target stands in the middle to show that it does not stop the later ones and that
  // results keep the order of the targets.
  const std::vector<sk::ProbeTarget> targets{{2, host.address()}, {2, sk::SocketAddress::v4({127, 0, 0, 1}, 0)},
                                             {2, host.address()}};
  const auto identity = kvq_net::comm::session_identity_block(kvq_net::comm::kApplicationGuid);
  const auto results = sk::send_probes(ep, identity, targets);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].sent);
  EXPECT_FALSE(results[1].sent);  // port 0 cannot be sent to
  EXPECT_TRUE(results[2].sent);
  const auto got = host.receive();
  ASSERT_TRUE(got);
  // The tag and the 32-byte identity.
  ASSERT_EQ(got->size(), 33u);
  EXPECT_EQ((*got)[0], 'w');
}

TEST(AddressRecord, Layout) {
  const auto r = sk::address_record(sk::SocketAddress::v4({10, 1, 2, 3}, 9442));
  ASSERT_TRUE(r);
  // The leading 2 is stored low byte first, but the port is high byte first: 9442 is 0x24E2, so
  // 0x24 precedes 0xE2.
  EXPECT_EQ(*r, (kvq_net::comm::AddressRecord{2, 0, 0x24, 0xE2, 10, 1, 2, 3}));
  EXPECT_EQ(sk::address_of_record(*r), sk::SocketAddress::v4({10, 1, 2, 3}, 9442));
  EXPECT_FALSE(sk::address_record(tn::loopback(Family::V6, 1)));
}

}  // namespace
