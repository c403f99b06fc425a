#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_net/message.hpp"
#include "kvq_net/socket.hpp"
#include "kvq_platform/udp.hpp"
#include "open_driftmoor/netplay/session.hpp"

// Internet play through a lobby server that speaks the room protocol: the
// link (a client session whose host is the lobby), the requests this machine
// makes of the lobby (create, describe, join, leave), the rows the screens
// show of the lobby's lists, and the pump's lobby step. Main thread only.
namespace open_driftmoor::netplay::internet {

using session::Bytes;
using session::Instant;
using session::NetSession;
using session::SocketAddress;

inline constexpr std::uint16_t kLobbyPort = 9442;
inline constexpr std::int64_t kLinkDeadlineNs = 16'000'000'000;
inline constexpr std::uint8_t kJoinRequest = 0xB6;
inline constexpr std::uint8_t kLeaveRequest = 0xBA;
inline constexpr std::uint32_t kFullGame = 8;

// 'c', the account's first 32 characters, then '~' and the password's first
// 7 when there is one; Latin-1, at most 51 bytes. A secret: never logged.
Bytes sign_on_record(std::string_view account, std::string_view password);

// The 32-byte game name field: the name ("Game" when empty) cut to 31
// characters, '~', the version; cut to 31 bytes, zero-padded.
std::array<std::uint8_t, 32> game_name_field(std::string_view name, std::string_view version);

// The 80-byte game description 0xB4 of a request (id 0, no players).
kvq_net::message::GameMessage description_request(std::string_view name, std::string_view version,
                                                  std::uint8_t byte1, std::uint8_t byte2, std::uint16_t first,
                                                  std::uint16_t second);

session::LobbyLink new_lobby_link(Bytes sign_on, std::optional<SocketAddress> address, Instant start);

// The lenient dotted form a.b.c.d or a.b.c.d.port (each part ASCII digits
// within 32 bits, bytes and port their low bits), else a name lookup of
// "host:port" (":9442" added when the text has no ':'); the first IPv4 answer.
std::optional<SocketAddress> resolve_lobby_address(std::string_view text, kvq_platform::udp::Resolver& resolver);
std::optional<SocketAddress> resolve_lobby_address(std::string_view text);

struct LinkRequest {
  std::optional<SocketAddress> address;  // none: the session stays Joining until link_failed
  std::string player_name;
  std::string account;
  std::string password;
  std::string game_version = "3.5";
};

// A client session linked to the lobby; the transport error when no socket
// opens or the join cannot be sent. The endpoint never writes the traffic
// record: the join carries the sign-on.
std::expected<NetSession, kvq_net::socket::NetError> lobby_link(const LinkRequest& request,
                                                               const session::OpenContext& context = {});

// Whether the CREATE request was made (also when its send failed).
bool send_create(NetSession& s, std::string_view name, std::uint8_t byte1);
void send_description(NetSession& s, std::uint8_t byte1, std::uint8_t byte2, std::uint16_t first,
                      std::uint16_t second);

enum class JoinRequestResult : std::uint8_t { Sent, NotSent, WrongVersion, Full };
JoinRequestResult send_join_request(NetSession& s, std::size_t game_index);

void leave_lobby_game(NetSession& s);

// The link did not come up within 16 s, ran out, or the lobby dropped it.
bool link_failed(const NetSession& s);

// Texts from the lobby are printable (control characters become '?').
struct LobbyEntryRow {
  std::uint32_t id = 0;
  std::string name;
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  std::uint32_t ping_ms = 0;
  friend bool operator==(const LobbyEntryRow&, const LobbyEntryRow&) = default;
};
struct LobbyGameRow {
  std::uint32_t id = 0;
  std::string name;
  std::string version;
  std::uint8_t byte1 = 0;
  std::uint8_t byte2 = 0;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint32_t players = 0;
  friend bool operator==(const LobbyGameRow&, const LobbyGameRow&) = default;
};

// The reachable entries, in list order.
std::vector<LobbyEntryRow> lobby_entry_rows(const NetSession& s);
std::vector<LobbyGameRow> lobby_game_rows(const NetSession& s);
// The selected reachable entry's address (selection clamped to the last).
std::optional<SocketAddress> selected_lobby_address(const NetSession& s);

// The message that tells the lobby server this build: [0xC7, 0, 0, 1, text, NUL].
Bytes build_identity_message(std::string_view text);

// The pump's lobby step: the build identity once the room runs, the join time, the probe results, and a "no
// measurement" result for every entry not yet probed. Entries are not probed
// by threads: a lobby may list thousands.
void lobby_step(NetSession& s);

}  // namespace open_driftmoor::netplay::internet
