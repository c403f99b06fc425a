/*
 * Runs one UDP session, as a host with a table of peer slots or as a joiner that knows one host.
 * pump_socket reads datagrams and dispatch_datagram sorts them by tag, checks the sender and turns
 * them into events for the caller. Outgoing game messages go straight out as unsequenced frames or
 * wait in an outbox, which pump_outbox empties into the reliable channel. ping_tick counts down
 * silence and removes lost peers. The parts share the Session: slots and active_mask change
 * together, and channels and heard are keyed by address.
 */
#include "kvq_net/session.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_net/message.hpp"

KVQ_LOG_TARGET("kvq_net::session");

namespace kvq_net::session {

namespace {

namespace sk = kvq_net::socket;
namespace rel = kvq_net::reliable;
using kvq_platform::udp::ErrorKind;
using Span = std::span<const std::uint8_t>;

constexpr std::size_t kMaxSlots = 32;  // one bit each in the masks

// Precondition: four bytes exist from `at` on. dispatch_datagram ensures this through minimum_body
// for most tags, and the remaining readers test the size themselves.
std::uint32_t be32(Span b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The clock counts nanoseconds; dividing by 1000 gives microseconds since the session was created.
std::int64_t elapsed_us(const Session& s) { return (s.clock() - s.start) / 1000; }

// Shifting a 32-bit mask by 32 or more is undefined, so larger indices simply read as not set.
bool bit(std::uint32_t mask, std::size_t i) { return i < kMaxSlots && ((mask >> i) & 1u) != 0; }

// A joiner has no peers, so it gets no slot even for a matching address. On a host, an empty
// result means the sender is a stranger.
std::optional<std::size_t> peer_slot(const Session& s, const SocketAddress& a) {
  if (s.joiner) return std::nullopt;
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    if (s.slots[i] && s.slots[i]->address == a) return i;
  }
  return std::nullopt;
}

bool is_host(const Session& s, const SocketAddress& a) { return s.joiner && s.host && *s.host == a; }

void note(const std::expected<void, NetError>& r, std::string_view label, const SocketAddress& to) {
  if (r) return;
  note_send_failure(std::unexpected(r.error()), label, to);
}

// Channels are created on first use, for sending or receiving, and live until remove_peer erases
// them.
rel::ReliableChannel& channel_of(Session& s, const SocketAddress& a, rel::Tick now) {
  auto it = s.channels.find(a);
  if (it == s.channels.end()) it = s.channels.emplace(a, rel::ReliableChannel(now)).first;
  return it->second;
}

// Until something has been heard from the address, each frame is preceded by a connect datagram.
// Failures are logged and not returned; a sequenced frame is already recorded in its channel by
// then.
void send_frame(Session& s, const SocketAddress& to, Span frame) {
  if (!s.heard.contains(to)) note_send_failure(sk::send_datagram(s.endpoint, to, sk::kTagConnect, {}), "connect", to);
  note_send_failure(sk::send_datagram(s.endpoint, to, sk::kTagFrame, frame), "frame", to);
}

// Offers one message to a peer's channel as a sequenced frame.
bool offer_to(Session& s, const SocketAddress& to, Span m) {
  const rel::Tick now = session_clock(s);
  auto frame = rel::send_reliable(channel_of(s, to, now), m, now);
  // The channel did not take the message, so it stays with the caller, which keeps it queued for a
  // later try.
  if (!frame) return false;
  send_frame(s, to, *frame);
  return true;
}

bool offer_to_host(Session& s, Span m) {
  // Before the join answer has assigned a slot the offer fails, and the message waits in the
  // outbox.
  if (!s.host || !s.own_slot) return false;
  return offer_to(s, *s.host, m);
}

NetError outbox_error(std::string text) { return NetError{ErrorKind::Other, std::move(text), std::nullopt}; }

// A message has left a full queue: it takes pushes again.
void took_one(Outbox& box) {
  // full_since marks how long pushes have been refused without progress, so one message leaving is
  // enough to restart that time for drop_stuck_peers.
  if (box.queue.size() < kOutboxCapacity) box.full_since.reset();
}

// Queues a message and, when the box is idle, offers the front of the queue at once. Further
// pushes then wait for pump_outbox, which sets idle again when it finds the queue empty. Success
// means the message was queued, not that it was sent.
template <class Offer>
std::expected<void, NetError> outbox_push(Outbox& box, Span m, std::int64_t now, const SocketAddress* to,
                                          Offer&& offer) {
  if (m.empty() || m.size() > rel::kMaxPayload) {
    // A frame holds at most 255 payload bytes: such a message could never
    // leave and would block the queue.
    box.stats.refused += 1;
    KVQ_WARN("kvq-net: batched message refused: 1 to 255 bytes fit a frame", field("length", m.size()));
    return std::unexpected(outbox_error(fmt::format("a batched message of {} bytes does not fit a frame", m.size())));
  }
  if (box.queue.size() >= kOutboxCapacity) {
    box.stats.overflowed += 1;
    // Set by the first refused push, not by the push that fills the queue: a full queue that
    // nobody adds to does not count as stuck.
    if (!box.full_since) box.full_since = now;
    // A peer that never acknowledges refuses every push: one line a second.
    if (const auto count = box.full_report.note(now, kRepeatLogNs)) {
      KVQ_WARN("kvq-net: outbox full, message not queued",
               field("to", to != nullptr ? to->to_string() : std::string("host")), field("waiting", box.queue.size()),
               field("count", *count), field("message", static_cast<unsigned>(m[0])));
    }
    return std::unexpected(outbox_error(fmt::format("outbox full ({} messages waiting)", box.queue.size())));
  }
  box.queue.emplace_back(m.begin(), m.end());
  box.stats.queued += 1;
  box.stats.deepest = std::max<std::uint64_t>(box.stats.deepest, box.queue.size());
  if (box.idle) {
    // Offers the oldest message rather than the new one, so the order holds if others are still
    // waiting. A refused offer leaves it at the front.
    if (offer(Span(box.queue.front()))) {
      box.queue.pop_front();
      box.stats.sent_at_once += 1;
      took_one(box);
    } else {
      box.stats.refused += 1;
    }
    box.idle = false;
  }
  return {};
}

enum class RelayClass { None, Direct, Outbox };

// Decides how a host passes a player's payload on, by its first byte: not at all, at once as an
// unsequenced frame, or through each receiver's outbox. Values below 0xB0 are not relayed, and
// values from 0xB0 up that are not listed take the outbox.
RelayClass relay_class(Span p) {
  if (p.empty()) return RelayClass::Direct;
  const std::uint8_t m = p[0];
  if (m < 0xB0) return RelayClass::None;
  switch (m) {
    case 0xB3:
    case 0xB7:
    case 0xBB:
    case 0xBC:
    case 0xC3:
    case 0xC5:
    case 0xFF:
      return RelayClass::None;
    case 0xBE:
    case 0xC4:
      return RelayClass::Direct;
    default:
      return RelayClass::Outbox;
  }
}

void relay_payload(Session& s, const SocketAddress& from, Span p) {
  const RelayClass c = relay_class(p);
  if (c == RelayClass::None) return;
  // 0xBD is also returned to the player who sent it; other payloads go to the remaining players.
  const bool back_to_sender = !p.empty() && p[0] == 0xBD;
  std::vector<SocketAddress> to;
  for (const auto& slot : s.slots) {
    if (slot && (back_to_sender || slot->address != from)) to.push_back(slot->address);
  }
  const rel::Tick now = session_clock(s);
  for (const SocketAddress& d : to) note(send_to_peer(s, d, p, c == RelayClass::Outbox, now), "relay", d);
}

std::expected<comm::AddressRecord, NetError> local_record(const Session& s) {
  const auto local = s.endpoint.socket.local_address();
  if (!local) return std::unexpected(NetError::from(local.error()));
  const auto record = sk::address_record(*local);
  if (!record) {
    return std::unexpected(NetError{ErrorKind::Unsupported, "the protocol has no IPv6 address record", std::nullopt});
  }
  return *record;
}

Session base_session(sk::UdpEndpoint endpoint, const std::array<std::uint8_t, 32>& identity, Clock clock) {
  // The clock must be read before it is moved into the session below. This first reading becomes
  // the start that elapsed_us measures from.
  const std::int64_t now = clock();
  // The values are matched to the fields of Session by position, so a field added or moved there
  // needs the same change here.
  return Session{std::move(endpoint), identity, {}, {}, {}, false, std::nullopt, std::nullopt, std::move(clock), now,
                 std::nullopt, {}, {}, 1, 0, 9, 0, 7, kPingEvery, kSilence, true, false, 0, {}, {},
                 limit::SourceLimiter(kDescribePerSource, kDescribeOverall), limit::SourceLimiter(kJoinPerSource), {},
                 limit::SourceLimiter(kDescribePerSource, kDescribeOverall)};
}

// A host passes on and acts on a player's payload only when that player may
// send it; the refusals are counted and reported once a second.
bool accept_from_peer(Session& s, std::size_t slot, Span p) {
  if (peer_may_send(slot, p)) return true;
  s.drops.wrong_role += 1;
  if (const auto count = s.wrong_role_report.note(s.clock(), kRepeatLogNs)) {
    // Reading p[0] is valid here because peer_may_send accepts an empty payload, so a refused one
    // has at least one byte.
    KVQ_WARN("kvq-net: a player's message dropped: only the host sends it, or it names another player",
             field("slot", slot), field("message", static_cast<unsigned>(p[0])), field("count", *count));
  }
  return false;
}

// A leave removes a peer only when it carries the peer's own join id and
// slot: its address alone is not enough.
bool own_leave(const Session& s, std::size_t slot, Span body) {
  const auto record = comm::read_leave_record(body);
  // The slot must be occupied, since it is dereferenced without a test; the caller has just
  // obtained it from peer_slot.
  return record && record->join_id == s.slots[slot]->join_id &&
         record->own_slot == static_cast<std::int32_t>(slot);
}

// Takes a frame from a known sender, feeds it to that sender's channel and handles the payloads
// the channel releases. On a host each payload must pass the permission check before it is relayed
// or reported.
void dispatch_frame(Session& s, const SocketAddress& from, Span body, std::vector<SessionEvent>& events) {
  const auto peer = peer_slot(s, from);
  if (s.joiner ? !is_host(s, from) : !peer) {
    s.drops.unknown_sender += 1;
    return;
  }
  s.heard.insert(from);
  if (peer) s.slots[*peer]->silence = kSilence;
  // An empty frame has no header to parse. On a host it still shows that the peer is alive and
  // extends its deadline.
  if (body.empty()) {
    if (!s.joiner) refresh_peer_deadline(s, from);
    return;
  }
  if (s.joiner) s.host_silence = kSilence;
  // Byte 5 holds the payload length. The header test must come first, or body[5] could lie past
  // the end; extra bytes after the payload are accepted.
  if (body.size() < rel::kHeaderSize || body.size() < rel::kHeaderSize + body[5]) {
    s.drops.short_body += 1;
    return;
  }
  const rel::Tick now = session_clock(s);
  auto delivered = rel::reliable_receive(channel_of(s, from, now), body, now);
  std::optional<std::uint32_t> slot;
  if (peer) slot = static_cast<std::uint32_t>(*peer);
  for (Bytes& p : delivered) {
    if (peer && !accept_from_peer(s, *peer, p)) continue;
    // Relaying must precede the push below, which moves the payload away.
    if (!s.joiner && s.relay) relay_payload(s, from, p);
    events.push_back(event::Data{std::move(p), slot, from});
  }
}

// Players' records (their addresses and names) go only to players. A
// stranger is told at most the host's own record, and that only for a
// query at least as large as the answer, so it cannot amplify traffic.
void answer_query(Session& s, const SocketAddress& from, Span body) {
  const bool player = peer_slot(s, from).has_value();
  if (!s.query_limit.allow(from, s.clock(), !player)) {
    s.drops.rate_limited += 1;
    return;
  }
  const std::uint32_t q = be32(body, 24);
  std::optional<std::array<std::uint8_t, kPeerRecordSize>> record;
  // 0xFFFFFFFF asks for the host's own record. A stranger asking for something else, or with too
  // short a query, still gets an answer, but one without a record.
  if (!player && (q != 0xFFFFFFFFu || body.size() < 28 + kPeerRecordSize)) {
    s.drops.stranger_queries += 1;
  } else if (q == 0xFFFFFFFFu) {
    record.emplace();
    // If the local address has no record, the host's answer keeps zeros in its place.
    record->fill(0);
    if (const auto own = local_record(s)) std::copy(own->begin(), own->end(), record->begin());
  } else if (q >= s.slots.size()) {
    s.drops.bad_slot += 1;
  } else if (bit(s.active_mask, q) && s.slots[q]) {
    record = s.slots[q]->peer_record;
  }
  Bytes answer(body.begin(), body.begin() + 24);
  put_be32(answer, q);
  if (record) answer.insert(answer.end(), record->begin(), record->end());
  note_send_failure(
      sk::send_datagram(s.endpoint, from, record ? sk::kTagQueryRecord : sk::kTagQueryNone, answer),
      "query answer", from);
}

void handle_join_answer(Session& s, const SocketAddress& from, Span body, std::vector<SessionEvent>& events) {
  if (!is_host(s, from)) {
    s.drops.unknown_sender += 1;
    return;
  }
  // An answer to an earlier join attempt is ignored; otherwise a late refusal could cancel the
  // current one.
  if (be32(body, 0) != s.last_join_id) {
    s.drops.stale_id += 1;
    return;
  }
  const auto status = static_cast<std::int32_t>(be32(body, 24));
  if (status == 1) {
    const std::uint32_t slot = be32(body, 28);
    // A joiner's table has 9 entries, so slots 0 to 8 pass. On a larger number the pending id is
    // kept, and the next send_join repeats the same request.
    if (slot >= s.slots.size()) {
      // No player has that slot; the answer is not taken.
      s.drops.bad_slot += 1;
      return;
    }
    // Clearing the pending id makes a later send_join start with a new one. Setting own_slot and
    // outbox_ready below is what lets queued messages start to leave.
    s.pending_join_id.reset();
    s.host_silence = kSilence;
    s.own_slot = slot;
    s.host = from;
    s.outbox_ready = true;
    events.push_back(event::Joined{slot});
    return;
  }
  // A refusal ends this attempt but leaves s.host set. A status of -2, for example, is reported as
  // Full.
  s.pending_join_id.reset();
  s.host_silence = kSilence;
  events.push_back(event::Refused{RefuseStatus::decode(status)});
}

// A request at least as large as the answer, or from a peer, cannot
// amplify traffic: only its source's bucket applies. Strangers' short
// requests (every probe is one) share the overall cap as well.
bool may_describe(Session& s, const SocketAddress& from, std::size_t body_size) {
  const bool harmless = body_size >= comm::kSessionDescriptionSize || peer_slot(s, from).has_value();
  if (s.describe_limit.allow(from, s.clock(), !harmless)) return true;
  s.drops.rate_limited += 1;
  return false;
}

// C0 controls and DEL, up to the text's first zero byte. Bytes 0x80 to 0x9F
// stay: a peer whose names are in its code page sends letters there, and
// the screens show them through the printable-text rule.
bool has_control_byte(Span text) {
  for (std::uint8_t b : text) {
    if (b == 0) return false;
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// Whether a join may take a slot: the key this protocol sends (all zero),
// a label and a player name without control bytes, and the session's version.
bool join_acceptable(const Session& s, Span body) {
  const Span key = body.subspan(24, 16);
  if (std::any_of(key.begin(), key.end(), [](std::uint8_t b) { return b != 0; })) return false;
  // Copying into a zeroed array of full size lets a short payload be sliced at fixed offsets; text
  // that was not sent then reads as empty.
  std::array<std::uint8_t, comm::kJoinPayloadSize> payload{};
  const Span given = body.subspan(40);
  std::copy_n(given.begin(), std::min(given.size(), payload.size()), payload.begin());
  const Span label = Span(payload).subspan(20, 51);
  const Span name = Span(payload).subspan(72, comm::kJoinNameTextSize);
  if (has_control_byte(label) || has_control_byte(name)) return false;
  // An empty version in the join rules accepts players of any version.
  return s.join_rules.version.empty() || comm::join_text_names_version(name, s.join_rules.version);
}

// The smallest body each tag is read with.
std::size_t minimum_body(std::uint8_t tag) {
  switch (tag) {
    case sk::kTagJoinAnswer:
      return 32;
    case sk::kTagQuery:
      return 28;
    case sk::kTagJoin:
      return 40;
    case sk::kTagProbe:
      return 32;
    case sk::kTagDescription:
    case sk::kTagRequestDescription:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

Clock steady_clock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

std::string debug_text(const OutboxStats& s) {
  return fmt::format(
      "OutboxStats {{ queued: {}, sent_at_once: {}, sent_by_pump: {}, refused: {}, deepest: {}, overflowed: {} }}",
      s.queued, s.sent_at_once, s.sent_by_pump, s.refused, s.deepest, s.overflowed);
}

// The raw number is kept beside the kind, so an unknown status can still be shown. admit_joiner
// answers with -2 and -3.
RefuseStatus RefuseStatus::decode(std::int32_t status) {
  switch (status) {
    case -1:
      return {Kind::NameTaken, status};
    case -2:
      return {Kind::Full, status};
    case -3:
      return {Kind::Refused, status};
    default:
      return {Kind::Other, status};
  }
}

Session new_joiner_session(sk::UdpEndpoint endpoint, const std::array<std::uint8_t, 32>& identity, Clock clock) {
  Session s = base_session(std::move(endpoint), identity, std::move(clock));
  // This size is the range that handle_join_answer accepts for the slot the host assigns.
  s.slots.resize(9);
  return s;
}

Session new_host_session(sk::UdpEndpoint endpoint, const std::array<std::uint8_t, 32>& game_name,
                         const std::array<std::uint8_t, 32>& identity, std::uint32_t max_players, Clock clock) {
  Session s = base_session(std::move(endpoint), identity, std::move(clock));
  s.game_name = game_name;
  s.max_players = max_players;
  // The table has at least one slot and at most 32, one per mask bit: 0 players gives 1 slot, 40
  // gives 32.
  s.slots.resize(std::clamp<std::size_t>(max_players, 1, kMaxSlots));
  s.joiner = false;
  s.relay = true;
  return s;
}

// Channel time runs at 128 ticks a second, so 2.5 seconds after the start gives 320.
reliable::Tick session_clock(const Session& s) { return elapsed_us(s) * 128 / 1'000'000; }

std::expected<void, NetError> send_game_message(Session& s, Span message) {
  std::vector<SocketAddress> to;
  if (s.joiner) {
    // A joiner without a host reports success although nothing is sent.
    if (!s.host) return {};
    to.push_back(*s.host);
  } else {
    for (const auto& slot : s.slots) {
      if (slot) to.push_back(slot->address);
    }
  }
  return session_send(s, to, message);
}

// The first byte picks the path. Empty messages, 0xBE and 0xC4 go out directly, other values from
// 0xB0 up are batched, and those below 0xB0 are batched by a host but sent directly by a joiner.
std::expected<void, NetError> session_send(Session& s, std::span<const SocketAddress> destinations, Span m) {
  bool batch = false;
  if (m.empty() || m[0] == 0xBE || m[0] == 0xC4) {
    batch = false;
  } else if (m[0] >= 0xB0) {
    batch = true;
    if (s.joiner) {
      // A joiner has a single outbox, which leads to the host, so the destinations play no part
      // here.
      return outbox_push(s.outbox, m, s.clock(), s.host ? &*s.host : nullptr,
                         [&](Span x) { return offer_to_host(s, x); });
    }
  } else {
    batch = !s.joiner;
  }
  const rel::Tick now = session_clock(s);
  for (const SocketAddress& d : destinations) {
    // The first failure ends the call, and the destinations after it are not tried.
    if (auto r = send_to_peer(s, d, m, batch, now); !r) return r;
  }
  return {};
}

// Batched messages go to the peer's outbox; others leave now as unsequenced frames. Unlike a
// failed outbox offer, a failed direct send is returned to the caller and not queued.
std::expected<void, NetError> send_to_peer(Session& s, const SocketAddress& d, Span m, bool batch,
                                           reliable::Tick now) {
  if (batch) {
    if (s.joiner) return {};
    const auto i = peer_slot(s, d);
    // A batched message for an address that is no longer a peer is dropped without an error, since
    // the peer may have left after the destinations were collected.
    if (!i) return {};
    return outbox_push(s.slots[*i]->outbox, m, s.clock(), &d, [&, d](Span x) { return offer_to(s, d, x); });
  }
  auto frame = rel::send_unsequenced(channel_of(s, d, now), m, now);
  if (!frame) {
    return std::unexpected(NetError{ErrorKind::InvalidInput,
                                    fmt::format("a message of {} bytes does not fit a frame", m.size()), std::nullopt});
  }
  if (!s.heard.contains(d)) note_send_failure(sk::send_datagram(s.endpoint, d, sk::kTagConnect, {}), "connect", d);
  const auto sent = sk::send_datagram(s.endpoint, d, sk::kTagFrame, *frame);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// Offers at most one message per outbox and call. On a joiner the result is true when a message
// was offered, even if the channel refused it; a host returns false in each case.
bool pump_outbox(Session& s) {
  if (s.joiner) {
    Outbox& box = s.outbox;
    if (box.queue.empty() || !s.outbox_ready) {
      box.idle = true;
      return false;
    }
    if (offer_to_host(s, box.queue.front())) {
      box.queue.pop_front();
      box.stats.sent_by_pump += 1;
      took_one(box);
    } else {
      box.stats.refused += 1;
    }
    // A joiner's box becomes idle only on a later call that finds the queue empty or the box not
    // ready, so a message pushed right after this one waits its turn.
    box.idle = false;
    return true;
  }
  for (auto& slot : s.slots) {
    if (!slot) continue;
    Outbox& box = slot->outbox;
    // A peer that is not ready keeps its queue; the messages go out after set_peer_ready.
    if (!box.queue.empty() && slot->ready) {
      if (offer_to(s, slot->address, box.queue.front())) {
        box.queue.pop_front();
        box.stats.sent_by_pump += 1;
        took_one(box);
      } else {
        box.stats.refused += 1;
      }
      box.idle = false;
    }
    // On a host the box is idle again as soon as its last message has left, so the next push is
    // offered at once.
    if (box.queue.empty()) box.idle = true;
  }
  return false;
}

// Frees the slot and erases what is kept under the address, so a peer that returns from there
// starts with a new channel. An empty slot yields no event; a slot outside the table is a caller's
// error and panics.
void remove_peer(Session& s, std::size_t slot, std::vector<SessionEvent>& events) {
  if (slot >= s.slots.size()) kvq_base::panic(fmt::format("remove_peer: slot {} of {}", slot, s.slots.size()));
  // The peer is moved out first because its address is still needed after the slot is empty.
  std::optional<PeerSlot> taken = std::exchange(s.slots[slot], std::nullopt);
  if (!taken) return;
  s.channels.erase(taken->address);
  s.heard.erase(taken->address);
  if (slot < kMaxSlots) s.active_mask &= ~(1u << slot);
  events.push_back(event::PeerLeft{static_cast<std::uint32_t>(slot)});
}

// The event is consumed here to tell whether a peer was present, so the caller gets no PeerLeft
// and must act on the result.
bool eject_peer(Session& s, std::size_t slot) {
  std::vector<SessionEvent> events;
  remove_peer(s, slot, events);
  return !events.empty();
}

void refresh_peer_deadline(Session& s, const SocketAddress& source) {
  const auto i = peer_slot(s, source);
  if (!i) return;
  const std::int64_t now = s.clock();
  PeerSlot& p = *s.slots[*i];
  // Only a deadline still ahead is extended. Once it has passed it stays passed, and
  // describe_session no longer lists the peer as live.
  if (p.deadline > now) p.deadline = now + kPeerDeadlineNs;
}

// Readiness lets the outbox drain and takes the peer out of the ungreeted count that limits new
// joins.
void set_peer_ready(Session& s, std::size_t slot, bool ready) {
  if (slot < s.slots.size() && s.slots[slot]) s.slots[slot]->ready = ready;
}

std::string data_layer_summary(const Session& s) {
  std::string out;
  bool first = true;
  for (const auto& [address, ch] : s.channels) {
    if (!first) out += "; ";
    first = false;
    out += fmt::format("{}: flight {} ack {} {}", address.to_string(), ch.send_queue.size(), ch.last_delivered,
                       rel::debug_text(ch.stats));
  }
  out += fmt::format("; outbox {}, {} waiting", debug_text(s.outbox.stats), s.outbox.queue.size());
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    if (!s.slots[i]) continue;
    out += fmt::format("; peer {} queue {}, {} waiting", i, debug_text(s.slots[i]->outbox.stats),
                       s.slots[i]->outbox.queue.size());
  }
  out += fmt::format("; the test glue dropped {} data frames", s.endpoint.dropped);
  return out;
}

std::vector<SessionEvent> pump_socket(Session& s) {
  std::vector<SessionEvent> events;
  // The bound keeps a steady flow of datagrams from holding the caller here. Oversized datagrams
  // are counted and use up a read as well.
  for (std::size_t reads = 0; reads < kMaxReadsPerPump; ++reads) {
    sk::Read r = sk::read_one(s.endpoint);
    if (r.status == sk::ReadStatus::Nothing || r.status == sk::ReadStatus::Failed) break;
    if (r.status == sk::ReadStatus::Oversized) s.drops.oversized += 1;
    if (r.status != sk::ReadStatus::Datagram) continue;
    dispatch_datagram(s, r.datagram, events);
  }
  // Runs even when nothing was read, so frames that a channel has due by time still go out.
  poll_channels(s);
  return events;
}

// Handles one datagram by tag. Cases that return have dealt with it or counted the reason for
// dropping it; cases that break, among them tags meant for the other role, are counted as bad tags
// at the end.
void dispatch_datagram(Session& s, const sk::Datagram& d, std::vector<SessionEvent>& events) {
  const SocketAddress& from = d.from;
  const Span body = d.body;
  if (body.size() < minimum_body(d.tag)) {
    s.drops.short_body += 1;
    return;
  }
  switch (d.tag) {
    case sk::kTagPing:
      if (s.joiner) {
        if (!is_host(s, from)) {
          s.drops.unknown_sender += 1;
          return;
        }
        s.host_silence = kSilence;
        // Only the joiner answers a ping. The host takes the answer as a sign of life and sends
        // nothing back, otherwise the two would ping each other endlessly.
        note_send_failure(sk::send_datagram(s.endpoint, from, sk::kTagPing, {}), "ping answer", from);
      } else if (const auto i = peer_slot(s, from)) {
        refresh_peer_deadline(s, from);
        s.slots[*i]->silence = kSilence;
      } else {
        s.drops.unknown_sender += 1;
      }
      return;
    case sk::kTagUser: {
      std::optional<std::uint32_t> slot;
      if (s.joiner) {
        if (!is_host(s, from)) {
          s.drops.unknown_sender += 1;
          return;
        }
      } else {
        const auto i = peer_slot(s, from);
        if (!i) {
          s.drops.unknown_sender += 1;
          return;
        }
        s.slots[*i]->silence = kSilence;
        slot = static_cast<std::uint32_t>(*i);
        // The permission check comes before the relay, so a refused message reaches neither the
        // other players nor the caller.
        if (!accept_from_peer(s, *i, body)) return;
        std::vector<SocketAddress> to;
        for (const auto& p : s.slots) {
          if (p && p->address != from) to.push_back(p->address);
        }
        for (const SocketAddress& a : to) {
          note_send_failure(sk::send_datagram(s.endpoint, a, sk::kTagUser, body), "user relay", a);
        }
      }
      events.push_back(event::Data{d.body, slot, from});
      return;
    }
    case sk::kTagFrame:
      dispatch_frame(s, from, body, events);
      return;
    case sk::kTagQueryNone:
    case sk::kTagQueryRecord:
      // minimum_body asks for no bytes with these two tags, so the size must be tested before the
      // id is read.
      if (body.size() < 4 || be32(body, 0) != s.last_join_id) {
        s.drops.stale_id += 1;
        return;
      }
      s.ping_countdown = kPingEvery;
      if (d.tag == sk::kTagQueryRecord && body.size() >= 120) {
        // The event carries the number asked for plus one: slot 0 becomes 1, and the host's
        // 0xFFFFFFFF wraps to 0. The record itself starts at byte 28.
        events.push_back(event::Data{Bytes(body.begin() + 28, body.end()), be32(body, 24) + 1u, from});
      }
      return;
    case sk::kTagLeave:
    case sk::kTagLeaveOther:
      if (s.joiner) {
        if (!is_host(s, from)) {
          s.drops.unknown_sender += 1;
          return;
        }
        // Once the host is forgotten, its later datagrams count as coming from an unknown sender.
        // Queued messages have no receiver left and are dropped.
        s.host.reset();
        s.own_slot.reset();
        s.outbox.queue.clear();
      } else if (const auto i = peer_slot(s, from)) {
        if (own_leave(s, *i, body)) {
          remove_peer(s, *i, events);
        } else {
          s.drops.foreign_leave += 1;
        }
      } else {
        s.drops.unknown_sender += 1;
      }
      return;
    case sk::kTagJoinAnswer:
      if (!s.joiner) break;
      handle_join_answer(s, from, body, events);
      return;
    case sk::kTagDescription: {
      const std::uint32_t id = be32(body, 0);
      // Id 0 marks the answer to a probe, which carries no id of its own, so it is accepted beside
      // the current join id.
      if (id != 0 && id != s.last_join_id) {
        s.drops.stale_id += 1;
        return;
      }
      const auto describe = comm::read_session_description(body);
      if (!describe) {
        s.drops.short_body += 1;
        return;
      }
      s.ping_countdown = kPingEvery;
      events.push_back(event::Found{from, *describe});
      return;
    }
    case sk::kTagQuery:
      if (s.joiner) break;
      answer_query(s, from, body);
      return;
    case sk::kTagJoin:
      if (s.joiner) break;
      if (!s.join_limit.allow(from, s.clock())) {
        s.drops.rate_limited += 1;
        return;
      }
      admit_joiner(s, from, body, events);
      return;
    case sk::kTagRequestDescription:
      if (s.joiner) break;
      if (may_describe(s, from, body.size())) note(describe_session(s, from, be32(body, 0)), "describe", from);
      return;
    case sk::kTagProbe:
      if (s.joiner) break;
      // The probe must begin with this session's 32 identity bytes; minimum_body ensures that many
      // are present. A probe for another identity gets no answer.
      if (std::equal(s.identity.begin(), s.identity.end(), body.begin()) && may_describe(s, from, body.size())) {
        note(describe_session(s, from, 0), "describe", from);
      }
      return;
    case sk::kTagConnect:
      return;
    default:
      break;
  }
  s.drops.bad_tag += 1;
}

// Messages name players by slot plus one. The peer in slot 2 may therefore send a barrier value of
// 3 or 11, and car states and file chunks whose second byte is 3.
bool peer_may_send(std::size_t slot, Span p) {
  if (p.empty()) return true;
  const std::uint8_t m = p[0];
  if (message::host_only(m)) return false;
  const auto own = static_cast<std::uint32_t>(slot + 1);
  switch (m) {
    case message::kLaunchBarrier: {
      // 0xBD carries the sender's id, or its id + 8 in the odd rounds; the
      // receivers flip the bit it names.
      if (p.size() < 4) return false;
      const std::uint32_t value = (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
      return value == own || value == own + 8;
    }
    case message::kCarState:
    case message::kFileFirstChunk:
    case message::kFileNextChunk:
      return p.size() >= 2 && p[1] == own;
    default:
      return true;
  }
}

void poll_channels(Session& s) {
  const rel::Tick now = session_clock(s);
  std::vector<std::pair<SocketAddress, Bytes>> out;
  for (auto& [address, ch] : s.channels) {
    for (Bytes& f : rel::poll_channel(ch, now)) out.emplace_back(address, std::move(f));
  }
  for (const auto& [address, frame] : out) send_frame(s, address, frame);
}

namespace {

// Peers whose outbox refused every push for the give-up time are lost.
void drop_stuck_peers(Session& s, std::vector<SessionEvent>& events) {
  const std::int64_t now = s.clock();
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    // full_since is set only by a refused push, so a quiet peer with a full queue is not removed
    // here.
    if (!s.slots[i] || !s.slots[i]->outbox.full_since) continue;
    const PeerSlot& p = *s.slots[i];
    if (now - *p.outbox.full_since < kOutboxGiveUpNs) continue;
    KVQ_WARN("kvq-net: peer lost: its outbox stayed full", field("slot", i), field("to", p.address.to_string()),
             field("refused", p.outbox.stats.overflowed));
    // This empties the slot that `p` refers to, so the log line above has to come first.
    remove_peer(s, i, events);
  }
}

}  // namespace

// Advances the silence counters at 64 steps a second, catching up on the time since the last call:
// half a second makes 32 steps. A host pings its peers and removes those whose counter has run
// out, while a joiner just counts down host_silence.
std::vector<SessionEvent> ping_tick(Session& s) {
  std::vector<SessionEvent> events;
  const std::int64_t step = elapsed_us(s) * 64 / 1'000'000;
  // A clock that jumped far ahead needs no more steps than a whole silence.
  const std::int64_t steps = std::clamp<std::int64_t>(step - s.last_step, 0, kSilence + 2);
  // Taking the larger value means a clock that steps back does not cause the same steps to be
  // counted twice.
  s.last_step = std::max(s.last_step, step);
  if (!s.joiner) drop_stuck_peers(s, events);
  bool pinged = false;
  for (std::int64_t k = 0; k < steps; ++k) {
    if (s.joiner) {
      if (s.host_silence > 0) s.host_silence -= 1;
      continue;
    }
    if (s.active_mask == 0) break;
    const std::uint32_t c = s.ping_countdown;
    // The countdown fires at 1 and starts over, so pings are kPingEvery steps apart.
    s.ping_countdown = c < 2 ? kPingEvery : c - 1;
    // One of the player places belongs to the host: with max_players 8, slots 0 to 6 are visited.
    const std::size_t limit = std::min<std::size_t>(s.max_players > 0 ? s.max_players - 1 : 0, s.slots.size());
    for (std::size_t i = 0; i < limit; ++i) {
      if (!bit(s.active_mask, i) || !s.slots[i]) continue;
      PeerSlot& p = *s.slots[i];
      if (p.silence > 0) {
        p.silence -= 1;
        if (c < 2 && !pinged) {
          note_send_failure(sk::send_datagram(s.endpoint, p.address, sk::kTagPing, {}), "ping", p.address);
        }
      } else {
        remove_peer(s, i, events);
      }
    }
    // Set after the slot loop, so each peer visited in that step gets its ping, while further
    // rounds caught up in the same call send none.
    if (c < 2) pinged = true;
  }
  return events;
}

// Handles a join request on the host and answers it in each case, with status 1 and a slot or with
// a negative reason. The caller has already checked that 40 bytes are present.
void admit_joiner(Session& s, const SocketAddress& from, Span body, std::vector<SessionEvent>& events) {
  const std::uint32_t id = be32(body, 0);
  const Span seen_host = body.subspan(4, 20);
  std::int32_t status = 1;
  std::uint32_t slot = 0;
  // A join repeated from a known address, as after a lost answer, gets the same slot again instead
  // of a second one.
  if (const auto existing = peer_slot(s, from)) {
    slot = static_cast<std::uint32_t>(*existing);
    events.push_back(event::PeerJoined{from, slot});
  } else if (!join_acceptable(s, body)) {
    s.drops.refused_joins += 1;
    status = -3;
  } else {
    // The smaller of max_players less the host and peer_limit: with 8 and 3 this is min(8, 4) - 1
    // = 3, so slots 0 to 2 are searched. With 0 players it is -1, which the next line raises to 0.
    const std::int64_t bound = std::min<std::int64_t>(s.max_players, std::int64_t{s.peer_limit} + 1) - 1;
    const std::size_t search = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(bound, 0)),
                                                     s.slots.size());
    std::optional<std::size_t> free;
    std::size_t ungreeted = 0;
    for (std::size_t i = 0; i < s.slots.size(); ++i) {
      if (bit(s.active_mask, i) && s.slots[i] && !s.slots[i]->ready) ++ungreeted;
    }
    for (std::size_t i = 0; i < search && !free; ++i) {
      if (!bit(s.active_mask, i)) free = i;
    }
    // Too many peers not yet ready also count as full, so joins that are never followed up cannot
    // take the remaining slots.
    if (!free || ungreeted >= kMaxUngreetedPeers) {
      if (free) s.drops.ungreeted_cap += 1;
      status = -2;
    } else {
      const Span payload = body.subspan(40);
      PeerSlot p;
      p.admitted = s.clock();
      p.deadline = p.admitted + kPeerDeadlineNs;
      p.address = from;
      p.join_id = id;
      p.silence = kSilence;
      if (payload.size() > 72) {
        const Span name_text = payload.subspan(72, std::min<std::size_t>(payload.size() - 72, 20));
        const auto parts = comm::split_name_parts(name_text);
        std::size_t n = 0;
        kvq_formats::text::encode_latin1(parts.name, [&](std::uint8_t b) { p.name[n++] = b; }, p.name.size());
      }
      std::copy_n(payload.begin(), std::min(payload.size(), kPeerRecordSize), p.peer_record.begin());
      if (const auto record = sk::address_record(from)) {
        p.address_record = *record;
      } else {
        std::copy(seen_host.begin(), seen_host.end(), p.address_record.begin());
      }
      // Must follow the payload copy: it replaces the address the joiner wrote about itself, and
      // answer_query hands this record to other players.
      std::copy(p.address_record.begin(), p.address_record.end(), p.peer_record.begin());
      slot = static_cast<std::uint32_t>(*free);
      s.slots[*free] = std::move(p);
      // The bit and the slot are set together here and cleared together in remove_peer; the slot
      // search relies on the bit alone.
      s.active_mask |= 1u << *free;
      events.push_back(event::PeerJoined{from, slot});
    }
  }
  // The answer has the 32 bytes minimum_body requires: id, the 20 address bytes from the request,
  // status and slot. A refusal carries slot 0.
  Bytes answer;
  answer.reserve(32);
  put_be32(answer, id);
  answer.insert(answer.end(), seen_host.begin(), seen_host.end());
  put_be32(answer, static_cast<std::uint32_t>(status));
  put_be32(answer, slot);
  note_send_failure(sk::send_datagram(s.endpoint, from, sk::kTagJoinAnswer, answer), "join reply", from);
}

// Can be called again until an answer arrives: the pending id is reused, so the host's answer to
// an earlier copy of the request still matches.
std::expected<void, NetError> send_join(Session& s, const SocketAddress& host, Span first_text, Span player_name) {
  // Set before sending, because handle_join_answer accepts an answer only from this address.
  s.host = host;
  std::uint32_t id = 0;
  if (s.pending_join_id) {
    id = *s.pending_join_id;
  } else {
    id = s.join_counter;
    // The counter skips 0 when it wraps, since 0 in a description marks an answer to a probe.
    s.join_counter = s.join_counter == 0xFFFFFFFFu ? 1 : s.join_counter + 1;
    s.last_join_id = id;
    s.pending_join_id = id;
  }
  const auto local = local_record(s);
  if (!local) return std::unexpected(local.error());
  const comm::AddressRecord host_record = sk::address_record(host).value_or(comm::AddressRecord{});
  const auto join = comm::build_join_payload(id, host_record, *local, first_text, player_name);
  Bytes body;
  body.reserve(40 + join.payload.size());
  // Id, host address and key must add up to 40 bytes, because admit_joiner looks for the payload
  // at that offset.
  put_be32(body, id);
  body.insert(body.end(), host_record.begin(), host_record.end());
  body.insert(body.end(), join.join_key.begin(), join.join_key.end());
  body.insert(body.end(), join.payload.begin(), join.payload.end());
  const auto sent = sk::send_datagram(s.endpoint, host, sk::kTagJoin, body);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// Tells the host, or on a host each peer, that this side is leaving. The join id and slot in the
// record are what own_leave compares. The session itself is left unchanged.
std::expected<void, NetError> send_leave(Session& s) {
  const auto local = local_record(s);
  if (!local) return std::unexpected(local.error());
  Bytes body;
  comm::write_leave_record(body, s.last_join_id, *local,
                           s.own_slot ? static_cast<std::int32_t>(*s.own_slot) : std::int32_t{-1});
  std::vector<SocketAddress> to;
  if (s.joiner) {
    if (s.host) to.push_back(*s.host);
  } else {
    for (const auto& p : s.slots) {
      if (p) to.push_back(p->address);
    }
  }
  for (const SocketAddress& a : to) {
    const auto sent = sk::send_datagram(s.endpoint, a, sk::kTagLeave, body);
    if (!sent) return std::unexpected(sent.error());
  }
  return {};
}

std::expected<void, NetError> describe_session(Session& s, const SocketAddress& destination, std::uint32_t id) {
  // A host on IPv6 has no address record to name; its answer names none, so
  // browsers still find it at the address the answer comes from.
  const auto local = s.endpoint.socket.local_address();
  if (!local) return std::unexpected(NetError::from(local.error()));
  comm::SessionDescription d;
  d.id = id;
  d.host_address = sk::address_record(*local).value_or(comm::AddressRecord{});
  d.guid = comm::kApplicationGuid;
  d.game_name = s.game_name;
  d.max_players = s.max_players;
  const std::int64_t now = s.clock();
  for (std::size_t i = 0; i < s.slots.size() && i < kMaxSlots; ++i) {
    // A slot whose deadline has passed is still occupied but not shown as live. Live peers in
    // slots 0 and 2 give a mask of 5.
    if (s.slots[i] && s.slots[i]->deadline > now) d.live_mask |= 1u << i;
  }
  const auto bytes = comm::write_session_description(d);
  const auto sent = sk::send_datagram(s.endpoint, destination, sk::kTagDescription, bytes);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// For sends whose loss the session tolerates: a failure is logged at debug level and goes no
// further.
void note_send_failure(const std::expected<std::size_t, NetError>& result, std::string_view label,
                       const SocketAddress& destination) {
  if (result) return;
  KVQ_DEBUG(fmt::format("kvq-net: {} send failed (ignored)", label), field("to", destination.to_string()),
            field("error", result.error().text));
}

}  // namespace kvq_net::session
