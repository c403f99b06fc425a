#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kvq_net/session.hpp"
#include "kvq_platform/udp.hpp"

// Real sessions on the loopback interface for the transport's tests: a host
// and its joiners on ephemeral ports, a clock the test moves, and a sender
// of arbitrary datagrams.
namespace kvq_testkit::net {

using kvq_platform::udp::Family;
using kvq_platform::udp::SocketAddress;

// A clock in nanoseconds that moves only when told; copies share the time.
class ManualClock {
 public:
  ManualClock() : now_(std::make_shared<std::int64_t>(1'000'000'000)) {}
  kvq_net::session::Clock clock() const {
    return [now = now_] { return *now; };
  }
  void advance_ns(std::int64_t ns) const { *now_ += ns; }
  void advance_ms(std::int64_t ms) const { *now_ += ms * 1'000'000; }
  // One 1/64 s step of the ping countdowns.
  void advance_step() const { *now_ += 15'625'000; }
  std::int64_t now() const { return *now_; }

 private:
  std::shared_ptr<std::int64_t> now_;
};

// 127.0.0.1 or ::1 with port 0.
SocketAddress loopback(Family family, std::uint16_t port = 0);

// A host and `joiners` admitted joiners, all on one manual clock; none when
// the family's loopback address cannot be bound (no IPv6 on the machine).
// Joiners are admitted in order (slot i for joiner i). On ::1, where a join
// cannot carry the joiner's address, the join datagram is sent with an empty
// address record.
struct Loopback {
  ManualClock clock;
  kvq_net::session::Session host;
  std::vector<kvq_net::session::Session> joiners;
  SocketAddress host_address;

  // One round: every session's socket pump, ping tick and outbox pump; the
  // events of each (host first).
  std::vector<std::vector<kvq_net::session::SessionEvent>> round();
};
std::optional<Loopback> loopback_sessions(Family family, std::size_t joiners,
                                          const kvq_net::socket::Switches& switches = {});

// A joiner on the given family not yet joined, on the same clock.
kvq_net::session::Session loopback_joiner(const Loopback& l, const kvq_net::socket::Switches& switches = {});

// The address a session's endpoint is bound to, as peers see it.
SocketAddress endpoint_address(const kvq_net::session::Session& s, Family family);

// Sends datagrams of any bytes, from its own port or from a fresh one each
// time.
class HostileSender {
 public:
  explicit HostileSender(Family family);
  // The whole datagram as given, tag included.
  bool send(const SocketAddress& to, std::span<const std::uint8_t> datagram);
  // From a new socket on a new ephemeral port.
  bool send_from_fresh_port(const SocketAddress& to, std::span<const std::uint8_t> datagram);
  SocketAddress address() const;
  // The next datagram sent to this sender, none when nothing waits.
  std::optional<std::vector<std::uint8_t>> receive();

 private:
  Family family_;
  kvq_platform::udp::UdpSocket socket_;
};

}  // namespace kvq_testkit::net
