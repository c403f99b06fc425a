/*
 * Opens the client link to a lobby and runs it, from sign-on through creating, joining and leaving
 * games to the rows for display. lobby_link sends the join and returns a session that owns a
 * LobbyLink; without that link no lobby message goes out. The flag request_pending, the own_game
 * copy and room.own_id tie the create, description, join and leave calls together. lobby_step is
 * meant to be called again and again: it sends the build identity once, notes the join time and
 * moves probe results into the reach map. The entry rows and the selected address are drawn from
 * that map.
 */
#include "open_driftmoor/netplay/internet.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/lobby.hpp"
#include "kvq_net/session.hpp"
#include "open_driftmoor/build_identity.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::internet {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::internet");

namespace comm = kvq_net::comm;
namespace lobby = kvq_net::lobby;
namespace udp = kvq_platform::udp;
using session::LinkJoined;
using session::LinkJoining;
using session::LobbyProbeResult;

constexpr std::string_view kFlow = "netplay";
constexpr std::uint8_t kBuildIdentity = 0xC7;
constexpr std::uint32_t kMeasured = 0;
constexpr std::uint32_t kNoMeasurement = 2;

// The result is a view into the caller's text and lives no longer than that text. Text made only
// of white space gives an empty view.
std::string_view trim(std::string_view t) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto b = t.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return t.substr(b, t.find_last_not_of(kSpace) - b + 1);
}

// Accepts plain decimal digits only, so signs, blanks and empty text fail. A number above 32 bits,
// such as 4294967296, fails as well and is not cut.
std::optional<std::uint32_t> digits_u32(std::string_view t) {
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The lowest and highest bytes stay zero: 0x12 and 0x34 give 0x00341200.
std::uint32_t value_a(std::uint8_t byte1, std::uint8_t byte2) {
  // Little-endian on the wire: byte 57 the first description byte, 58 the second.
  return (std::uint32_t{byte1} << 8) | (std::uint32_t{byte2} << 16);
}
// The first word takes the low half: 1 and 2 give 0x00020001.
std::uint32_t value_b(std::uint16_t first, std::uint16_t second) {
  return std::uint32_t{first} | (std::uint32_t{second} << 16);
}

// A failed send is only logged, at a level chosen by warn; callers do not learn of it.
void send_lobby(NetSession& s, std::span<const std::uint8_t> message, std::string_view what, bool warn) {
  const auto sent = kvq_net::session::send_game_message(s.net, message);
  if (sent) return;
  if (warn) {
    KVQ_WARN(what, field("error", sent.error().message()));
  } else {
    KVQ_DEBUG(what, field("error", sent.error().message()));
  }
}

// Forgets what the probes said of entries no longer listed, so a lobby that
// churns its entries cannot grow the maps.
void prune_probe_state(session::LobbyLink& link) {
  const auto listed = [&](std::uint32_t id) {
    return std::any_of(link.lists.players.begin(), link.lists.players.end(),
                       [&](const lobby::LobbyPlayer& p) { return p.id == id; });
  };
  std::erase_if(link.probes, [&](const auto& kv) { return !listed(kv.first); });
  std::erase_if(link.reach, [&](const auto& kv) { return !listed(kv.first); });
}

// The pointers lead into the link's player list and hold only until that list changes. An entry
// without a probe result is left out, just like an unreachable one.
std::vector<const lobby::LobbyPlayer*> reachable_entries(const session::LobbyLink& link) {
  std::vector<const lobby::LobbyPlayer*> out;
  for (const auto& p : link.lists.players) {
    const auto it = link.reach.find(p.id);
    if (it != link.reach.end() && it->second.reachable) out.push_back(&p);
  }
  return out;
}

}  // namespace

Bytes sign_on_record(std::string_view account, std::string_view password) {
  return lobby::lobby_join_name(account, password);
}

std::array<std::uint8_t, 32> game_name_field(std::string_view name, std::string_view version) {
  return comm::game_name_or_default(name, version);
}

kvq_net::message::GameMessage description_request(std::string_view name, std::string_view version,
                                                  std::uint8_t byte1, std::uint8_t byte2, std::uint16_t first,
                                                  std::uint16_t second) {
  return records::encode_description_message(0, game_name_field(name, version), value_a(byte1, byte2),
                                             value_b(first, second), 0);
}

session::LobbyLink new_lobby_link(Bytes sign_on, std::optional<SocketAddress> address, Instant start) {
  session::LobbyLink link;
  // Both ends of the channel stay in the link, because lobby_step puts results in at one end and
  // drains them at the other.
  auto [sender, receiver] = kvq_base::Channel<LobbyProbeResult>::open();
  link.result_sender = std::move(sender);
  link.results = std::move(receiver);
  link.sign_on = std::move(sign_on);
  link.address = address;
  link.start = start;
  return link;
}

std::optional<SocketAddress> resolve_lobby_address(std::string_view text) {
  udp::SystemResolver system;
  return resolve_lobby_address(text, system);
}

// Tries a purely numeric form first, which needs no resolver: four parts use the default port, a
// fifth part is the port. Other text is read as host and port and goes to the resolver.
std::optional<SocketAddress> resolve_lobby_address(std::string_view text, udp::Resolver& resolver) {
  const std::string_view t = trim(text);
  std::vector<std::uint32_t> parts;
  bool dotted = true;
  for (std::size_t at = 0; dotted;) {
    const std::size_t dot = t.find('.', at);
    const auto v = digits_u32(t.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    // An empty part or a sixth one ends the numeric reading, so "1.2.3.4." is treated as a host
    // name.
    if (!v || parts.size() == 5) {
      dotted = false;
      break;
    }
    parts.push_back(*v);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (dotted && (parts.size() == 4 || parts.size() == 5)) {
    // Numeric parts keep their low bits and are not refused: 257 becomes 1 in an address byte, and
    // 65537 becomes port 1.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(parts[i] & 0xFF); };
    const auto port = parts.size() == 5 ? static_cast<std::uint16_t>(parts[4] & 0xFFFF) : kLobbyPort;
    return SocketAddress::v4({byte(0), byte(1), byte(2), byte(3)}, port);
  }
  // Text without a colon gets the default port, so the search for the last colon below always
  // finds one. That keeps colon + 1 in range.
  const std::string named = t.find(':') != std::string_view::npos ? std::string(t) : fmt::format("{}:{}", t, kLobbyPort);
  const std::size_t colon = named.rfind(':');
  std::string_view host = std::string_view(named).substr(0, colon);
  // Square brackets around the host are taken off before the lookup.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const auto port = digits_u32(std::string_view(named).substr(colon + 1));
  if (host.empty() || !port || *port > 0xFFFF) return std::nullopt;
  const auto found = resolver.resolve(host, static_cast<std::uint16_t>(*port));
  if (!found) return std::nullopt;
  // The first IPv4 result wins. A host that has only IPv6 addresses counts as not resolved.
  for (const auto& a : *found) {
    if (a.is_v4()) return a;
  }
  return std::nullopt;
}

std::expected<NetSession, kvq_net::socket::NetError> lobby_link(const LinkRequest& request,
                                                               const session::OpenContext& context) {
  // The join and the hello carry the sign-on: no traffic record for this endpoint.
  kvq_net::socket::Switches switches = context.switches;
  // The record is switched off in a copy, so the caller's context keeps its own setting.
  switches.dump.reset();
  // Port 0 lets the system choose a free local port.
  auto endpoint = kvq_net::socket::open_udp_endpoint(udp::SocketAddress::v4({0, 0, 0, 0}, 0), switches);
  if (!endpoint) return std::unexpected(endpoint.error());
  auto net = kvq_net::session::new_joiner_session(std::move(*endpoint),
                                                  comm::session_identity_block(comm::kApplicationGuid), context.clock);
  const Bytes name = kvq_formats::text::encode_latin1(request.player_name);
  Bytes sign_on = sign_on_record(request.account, request.password);

  std::optional<session::PendingJoin> pending;
  // An address that did not resolve is no error here: the caller still gets a session, just
  // without a pending join. A join that cannot be sent does end the call with an error.
  if (!request.address) {
    KVQ_INFO("lobby link: the address does not resolve (the connect runs out its deadline)");
  } else {
    const auto text = comm::join_name_parts(request.player_name, kShippedVersion, request.game_version);
    if (auto sent = kvq_net::session::send_join(net, *request.address, sign_on, text); !sent) {
      return std::unexpected(sent.error());
    }
    KVQ_INFO("lobby link: 'j' sent (0x48E1A0 kind 1)", field("t", display(request.address->to_string())));
    pending = session::PendingJoin{name, *request.address, net.clock()};
  }
  NetSession s = session::new_netplay_state(std::move(net), "signon", std::move(pending));
  s.identity_text = comm::format_session_identity(comm::kApplicationGuid);
  // The name is cut to the size of the field, and the smaller length also keeps the copy within a
  // short name.
  std::copy_n(name.begin(), std::min(name.size(), s.host_player_name.size()), s.host_player_name.begin());
  s.game_version = request.game_version;
  // The sign-on is moved only now, since send_join needed it above. The link takes the session's
  // start time, from which lobby_step later measures the join time.
  s.lobby = std::make_unique<session::LobbyLink>(new_lobby_link(std::move(sign_on), request.address, s.started_at));
  return s;
}

bool send_create(NetSession& s, std::string_view name, std::uint8_t byte1) {
  const bool running = !s.is_client || session::in_running_room(s);
  // A new game needs a running room, a lobby link and no game of one's own yet; a negative own_id
  // stands for none.
  if (!running || s.room.own_id >= 0 || !s.lobby) return false;
  s.lobby->request_pending = true;
  // The copy is kept before the send and stays if the send fails. send_description compares later
  // values with it, beginning at byte1 and three zeros.
  s.lobby->own_game = session::LobbyOwnGame{std::string(name), s.game_version, byte1, 0, 0, 0};
  send_lobby(s, description_request(name, s.game_version, byte1, 0, 0, 0), "CREATE not sent", true);
  KVQ_LOG_INFO(kFlow, "lobby: CREATE (0xB4 id 0)", field("name", name));
  return true;
}

void send_description(NetSession& s, std::uint8_t byte1, std::uint8_t byte2, std::uint16_t first,
                      std::uint16_t second) {
  // The packed values are stored even without a lobby or an own game, ahead of the early returns.
  s.description_a = value_a(byte1, byte2);
  s.description_b = value_b(first, second);
  if (!s.lobby || !s.lobby->own_game) return;
  auto& own = *s.lobby->own_game;
  // Unchanged values send nothing, so the call can be repeated freely with the same arguments.
  if (own.byte1 == byte1 && own.byte2 == byte2 && own.first == first && own.second == second) return;
  own.byte1 = byte1;
  own.byte2 = byte2;
  own.first = first;
  own.second = second;
  if (s.room.own_id >= 0) {
    send_lobby(s, description_request(own.name, own.version, byte1, byte2, first, second), "description not sent",
               false);
  }
}

// game_index counts within the current game list, and the list may have changed since the rows
// were drawn. The version is tested before the player count, so a full game of another version
// gives WrongVersion. Sent means that the tests passed; a failed send is only logged.
JoinRequestResult send_join_request(NetSession& s, std::size_t game_index) {
  if (!s.lobby || game_index >= s.lobby->lists.games.size()) return JoinRequestResult::NotSent;
  const lobby::LobbyGame& game = s.lobby->lists.games[game_index];
  if (game.suffix != s.game_version) return JoinRequestResult::WrongVersion;
  if (game.players >= kFullGame) return JoinRequestResult::Full;
  s.lobby->request_pending = true;
  // The low 24 bits of the id travel high byte first: 0x01020304 goes out as 02, 03, 04.
  const std::uint32_t id = game.id & 0xFFFFFF;
  const Bytes request{kJoinRequest, static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
                      static_cast<std::uint8_t>(id)};
  send_lobby(s, request, "JOIN not sent", true);
  KVQ_LOG_INFO(kFlow, "lobby: JOIN (0xB6)", field("id", id));
  return JoinRequestResult::Sent;
}

void leave_lobby_game(NetSession& s) {
  // There is something to leave if a request is open or a game has given an id. Otherwise the call
  // changes nothing.
  if (!s.lobby || (!s.lobby->request_pending && s.room.own_id < 0)) return;
  s.lobby->request_pending = false;
  s.lobby->own_game.reset();
  const Bytes leave{kLeaveRequest};
  send_lobby(s, leave, "0xBA not sent", false);
  // The rows are cleared only when in a game, so this test has to come before own_id is set to -1
  // below.
  if (s.room.own_id >= 0) s.room.players.clear();
  s.own_id = session::kNoPlayer;
  s.race_mask = 0;
  s.room.own_id = -1;
  s.changed = true;
}

bool link_failed(const NetSession& s) {
  if (!s.is_client) return false;
  if (s.host_link_lost) return true;
  if (!s.link) return false;
  if (const auto* joining = std::get_if<LinkJoining>(&*s.link)) {
    // The deadline itself still counts as in time; only a longer wait fails.
    return s.net.clock() - joining->since > kLinkDeadlineNs;
  }
  // A joined link has failed only at comm_state 4. A state that has not arrived compares unequal
  // and so is no failure.
  if (std::holds_alternative<LinkJoined>(*s.link)) return s.comm_state == 4u;
  return false;
}

std::vector<LobbyEntryRow> lobby_entry_rows(const NetSession& s) {
  std::vector<LobbyEntryRow> rows;
  if (!s.lobby) return rows;
  for (const auto* p : reachable_entries(*s.lobby)) {
    // The lookup with at cannot throw, because reachable_entries returns only ids that are in the
    // reach map.
    rows.push_back({p->id, printable_text(p->name), p->high, p->low, s.lobby->reach.at(p->id).ping_ms});
  }
  return rows;
}

std::vector<LobbyGameRow> lobby_game_rows(const NetSession& s) {
  std::vector<LobbyGameRow> rows;
  if (!s.lobby) return rows;
  rows.reserve(s.lobby->lists.games.size());
  // The rows keep the order of the game list, so a row's position can be passed to
  // send_join_request while the list stays the same.
  for (const auto& g : s.lobby->lists.games) {
    rows.push_back({g.id, printable_text(g.name), printable_text(g.suffix), g.value_byte1, g.value_byte2, g.word_a,
                    g.word_b, g.players});
  }
  return rows;
}

std::optional<SocketAddress> selected_lobby_address(const NetSession& s) {
  if (!s.lobby) return std::nullopt;
  const auto entries = reachable_entries(*s.lobby);
  if (entries.empty()) return std::nullopt;
  // A selection past the end falls back to the last entry: 5 with three entries gives index 2. The
  // empty test above keeps size() - 1 from wrapping round.
  const std::size_t i = std::min(s.lobby->selection, entries.size() - 1);
  return lobby::game_address(entries[i]->name);
}

Bytes build_identity_message(std::string_view text) {
  Bytes m;
  // Four leading bytes and the closing zero make up the extra five: "ab" gives C7 00 00 01 61 62
  // 00.
  m.reserve(text.size() + 5);
  for (const std::uint8_t b : {kBuildIdentity, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{1}}) m.push_back(b);
  for (const char c : text) m.push_back(static_cast<std::uint8_t>(c));
  m.push_back(0);
  return m;
}

void lobby_step(NetSession& s) {
  if (!s.lobby) return;
  session::LobbyLink& link = *s.lobby;
  if (s.comm_state == 14 && !link.build_identity_sent) {
    // Raised first: a failed send is not repeated.
    link.build_identity_sent = true;
    const std::string text = build::identity_text();
    if (const auto sent = kvq_net::session::send_game_message(s.net, build_identity_message(text)); sent) {
      KVQ_INFO("lobby link: build identity sent (0xC7, port-only)", field("build", text));
    } else {
      KVQ_DEBUG("build identity not sent", field("error", sent.error().message()));
    }
  }
  // Taken once, at the first step that finds the link joined. The lower bound of 1 turns a join
  // within the same millisecond into 1 ms.
  if (!link.join_time_ms && s.link && std::holds_alternative<LinkJoined>(*s.link)) {
    const std::int64_t ms = (s.net.clock() - link.start) / 1'000'000;
    link.join_time_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 1, 0xFFFFFFFF));
  }
  // Has to run before the results are read, since the loop below drops results whose probe entry
  // is gone.
  prune_probe_state(link);
  while (auto r = link.results.try_recv()) {
    // A result for an entry that left the list meanwhile is dropped.
    if (!link.probes.contains(r->entry_id)) continue;
    session::LobbyReach& reach = link.reach[r->entry_id];
    reach.reachable = r->outcome == kMeasured || r->outcome == kNoMeasurement;
    // A reachable entry without a measurement shows the join time as its ping, or 1 while there is
    // no join time.
    reach.ping_ms = r->outcome == kMeasured ? r->value : link.join_time_ms.value_or(1);
    s.changed = true;
  }
  const Instant now = s.net.clock();
  // The entry in probes keeps a player from being probed twice, while one who leaves the list and
  // comes back is probed anew. A result sent here is read in the next step, because the channel
  // has already been drained.
  for (const auto& p : link.lists.players) {
    if (link.probes.contains(p.id)) continue;
    link.probes.emplace(p.id, now);
    (void)link.result_sender.send(LobbyProbeResult{p.id, kNoMeasurement, 0});
  }
}

}  // namespace open_driftmoor::netplay::internet
