#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_net/comm.hpp"
#include "kvq_net/limit.hpp"
#include "kvq_net/reliable.hpp"
#include "kvq_net/socket.hpp"

// One machine's transport state in a network game: the endpoint, the role
// (host or joiner), the host's peer slots, a reliable channel per peer
// address, the outboxes that pace batched messages, and the socket pump that
// drains the endpoint every frame.
namespace kvq_net::session {

using Bytes = std::vector<std::uint8_t>;
using socket::NetError;
using socket::SocketAddress;

// Monotonic nanoseconds; tests pass their own.
using Clock = std::function<std::int64_t()>;
Clock steady_clock();

inline constexpr std::size_t kOutboxCapacity = 256;
inline constexpr std::size_t kMaxReadsPerPump = 512;
inline constexpr std::uint32_t kPingEvery = 100;  // 1/64 s steps
inline constexpr std::uint32_t kSilence = 450;    // 1/64 s steps
inline constexpr std::int64_t kPeerDeadlineNs = 3'523'437'500;  // 451/128 s
inline constexpr std::size_t kPeerRecordSize = 92;

// Description answers per source address: a browser asks each host at most
// three times a second (broadcast, loopback, a typed address) and keeps a
// host it heard within 7.5 s, so 4 a second with 8 saved covers two browsers
// behind one address. Strangers' short requests (every probe is one) also
// share 64 answers a second over all sources: sixteen browsers' worth, and
// at most 11 KB a second of answers whatever the sources claim to be.
inline constexpr limit::Rate kDescribePerSource{4, 8};
inline constexpr limit::Rate kDescribeOverall{64, 64};
// Peer-record queries ('g') share the description rates: per source for
// everyone, and strangers' short queries the overall cap as well.
// Join answers per source address: a joiner repeats its join once a second
// until answered, so this leaves room for several behind one address.
inline constexpr limit::Rate kJoinPerSource{4, 8};
// Slots that may be held at once by joiners not yet greeted (ready): the
// join key is all zeros, so anyone may take a slot for the greeting's
// deadline; joins that never greet, renewed from fresh ports, then keep
// these few and never the whole room. An honest joiner greets at once.
inline constexpr std::size_t kMaxUngreetedPeers = 3;
// The reliable channel's longest retransmission interval: a peer whose
// outbox stayed full that long took nothing in it, and counts as lost.
inline constexpr std::int64_t kOutboxGiveUpNs =
    std::int64_t{reliable::kMaxTimeout} * 1'000'000'000 / 128;
// Repeated warnings are written at most this often, with their count.
inline constexpr std::int64_t kRepeatLogNs = 1'000'000'000;

struct OutboxStats {
  std::uint64_t queued = 0;        // messages pushed
  std::uint64_t sent_at_once = 0;  // pushed and sent in the same call
  std::uint64_t sent_by_pump = 0;  // sent by a later pump
  std::uint64_t refused = 0;       // offers the reliable channel refused
  std::uint64_t deepest = 0;       // the longest the queue has been
  std::uint64_t overflowed = 0;    // pushes refused because the queue was full
  friend bool operator==(const OutboxStats&, const OutboxStats&) = default;
};
// "OutboxStats { queued: 0, sent_at_once: 0, ... }"
std::string debug_text(const OutboxStats& s);

struct Outbox {
  std::deque<Bytes> queue;  // oldest first, at most kOutboxCapacity
  OutboxStats stats;
  bool idle = true;  // the last pump found nothing to send
  std::optional<std::int64_t> full_since;  // clock ns of the first refusal while full
  limit::CountedReport full_report;  // the "outbox full" lines
};

struct PeerSlot {
  Outbox outbox;
  std::int64_t deadline = 0;  // clock ns; live in descriptions until then
  std::int64_t admitted = 0;  // clock ns
  SocketAddress address;
  std::array<std::uint8_t, 15> name{};  // Latin-1, zero-padded
  comm::AddressRecord address_record{};
  std::uint32_t silence = kSilence;  // 1/64 s steps left before removal
  std::array<std::uint8_t, kPeerRecordSize> peer_record{};
  std::uint32_t join_id = 0;  // of the join that admitted it; its leave must carry it
  bool ready = false;  // until set, the outbox is not pumped
};

// The status of a refusing join answer.
struct RefuseStatus {
  enum class Kind : std::uint8_t { NameTaken, Full, Refused, Other };
  Kind kind = Kind::Other;
  std::int32_t status = 0;  // as received

  static RefuseStatus decode(std::int32_t status);
  friend bool operator==(const RefuseStatus&, const RefuseStatus&) = default;
};

namespace event {
struct Found {
  SocketAddress from;
  comm::SessionDescription describe;
  friend bool operator==(const Found&, const Found&) = default;
};
struct Joined {
  std::uint32_t slot = 0;
  friend bool operator==(const Joined&, const Joined&) = default;
};
struct Refused {
  RefuseStatus status;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct PeerJoined {
  SocketAddress from;
  std::uint32_t slot = 0;
  friend bool operator==(const PeerJoined&, const PeerJoined&) = default;
};
struct PeerLeft {
  std::uint32_t slot = 0;
  friend bool operator==(const PeerLeft&, const PeerLeft&) = default;
};
struct Data {
  Bytes bytes;
  std::optional<std::uint32_t> slot;
  SocketAddress from;
  friend bool operator==(const Data&, const Data&) = default;
};
// Never raised by the transport.
struct Quit {
  SocketAddress from;
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace event

using SessionEvent = std::variant<event::Found, event::Joined, event::Refused, event::PeerJoined,
                                  event::PeerLeft, event::Data, event::Quit>;

// Datagrams the pump threw away, by cause.
struct DropStats {
  std::uint64_t unknown_sender = 0;  // not from an admitted peer, the host, or the join's target
  std::uint64_t oversized = 0;       // over 282 bytes
  std::uint64_t bad_tag = 0;         // a tag this role does not take
  std::uint64_t short_body = 0;      // below the tag's minimum
  std::uint64_t bad_slot = 0;        // a slot at or beyond the slot count
  std::uint64_t stale_id = 0;        // a join id that is not this session's
  std::uint64_t rate_limited = 0;    // requests and joins beyond their source's rate
  std::uint64_t refused_joins = 0;   // joins with a wrong key or version, or control bytes
  std::uint64_t ungreeted_cap = 0;   // joins refused while too many slots await their greeting
  std::uint64_t wrong_role = 0;      // a player's host-only message, or one naming another player
  std::uint64_t foreign_leave = 0;   // a leave without the peer's own join id and slot
  std::uint64_t stranger_queries = 0;  // peer-record queries from outside the room, told no record
  friend bool operator==(const DropStats&, const DropStats&) = default;
};

// What a join must carry to be admitted, besides the all-zero join key and
// texts without control bytes.
struct JoinRules {
  std::string version;  // the host's version text; empty admits any version
};

struct Session {
  socket::UdpEndpoint endpoint;
  std::array<std::uint8_t, 32> identity{};
  std::array<std::uint8_t, 32> game_name{};
  std::vector<std::optional<PeerSlot>> slots;
  Outbox outbox;
  bool outbox_ready = false;
  std::optional<std::uint32_t> pending_join_id;
  std::optional<std::uint32_t> own_slot;
  Clock clock;
  std::int64_t start = 0;  // clock ns
  std::optional<SocketAddress> host;
  std::set<SocketAddress> heard;
  std::map<SocketAddress, reliable::ReliableChannel> channels;
  std::uint32_t join_counter = 1;
  std::uint32_t last_join_id = 0;
  std::uint32_t max_players = 9;
  std::uint32_t active_mask = 0;
  std::uint32_t peer_limit = 7;
  std::uint32_t ping_countdown = kPingEvery;
  std::uint32_t host_silence = kSilence;
  bool joiner = true;
  bool relay = false;
  std::int64_t last_step = 0;  // the 1/64 s step the countdowns last reached
  DropStats drops;
  JoinRules join_rules;
  limit::SourceLimiter describe_limit{kDescribePerSource, kDescribeOverall};
  limit::SourceLimiter join_limit{kJoinPerSource};
  limit::CountedReport wrong_role_report;  // the "message dropped" lines
  limit::SourceLimiter query_limit{kDescribePerSource, kDescribeOverall};
};

Session new_joiner_session(socket::UdpEndpoint endpoint, const std::array<std::uint8_t, 32>& identity,
                           Clock clock = steady_clock());
Session new_host_session(socket::UdpEndpoint endpoint, const std::array<std::uint8_t, 32>& game_name,
                         const std::array<std::uint8_t, 32>& identity, std::uint32_t max_players,
                         Clock clock = steady_clock());

// 1/128 s ticks since the session opened.
reliable::Tick session_clock(const Session& s);

std::expected<void, NetError> send_game_message(Session& s, std::span<const std::uint8_t> message);
std::expected<void, NetError> session_send(Session& s, std::span<const SocketAddress> destinations,
                                           std::span<const std::uint8_t> message);
std::expected<void, NetError> send_to_peer(Session& s, const SocketAddress& destination,
                                           std::span<const std::uint8_t> message, bool batch, reliable::Tick now);
// Whether a joiner's outbox offered a message; always false at a host.
bool pump_outbox(Session& s);
// `slot` must be below the slot count.
void remove_peer(Session& s, std::size_t slot, std::vector<SessionEvent>& events);
bool eject_peer(Session& s, std::size_t slot);
void refresh_peer_deadline(Session& s, const SocketAddress& source);
// Marks a peer's room messages built, so its outbox is pumped.
void set_peer_ready(Session& s, std::size_t slot, bool ready);
std::string data_layer_summary(const Session& s);

// Whether the player of peer slot `slot` (player id slot + 1) may send this
// payload: none of the host's own messages, and barrier marks, car states
// and file chunks only under its own player id.
bool peer_may_send(std::size_t slot, std::span<const std::uint8_t> payload);

// The socket pump: at most kMaxReadsPerPump datagrams, then the channel polls.
std::vector<SessionEvent> pump_socket(Session& s);
// One datagram as the pump handles it.
void dispatch_datagram(Session& s, const socket::Datagram& d, std::vector<SessionEvent>& events);
// The reliable channels' timers: retransmissions and standalone acks.
void poll_channels(Session& s);
// The ping and silence countdowns, in 1/64 s steps of the clock; a peer
// whose outbox stayed full for kOutboxGiveUpNs is removed as lost.
std::vector<SessionEvent> ping_tick(Session& s);
// Refuses (status -3) a join whose key is not all zero, whose label or player
// name holds control bytes, or whose join text names another version than
// the session's rules.
void admit_joiner(Session& s, const SocketAddress& from, std::span<const std::uint8_t> body,
                  std::vector<SessionEvent>& events);
std::expected<void, NetError> send_join(Session& s, const SocketAddress& host, std::span<const std::uint8_t> first_text,
                                        std::span<const std::uint8_t> player_name);
std::expected<void, NetError> send_leave(Session& s);
std::expected<void, NetError> describe_session(Session& s, const SocketAddress& destination, std::uint32_t id);
void note_send_failure(const std::expected<std::size_t, NetError>& result, std::string_view label,
                       const SocketAddress& destination);

}  // namespace kvq_net::session
