#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_net/comm.hpp"
#include "kvq_net/session.hpp"
#include "kvq_net/socket.hpp"
#include "kvq_platform/udp.hpp"
#include "open_driftmoor/netplay/session.hpp"

// Direct play on the local network: the browser that probes for hosts and
// lists the sessions that answer, the player's address history, and the
// openers of direct sessions from the browser or a typed address. Main
// thread only, except the address history, which is behind its mutex.
namespace open_driftmoor::netplay::lobby {

using session::Instant;
using session::NetSession;
using session::SessionError;
using session::SocketAddress;

inline constexpr std::size_t kMaxFoundSessions = 16;
inline constexpr std::int64_t kProbeEveryNs = 1'000'000'000;
inline constexpr std::int64_t kExpiryNs = 7'500'000'000;
inline constexpr std::int64_t kFirstProbeBackNs = 9'000'000'000;
inline constexpr std::uint32_t kMaxPingMs = 9999;
inline constexpr std::int64_t kBrowsePollNs = 20'000'000;

struct FoundSession {
  SocketAddress address;  // where the answers come from
  kvq_net::comm::SessionDescription describe;
};

// What a browser is opened with; the defaults are the process's own.
struct BrowserContext {
  kvq_net::session::Clock clock = kvq_net::session::steady_clock();
  kvq_net::socket::Switches switches;  // KVQ_NET_PROBE and the transport's test switches
  std::uint16_t port = 9442;           // net_port()
  std::string game_version;            // empty: game_version() when a session opens
  SocketAddress bind = SocketAddress::v4({0, 0, 0, 0}, 0);
  kvq_platform::udp::Resolver* resolver = nullptr;  // the system's when null

  static BrowserContext from_process();
};

struct LanBrowser {
  explicit LanBrowser(kvq_net::session::Session s) : peer(std::move(s)) {}

  kvq_net::session::Session peer;
  std::vector<FoundSession> found;  // most recently found first
  std::size_t selection = 0;
  std::string current_address;
  std::vector<std::string> history;
  std::uint32_t history_index = 0;
  bool remember_history = true;
  std::string player_name;
  Instant last_probe = 0;
  bool no_probe_warning_given = false;
  std::map<SocketAddress, Instant> last_heard;
  std::map<SocketAddress, std::uint32_t> ping_ms;
  BrowserContext context;
};

std::expected<LanBrowser, kvq_net::socket::NetError> open_lan_browser(std::string_view player_name);
std::expected<LanBrowser, kvq_net::socket::NetError> open_lan_browser(std::string_view player_name,
                                                                      BrowserContext context);

// Probes at most once a second, takes the answers, forgets sessions silent
// for 7.5 s. Never blocks.
void poll_lan_browser(LanBrowser& b);

// One answer as the poll takes it: refreshes the session it belongs to (by
// its address, or the IPv4 address it names) or lists it first.
void take_probe_answer(LanBrowser& b, const kvq_net::session::event::Found& answer, Instant now);

// Whether failed probe sends call for the one-time warning: one failed and
// every target but the loopback one failed.
bool probes_all_failed(std::span<const kvq_net::socket::ProbeResult> results);

// Whole milliseconds since the probe pass, at most 9999.
std::uint32_t ping_time_ms(std::int64_t elapsed_ns);

// A found session as the screens and the browse run show it; texts printable.
struct LanSessionRow {
  std::string name;
  std::string address;
  std::string version;
  std::optional<std::uint32_t> ping_ms;
  std::uint32_t players = 1;
  std::uint32_t slots = 1;
  std::uint16_t value16 = 0;  // the low half of the description's second value
  std::uint8_t value8 = 0;    // byte 1 of its first value
  friend bool operator==(const LanSessionRow&, const LanSessionRow&) = default;
};
std::vector<LanSessionRow> lan_session_rows(const LanBrowser& b);

// The process-wide address history: the list and its selected index.
using AddressHistory = std::pair<std::vector<std::string>, std::uint32_t>;
AddressHistory address_history();
// The same, none while nothing was stored.
std::optional<AddressHistory> stored_address_history();
void set_address_history(std::vector<std::string> list, std::uint32_t index);

std::optional<std::string> select_history_address(LanBrowser& b, std::size_t index);
void add_history_address(LanBrowser& b, std::string_view text);
std::optional<SocketAddress> history_socket_address(const LanBrowser& b);

// The lenient reading: up to five '.'-separated numbers (white space and a
// sign allowed before each, bytes modulo 256, the port modulo 65536), four
// or five of them an address; fewer, a name lookup on `port`.
std::optional<SocketAddress> parse_address_text(std::string_view text, std::uint16_t port,
                                                kvq_platform::udp::Resolver& resolver);
std::optional<SocketAddress> parse_address_text(std::string_view text);

std::expected<NetSession, SessionError> open_session_from_fe(const LanBrowser& b, std::string_view game_name);
std::expected<NetSession, SessionError> join_found_session(const LanBrowser& b, const SocketAddress& address);
std::expected<NetSession, SessionError> open_named_session(std::string_view net_text, std::string_view player_name,
                                                           const BrowserContext& context);
std::expected<NetSession, SessionError> open_named_session(std::string_view net_text, std::string_view player_name);

std::string browser_game_name(const LanBrowser& b);
std::string game_name_text(const NetSession& s);

// The --net-browse listing: "N session(s):" and one line per row.
std::string browse_listing_text(std::span<const LanSessionRow> rows);

// Browses for `seconds` (none, NaN or not above 0: no poll), polling every
// 20 ms, and gives the listing. The browser's open error is returned.
using BrowseSleep = std::function<void()>;
std::expected<std::string, kvq_net::socket::NetError> browse_listing(std::optional<float> seconds,
                                                                    BrowserContext context,
                                                                    const BrowseSleep& sleep = {});

}  // namespace open_driftmoor::netplay::lobby
