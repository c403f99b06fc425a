/*
 * Wraps non-blocking UDP sockets over the POSIX calls and converts socket addresses between their
 * value, text and kernel forms. UdpSocket::open creates, binds and configures a descriptor, which
 * the object then owns until it is moved from or destroyed. Addresses go to the kernel through
 * to_raw and come back through from_raw, which also converts the resolver's results. Failed socket
 * calls become SocketError values built from errno, so callers can branch on a kind instead of a
 * platform code.
 */
#include "kvq_platform/udp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace kvq_platform::udp {

namespace {

ErrorKind kind_of(int code) {
  switch (code) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Two case labels of equal value do not compile, and on Linux both names have the same value,
    // hence the guard.
    case EWOULDBLOCK:
#endif
      return ErrorKind::WouldBlock;
    case EINTR:
      return ErrorKind::Interrupted;
    case ECONNRESET:
    case ECONNREFUSED:  // an earlier send's unreachable port
      return ErrorKind::ConnectionReset;
    case EINVAL:
    case EMSGSIZE:
      return ErrorKind::InvalidInput;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case EOPNOTSUPP:
      return ErrorKind::Unsupported;
    case EADDRINUSE:
      return ErrorKind::AddressInUse;
    case EADDRNOTAVAIL:
      return ErrorKind::AddressUnavailable;
    default:
      return ErrorKind::Other;
  }
}

SocketError last_error(std::string_view what) {
  const int code = errno;
  return SocketError{kind_of(code), code, fmt::format("{}: {} (os error {})", what, std::strerror(code), code)};
}

// The OS structure of an address and its length.
struct RawAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

RawAddress to_raw(const SocketAddress& a) {
  RawAddress r;
  if (a.is_v4()) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // Ports travel in network byte order: 9442 is 0x24E2 and is stored as the bytes 24 E2. The
    // address bytes are already in that order.
    in.sin_port = htons(a.port);
    std::memcpy(&in.sin_addr, a.ip.data(), 4);
    std::memcpy(&r.storage, &in, sizeof in);
    r.length = sizeof in;
  } else {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(a.port);
    in6.sin6_flowinfo = htonl(a.flowinfo);
    in6.sin6_scope_id = a.scope_id;
    std::memcpy(&in6.sin6_addr, a.ip.data(), 16);
    std::memcpy(&r.storage, &in6, sizeof in6);
    r.length = sizeof in6;
  }
  return r;
}

// The family field decides which structure the bytes hold. Copying into a typed local avoids
// reading the storage through a pointer of another type; a family other than these two gives
// nullopt.
std::optional<SocketAddress> from_raw(const sockaddr_storage& s) {
  if (s.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &s, sizeof in);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &in.sin_addr, 4);
    return SocketAddress::v4(ip, ntohs(in.sin_port));
  }
  if (s.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &s, sizeof in6);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6.sin6_addr, 16);
    return SocketAddress::v6(ip, ntohs(in6.sin6_port), ntohl(in6.sin6_flowinfo), in6.sin6_scope_id);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view t) {
  // Five characters are enough for 65535 and keep the value at 99999 or less, so the conversion
  // cannot overflow.
  if (t.empty() || t.size() > 5) return std::nullopt;
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Digits must fill the whole text, which refuses "80x"; 65536 parses but fails the range test.
  if (ec != std::errc() || p != t.data() + t.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

SocketAddress SocketAddress::v4(std::array<std::uint8_t, 4> ip4, std::uint16_t port) {
  SocketAddress a;
  a.family = Family::V4;
  std::copy(ip4.begin(), ip4.end(), a.ip.begin());
  a.port = port;
  return a;
}

SocketAddress SocketAddress::v6(const std::array<std::uint8_t, 16>& ip6, std::uint16_t port, std::uint32_t flowinfo,
                                std::uint32_t scope_id) {
  SocketAddress a;
  a.family = Family::V6;
  a.ip = ip6;
  a.port = port;
  a.flowinfo = flowinfo;
  a.scope_id = scope_id;
  return a;
}

// IPv6 text is bracketed because its own colons would hide where the port starts. The flow
// information is not printed, so parsing the text back yields it as 0.
std::string SocketAddress::to_string() const {
  if (is_v4()) return fmt::format("{}.{}.{}.{}:{}", ip[0], ip[1], ip[2], ip[3], port);
  char text[INET6_ADDRSTRLEN] = {};
  in6_addr in6{};
  std::memcpy(&in6, ip.data(), 16);
  inet_ntop(AF_INET6, &in6, text, sizeof text);
  if (scope_id != 0) return fmt::format("[{}%{}]:{}", text, scope_id, port);
  return fmt::format("[{}]:{}", text, port);
}

// Takes numeric addresses with a mandatory port and never looks up a name. In "[fe80::1%2]:7" the
// bracket closes at index 10, so the host part is "fe80::1%2", the scope becomes 2 and the port 7.
std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    std::string_view host = text.substr(1, close - 1);
    const auto port = parse_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    std::uint32_t scope = 0;
    if (const auto pct = host.find('%'); pct != std::string_view::npos) {
      const std::string_view s = host.substr(pct + 1);
      const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), scope);
      // The scope must be a decimal number; an interface name such as eth0 is refused.
      if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
      host = host.substr(0, pct);
    }
    const std::string h(host);
    in6_addr in6{};
    if (inet_pton(AF_INET6, h.c_str(), &in6) != 1) return std::nullopt;
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6, 16);
    return SocketAddress::v6(ip, *port, 0, scope);
  }
  // Unbracketed IPv6 lands here too: "::1:80" splits into "::1" and "80", and the IPv4 conversion
  // then refuses the host.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  const std::string h(text.substr(0, colon));
  in_addr in{};
  if (inet_pton(AF_INET, h.c_str(), &in) != 1) return std::nullopt;
  std::array<std::uint8_t, 4> ip{};
  std::memcpy(ip.data(), &in, 4);
  return SocketAddress::v4(ip, *port);
}

std::expected<UdpSocket, SocketError> UdpSocket::open(const SocketAddress& bind_address) {
  const int fd = ::socket(bind_address.is_v4() ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error("socket"));
  // From here s owns the descriptor, so the error returns below close it. The error value is built
  // before s is destroyed, so close cannot disturb the reported code.
  UdpSocket s(fd, bind_address.is_v4());
  if (!bind_address.is_v4()) {
    // An IPv6 socket speaks IPv6 only, so that an IPv4 peer's address never
    // arrives in its mapped form.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  const RawAddress raw = to_raw(bind_address);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&raw.storage), raw.length) != 0) {
    return std::unexpected(last_error(fmt::format("bind {}", bind_address.to_string())));
  }
  const int one = 1;
  // Without this option the kernel refuses sends to an IPv4 broadcast address.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    return std::unexpected(last_error("SO_BROADCAST"));
  }
  // The current flags are read first so that adding O_NONBLOCK keeps the others. From then on an
  // empty receive queue yields WouldBlock instead of a wait.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::unexpected(last_error("O_NONBLOCK"));
  }
  return s;
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), v4_(other.v4_) {}

// Closes the descriptor it holds, then takes the other's and leaves -1 there, which the destructor
// skips. Without the self test, moving a socket onto itself would close the descriptor it keeps.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    v4_ = other.v4_;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, SocketError> UdpSocket::send_to(const SocketAddress& to,
                                                           std::span<const std::uint8_t> bytes) {
  if (to.is_v4() != v4_) {
    return std::unexpected(SocketError{ErrorKind::Unsupported, EAFNOSUPPORT,
                                       fmt::format("sendto {}: the socket is of the other address family",
                                                   to.to_string())});
  }
  const RawAddress raw = to_raw(to);
  const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&raw.storage), raw.length);
  if (n < 0) return std::unexpected(last_error(fmt::format("sendto {}", to.to_string())));
  return static_cast<std::size_t>(n);
}

// The length is that of the datagram, not of what was stored: 20 bytes arriving for an 8-byte
// buffer give length 20 and truncated true, with 8 bytes written and the rest lost. Callers must
// limit their reads to the buffer. A length of 0 is an empty datagram, not an end of stream.
std::expected<Received, SocketError> UdpSocket::recv_from(std::span<std::uint8_t> buffer) {
  sockaddr_storage from{};
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // MSG_TRUNC makes the call report the datagram's full length.
  const ssize_t n = ::recvmsg(fd_, &msg, MSG_TRUNC);
  if (n < 0) return std::unexpected(last_error("recvfrom"));
  Received r;
  r.length = static_cast<std::size_t>(n);
  r.truncated = (msg.msg_flags & MSG_TRUNC) != 0 || r.length > buffer.size();
  if (const auto a = from_raw(from)) r.from = *a;
  return r;
}

// After a bind to port 0, this tells which port the kernel chose.
std::expected<SocketAddress, SocketError> UdpSocket::local_address() const {
  sockaddr_storage s{};
  socklen_t len = sizeof s;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len) != 0) {
    return std::unexpected(last_error("getsockname"));
  }
  if (const auto a = from_raw(s)) return *a;
  return std::unexpected(SocketError{ErrorKind::Unsupported, 0, "getsockname: unknown address family"});
}

bool ipv6_loopback_available() {
  std::array<std::uint8_t, 16> lo{};
  lo[15] = 1;
  // The temporary socket is closed as soon as the result is read. Any failure of open counts as
  // unavailable, not just a missing IPv6 stack.
  return UdpSocket::open(SocketAddress::v6(lo, 0)).has_value();
}

std::expected<std::vector<SocketAddress>, SocketError> SystemResolver::resolve(std::string_view host,
                                                                               std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type is asked for because getaddrinfo otherwise may list an address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  const std::string h(host);
  const std::string service = fmt::format("{}", port);
  const int rc = ::getaddrinfo(h.c_str(), service.c_str(), &hints, &list);
  // A name without addresses is a successful, empty lookup; other codes are errors.
  if (rc == EAI_NONAME || rc == EAI_NODATA) return std::vector<SocketAddress>{};
  if (rc != 0) {
    return std::unexpected(SocketError{ErrorKind::Other, rc, fmt::format("getaddrinfo {}: {}", h, gai_strerror(rc))});
  }
  std::vector<SocketAddress> out;
  for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
    if (p->ai_addr == nullptr || p->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage s{};
    std::memcpy(&s, p->ai_addr, p->ai_addrlen);
    // Keeps the order getaddrinfo gave, dropping duplicates and families from_raw does not know.
    if (const auto a = from_raw(s); a && std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace kvq_platform::udp
