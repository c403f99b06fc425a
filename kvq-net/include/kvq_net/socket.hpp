#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_net/comm.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_platform/udp.hpp"

// The datagram scheme of network play and the endpoint that owns the socket:
// a tag byte and at most 281 body bytes a datagram, the loss simulation and
// traffic record of the test switches, and the local-network probe.
namespace kvq_net::socket {

using Bytes = std::vector<std::uint8_t>;
using kvq_platform::udp::SocketAddress;

inline constexpr std::uint8_t kTagPing = '*';
inline constexpr std::uint8_t kTagUser = '<';
inline constexpr std::uint8_t kTagFrame = '=';
inline constexpr std::uint8_t kTagQueryNone = '?';
inline constexpr std::uint8_t kTagLeave = 'K';
inline constexpr std::uint8_t kTagJoinAnswer = 'a';
inline constexpr std::uint8_t kTagLeaveOther = 'b';
inline constexpr std::uint8_t kTagDescription = 'd';
inline constexpr std::uint8_t kTagQuery = 'g';
inline constexpr std::uint8_t kTagJoin = 'j';
inline constexpr std::uint8_t kTagQueryRecord = 'p';
inline constexpr std::uint8_t kTagConnect = 'q';
inline constexpr std::uint8_t kTagRequestDescription = 'r';
inline constexpr std::uint8_t kTagProbe = 'w';

inline constexpr std::size_t kMaxDatagram = 282;
inline constexpr std::size_t kMaxBody = 281;
inline constexpr std::uint16_t kDefaultPort = 9442;

// The 20-byte record of an IPv4 socket address; none for IPv6.
std::optional<comm::AddressRecord> address_record(const SocketAddress& a);
// The IPv4 address a record names (family 2); none otherwise.
std::optional<SocketAddress> address_of_record(std::span<const std::uint8_t> record);

struct DatagramError {
  enum class Kind : std::uint8_t { Empty, TooLong };
  Kind kind = Kind::Empty;
  std::size_t body_length = 0;  // TooLong only

  std::string message() const;
  std::string debug_text() const;  // "Empty", "TooLong(282)"
  friend bool operator==(const DatagramError&, const DatagramError&) = default;
};

// A failed socket operation: the platform's error, carrying the datagram
// error when the datagram itself was at fault.
struct NetError {
  kvq_platform::udp::ErrorKind kind = kvq_platform::udp::ErrorKind::Other;
  std::string text;
  std::optional<DatagramError> datagram;

  static NetError from(const kvq_platform::udp::SocketError& e) { return NetError{e.kind, e.text, std::nullopt}; }
  std::string message() const { return text; }
};

// The four test switches of the transport, each the variable's value when it
// is set and valid UTF-8. The application fills them from its environment.
struct Switches {
  std::optional<std::string> drop;       // KVQ_NET_DROP
  std::optional<std::string> drop_seed;  // KVQ_NET_DROP_SEED
  std::optional<std::string> dump;       // KVQ_NET_DUMP
  std::optional<std::string> probe;      // KVQ_NET_PROBE

  static Switches from_environment(const kvq_platform::env::Environment& env);
};

// An unsigned 32-bit decimal with an optional leading '+'; none otherwise.
std::optional<std::uint32_t> parse_switch_number(const std::optional<std::string>& text);

struct Datagram {
  SocketAddress from;
  std::uint8_t tag = 0;
  Bytes body;
  friend bool operator==(const Datagram&, const Datagram&) = default;
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

struct UdpEndpoint {
  std::unique_ptr<std::FILE, FileCloser> dump;  // the traffic record, when open
  std::array<std::uint8_t, kMaxDatagram> receive_buffer{};
  kvq_platform::udp::UdpSocket socket;
  std::uint32_t drop_percent = 0;  // 0..100
  std::uint32_t drop_state = 1;    // never 0
  std::uint32_t dropped = 0;       // '=' datagrams thrown away by the loss simulation
  std::uint32_t oversized = 0;     // received datagrams over 282 bytes, never read
  std::uint16_t local_port = 0;    // 0 when it cannot be read
};

std::expected<UdpEndpoint, NetError> open_udp_endpoint(const SocketAddress& bind_address,
                                                       const Switches& switches = {});

// Body length + 1, or the error; a body over 281 bytes fails with TooLong.
std::expected<std::size_t, NetError> send_datagram(UdpEndpoint& ep, const SocketAddress& to, std::uint8_t tag,
                                                   std::span<const std::uint8_t> body);

// One receive call.
enum class ReadStatus : std::uint8_t {
  Datagram,   // one datagram in `datagram`
  Nothing,    // nothing waits
  Skipped,    // an empty datagram, or an interrupted or reset call
  Oversized,  // a datagram over 282 bytes: dropped and counted
  Failed,     // another error, in `error`
};
struct Read {
  ReadStatus status = ReadStatus::Nothing;
  Datagram datagram;
  std::optional<NetError> error;
};
Read read_one(UdpEndpoint& ep);

// The next datagram, none when nothing waits, or the error; skips empty and
// oversized datagrams.
std::expected<std::optional<Datagram>, NetError> recv_datagram(UdpEndpoint& ep);

struct ProbeTarget {
  std::uint8_t kind = 0;  // 0 broadcast, 2 loopback
  SocketAddress address;
  friend bool operator==(const ProbeTarget&, const ProbeTarget&) = default;
};
struct ProbeResult {
  SocketAddress address;
  std::uint8_t kind = 0;
  std::expected<std::size_t, NetError> sent;
};

// From KVQ_NET_PROBE: unset or empty, broadcast then loopback; "original"
// broadcast only; "loopback" loopback only; anything else nothing.
std::vector<ProbeTarget> probe_targets(const std::optional<std::string>& probe, std::uint16_t port);
std::vector<ProbeResult> send_probes(UdpEndpoint& ep, std::span<const std::uint8_t, 32> identity,
                                     std::span<const ProbeTarget> targets);

// Whether a datagram carries a lobby sign-on (message 0xBA) in a reliable
// frame, whose bytes must never reach the traffic record.
bool holds_sign_on(std::span<const std::uint8_t> datagram);

}  // namespace kvq_net::socket
