/*
 * Drives a network session: each pump resends a waiting join, handles what the socket holds,
 * releases held car states, counts network steps and, on a host, runs the input exchange. Socket
 * events go through one dispatcher, which greets new peers, sorts messages by their first byte and
 * binds each to the player of its slot. The session object carries all state between pumps, and
 * the order of the steps matters because later ones use what earlier ones stored. Blocking waits
 * are built by repeating the pump until a condition holds or a time limit passes.
 */
#include "open_driftmoor/netplay/pump.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/exchange.hpp"
#include "kvq_net/host.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/options.hpp"
#include "kvq_net/session.hpp"
#include "kvq_net/state_check.hpp"
#include "numbers.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/pictures.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/remote.hpp"

namespace open_driftmoor::netplay::pump {
namespace {

namespace m = kvq_net::message;
namespace ns = kvq_net::session;
namespace ex = kvq_net::exchange;
namespace sc = kvq_net::state_check;
using Span = std::span<const std::uint8_t>;
using session::Bytes;
using session::is_player_id;
using session::player_bit;

constexpr std::string_view kFlow = "netplay";
constexpr std::string_view kExchangeTarget = "open_driftmoor::netplay::exchange";
constexpr std::array<std::uint8_t, 6> kLabel{'P', 'l', 'a', 'y', 'e', 'r'};
constexpr std::size_t kCarStateMinimum = 40;

// An unset switch gives nothing, which callers treat as the feature being off.
std::optional<std::uint32_t> switch_number(const kvq_game::enhanced::EnvSwitches& sw, kvq_game::enhanced::Switch id) {
  const auto text = sw.text(id);
  if (!text) return std::nullopt;
  return detail::parse_unsigned<std::uint32_t>(*text);
}

const char* refuse_name(ns::RefuseStatus::Kind k) {
  switch (k) {
    case ns::RefuseStatus::Kind::NameTaken: return "NameTaken";
    case ns::RefuseStatus::Kind::Full: return "Full";
    case ns::RefuseStatus::Kind::Refused: return "Refused";
    case ns::RefuseStatus::Kind::Other: break;
  }
  return "Other";
}

Bytes join_text(const NetSession& s, const Bytes& name) {
  const std::string text = kvq_net::comm::latin1_text(name, name.size());
  // With a lobby the second part is the fixed 3.5 in place of the session's game version; the last
  // part is the game version either way.
  return kvq_net::comm::join_name_parts(text, s.lobby ? std::string_view("3.5") : std::string_view(s.game_version),
                                        s.game_version);
}

// The sign-on holds the account and password: only the lobby's own address
// is given it; any other target gets the plain label.
Span join_label(const NetSession& s, const std::optional<ns::SocketAddress>& to) {
  if (s.lobby && s.lobby->address && to && *to == *s.lobby->address) return s.lobby->sign_on;
  return kLabel;
}

// 0xFF 0x00, the label and the join text, each up to its first zero byte and ended by one.
Bytes hello_message(Span label, Span text) {
  Bytes out{0xFF, 0x00};
  const auto put = [&](Span t) {
    for (std::uint8_t b : t) {
      if (b == 0) break;
      out.push_back(b);
    }
    out.push_back(0);
  };
  put(label);
  put(text);
  return out;
}

void send_left(NetSession& s, std::int32_t player) {
  const records::RoomOutgoing out{m::Everybody{}, records::encode_left_message(player)};
  records::send_room_messages(s, std::span(&out, 1));
}

void forget_slot_player(NetSession& s, std::int32_t p) {
  // The car record and the race bit exist only for a valid player id, so they are guarded; the
  // exchange is told to drop the number in either case.
  if (is_player_id(p)) {
    kvq_net::options::clear_player_car_record(s.slot_records, static_cast<std::uint32_t>(p));
    s.race_mask = static_cast<std::uint8_t>(s.race_mask & ~player_bit(p));
  }
  ex::exchange_drop(s.exchange, p);
}

template <class Queue>
void bounded_push(Queue& q, typename Queue::value_type v, const std::function<void(typename Queue::value_type&)>& release) {
  // A full queue hands its oldest entry to the release callback before removing it, so that state
  // is delivered early instead of lost, and the queue never grows past the limit.
  if (q.size() >= session::kMaxHeldCarStates) {
    release(q.front());
    q.pop_front();
  }
  q.push_back(std::move(v));
}

// A verified car state to the remote cars. A host passes the sender it
// checked on arrival; a client hears every player through its host.
void deliver_car_state(NetSession& s, const Bytes& bytes, std::uint64_t tick, std::vector<std::string>& lines) {
  const std::optional<std::int32_t> sender =
      (!s.is_client && bytes.size() >= 2) ? std::optional<std::int32_t>(bytes[1]) : std::nullopt;
  remote::receive_car_state(s, bytes, tick, lines, sender);
}

void handle_car_state(NetSession& s, Bytes bytes, std::uint64_t tick, const PumpSwitches& sw,
                      std::optional<std::int32_t> sender, std::vector<std::string>& lines) {
  // A host takes a state only for the player of the peer it came from.
  if (!s.is_client && (!sender || bytes.size() < 2 || bytes[1] != *sender)) {
    ++s.race_link.states_forged;
    return;
  }
  // Lag takes precedence: with both switches set, a positive lag queues the state here and the
  // lockstep queue never sees it. The clock counts nanoseconds, so a lag of 50 makes the state due
  // 50,000,000 later.
  if (sw.lag_ms && *sw.lag_ms > 0) {
    const session::Instant due = s.net.clock() + std::int64_t{*sw.lag_ms} * 1'000'000;
    bounded_push(s.delayed_car_states, {due, std::move(bytes)},
                 [&](auto& held) { deliver_car_state(s, held.second, tick, lines); });
    return;
  }
  // Shorter states and those carrying the player's own id skip the lockstep queue and are
  // delivered at once. The size test also covers the reads of bytes 8 to 11 below.
  if (sw.lockstep && bytes.size() >= kCarStateMinimum && bytes[1] != s.own_id) {
    const std::uint32_t t = std::uint32_t{bytes[8]} | (std::uint32_t{bytes[9]} << 8) |
                            (std::uint32_t{bytes[10]} << 16) | (std::uint32_t{bytes[11]} << 24);
    // The tick is little-endian, so bytes 07 01 00 00 mean 263. The maximum keeps a late, older
    // state from moving the mark back; wait_pump_session waits on this value.
    s.lockstep_newest_tick = std::max(s.lockstep_newest_tick.value_or(t), t);
    bounded_push(s.lockstep_car_states, {t, std::move(bytes)},
                 [&](auto& held) { deliver_car_state(s, held.second, tick, lines); });
    return;
  }
  deliver_car_state(s, bytes, tick, lines);
}

// A player's option message relayed by the host. A player speaks only for
// its own slot: a slot record naming another is dropped and counted.
void relay_own_slot_options(NetSession& s, std::int32_t player, Span bytes) {
  namespace opt = kvq_net::options;
  const auto records = opt::split_option_message(bytes);
  const auto foreign = [&](const opt::OptionRecord& r) {
    // An empty record has no option number to look up and passes as not foreign. A player-car
    // record too short to name its owner does count as foreign.
    if (r.empty()) return false;
    const auto* row = opt::find_option(r[0]);
    return row != nullptr && (row->uses & opt::kUsePlayerCar) != 0 &&
           (r.size() < 2 || static_cast<std::int64_t>(r[1]) != player);
  };
  // With no foreign record the message is relayed whole, byte for byte. Otherwise the loop below
  // sends each accepted record as a message of its own, in the original order.
  if (std::none_of(records.begin(), records.end(), foreign)) {
    records::send_room_messages(s, kvq_net::host::relay_option_message(s.room, player, bytes));
    return;
  }
  for (const auto& r : records) {
    if (foreign(r)) {
      s.room.drops.wrong_sender += 1;
      KVQ_LOG_DEBUG(kFlow, "slot record for another player dropped (0xBC)", kvq_base::log::field("player", player));
      continue;
    }
    const auto one = opt::encode_option_message(r);
    records::send_room_messages(s, kvq_net::host::relay_option_message(s.room, player, one));
  }
}

// Once a race is under way only its own players may ask to start (which
// brings their seat into the exchange) or give the go: a peer that joined
// later would hold every input frame for a seat that never drives. Before
// a race a player's start request is the room's to grant.
bool may_request(NetSession& s, std::int32_t p, std::uint8_t b) {
  const bool racing = s.room.racing != 0;
  const bool seated = (s.race_mask & player_bit(p)) != 0;
  // Before a race a start passes and a go is refused; during one, both need the sender's bit in
  // the race mask.
  if (b == m::kStart ? (!racing || seated) : (racing && seated)) return true;
  ++s.race_link.requests_unseated;
  // The counter is raised for each refusal, but a warning is written only when the limiter hands
  // back a count.
  if (const auto count = s.unseated_requests.note(s.net.clock(), ns::kRepeatLogNs)) {
    namespace lg = kvq_base::log;
    KVQ_LOG_WARN(kFlow, "a request from a player outside the running race dropped", lg::field("player", p),
                 lg::field("message", static_cast<unsigned>(b)), lg::field("count", *count));
  }
  return false;
}

void host_greeting(NetSession& s, std::uint32_t slot, Span bytes) {
  // Erased first, so later messages from this slot do not bring the greeting again unless a new
  // join puts it back.
  s.awaiting_greeting.erase(slot);
  // Player ids are slot numbers plus one: slot 0 is player 1. The same step is repeated wherever a
  // slot turns into a player.
  const std::int32_t p = static_cast<std::int32_t>(slot) + 1;
  if (!bytes.empty() && bytes[0] == 0xFF) {
    const records::RoomOutgoing answer{m::ToPlayer{p}, Bytes{0xFE, 0x01}};
    records::send_room_messages(s, std::span(&answer, 1));
  }
  Bytes name;
  // The slot may be empty by now, in which case the name stays empty. A stored name ends at its
  // first zero byte, or at the end of the field.
  if (slot < s.net.slots.size() && s.net.slots[slot]) {
    for (std::uint8_t b : s.net.slots[slot]->name) {
      if (b == 0) break;
      name.push_back(b);
    }
  }
  kvq_net::host::RoomRecord record{1, s.net.game_name, s.description_a, s.description_b};
  const auto greeting = kvq_net::host::build_room_messages(s.exchange, s.room, record, p, name);
  records::send_room_messages(s, greeting);
  // The ready mark is what free_ungreeted_slots looks at, so from here on the greeting deadline no
  // longer applies to this peer.
  if (slot < s.net.slots.size() && s.net.slots[slot]) ns::set_peer_ready(s.net, slot, true);
}

// Sorts one message by role and first byte. On a host the sender is worked out from the slot,
// never from the message, and is handed on with the data. Whatever no branch claims falls through
// to the car state check and then to the general record handler; on a client the sender stays
// empty there.
void handle_data(NetSession& s, ns::event::Data& d, std::uint64_t tick, const PumpSwitches& sw,
                 std::vector<std::string>& lines) {
  Bytes& bytes = d.bytes;
  std::optional<std::int32_t> sender;
  if (!s.is_client) {
    // The first message from a waiting slot sets off the greeting, whatever its kind; unless it is
    // a hello it is then handled as usual.
    if (d.slot && s.awaiting_greeting.contains(*d.slot)) host_greeting(s, *d.slot, bytes);
    if (!bytes.empty()) {
      // A hello carries nothing more to handle. From a slot that is not waiting it is ignored.
      if (bytes[0] == 0xFF) return;
      if (d.slot) {
        const std::int32_t p = static_cast<std::int32_t>(*d.slot) + 1;
        sender = p;
        const std::uint8_t b = bytes[0];
        if (b == m::kStart || b == m::kFinishOrReturn || b == m::kGo) {
          // Finish or return skips the seat check, so a player without a race bit can still send
          // it.
          if (b != m::kFinishOrReturn && !may_request(s, p, b)) return;
          records::process_room_messages(s, p, bytes);
          return;
        }
        if (b == m::kChat) {
          if (const auto chat = m::decode_chat_request(bytes)) {
            std::vector<std::int32_t> ids;
            ids.reserve(s.room.players.size());
            for (const auto& pl : s.room.players) ids.push_back(pl.id);
            // The speaker is p, taken from the slot, so a peer cannot chat under another player's
            // number. A chat message that does not decode is dropped by the return below.
            records::send_room_messages(s, m::build_chat_messages(ids, p, chat->recipient, chat->text));
          }
          return;
        }
        if (b == m::kOptions) {
          relay_own_slot_options(s, p, bytes);
          return;
        }
        if (b == m::kPing) {
          if (const auto ping = m::decode_ping(bytes)) {
            records::send_room_messages(s, kvq_net::host::answer_ping(s.exchange, s.room, p, ping->player_id,
                                                                      ping->value));
          }
          return;
        }
        // First bytes below 0xB0 are exchange entries. One shorter than three bytes is not stored
        // and falls through to the record handler.
        if (b < 0xB0 && bytes.size() >= 3) {
          ex::store_exchange_entry(s.exchange, p, bytes);
          if (const auto note = sc::decode_hash_tail(bytes, sc::kEntryBody)) {
            // The hash tail is optional. The bound keeps p inside the slots of the hash check, and
            // the entry itself has been stored regardless.
            if (p < static_cast<std::int32_t>(sc::kSlots)) s.hash_check.note_peer(static_cast<std::uint8_t>(p), *note);
          }
          return;
        }
      }
    }
  } else if (bytes.size() >= 24 && bytes[0] < 0xB0) {
    // Host frames have at least 24 bytes; a shorter one fails the test above and goes on to the
    // record handler.
    exchange::push_input_ring(s, bytes);
    // Slot 0: a client hears only its host.
    if (const auto note = sc::decode_hash_tail(bytes, sc::kFrameBody)) s.hash_check.note_peer(0, *note);
    return;
  }
  if (!bytes.empty() && bytes[0] == m::kCarState) {
    // The bytes are moved away here, so the return must follow: the record handler below would
    // otherwise read an emptied buffer.
    handle_car_state(s, std::move(bytes), tick, sw, sender, lines);
    return;
  }
  records::handle_net_record(s, bytes, sender);
}

bool in_room_table(const NetSession& s, std::int32_t p) {
  return std::any_of(s.room.players.begin(), s.room.players.end(), [&](const auto& r) { return r.id == p; });
}

// A session pump never probes: every description it hears is unsolicited,
// and a stranger can send thousands a second.
void note_unsolicited(NetSession& s, const ns::event::Found& f) {
  const auto count = s.unsolicited.note(s.net.clock(), kUnsolicitedReportNs);
  // No count means no report is due yet, which keeps a flood of descriptions from flooding the
  // log.
  if (!count) return;
  const auto& field32 = f.describe.game_name;
  const auto named = std::span(field32).first(
      static_cast<std::size_t>(std::find(field32.begin(), field32.end(), 0) - field32.begin()));
  KVQ_LOG_DEBUG(kFlow, "session descriptions nobody asked for", field("count", *count),
                field("last_from", display(f.from.to_string())), field("name", printable_latin1(named)));
}

// A joiner admitted by the join alone must greet in time, or a stranger
// that only pings would keep its slot.
void free_ungreeted_slots(NetSession& s, std::vector<std::string>& lines) {
  if (s.is_client) return;
  const session::Instant now = s.net.clock();
  // The loop erases while it walks, so the iterator moves either by the increment for a kept slot
  // or by the result of erase, never both.
  for (auto it = s.awaiting_greeting.begin(); it != s.awaiting_greeting.end();) {
    const std::uint32_t slot = *it;
    const bool held = slot < s.net.slots.size() && s.net.slots[slot];
    // A greeted peer that sent its join again waits for a new greeting with
    // its slot kept.
    if (held && (s.net.slots[slot]->ready || now - s.net.slots[slot]->admitted < kGreetingDeadlineNs)) {
      ++it;
      continue;
    }
    it = s.awaiting_greeting.erase(it);
    // A waiting entry whose slot is already empty is only removed from the set; there is no peer
    // left to eject or announce.
    if (!held) continue;
    ns::eject_peer(s.net, slot);
    const std::int32_t p = static_cast<std::int32_t>(slot) + 1;
    forget_slot_player(s, p);
    lines.push_back(fmt::format("slot {} freed: no greeting came", slot));
    // The others are told only if the player is in the room table. A peer that never greeted may
    // not be listed there.
    if (in_room_table(s, p)) send_left(s, p);
  }
}

std::string event_debug(const ns::SessionEvent& e) {
  return std::visit(
      [](const auto& ev) -> std::string {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, ns::event::Joined>) {
          return fmt::format("Joined {{ slot: {} }}", ev.slot);
        } else if constexpr (std::is_same_v<T, ns::event::PeerJoined>) {
          return fmt::format("PeerJoined {{ slot: {}, from: {} }}", ev.slot, ev.from.to_string());
        } else if constexpr (std::is_same_v<T, ns::event::Refused>) {
          return fmt::format("Refused {{ status: {} }}", refuse_name(ev.status.kind));
        } else if constexpr (std::is_same_v<T, ns::event::Quit>) {
          return fmt::format("Quit {{ from: {} }}", ev.from.to_string());
        } else if constexpr (std::is_same_v<T, ns::event::Found>) {
          return fmt::format("Found {{ from: {} }}", ev.from.to_string());
        } else if constexpr (std::is_same_v<T, ns::event::Data>) {
          return fmt::format("Data {{ {} bytes }}", ev.bytes.size());
        } else {
          return fmt::format("PeerLeft {{ slot: {} }}", ev.slot);
        }
      },
      e);
}

void handle_event(NetSession& s, ns::SessionEvent& e, std::uint64_t tick, const PumpSwitches& sw,
                  std::vector<std::string>& lines) {
  if (auto* f = std::get_if<ns::event::Found>(&e)) {
    note_unsolicited(s, *f);
  } else if (auto* j = std::get_if<ns::event::Joined>(&e)) {
    s.link = session::LinkJoined{};
    // Moving out of an optional leaves it engaged, so the reset is needed to stop the join from
    // being resent. The moved copy keeps the player name for the hello below.
    auto pending = std::move(s.pending_join);
    s.pending_join.reset();
    // In a lobby session the join slot does not decide the player id, and the ids already held are
    // kept.
    if (!s.lobby) {
      // The slot is widened before one is added, so the largest slot value cannot wrap to 0. Slot
      // 0 gives id 1; an id out of range is stored as no player here and as -1 in the room.
      const std::int64_t id = std::int64_t{j->slot} + 1;
      s.own_id = is_player_id(id) ? static_cast<std::uint8_t>(id) : session::kNoPlayer;
      s.room.own_id = is_player_id(id) ? static_cast<std::int32_t>(id) : -1;
    }
    lines.push_back(fmt::format("joined at slot {}, player id {}", j->slot, s.own_id));
    if (pending) {
      const auto hello = hello_message(join_label(s, s.net.host), join_text(s, pending->player_name));
      (void)ns::send_game_message(s.net, hello);
    }
    s.changed = true;
  } else if (auto* r = std::get_if<ns::event::Refused>(&e)) {
    // Clearing the pending join stops the resending in pump_session, so a refusal is final until a
    // new join is set up.
    s.pending_join.reset();
    s.link = session::LinkRefused{r->status};
    lines.push_back(fmt::format("the host refused: {}", refuse_name(r->status.kind)));
    s.changed = true;
  } else if (auto* pj = std::get_if<ns::event::PeerJoined>(&e)) {
    lines.push_back(fmt::format("slot {} taken by {}", pj->slot, pj->from.to_string()));
    // From here the slot either sends something and is greeted by host_greeting, or is freed after
    // the deadline.
    s.awaiting_greeting.insert(pj->slot);
  } else if (auto* pl = std::get_if<ns::event::PeerLeft>(&e)) {
    const std::int32_t p = static_cast<std::int32_t>(pl->slot) + 1;
    s.awaiting_greeting.erase(pl->slot);
    forget_slot_player(s, p);
    lines.push_back(fmt::format("slot {} left", pl->slot));
    // Looked up before the leave message is sent, so handling that message cannot change the
    // answer. The game description goes out again only if the player was listed.
    const bool listed = in_room_table(s, p);
    send_left(s, p);
    if (listed) records::send_game_description(s);
  } else if (auto* d = std::get_if<ns::event::Data>(&e)) {
    handle_data(s, *d, tick, sw, lines);
  } else if (auto* q = std::get_if<ns::event::Quit>(&e)) {
    lines.push_back(fmt::format("{} quit", q->from.to_string()));
  }
}

// Runs one step of the host's input exchange and carries out the events it produces. The id and
// event lists live in the session so their memory is reused from pump to pump.
void exchange_step(NetSession& s, std::vector<std::string>& late) {
  auto& ids = s.exchange_ids;
  ids.clear();
  for (const auto& p : s.room.players) ids.push_back(p.id);
  auto& events = s.exchange_events;
  // Room for the largest number of events a step can give for this many players is set aside
  // beforehand.
  events.reserve(ex::max_step_events(ids.size()));
  exchange::SeatFrameAllowance allowance(s);
  ex::step_exchange(s.exchange, session::session_clock_ms(s), ids, allowance, events);
  for (const auto& e : events) {
    if (const auto* t = std::get_if<ex::TimeMark>(&e)) {
      const records::RoomOutgoing out{m::Everybody{}, records::encode_frame_counter_message(t->now)};
      records::send_room_messages(s, std::span(&out, 1));
    } else if (const auto* f = std::get_if<ex::Frame>(&e)) {
      // Slot 0 is the host itself: its frame goes straight into its input ring, without the
      // network.
      if (f->slot == 0) {
        exchange::push_input_ring(s, f->frame);
        continue;
      }
      // Exchange slot 3 belongs to network slot 2. A slot emptied since the step is skipped.
      const std::size_t slot = f->slot - 1u;
      if (slot >= s.net.slots.size() || !s.net.slots[slot]) continue;
      const ns::SocketAddress to = s.net.slots[slot]->address;
      // The newest state hash rides after the frame; a title client reads 24 bytes.
      std::array<std::uint8_t, std::tuple_size_v<ex::ExchangeFrame> + sc::kTailSize> packet{};
      std::copy(f->frame.begin(), f->frame.end(), packet.begin());
      std::size_t size = f->frame.size();
      // Without a hash to send, size stays at the frame length and the unused end of the packet is
      // not sent.
      if (const auto note = s.hash_check.tail_for(f->slot)) {
        const auto tail = sc::encode_hash_tail(*note);
        std::copy(tail.begin(), tail.end(), packet.begin() + static_cast<std::ptrdiff_t>(size));
        size += tail.size();
      }
      if (auto sent = ns::session_send(s.net, std::span(&to, 1), std::span(packet.data(), size)); !sent) {
        KVQ_LOG_DEBUG(kExchangeTarget, "frame not sent", field("error", sent.error().message()));
      }
    } else if (const auto* b = std::get_if<ex::Behind>(&e)) {
      const std::int32_t p = b->slot;
      late.push_back(fmt::format("player {} is 128 frames behind: dropped (0xC6 4)", p));
      const records::RoomOutgoing notice{m::ToPlayer{p}, records::encode_state_message(records::kDroppedState)};
      // The notice has to go out before the eject below, while the peer still holds its slot. The
      // forgetting and the leave message to the room follow after.
      records::send_room_messages(s, std::span(&notice, 1));
      // Player p sits in network slot p - 1. The lower bound keeps player 0 from turning into a
      // huge index through the cast.
      if (p >= 1 && static_cast<std::size_t>(p - 1) < s.net.slots.size()) {
        ns::eject_peer(s.net, static_cast<std::size_t>(p - 1));
      }
      forget_slot_player(s, p);
      send_left(s, p);
    }
  }
}

}  // namespace

PumpSwitches PumpSwitches::from(const kvq_game::enhanced::EnvSwitches& sw) {
  using kvq_game::enhanced::Switch;
  return PumpSwitches{switch_number(sw, Switch::kvq_net_lag_ms), switch_number(sw, Switch::kvq_net_lockstep)};
}

std::vector<std::string> pump_session(NetSession& s, std::uint64_t tick) {
  return pump_session(s, tick, PumpSwitches::from(kvq_game::enhanced::ensure_env_switches()));
}

// Runs one full pass and returns the log lines it gathered; the caller decides whether to log
// them. The tick stamps delivered car states and decides which lockstep states are released.
std::vector<std::string> pump_session(NetSession& s, std::uint64_t tick, const PumpSwitches& sw) {
  std::vector<std::string> lines;
  // 1. A client outside a running room keeps the real clock as its round trip.
  if (s.is_client && !session::in_running_room(s)) s.own_round_trip_ms = session::real_session_clock_ms(s);

  // 2. The join again, once a second until answered.
  if (s.pending_join && s.net.clock() - s.pending_join->last_send >= kJoinResendNs) {
    const auto text = join_text(s, s.pending_join->player_name);
    (void)ns::send_join(s.net, s.pending_join->host, join_label(s, s.pending_join->host), text);
    // Updated even if the send failed, so a failing socket is retried at the normal pace and not
    // on each pump.
    s.pending_join->last_send = s.net.clock();
  }

  // 3 and 4. What the socket holds, in arrival order.
  auto events = ns::pump_socket(s.net);
  for (auto& e : events) handle_event(s, e, tick, sw, lines);
  // Runs after the events, so a greeting that arrived in this same batch still saves its slot.
  free_ungreeted_slots(s, lines);

  // 5. Held-back car states that are due.
  const session::Instant now = s.net.clock();
  // Only the front is tested, so the queue counts on due times rising in arrival order. A state is
  // delivered with the tick of this pump, not the one it arrived in.
  while (!s.delayed_car_states.empty() && s.delayed_car_states.front().first <= now) {
    deliver_car_state(s, s.delayed_car_states.front().second, tick, lines);
    s.delayed_car_states.pop_front();
  }
  if (sw.lockstep) {
    // With a setting of 8, a state of tick 7 is released at tick 15. The sum is taken in 64 bits
    // so that a large state tick cannot wrap.
    while (!s.lockstep_car_states.empty() &&
           tick >= std::uint64_t{s.lockstep_car_states.front().first} + *sw.lockstep) {
      deliver_car_state(s, s.lockstep_car_states.front().second, tick, lines);
      s.lockstep_car_states.pop_front();
    }
  }

  // 6. Network steps: at most a second's worth; older time is dropped. The
  // network layer counts its own steps from the clock.
  std::uint32_t steps = 0;
  while (now - s.tick_clock >= kStepNs && steps < kMaxStepsPerPump) {
    // The clock moves by whole steps, so a remainder shorter than one step is kept for the next
    // pump.
    s.tick_clock += kStepNs;
    ++steps;
  }
  // Reaching the limit moves the clock to the present; otherwise a long stall would be paid back
  // over many pumps.
  if (steps == kMaxStepsPerPump) s.tick_clock = now;
  // The steps only decide whether the network tick runs: it is called once here, even when several
  // steps have passed.
  if (steps > 0) {
    // 7. Step events.
    for (auto& e : ns::ping_tick(s.net)) {
      if (const auto* left = std::get_if<ns::event::PeerLeft>(&e)) {
        const std::int32_t p = static_cast<std::int32_t>(left->slot) + 1;
        lines.push_back(fmt::format("slot {} timed out", left->slot));
        s.awaiting_greeting.erase(left->slot);
        ex::exchange_drop(s.exchange, p);
        send_left(s, p);
      } else {
        lines.push_back(event_debug(e));
      }
    }
  }

  // 8. The host has gone quiet.
  if (s.is_client && s.link && std::holds_alternative<session::LinkJoined>(*s.link) && s.net.host_silence == 0 &&
      !s.host_link_lost) {
    // The flag stays set and is part of the condition above, so the change is raised once and not
    // on each pump while the host is silent.
    s.host_link_lost = true;
    s.changed = true;
  }

  // 9. Room chunks that are due (the outbox is pumped with them).
  const auto elapsed_ms = static_cast<std::uint32_t>((now - s.started_at) / 1'000'000);
  // Both callbacks below share this one sender for the whole call, one for queued messages and one
  // for new file chunks.
  pictures::ChunkSender chunks(s);
  kvq_net::room::send_file_chunks(
      s.room, elapsed_ms, [&] { return chunks.flush_one_queued(); }, [&](Span chunk) { chunks.send_file_chunk(chunk); });

  // 10. The host's exchange; its lines come last.
  if (!s.is_client) {
    // Collected apart from the other lines and moved over once the exchange step is done.
    std::vector<std::string> late;
    exchange_step(s, late);
    for (auto& l : late) lines.push_back(std::move(l));
  }
  // 11. The lobby link.
  internet::lobby_step(s);
  return lines;
}

// Pumps with tick 0 and the environment's switches, logging the lines. The changed flag is read
// and cleared together, so a change is reported to one call only.
bool pump_session_events(NetSession& s) {
  for (const auto& line : pump_session(s, 0)) KVQ_LOG_INFO(kFlow, line);
  const bool changed = s.changed;
  s.changed = false;
  return changed;
}

// Holds the caller until the other side has caught up, pumping all the while, since the awaited
// messages arrive only through the pump. A sleep function from the caller replaces the one
// millisecond nap.
void wait_pump_session(NetSession& s, std::uint64_t tick, const PumpSwitches& sw, const Sleep& sleep) {
  const auto nap = [&] {
    if (sleep) {
      sleep();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Both waits below measure from this moment, so together they share one time limit.
  const session::Instant begun = s.net.clock();
  const auto within = [&] { return s.net.clock() - begun < kWaitLimitNs; };
  const auto pump_and_log = [&] {
    for (const auto& line : pump_session(s, tick, sw)) KVQ_LOG_INFO(kFlow, line);
  };
  // A client's first tick waits for the room to be running; the host skips this.
  if (tick == 0 && s.is_client) {
    while (!session::in_running_room(s) && within()) {
      pump_and_log();
      nap();
    }
  }
  if (!sw.lockstep) return;
  const auto wanted = lockstep_wanted_tick(tick, *sw.lockstep, !s.is_client);
  if (!wanted) return;
  // The limit can end the wait with the state still absent, so a return does not prove that it
  // came.
  while (!(s.lockstep_newest_tick && std::uint64_t{*s.lockstep_newest_tick} >= *wanted) && within()) {
    pump_and_log();
    nap();
  }
}

std::optional<std::uint64_t> lockstep_wanted_tick(std::uint64_t tick, std::uint64_t n, bool host) {
  // The host's first tick waits for the first state of the other side.
  if (tick == 0 && host) return 0;
  // Too early in the race there is nothing to wait for. The tests also keep the unsigned
  // subtractions below from wrapping.
  if (tick < n || tick < 8) return std::nullopt;
  // States go out on ticks 7, 15, 23, ...: a peer at this same tick has sent
  // the one before it and no later one, so asking for more (tick - n + 1
  // with n of 8 or less) would have both sides wait for each other.
  const std::uint64_t last_sent = (tick - 8) | 7u;
  // For tick 20 and n of 8 the bounds are 13 and 15, so 13 is wanted. For tick 23 they are 16 and
  // 15, and the smaller bound avoids waiting for a state not yet sent.
  return std::min(tick - n + 1, last_sent);
}

}  // namespace open_driftmoor::netplay::pump
