/*
 * Turns a `host` or `join` text into an open network session and gives that session its starting
 * state. open_session splits the text, opens a UDP socket and follows one of two paths: a host
 * admits its own player 0 to the room and the input exchange, while a joiner resolves the host,
 * sends a join request and keeps a PendingJoin. Both paths move the network session into
 * new_netplay_state and fill in identity, name and version afterwards. Failures come back as a
 * SessionError with a text. The clock helpers turn the session's nanosecond clock into 32-bit
 * milliseconds.
 */
#include "open_driftmoor/netplay/session.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::session {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::session");

namespace comm = kvq_net::comm;
namespace udp = kvq_platform::udp;

constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::int64_t kHourMs = 3'600'000;

// An unsigned 16-bit decimal with an optional leading '+'.
std::expected<std::uint16_t, SessionError> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(SessionError{std::string(kInvalidDigit)});
  std::uint32_t value = 0;
  // The whole text is checked for digits before a value is built, so `99999x` reports an invalid
  // digit and not a number too large.
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(SessionError{std::string(kInvalidDigit)});
  }
  for (char c : text) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the sum small: value is at most 65535 before a step, so it
    // can reach 655359 and cannot wrap 32 bits, however long the text is.
    if (value > 65535) return std::unexpected(SessionError{std::string(kTooLarge)});
  }
  return static_cast<std::uint16_t>(value);
}

// "host:port" or "[v6]:port" into its parts; the host text without brackets.
std::expected<std::pair<std::string, std::uint16_t>, SessionError> split_address(std::string_view text) {
  const auto invalid = [&] { return std::unexpected(SessionError{fmt::format("invalid socket address: {}", text)}); };
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // `[v6]:80` has its closing bracket at index 3, which gives host `v6` and port `80`. The size
    // test comes before text[close + 1] is read, so `[v6]` without a port is refused.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return invalid();
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon is the split point, so in `a:b:80` the host is `a:b`.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return invalid();
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return invalid();
  const auto p = parse_port(port);
  // parse_port lets a leading '+' through, but an address may not have one. Its own error text is
  // dropped in favour of one that quotes the whole address.
  if (!p || port.starts_with('+')) return invalid();
  return std::pair{std::string(host), *p};
}

// Copies at most N bytes and leaves the rest zero: 5 bytes into 16 are followed by 11 zeros, while
// a name of 20 bytes keeps its first 16 and has no closing zero.
template <std::size_t N>
std::array<std::uint8_t, N> padded(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

std::string local_text(const kvq_net::session::Session& s) {
  const auto a = s.endpoint.socket.local_address();
  return a ? a->to_string() : std::string("unknown");
}

SessionError net_error(const kvq_net::socket::NetError& e) { return SessionError{e.message()}; }

}  // namespace

std::uint32_t real_session_clock_ms(const NetSession& s) {
  // Whole milliseconds plus one hour: a clock at 2,500,000 ns gives 3,600,002. The hour keeps
  // small subtractions from a young clock above zero, and the cast wraps after about 49.7 days.
  const std::int64_t ms = s.net.clock() / 1'000'000 + kHourMs;
  return static_cast<std::uint32_t>(ms);
}

std::uint32_t session_clock_ms(const NetSession& s) { return s.clock_override.value_or(real_session_clock_ms(s)); }

bool in_running_room(const NetSession& s) {
  // The link is tested before it is dereferenced. A host answers false here whatever its state,
  // because is_client comes first.
  return s.is_client && s.link && std::holds_alternative<LinkJoined>(*s.link) && s.comm_state == kRunningState &&
         !s.host_link_lost;
}

NetSession new_netplay_state(kvq_net::session::Session net, std::string_view kind,
                             std::optional<PendingJoin> pending_join) {
  NetSession s(std::move(net));
  const bool host = kind == "host";
  s.is_client = !host;
  s.own_id = host ? 0 : kNoPlayer;
  s.room = host ? kvq_net::room::RoomState{} : kvq_net::room::new_joiner_room();
  s.room.own_id = host ? 0 : -1;
  // net was moved into s above, so the clock has to be read through s.net.
  const Instant now = s.net.clock();
  if (!host) s.link = LinkJoining{now};
  s.pending_join = std::move(pending_join);
  s.started_at = now;
  s.tick_clock = now;
  s.own_round_trip_ms = real_session_clock_ms(s);
  s.changed = true;
  s.car_state_mode = true;
  s.voice = kvq_audio::voicechat::new_voice_codec({});
  return s;
}

std::expected<NetSession, SessionError> open_session(const SessionConfig& config, const OpenContext& context) {
  const std::string_view net_text = config.net_text;
  const auto colon = net_text.find(':');
  const std::string_view kind = net_text.substr(0, colon);
  // Without a colon, colon + 1 would wrap to 0 and rest would repeat the whole text, so a bare
  // `host` gets an explicit empty rest and with it the default port.
  const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : net_text.substr(colon + 1);
  if (kind != "host" && kind != "join") {
    return std::unexpected(
        SessionError{fmt::format("--net wants `host`, `host:PORT` or `join:HOST[:PORT]`, not {}", net_text)});
  }
  const auto identity = comm::session_identity_block(comm::kApplicationGuid);
  const auto name16 = padded<16>(config.player_name);
  const std::string player_text = comm::latin1_text(config.player_name, config.player_name.size());

  if (kind == "host") {
    std::uint16_t port = config.default_port;
    if (!rest.empty()) {
      auto p = parse_port(rest);
      if (!p) return std::unexpected(p.error());
      port = *p;
    }
    auto endpoint = kvq_net::socket::open_udp_endpoint(udp::SocketAddress::v4({0, 0, 0, 0}, port), context.switches);
    if (!endpoint) return std::unexpected(net_error(endpoint.error()));
    const auto room_name = comm::game_name_or_default(config.game_name, config.game_version);
    auto net = kvq_net::session::new_host_session(std::move(*endpoint), room_name, identity, kPeerPlaces,
                                                  context.clock);
    net.join_rules.version = config.game_version;
    // The address is read from net here, before net is moved away.
    KVQ_INFO("hosting", field("addr", display(local_text(net))));
    NetSession s = new_netplay_state(std::move(net), "host", std::nullopt);
    s.identity_text = comm::format_session_identity(comm::kApplicationGuid);
    s.host_player_name = name16;
    s.game_version = config.game_version;
    // span::first needs a count within the span, hence the min: a name of 10 bytes passes whole,
    // one of 80 is cut to 63.
    const auto name63 = std::span(config.player_name).first(std::min<std::size_t>(config.player_name.size(), 63));
    records::send_room_messages(s, kvq_net::room::admit_player(s.room, 0, name63));
    // ---- the race link: the host's own player takes part in its exchange ----
    kvq_net::exchange::exchange_admit(s.exchange, 0);
    // ---- end of the race link block ----
    return s;
  }

  // A colon in rest means the port is already there. Otherwise the default is added, so `join:pc`
  // with default 7000 becomes `pc:7000`. An empty rest becomes `:7000`, which split_address
  // refuses for its empty host.
  const std::string address_text =
      rest.find(':') != std::string_view::npos ? std::string(rest) : fmt::format("{}:{}", rest, config.default_port);
  auto parts = split_address(address_text);
  if (!parts) return std::unexpected(parts.error());
  udp::SystemResolver system;
  // The reference binds to the local resolver when the context has none, so system must stay in
  // scope while resolver is used.
  udp::Resolver& resolver = context.resolver != nullptr ? *context.resolver : system;
  auto found = resolver.resolve(parts->first, parts->second);
  if (!found) return std::unexpected(SessionError{found.error().message()});
  // A lookup can succeed with an empty list, and front() on that would be undefined.
  if (found->empty()) return std::unexpected(SessionError{fmt::format("cannot resolve {}", address_text)});
  const SocketAddress host = found->front();
  // The socket's family follows the host's, so a bracketed IPv6 host can be reached.
  const auto bind = host.is_v4() ? udp::SocketAddress::v4({0, 0, 0, 0}, 0) : udp::SocketAddress::v6({}, 0);
  auto endpoint = kvq_net::socket::open_udp_endpoint(bind, context.switches);
  if (!endpoint) return std::unexpected(net_error(endpoint.error()));
  auto net = kvq_net::session::new_joiner_session(std::move(*endpoint), identity, context.clock);
  const auto join_text = comm::join_name_parts(player_text, config.game_version, config.game_version);
  static constexpr std::array<std::uint8_t, 6> kLabel{'P', 'l', 'a', 'y', 'e', 'r'};
  // The request goes out before a NetSession exists, so a failed send returns just the error and
  // leaves no half-joined state.
  if (auto sent = kvq_net::session::send_join(net, host, kLabel, join_text); !sent) {
    return std::unexpected(net_error(sent.error()));
  }
  KVQ_INFO("joining", field("host", display(host.to_string())), field("addr", display(local_text(net))));
  // The time is taken in its own statement because the order in which the call below fills its
  // parameters is not fixed, and net might already be moved from.
  const Instant now = net.clock();
  NetSession s = new_netplay_state(std::move(net), "join", PendingJoin{config.player_name, host, now});
  s.identity_text = comm::format_session_identity(comm::kApplicationGuid);
  s.host_player_name = name16;
  s.game_version = config.game_version;
  return s;
}

}  // namespace open_driftmoor::netplay::session
