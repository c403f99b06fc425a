// Datagrams as the socket pump dispatches them, each from one of three
// sources: the admitted peer (a joiner's host), a stranger, or an IPv6
// address. Byte 0 picks a host or a joiner (bit 0) and, for a host, whether
// joins must name version 3.5 (bit 1); then each record is a source
// byte, a tag byte (0: the clock moves and the timers run), a length byte
// and the body. The session's socket only sends: its answers go to the
// harness's own sockets and are never read.
#include <memory>

#include "kvq_fuzz.hpp"
#include "kvq_net/session.hpp"

namespace {

namespace ns = kvq_net::session;
namespace sk = kvq_net::socket;
using kvq_platform::udp::SocketAddress;
using kvq_platform::udp::UdpSocket;

constexpr std::size_t kMaxRecords = 512;

const SocketAddress kLoopback = SocketAddress::v4({127, 0, 0, 1}, 0);

struct DatagramReader {
  std::span<const std::uint8_t> in;
  std::size_t at = 0;
  bool more() const { return at < in.size(); }
  std::uint8_t u8() { return at < in.size() ? in[at++] : 0; }
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, in.size() - at);
    const auto s = in.subspan(at, n);
    at += n;
    return s;
  }
};

SocketAddress address_of(const UdpSocket& s) {
  const auto a = s.local_address();
  return SocketAddress::v4({127, 0, 0, 1}, a ? a->port : 1);
}

void check(const ns::Session& s, const std::array<SocketAddress, 3>& sources) {
  // Channels and heard entries exist only for admitted peers (a joiner's
  // host): a source that never joined creates none.
  const auto known = [&](const SocketAddress& a) {
    if (s.joiner) return a == sources[0];
    for (const auto& slot : s.slots) {
      if (slot && slot->address == a) return true;
    }
    return false;
  };
  for (const auto& a : s.heard) {
    if (!known(a)) __builtin_trap();
  }
  for (const auto& [a, ch] : s.channels) {
    if (!known(a)) __builtin_trap();
    if (ch.credit + ch.send_queue.size() != kvq_net::reliable::kInitialCredit) __builtin_trap();
  }
  for (std::size_t i = 0; i < 32; ++i) {
    const bool set = ((s.active_mask >> i) & 1u) != 0;
    if (set && (i >= s.slots.size() || !s.slots[i])) __builtin_trap();
  }
  if (s.own_slot && *s.own_slot >= s.slots.size()) __builtin_trap();
  for (const auto& slot : s.slots) {
    if (slot && slot->outbox.queue.size() > ns::kOutboxCapacity) __builtin_trap();
  }
}

void run(std::span<const std::uint8_t> in) {
  DatagramReader r{in};
  auto ep = sk::open_udp_endpoint(kLoopback);
  auto peer = UdpSocket::open(kLoopback);
  auto stranger = UdpSocket::open(kLoopback);
  if (!ep || !peer || !stranger) return;
  std::array<std::uint8_t, 16> v6{};
  v6[15] = 1;
  const std::array<SocketAddress, 3> sources{address_of(*peer), address_of(*stranger), SocketAddress::v6(v6, 7)};
  auto now = std::make_shared<std::int64_t>(0);
  const ns::Clock clock = [now] { return *now; };
  const std::uint8_t role = r.u8();
  const bool host = (role & 1) == 0;
  ns::Session s = host ? ns::new_host_session(std::move(*ep), {}, {}, 9, clock) : ns::new_joiner_session(std::move(*ep), {}, clock);
  std::vector<ns::SessionEvent> events;
  if (host) {
    ns::admit_joiner(s, sources[0], std::vector<std::uint8_t>(136, 0), events);
    ns::set_peer_ready(s, 0, true);
    if ((role & 2) != 0) s.join_rules.version = "3.5";
  } else {
    s.host = sources[0];
    s.last_join_id = 1;
    s.own_slot = 0;
    s.outbox_ready = true;
  }
  for (std::size_t n = 0; n < kMaxRecords && r.more(); ++n) {
    const SocketAddress& from = sources[r.u8() % 3];
    const std::uint8_t tag = r.u8();
    const std::size_t length = r.u8() + (static_cast<std::size_t>(r.u8() & 1u) << 8);
    const auto body = r.take(std::min(length, sk::kMaxBody));
    if (tag == 0) {
      *now += std::int64_t{body.empty() ? 1 : body[0]} * 10'000'000;
      for (auto& e : ns::ping_tick(s)) events.push_back(std::move(e));
      ns::poll_channels(s);
      ns::pump_outbox(s);
    } else {
      ns::dispatch_datagram(s, sk::Datagram{from, tag, std::vector<std::uint8_t>(body.begin(), body.end())}, events);
      if (events.size() > 64) events.clear();
    }
    check(s, sources);
  }
  kvq_fuzz::keep(events);
  kvq_fuzz::keep(ns::data_layer_summary(s));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
