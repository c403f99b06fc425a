#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Non-blocking UDP sockets over POSIX, socket addresses of both families and a
// name resolver. The only place that knows the operating system's socket
// structures.
namespace kvq_platform::udp {

enum class Family : std::uint8_t { V4, V6 };

// An IPv4 or IPv6 socket address. Two addresses are equal when family,
// address and port agree, and for IPv6 also the flow information and the
// scope id. The ordering is a total order for ordered maps.
struct SocketAddress {
  Family family = Family::V4;
  std::array<std::uint8_t, 16> ip{};  // IPv4 uses the first four bytes
  std::uint16_t port = 0;
  std::uint32_t flowinfo = 0;  // IPv6 only
  std::uint32_t scope_id = 0;  // IPv6 only

  static SocketAddress v4(std::array<std::uint8_t, 4> ip, std::uint16_t port);
  static SocketAddress v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port,
                          std::uint32_t flowinfo = 0, std::uint32_t scope_id = 0);

  bool is_v4() const noexcept { return family == Family::V4; }
  std::array<std::uint8_t, 4> ip4() const noexcept { return {ip[0], ip[1], ip[2], ip[3]}; }

  // "127.0.0.1:9442", "[::1]:9442", "[fe80::1%2]:9442".
  std::string to_string() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
  friend std::strong_ordering operator<=>(const SocketAddress&, const SocketAddress&) = default;
};

// "a.b.c.d:port" or "[v6]:port" (a numeric scope after '%' allowed); none
// for anything else, names included.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// What a failed socket call means to its caller.
enum class ErrorKind : std::uint8_t {
  WouldBlock,
  Interrupted,
  ConnectionReset,
  InvalidInput,
  Unsupported,
  AddressInUse,
  AddressUnavailable,
  Other,
};

struct SocketError {
  ErrorKind kind = ErrorKind::Other;
  int code = 0;       // errno or the resolver's code; 0 when none
  std::string text;   // what failed, in words

  std::string message() const { return text; }
  friend bool operator==(const SocketError&, const SocketError&) = default;
};

// One datagram read by recv_from: its length as sent (more than the buffer
// when truncated) and its source.
struct Received {
  std::size_t length = 0;
  bool truncated = false;  // the datagram was longer than the buffer
  SocketAddress from;
};

// A bound, non-blocking UDP socket. Move-only; the destructor closes it.
class UdpSocket {
 public:
  // A socket of the address's family bound to it, with broadcast sends
  // allowed and non-blocking mode on.
  static std::expected<UdpSocket, SocketError> open(const SocketAddress& bind_address);

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // One datagram; the byte count sent.
  std::expected<std::size_t, SocketError> send_to(const SocketAddress& to,
                                                  std::span<const std::uint8_t> bytes);
  // One datagram into `buffer`; WouldBlock when nothing waits.
  std::expected<Received, SocketError> recv_from(std::span<std::uint8_t> buffer);
  std::expected<SocketAddress, SocketError> local_address() const;

 private:
  UdpSocket(int fd, bool v4) : fd_(fd), v4_(v4) {}
  int fd_ = -1;
  bool v4_ = true;  // the family the socket was opened for
};

// Whether this machine can bind a UDP socket to ::1.
bool ipv6_loopback_available();

// Turns a host name and port into socket addresses. An empty list is a
// successful lookup that found nothing; an error is a failed lookup.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual std::expected<std::vector<SocketAddress>, SocketError> resolve(std::string_view host,
                                                                         std::uint16_t port) = 0;
};

// getaddrinfo for datagram sockets.
class SystemResolver final : public Resolver {
 public:
  std::expected<std::vector<SocketAddress>, SocketError> resolve(std::string_view host,
                                                                 std::uint16_t port) override;
};

}  // namespace kvq_platform::udp
