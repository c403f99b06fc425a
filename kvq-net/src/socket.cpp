/*
 * Wraps a UDP socket in an endpoint that sends and receives datagrams made of one tag byte and a
 * body. Sends, probes included, go through send_datagram, which may drop a frame on purpose,
 * checks the size, logs the datagram and then hands it to the socket. Receives go through
 * read_one, which turns one socket read into a status, and recv_datagram repeats it until there is
 * a datagram, nothing waiting or an error. The UdpEndpoint carries the shared state: receive
 * buffer, dump file, drop generator and counters.
 */
#include "kvq_net/socket.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace kvq_net::socket {

namespace {

using kvq_platform::udp::ErrorKind;

constexpr std::uint8_t kSignOn = 0xBA;

// Zero maps to zero and would stay there, so the state must start non-zero; a non-zero state never
// becomes zero. open_udp_endpoint sees to the start value.
std::uint32_t xorshift(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

void write_dump(UdpEndpoint& ep, char direction, const SocketAddress& peer, std::span<const std::uint8_t> datagram) {
  if (!ep.dump) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  // A clock before the epoch would give a negative remainder and a malformed stamp, so it is
  // written as zero. 1500000 microseconds become "1.500000".
  std::string line = us < 0 ? std::string("0.000000") : fmt::format("{}.{:06}", us / 1000000, us % 1000000);
  line += fmt::format(" {} {} {} ", direction, ep.local_port, peer.to_string());
  if (holds_sign_on(datagram)) {
    // Account and password travel in a sign-on; the record keeps only its size.
    line += fmt::format("redacted-{}", datagram.size());
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const std::uint8_t b : datagram) {
      line.push_back(kHex[b >> 4]);
      line.push_back(kHex[b & 15]);
    }
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), ep.dump.get());
  // Flushed per record, so the lines written so far survive if the process dies.
  std::fflush(ep.dump.get());
}

}  // namespace

// Bytes 0 and 1 are fixed, the port follows high byte first (8080 gives 0x1F, 0x90), then the four
// address bytes. address_of_record reads the same layout back.
std::optional<comm::AddressRecord> address_record(const SocketAddress& a) {
  if (!a.is_v4()) return std::nullopt;
  comm::AddressRecord r{};
  r[0] = 2;
  r[1] = 0;
  r[2] = static_cast<std::uint8_t>(a.port >> 8);
  r[3] = static_cast<std::uint8_t>(a.port);
  for (int i = 0; i < 4; ++i) r[4 + i] = a.ip[i];
  return r;
}

// A record longer than eight bytes is accepted and the rest ignored.
std::optional<SocketAddress> address_of_record(std::span<const std::uint8_t> record) {
  if (record.size() < 8 || record[0] != 2 || record[1] != 0) return std::nullopt;
  return SocketAddress::v4({record[4], record[5], record[6], record[7]},
                           static_cast<std::uint16_t>((record[2] << 8) | record[3]));
}

std::string DatagramError::message() const {
  if (kind == Kind::Empty) return "a datagram cannot be empty \u2014 the tag byte is always there";
  return fmt::format("payload is {} bytes, the original's buffer takes {}", body_length, kMaxBody);
}

std::string DatagramError::debug_text() const {
  if (kind == Kind::Empty) return "Empty";
  return fmt::format("TooLong({})", body_length);
}

Switches Switches::from_environment(const kvq_platform::env::Environment& env) {
  return Switches{env.get_utf8("KVQ_NET_DROP"), env.get_utf8("KVQ_NET_DROP_SEED"), env.get_utf8("KVQ_NET_DUMP"),
                  env.get_utf8("KVQ_NET_PROBE")};
}

// The whole text must be a decimal number that fits 32 bits. "+5" gives 5, while "", "+-5", " 5",
// "5x" and "4294967296" give nothing. The plus is removed by hand because from_chars does not take
// one.
std::optional<std::uint32_t> parse_switch_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() < '0' || t.front() > '9') return std::nullopt;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

std::expected<UdpEndpoint, NetError> open_udp_endpoint(const SocketAddress& bind_address, const Switches& switches) {
  auto sock = kvq_platform::udp::UdpSocket::open(bind_address);
  if (!sock) return std::unexpected(NetError::from(sock.error()));
  UdpEndpoint ep{nullptr, {}, std::move(*sock), 0, 1, 0, 0, 0};
  const auto local = ep.socket.local_address();
  ep.local_port = local ? local->port : 0;
  // An unset or unreadable switch means no drops, and values above 100 count as 100.
  ep.drop_percent = std::min<std::uint32_t>(parse_switch_number(switches.drop).value_or(0), 100);
  // Without a seed the local port is used, so endpoints on different ports drop different frames.
  // A given seed makes the sequence repeatable.
  const std::uint32_t seed = parse_switch_number(switches.drop_seed).value_or(local ? local->port : 1);
  // The multiplier is odd, so modulo 2^32 only seed 0 gives a zero state; that one is replaced by
  // 1 to keep xorshift moving.
  ep.drop_state = seed * 0x9E3779B1u;
  if (ep.drop_state == 0) ep.drop_state = 1;
  // A file that cannot be opened leaves dump null. write_dump then does nothing and the endpoint
  // still opens.
  if (switches.dump) ep.dump.reset(std::fopen(switches.dump->c_str(), "ab"));
  return ep;
}

std::expected<std::size_t, NetError> send_datagram(UdpEndpoint& ep, const SocketAddress& to, std::uint8_t tag,
                                                   std::span<const std::uint8_t> body) {
  // The generator advances only for frames that may be dropped, so other traffic does not shift a
  // seeded sequence. With 25 percent, remainders 0 to 24 are dropped. The caller gets the full
  // size back as if the frame had gone out; only the dropped counter shows the loss, and the dump
  // has no record of it.
  if (tag == kTagFrame && body.size() >= 6 && ep.drop_percent != 0) {
    ep.drop_state = xorshift(ep.drop_state);
    if (ep.drop_state % 100 < ep.drop_percent) {
      ep.dropped += 1;
      return body.size() + 1;
    }
  }
  // Must come before the copy below, since out has a fixed size.
  if (body.size() > kMaxBody) {
    const DatagramError e{DatagramError::Kind::TooLong, body.size()};
    return std::unexpected(NetError{ErrorKind::InvalidInput, e.message(), e});
  }
  std::array<std::uint8_t, kMaxDatagram> out;
  out[0] = tag;
  std::copy(body.begin(), body.end(), out.begin() + 1);
  const std::span<const std::uint8_t> datagram(out.data(), body.size() + 1);
  // Logged before the send, so a datagram the socket refuses is in the dump too.
  write_dump(ep, 'S', to, datagram);
  const auto sent = ep.socket.send_to(to, datagram);
  if (!sent) return std::unexpected(NetError::from(sent.error()));
  return *sent;
}

Read read_one(UdpEndpoint& ep) {
  Read r;
  const auto got = ep.socket.recv_from(ep.receive_buffer);
  if (!got) {
    switch (got.error().kind) {
      case ErrorKind::WouldBlock:
        r.status = ReadStatus::Nothing;
        break;
      // Neither case says the socket is unusable: on UDP a reset reports that an earlier send
      // reached no listener. Skipped lets recv_datagram read on.
      case ErrorKind::Interrupted:
      case ErrorKind::ConnectionReset:
        r.status = ReadStatus::Skipped;
        break;
      default:
        r.status = ReadStatus::Failed;
        r.error = NetError::from(got.error());
        break;
    }
    return r;
  }
  if (got->truncated) {
    // The buffer holds only the first 282 bytes; nothing of it is read.
    ep.oversized += 1;
    r.status = ReadStatus::Oversized;
    r.datagram.from = got->from;
    return r;
  }
  // Comes before the length check, so empty datagrams are logged as well; oversized ones have
  // already returned and are only counted.
  write_dump(ep, 'R', got->from, std::span<const std::uint8_t>(ep.receive_buffer.data(), got->length));
  if (got->length == 0) {
    r.status = ReadStatus::Skipped;
    return r;
  }
  r.status = ReadStatus::Datagram;
  r.datagram.from = got->from;
  // The length is at least 1 here, so the tag exists. A datagram of one byte gives an empty body.
  r.datagram.tag = ep.receive_buffer[0];
  r.datagram.body.assign(ep.receive_buffer.begin() + 1, ep.receive_buffer.begin() + got->length);
  return r;
}

// An empty optional means nothing is waiting, which is not an error. Skipped and oversized
// datagrams are passed over without telling the caller.
std::expected<std::optional<Datagram>, NetError> recv_datagram(UdpEndpoint& ep) {
  for (;;) {
    Read r = read_one(ep);
    switch (r.status) {
      case ReadStatus::Datagram:
        return std::optional<Datagram>(std::move(r.datagram));
      case ReadStatus::Nothing:
        return std::optional<Datagram>();
      case ReadStatus::Failed:
        // read_one fills error whenever it reports Failed, which this dereference relies on.
        return std::unexpected(std::move(*r.error));
      case ReadStatus::Skipped:
      case ReadStatus::Oversized:
        break;
    }
  }
}

// Unset or empty gives broadcast, then loopback. The two known words select one of them each, and
// any other text gives an empty list, so no probe is sent.
std::vector<ProbeTarget> probe_targets(const std::optional<std::string>& probe, std::uint16_t port) {
  std::vector<ProbeTarget> out;
  const ProbeTarget broadcast{0, SocketAddress::v4({255, 255, 255, 255}, port)};
  const ProbeTarget loopback{2, SocketAddress::v4({127, 0, 0, 1}, port)};
  bool with_loopback = false;
  if (!probe || probe->empty()) {
    out.push_back(broadcast);
    with_loopback = true;
  } else if (*probe == "original") {
    out.push_back(broadcast);
  } else if (*probe == "loopback") {
    with_loopback = true;
  }
  if (with_loopback) {
    bool present = false;
    for (const ProbeTarget& t : out) present = present || t.address == loopback.address;
    if (!present) out.push_back(loopback);
  }
  return out;
}

// Results are in the order of the targets. Each keeps its own send outcome, so one failure does
// not stop the rest.
std::vector<ProbeResult> send_probes(UdpEndpoint& ep, std::span<const std::uint8_t, 32> identity,
                                     std::span<const ProbeTarget> targets) {
  std::vector<ProbeResult> out;
  out.reserve(targets.size());
  for (const ProbeTarget& t : targets) {
    out.push_back(ProbeResult{t.address, t.kind, send_datagram(ep, t.address, kTagProbe, identity)});
  }
  return out;
}

// The size check makes frame[5], the payload length, and frame[6], the first payload byte,
// readable. Only the first byte of a payload is examined.
bool holds_sign_on(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 8 || datagram[0] != kTagFrame) return false;
  const auto frame = datagram.subspan(1);
  const std::size_t length = frame[5];
  if (length > 0 && frame.size() > 6 && frame[6] == kSignOn) return true;
  // Repeated payloads of a sequenced frame may hold one too.
  std::size_t at = 6 + length;
  // Each entry is a length byte, one more byte and then n payload bytes. With a first payload of 3
  // the scan starts at 9, and an entry of 4 moves it to 15. The step is at least 2, so the loop
  // ends even on zero lengths.
  while (at + 3 <= frame.size()) {
    const std::size_t n = frame[at];
    if (n > 0 && frame[at + 2] == kSignOn) return true;
    at += 2 + n;
  }
  return false;
}

}  // namespace kvq_net::socket
