#include "open_driftmoor/netplay/lobby.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/netplay.hpp"

namespace open_driftmoor::netplay::lobby {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::lobby");

namespace comm = kvq_net::comm;
namespace sk = kvq_net::socket;
namespace udp = kvq_platform::udp;
using Span = std::span<const std::uint8_t>;

constexpr std::string_view kFlow = "netplay";

std::string_view trim(std::string_view t) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto b = t.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return t.substr(b, t.find_last_not_of(kSpace) - b + 1);
}

// The process-wide history: nothing stored until the first write.
struct HistoryRecord {
  std::mutex mutex;
  std::optional<std::vector<std::string>> list;
  std::uint32_t index = 0;
};
HistoryRecord& history_record() {
  static HistoryRecord record;
  return record;
}

bool is_loopback(const SocketAddress& a) {
  if (a.is_v4()) return a.ip[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.ip == kLoopback6;
}

// The IPv4 address an answer names. A host bound to every interface names
// 0.0.0.0, which says nothing of where it is: counted as no address, so two
// such hosts on one port stay two sessions.
std::optional<SocketAddress> named_address(const comm::SessionDescription& d) {
  auto a = sk::address_of_record(d.host_address);
  if (a && a->ip4() == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return std::nullopt;
  return a;
}

// The name field up to its first zero byte, split at its first '~'.
std::pair<Span, Span> name_and_version(const std::array<std::uint8_t, 32>& field) {
  const Span all(field);
  const auto end = std::find(all.begin(), all.end(), std::uint8_t{0});
  const Span text = all.first(static_cast<std::size_t>(end - all.begin()));
  const auto tilde = std::find(text.begin(), text.end(), std::uint8_t{'~'});
  const auto at = static_cast<std::size_t>(tilde - text.begin());
  if (tilde == text.end()) return {text, Span{}};
  return {text.first(at), text.subspan(at + 1)};
}

void forget_address(LanBrowser& b, const SocketAddress& a) {
  const bool used = std::any_of(b.found.begin(), b.found.end(), [&](const FoundSession& f) { return f.address == a; });
  if (used) return;
  b.last_heard.erase(a);
  b.ping_ms.erase(a);
}

void probe_pass(LanBrowser& b, Instant now) {
  const auto targets = sk::probe_targets(b.context.switches.probe, b.context.port);
  const auto results = sk::send_probes(b.peer.endpoint, b.peer.identity, targets);
  if (!b.no_probe_warning_given && probes_all_failed(results)) {
    const auto failed = std::find_if(results.begin(), results.end(), [](const auto& r) { return !r.sent; });
    KVQ_LOG_WARN(kFlow,
                 "no probe could be sent \u2014 on macOS check System Settings > Privacy & Security > Local Network",
                 field("kind", static_cast<unsigned>(failed->kind)), field("to", display(failed->address.to_string())),
                 field("error", failed->sent.error().message()));
    b.no_probe_warning_given = true;
  }
  const std::string_view typed = trim(b.current_address);
  std::optional<SocketAddress> to = udp::parse_socket_address(typed);
  if (!to && typed.size() <= 15 && typed.find(':') == std::string_view::npos) {
    const auto v4 = udp::parse_socket_address(fmt::format("{}:{}", typed, b.context.port));
    if (v4 && v4->is_v4()) to = v4;
  }
  if (to) {
    const auto sent = sk::send_datagram(b.peer.endpoint, *to, sk::kTagProbe, b.peer.identity);
    if (!sent) KVQ_DEBUG("probe not sent", field("to", display(to->to_string())), field("error", sent.error().text));
  }
  b.last_probe = now;
}

}  // namespace

void take_probe_answer(LanBrowser& b, const kvq_net::session::event::Found& f, Instant now) {
  const auto named = named_address(f.describe);
  auto it = std::find_if(b.found.begin(), b.found.end(), [&](const FoundSession& e) {
    return e.address == f.from || (named && named_address(e.describe) == named);
  });
  SocketAddress chosen = f.from;
  if (it != b.found.end()) {
    chosen = it->address;
    // A host first heard on loopback is listed at its network address once that answers.
    if (is_loopback(chosen) && !is_loopback(f.from)) chosen = f.from;
    const SocketAddress stored = it->address;
    it->address = chosen;
    it->describe = f.describe;
    if (chosen != stored) forget_address(b, stored);
  } else {
    const auto [name, version] = name_and_version(f.describe.game_name);
    KVQ_LOG_INFO(kFlow, "session found", field("from", display(f.from.to_string())),
                 field("name", printable_latin1(name)), field("slots", f.describe.max_players),
                 field("mask", f.describe.live_mask));
    b.found.insert(b.found.begin(), FoundSession{f.from, f.describe});
    if (b.found.size() > kMaxFoundSessions) {
      const SocketAddress dropped = b.found.back().address;
      b.found.pop_back();
      forget_address(b, dropped);
    }
  }
  b.last_heard[chosen] = now;
  if (chosen == f.from) b.ping_ms[chosen] = ping_time_ms(now - b.last_probe);
}

namespace {

std::string utf8_first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  std::size_t seen = 0;
  while (end < text.size()) {
    if ((static_cast<std::uint8_t>(text[end]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  return std::string(text.substr(0, end));
}

session::SessionConfig browser_config(const LanBrowser& b, std::string net_text, std::string game_name) {
  session::SessionConfig c;
  c.net_text = std::move(net_text);
  c.player_name = kvq_formats::text::encode_latin1(b.player_name);
  c.game_name = std::move(game_name);
  c.default_port = b.context.port;
  c.game_version = b.context.game_version.empty() ? game_version() : b.context.game_version;
  return c;
}

session::OpenContext open_context(const BrowserContext& c) {
  session::OpenContext o;
  o.clock = c.clock;
  o.resolver = c.resolver;
  o.switches = c.switches;
  return o;
}

}  // namespace

std::uint32_t ping_time_ms(std::int64_t elapsed_ns) {
  const std::int64_t ms = std::max<std::int64_t>(elapsed_ns, 0) / 1'000'000;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, kMaxPingMs));
}

BrowserContext BrowserContext::from_process() {
  BrowserContext c;
  c.switches = sk::Switches::from_environment(kvq_platform::env::Environment::process());
  c.port = net_port();
  return c;
}

std::expected<LanBrowser, sk::NetError> open_lan_browser(std::string_view player_name) {
  return open_lan_browser(player_name, BrowserContext::from_process());
}

std::expected<LanBrowser, sk::NetError> open_lan_browser(std::string_view player_name, BrowserContext context) {
  auto endpoint = sk::open_udp_endpoint(context.bind, context.switches);
  if (!endpoint) return std::unexpected(endpoint.error());
  LanBrowser b(kvq_net::session::new_joiner_session(std::move(*endpoint),
                                                    comm::session_identity_block(comm::kApplicationGuid),
                                                    context.clock));
  auto [list, index] = address_history();
  b.history = std::move(list);
  b.history_index = index;
  b.player_name = std::string(player_name);
  b.last_probe = b.peer.clock() - kFirstProbeBackNs;
  b.context = std::move(context);
  return b;
}

bool probes_all_failed(std::span<const sk::ProbeResult> results) {
  bool any_failed = false;
  for (const auto& r : results) {
    if (!r.sent) {
      any_failed = true;
    } else if (r.kind != 2) {
      return false;
    }
  }
  return any_failed;
}

void poll_lan_browser(LanBrowser& b) {
  const Instant probe_now = b.peer.clock();
  if (probe_now - b.last_probe >= kProbeEveryNs) probe_pass(b, probe_now);

  auto events = kvq_net::session::pump_socket(b.peer);
  const Instant now = b.peer.clock();
  for (const auto& e : events) {
    if (const auto* f = std::get_if<kvq_net::session::event::Found>(&e)) take_probe_answer(b, *f, now);
  }

  const std::size_t before = b.found.size();
  std::vector<SocketAddress> gone;
  std::erase_if(b.found, [&](const FoundSession& f) {
    const auto heard = b.last_heard.find(f.address);
    const bool expired = heard == b.last_heard.end() || now - heard->second >= kExpiryNs;
    if (expired) gone.push_back(f.address);
    return expired;
  });
  for (const auto& a : gone) forget_address(b, a);
  if (b.found.size() != before) b.selection = b.found.empty() ? 0 : std::min(b.selection, b.found.size() - 1);

  (void)kvq_net::session::ping_tick(b.peer);
}

std::vector<LanSessionRow> lan_session_rows(const LanBrowser& b) {
  std::vector<LanSessionRow> rows;
  rows.reserve(b.found.size());
  for (const auto& f : b.found) {
    const auto [name, version] = name_and_version(f.describe.game_name);
    LanSessionRow r;
    r.name = printable_latin1(name);
    r.version = printable_latin1(version);
    r.address = f.address.to_string();
    if (const auto p = b.ping_ms.find(f.address); p != b.ping_ms.end()) r.ping_ms = p->second;
    r.players = static_cast<std::uint32_t>(std::popcount(f.describe.live_mask)) + 1;
    r.slots = std::max<std::uint32_t>(f.describe.max_players, 1);
    r.value16 = static_cast<std::uint16_t>(f.describe.session_value2);
    r.value8 = static_cast<std::uint8_t>(f.describe.session_value1 >> 8);
    rows.push_back(std::move(r));
  }
  return rows;
}

AddressHistory address_history() { return stored_address_history().value_or(AddressHistory{{}, 0}); }

std::optional<AddressHistory> stored_address_history() {
  auto& h = history_record();
  std::lock_guard lock(h.mutex);
  if (!h.list) return std::nullopt;
  return AddressHistory{*h.list, h.index};
}

void set_address_history(std::vector<std::string> list, std::uint32_t index) {
  auto& h = history_record();
  std::lock_guard lock(h.mutex);
  h.list = std::move(list);
  h.index = index;
}

std::optional<std::string> select_history_address(LanBrowser& b, std::size_t index) {
  if (index >= b.history.size()) return std::nullopt;
  b.history_index = static_cast<std::uint32_t>(index);
  b.current_address = b.history[index];
  if (b.remember_history) set_address_history(b.history, b.history_index);
  return b.history[index];
}

void add_history_address(LanBrowser& b, std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) return;
  b.history.insert(b.history.begin(), std::string(t));
  b.history_index = 0;
  b.current_address = std::string(t);
  if (b.remember_history) set_address_history(b.history, b.history_index);
}

std::optional<SocketAddress> history_socket_address(const LanBrowser& b) {
  if (b.history_index >= b.history.size()) return std::nullopt;
  const std::string_view t = trim(b.history[b.history_index]);
  if (auto a = udp::parse_socket_address(t)) return a;
  if (b.context.resolver != nullptr) return parse_address_text(t, b.context.port, *b.context.resolver);
  udp::SystemResolver system;
  return parse_address_text(t, b.context.port, system);
}

std::optional<SocketAddress> parse_address_text(std::string_view text) {
  udp::SystemResolver system;
  return parse_address_text(text, net_port(), system);
}

std::optional<SocketAddress> parse_address_text(std::string_view text, std::uint16_t port, udp::Resolver& resolver) {
  constexpr std::string_view kSpace = "\t\n\f\r ";
  std::array<std::int64_t, 5> numbers{};
  std::size_t count = 0;
  std::size_t pos = 0;
  while (count < numbers.size()) {
    std::size_t p = pos;
    if (count > 0) {
      if (p >= text.size() || text[p] != '.') break;
      ++p;
    }
    while (p < text.size() && kSpace.find(text[p]) != std::string_view::npos) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || text[p] < '0' || text[p] > '9') break;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
      const auto digit = static_cast<std::uint64_t>(text[p] - '0');
      if (magnitude > (std::uint64_t{1} << 63) / 10 || magnitude * 10 + digit > (std::uint64_t{1} << 63)) {
        overflow = true;
      } else {
        magnitude = magnitude * 10 + digit;
      }
    }
    // Beyond the signed 64-bit range a number counts as -1.
    if (overflow || (!negative && magnitude > static_cast<std::uint64_t>(INT64_MAX))) {
      numbers[count] = -1;
    } else {
      numbers[count] = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
    }
    ++count;
    pos = p;
  }
  if (count >= 4) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(numbers[i])); };
    const std::uint16_t p =
        count == 5 ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(numbers[4])) : port;
    return SocketAddress::v4({byte(0), byte(1), byte(2), byte(3)}, p);
  }
  if (text.empty()) return std::nullopt;
  const auto found = resolver.resolve(text, port);
  if (!found) return std::nullopt;
  for (const auto& a : *found) {
    if (a.is_v4()) return a;
  }
  return std::nullopt;
}

std::expected<NetSession, SessionError> open_session_from_fe(const LanBrowser& b, std::string_view game_name) {
  return session::open_session(
      browser_config(b, fmt::format("host:{}", b.context.port), utf8_first_characters(game_name, 15)),
      open_context(b.context));
}

std::expected<NetSession, SessionError> join_found_session(const LanBrowser& b, const SocketAddress& address) {
  return session::open_session(browser_config(b, "join:" + address.to_string(), b.player_name + "'s race"),
                               open_context(b.context));
}

std::expected<NetSession, SessionError> open_named_session(std::string_view net_text, std::string_view player_name) {
  return open_named_session(net_text, player_name, BrowserContext::from_process());
}

std::expected<NetSession, SessionError> open_named_session(std::string_view net_text, std::string_view player_name,
                                                           const BrowserContext& context) {
  session::SessionConfig c;
  c.net_text = std::string(net_text);
  c.player_name = kvq_formats::text::encode_latin1(player_name);
  c.game_name = std::string(player_name) + "'s race";
  c.default_port = context.port;
  c.game_version = context.game_version.empty() ? game_version() : context.game_version;
  return session::open_session(c, open_context(context));
}

std::string browser_game_name(const LanBrowser& b) {
  if (b.selection < b.found.size()) return printable_latin1(name_and_version(b.found[b.selection].describe.game_name).first);
  return b.player_name + "'S RACE";
}

std::string game_name_text(const NetSession& s) { return printable_latin1(name_and_version(s.net.game_name).first); }

std::string browse_listing_text(std::span<const LanSessionRow> rows) {
  std::string out = fmt::format("{} session(s):\n", rows.size());
  for (const auto& r : rows) {
    out += fmt::format("  {}   {}/{}   {}   ping {}\n", r.name, r.players, r.slots, r.address,
                       r.ping_ms ? fmt::format("{}", *r.ping_ms) : std::string("-"));
  }
  return out;
}

std::expected<std::string, sk::NetError> browse_listing(std::optional<float> seconds, BrowserContext context,
                                                        const BrowseSleep& sleep) {
  auto browser = open_lan_browser("browser", std::move(context));
  if (!browser) return std::unexpected(browser.error());
  const auto& clock = browser->context.clock;
  // NaN, 0 and negative times poll never; huge ones are capped far beyond any run.
  const double ns = seconds ? std::min(static_cast<double>(*seconds) * 1e9, 1e18) : 0.0;
  if (ns > 0.0) {
    const Instant deadline = clock() + static_cast<Instant>(ns);
    while (clock() < deadline) {
      poll_lan_browser(*browser);
      if (sleep) {
        sleep();
      } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(kBrowsePollNs));
      }
    }
  }
  const auto rows = lan_session_rows(*browser);
  return browse_listing_text(rows);
}

}  // namespace open_driftmoor::netplay::lobby
