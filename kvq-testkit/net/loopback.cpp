/*
 * Runs a host session and its joiners in one process over real UDP sockets on the loopback
 * address. Joiners are admitted one at a time, each finishing its handshake before the next
 * starts, and the caller then moves all sessions on by calling round. A separate raw socket sends
 * arbitrary datagrams to a session and reads what comes back.
 */
#include "kvq_testkit/net_loopback.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kvq_testkit::net {

namespace ns = kvq_net::session;
namespace sk = kvq_net::socket;

namespace {

// The length takes in the byte after the view, the terminating zero, so the text must be a literal
// or otherwise zero-terminated: "Player" gives 7 bytes.
std::span<const std::uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size() + 1};
}

std::array<std::uint8_t, 32> loop_identity() { return kvq_net::comm::session_identity_block(kvq_net::comm::kApplicationGuid); }

std::array<std::uint8_t, 32> loop_game_name() { return kvq_net::comm::game_name_or_default("Loop", "1"); }

// True only if the joiner is told it has the expected slot; a different slot, or no Joined event
// in this single pump, gives false. Other events read before Joined are dropped.
bool join_on(Loopback& l, ns::Session& j, std::size_t expected_slot) {
  const auto name = kvq_net::comm::join_name_parts("P" + std::to_string(expected_slot), "x", "y");
  const auto sent = ns::send_join(j, l.host_address, text_bytes("Player"), name);
  if (!sent) {
    // IPv6: the join carries an empty address record, sent by hand.
    std::vector<std::uint8_t> body;
    const std::uint32_t id = j.last_join_id;
    // The id goes out most significant byte first, 0x01020304 as 01 02 03 04. Zeros then fill the
    // body to 40 bytes, which is where the payload starts.
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(id >> shift));
    body.resize(40, 0);
    const auto payload = kvq_net::comm::build_join_payload(id, {}, {}, text_bytes("Player"), name);
    body.insert(body.end(), payload.payload.begin(), payload.payload.end());
    if (!sk::send_datagram(j.endpoint, l.host_address, sk::kTagJoin, body)) return false;
  }
  // The host must be pumped first: it has to read the join before there is an answer for the
  // joiner to find.
  ns::pump_socket(l.host);
  for (const auto& e : ns::pump_socket(j)) {
    if (const auto* joined = std::get_if<ns::event::Joined>(&e)) return joined->slot == expected_slot;
  }
  return false;
}

}  // namespace

SocketAddress loopback(Family family, std::uint16_t port) {
  if (family == Family::V4) return SocketAddress::v4({127, 0, 0, 1}, port);
  std::array<std::uint8_t, 16> ip{};
  ip[15] = 1;
  return SocketAddress::v6(ip, port);
}

// Only the port is taken from the socket; the IP is replaced by the loopback one. The port is 0 if
// the socket reports no local address.
SocketAddress endpoint_address(const ns::Session& s, Family family) {
  const auto a = s.endpoint.socket.local_address();
  return loopback(family, a ? a->port : 0);
}

// Entry 0 holds the host's events and entry i + 1 those of joiner i. Since the host goes first,
// joiners can read its sends in the same round, while theirs wait for the host's next turn. Within
// a turn, ping events follow the socket's and the outbox is pumped last.
std::vector<std::vector<ns::SessionEvent>> Loopback::round() {
  std::vector<std::vector<ns::SessionEvent>> out;
  const auto one = [&](ns::Session& s) {
    auto events = ns::pump_socket(s);
    for (auto& e : ns::ping_tick(s)) events.push_back(std::move(e));
    ns::pump_outbox(s);
    out.push_back(std::move(events));
  };
  one(host);
  for (auto& j : joiners) one(j);
  return out;
}

ns::Session loopback_joiner(const Loopback& l, const sk::Switches& switches) {
  auto ep = sk::open_udp_endpoint(loopback(l.host_address.family), switches);
  if (!ep) throw std::runtime_error("loopback joiner: " + ep.error().text);
  return ns::new_joiner_session(std::move(*ep), loop_identity(), l.clock.clock());
}

// Gives nullopt only when the host's socket cannot be opened, so a caller can tell that the family
// is unavailable; a joiner that fails to open or to be admitted throws.
std::optional<Loopback> loopback_sessions(Family family, std::size_t joiners, const sk::Switches& switches) {
  auto ep = sk::open_udp_endpoint(loopback(family), switches);
  if (!ep) return std::nullopt;
  ManualClock clock;
  Loopback l{clock, ns::new_host_session(std::move(*ep), loop_game_name(), loop_identity(), 9, clock.clock()), {}, {}};
  // Must be set before the loop: joiners take their address family from it and send their join to
  // it.
  l.host_address = endpoint_address(l.host, family);
  for (std::size_t i = 0; i < joiners; ++i) {
    l.joiners.push_back(loopback_joiner(l, switches));
    if (!join_on(l, l.joiners.back(), i)) throw std::runtime_error("loopback joiner was not admitted");
    ns::set_peer_ready(l.host, i, true);
  }
  return l;
}

HostileSender::HostileSender(Family family) : family_(family), socket_([&] {
  auto s = kvq_platform::udp::UdpSocket::open(loopback(family));
  if (!s) throw std::runtime_error("hostile sender: " + s.error().text);
  return std::move(*s);
}()) {}

bool HostileSender::send(const SocketAddress& to, std::span<const std::uint8_t> datagram) {
  return socket_.send_to(to, datagram).has_value();
}

// Each call opens another socket, so answers to this datagram do not reach receive, which reads
// the member socket.
bool HostileSender::send_from_fresh_port(const SocketAddress& to, std::span<const std::uint8_t> datagram) {
  auto s = kvq_platform::udp::UdpSocket::open(loopback(family_));
  return s && s->send_to(to, datagram).has_value();
}

// Nullopt covers both an empty socket and a failed read. The length is capped at the 2048-byte
// buffer, so resize never adds bytes that were not received.
std::optional<std::vector<std::uint8_t>> HostileSender::receive() {
  std::vector<std::uint8_t> buf(2048);
  const auto got = socket_.recv_from(buf);
  if (!got) return std::nullopt;
  buf.resize(std::min(got->length, buf.size()));
  return buf;
}

SocketAddress HostileSender::address() const {
  const auto a = socket_.local_address();
  return loopback(family_, a ? a->port : 0);
}

}  // namespace kvq_testkit::net
