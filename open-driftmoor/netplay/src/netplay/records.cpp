/*
 * Turns incoming network records into changes of one shared NetSession, and builds and sends the
 * outgoing ones. handle_net_record sorts a record by its first byte: the lobby gets the first
 * look, then voice, barrier, ping and time marks are handled here, and what remains goes to the
 * room, whose resulting event, if there is one, apply_room_event carries out. Outgoing messages
 * pass through send_room_messages, which also feeds broadcasts back into handle_net_record, so the
 * local session changes by the same path as a peer's. start_race prepares the race mask and the
 * waiting flag that later go events, barrier marks and option records depend on.
 */
#include "open_driftmoor/netplay/records.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_net/host.hpp"
#include "kvq_net/lobby.hpp"
#include "kvq_net/options.hpp"
#include "kvq_net/room.hpp"

namespace open_driftmoor::netplay::records {
namespace {

namespace m = kvq_net::message;
namespace room = kvq_net::room;
namespace opt = kvq_net::options;
using Span = std::span<const std::uint8_t>;
using session::is_player_id;
using session::player_bit;

constexpr std::string_view kFlow = "netplay";
constexpr std::string_view kSessionTarget = "open_driftmoor::netplay::session";
constexpr std::string_view kLaunchTarget = "open_driftmoor::netplay::launch";

// Reads four bytes, highest first, without a bounds check, so the caller must know that at + 3
// lies inside b. The bytes are joined as unsigned values because shifting a set top bit in a
// signed one is what the cast at the end avoids.
std::int32_t be32(Span b, std::size_t at) {
  return static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                   (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]});
}
// Reads bytes 1 to 3, the field right after the record's id byte, as a signed 24-bit number; b
// must hold at least four bytes.
std::int32_t be24(Span b) {
  const std::uint32_t v = (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  // Moving the value up by 8 puts its bit 23 into the sign bit, and the signed shift back copies
  // it down: FF FF FF becomes 0xFFFFFF00 and then -1, while 00 00 05 stays 5.
  return static_cast<std::int32_t>(v << 8) >> 8;
}

GameMessage fixed8(std::uint8_t id, std::int32_t player, std::int32_t value) {
  return m::encode_game_message(id, player, value, std::nullopt);
}

std::string words_text(const opt::OptionRecord& r) { return fmt::format("[{}]", fmt::join(r, ", ")); }

// Joined and File events are spelled out with their fields; other events give just the name that
// the room has for them.
std::string event_text(const room::RoomEvent& e) {
  if (const auto* j = std::get_if<room::event::Joined>(&e)) return fmt::format("Joined {{ id: {} }}", j->id);
  if (const auto* f = std::get_if<room::event::File>(&e)) {
    return fmt::format("File {{ from: {}, kind: {} }}", f->from, f->kind);
  }
  return std::string(room::debug_name(e));
}

// The level is tested here, after the caller has already built the message and fields, so costly
// text in the arguments is paid for even when the flow is switched off.
void log_flow(std::string_view message, std::initializer_list<kvq_base::log::Field> fields) {
  if (kvq_base::log::enabled(kvq_base::log::Level::Info, kFlow)) {
    kvq_base::log::emit(kvq_base::log::Level::Info, kFlow, message, fields);
  }
}

// The room reads a chat line's bytes as Latin-1 characters; the bytes again,
// for the Windows-1252 reading peers' texts get.
std::vector<std::uint8_t> latin1_of(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  // Walks the text as UTF-8 but keeps just what fits in one byte. Lead bytes of longer sequences
  // and stray continuation bytes match neither branch and vanish, as does a two-byte lead at the
  // very end of the text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
    } else if ((b >> 5) == 0x6 && i + 1 < text.size()) {
      // The low five bits of the lead byte and the low six of the next make the character: C3 A9
      // gives (3 << 6) | 0x29 = 0xE9. The extra step of i keeps the second byte from being looked
      // at again.
      out.push_back(static_cast<std::uint8_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
      ++i;
    }
  }
  return out;
}

// Clears what is kept under a player's id, so that a later player with the same id starts without
// it. The ping entry and the exchange state go for whatever id is given; the race bit and the car
// record are touched for real player ids alone, as the mask has just eight bits.
void forget_pings_and_slot(NetSession& s, std::int32_t p) {
  s.pings.erase(p);
  kvq_net::exchange::exchange_drop(s.exchange, p);
  if (is_player_id(p)) {
    s.race_mask = static_cast<std::uint8_t>(s.race_mask & ~player_bit(p));
    opt::clear_player_car_record(s.slot_records, static_cast<std::uint32_t>(p));
  }
}

// Offers each record to several readers in a fixed order, and the first one that accepts it ends
// the search. The order matters because the same record can mean a race index during a race and a
// room slot outside it.
void apply_options(NetSession& s, const std::vector<opt::OptionRecord>& records) {
  using kvq_base::log::field;
  const auto players = static_cast<std::uint32_t>(s.room.players.size());
  for (const auto& r : records) {
    // A non-zero mask means a race is on. start_race fills it, and Returned events, departures and
    // a new own id clear it, after which these two readings no longer apply.
    if (s.race_mask != 0) {
      if (opt::apply_text_option(s.options, r, players)) {
        log_flow("traffic car record (0xBC)", {field("record", kvq_base::log::display(words_text(r)))});
        continue;
      }
      if (opt::apply_band_option(s.options, r, players)) {
        log_flow("player car record (0xBC, race index)", {field("record", kvq_base::log::display(words_text(r)))});
        continue;
      }
    }
    // A slot record past the eight slots names nobody: dropped and counted.
    if (const auto* row = r.empty() ? nullptr : opt::find_option(r[0]);
        row != nullptr && (row->uses & opt::kUsePlayerCar) != 0 && (r.size() < 2 || r[1] >= s.slot_records.size())) {
      s.room.drops.bad_ids += 1;
      log_flow("slot record for a slot outside 0..7 dropped (0xBC)", {field("record", kvq_base::log::display(words_text(r)))});
      continue;
    }
    if (opt::apply_player_car_record(s.slot_records, r)) {
      log_flow("player slot record (0xBC)", {field("record", kvq_base::log::display(words_text(r)))});
      continue;
    }
    const bool read = opt::apply_option_record(s.options, r);
    if (r.size() == 2 && r[0] < 270) {
      const auto value = static_cast<std::int32_t>(r[1]);
      log_flow("option record (0xBC)", {field("id", r[0]), field("value", value)});
      // The table holds the latest value for an id, while the list below keeps arrivals in order,
      // repeats included. At its limit the list gives up its oldest entry first.
      s.applied_options[r[0]] = value;
      if (s.applied_option_list.size() >= session::kMaxAppliedOptions) {
        s.applied_option_list.erase(s.applied_option_list.begin());
      }
      s.applied_option_list.emplace_back(r[0], value);
    } else {
      log_flow("option record (0xBC), string / array / per-slot band",
               {field("record", kvq_base::log::display(words_text(r))), field("read", read)});
    }
  }
  s.changed = true;
}

// Resets the session for a new race and leaves it halted until the room's go arrives. Leftovers
// from the last race, such as barrier bits or queued input frames, would otherwise count towards
// this one.
void start_race(NetSession& s, std::uint32_t clock) {
  std::uint8_t mask = 0;
  // The mask is a snapshot of the room at the start; a player who comes later gets a bit through a
  // Go event once the room's own go has been taken.
  for (const auto& p : s.room.players) mask = static_cast<std::uint8_t>(mask | player_bit(p.id));
  s.race_mask = mask;
  s.awaiting_go = true;
  s.go_value.reset();
  s.barrier_bits = 0;
  s.finish_sent = false;
  s.back_in_front_end = false;
  s.halted = true;
  // ---- the race link: a new start clears the ring's stop ----
  s.race_link.ring_stopped = false;
  s.race_link.overflow_reported = false;
  // ---- end of the race link block ----
  kvq_net::exchange::reset_input_ring(s.input_fold.input_ring);
  s.input_frames.clear();
  s.race_clock = session::RaceClock{};
  // The difference between the room's clock and ours, so that adding it to the session clock gives
  // room time: with clock 5000 and a session clock of 1200 it is 3800. It is signed and 64 bits
  // wide because our clock may be ahead.
  s.race_clock.start_offset = static_cast<std::int64_t>(clock) - session::session_clock_ms(s);
  if (s.is_client) {
    log_flow("the host started the race (0xB3)", {kvq_base::log::field("clock", clock)});
    s.race_started = true;
  }
}

void apply_room_event(NetSession& s, const room::RoomEvent& e) {
  using kvq_base::log::field;
  std::visit(
      [&](const auto& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, room::event::Joined>) {
          // ping_answer ignores players without an entry, so this one has to exist before an
          // answer can count.
          if (is_player_id(ev.id)) s.pings[ev.id] = session::PingEntry{};
          log_flow(fmt::format("room: {}", event_text(e)), {});
          s.changed = true;
        } else if constexpr (std::is_same_v<T, room::event::Left>) {
          forget_pings_and_slot(s, ev.id);
          // A new player on this id must not show the old face.
          if (ev.id >= 0) s.pictures.erase(static_cast<std::uint32_t>(ev.id));
          s.changed = true;
        } else if constexpr (std::is_same_v<T, room::event::Chat>) {
          // While chat is not shown, a line is neither stored nor counted.
          if (!s.chat_shown) return;
          std::string text;
          kvq_formats::text::decode_cp1252(latin1_of(ev.line.text), text);
          log_flow("chat line (0xBB)", {field("from", ev.line.from), field("to", ev.line.to), field("text", text)});
          s.chat_lines.push_back({std::move(text), ev.line.from, ev.line.to});
          // The running total goes on rising when old lines are dropped from the front, so it is
          // not the length of chat_lines.
          ++s.chat_lines_taken;
          while (s.chat_lines.size() > session::kMaxChatLines) s.chat_lines.pop_front();
          s.changed = true;
        } else if constexpr (std::is_same_v<T, room::event::Start>) {
          start_race(s, ev.clock);
        } else if constexpr (std::is_same_v<T, room::event::Options>) {
          apply_options(s, ev.records);
        } else if constexpr (std::is_same_v<T, room::event::State>) {
          // A host must skip this, since send_room_messages hands its own broadcasts back to it.
          if (!s.is_client) return;
          s.comm_state = static_cast<std::uint32_t>(ev.code);
          log_flow("the host set the comm state (0xC6)", {field("state", ev.code)});
          s.changed = true;
        } else if constexpr (std::is_same_v<T, room::event::RaceTime>) {
          log_flow("0xB7: a player's finish time", {field("player", ev.id), field("value", ev.value)});
          s.changed = true;
        } else if constexpr (std::is_same_v<T, room::event::Returned>) {
          s.race_mask = static_cast<std::uint8_t>(s.race_mask & ~player_bit(ev.id));
          log_flow("0xB7 (-2): a player is back in the front end", {field("player", ev.id)});
          s.changed = true;
        } else if constexpr (std::is_same_v<T, room::event::Go>) {
          // The first Go after a start releases the race: it ends the halt and gives the race
          // clock its start unless one is already set. While nobody is waiting, a Go instead marks
          // its player as being in the race.
          if (s.awaiting_go) {
            s.awaiting_go = false;
            s.halted = false;
            const auto v = static_cast<std::uint32_t>(ev.value);
            s.go_value = v;
            if (!s.race_clock.start) s.race_clock.start = v;
            log_flow("the room's go (0xC5)", {field("clock", v)});
          } else {
            s.race_mask = static_cast<std::uint8_t>(s.race_mask | player_bit(ev.id));
          }
        } else if constexpr (std::is_same_v<T, room::event::File>) {
          log_flow(fmt::format("room: {}", event_text(e)), {});
          s.changed = true;
        }
      },
      e);
}

// The lobby's own records; true when the record was the lobby's.
bool lobby_record(NetSession& s, Span r) {
  // Without a lobby, even a your-id record is left for the later handlers.
  if (!s.lobby) return false;
  const std::uint8_t b = r[0];
  if (b == m::kGameRecord || b == m::kLobbyList || b == m::kLobbyEntry || b == m::kLobbyEntryRemoved) {
    kvq_net::lobby::apply_lobby_message(s.lobby->lists, r);
    s.changed = true;
    return true;
  }
  if (b != m::kYourId) return false;
  // A record too short to carry an id is read as -1, the same as being told that we have no place
  // in the room.
  const std::int32_t id = r.size() >= 4 ? be24(r) : -1;
  // Returning true although nothing was applied marks the record as used up; otherwise
  // handle_net_record would pass the bad id on to the room.
  if (id >= static_cast<std::int32_t>(session::kPlayerIds)) {
    KVQ_LOG_WARN(kFlow, "lobby: 0xB2 with an id outside the room's players ignored", field("id", id));
    return true;
  }
  kvq_net::lobby::apply_lobby_message(s.lobby->lists, r);
  // The bits belong to the old numbering of players, so they are dropped whichever way our id
  // changes.
  s.race_mask = 0;
  if (id < 0) {
    const std::int32_t old = s.room.own_id;
    // Our own row must be removed before own_id is overwritten, as the old id is the way to find
    // it.
    if (old >= 0) std::erase_if(s.room.players, [&](const room::RoomPlayer& p) { return p.id == old; });
    s.own_id = session::kNoPlayer;
    s.room.own_id = -1;
  } else {
    // The id is kept twice, in the session and in the room, and both must change together: sending
    // compares with the first, barrier marks from a host with the second.
    s.own_id = static_cast<std::uint8_t>(id);
    s.room.own_id = id;
  }
  log_flow("lobby: 0xB2 (your id in the room)", {kvq_base::log::field("id", id)});
  s.changed = true;
  return true;
}

// Takes the answer for one player; the caller has checked that the record has the eight bytes read
// here. An answer for a player without an entry, for example one who has left, is ignored.
void ping_answer(NetSession& s, Span r) {
  const std::int32_t p = be24(r);
  const std::int32_t v = be32(r, 4);
  const auto it = s.pings.find(p);
  if (it == s.pings.end()) return;
  const std::uint32_t now = session::session_clock_ms(s);
  // Time since the request was sent: asked at 5250 and answered at 5300 gives 50. A client outside
  // a running room keeps its earlier figure.
  if (!s.is_client || session::in_running_room(s)) s.own_round_trip_ms = now - it->second.requested_at;
  const std::int32_t previous = it->second.value;
  it->second.value = v;
  it->second.pending = false;
  s.changed = true;
  if (v != previous) {
    log_flow("ping answer (0xC3)", {kvq_base::log::field("player", p), kvq_base::log::field("ping", v),
                                    kvq_base::log::field("own_round_trip", s.own_round_trip_ms)});
  }
}

// A barrier mark flips the bit of the player who sent it: the value must be
// the sender's own id or id + 8. A host knows each peer's id (its own marks
// come without a sender); a client hears everyone through its host and can
// only check that the mark names a player of the race.
void apply_barrier_mark(NetSession& s, Span r, std::optional<std::int32_t> sender) {
  // Cutting the value to 24 unsigned bits turns a negative one into a large number, which then
  // fails both checks: -1 becomes 0xFFFFFF.
  const auto value = static_cast<std::uint32_t>(be24(r)) & 0xFFFFFFu;
  bool fits = false;
  if (!s.is_client) {
    const std::int32_t from = sender.value_or(s.room.own_id);
    // Player 3 may send 3 or 11 and nothing else. A missing sender stands for the host itself.
    fits = is_player_id(from) && (value == static_cast<std::uint32_t>(from) || value == static_cast<std::uint32_t>(from) + 8);
  } else {
    // The low three bits name the player, so 3 and 11 both need player 3's bit in the race mask.
    // The test against 16 also keeps the shift below within the 16 barrier bits.
    fits = value < 16 && (s.race_mask & player_bit(value & 7u)) != 0;
  }
  if (!fits) {
    ++s.barrier_marks_dropped;
    KVQ_LOG_DEBUG(kFlow, "barrier mark (0xBD) of another player dropped", field("value", value),
                  field("sender", sender));
    return;
  }
  // Because this flips the bit and does not set it, the same mark applied twice cancels itself, so
  // each one must reach this point once.
  s.barrier_bits = static_cast<std::uint16_t>(s.barrier_bits ^ (1u << value));
}

}  // namespace

// Takes one whole record, with its id in byte 0. The helpers read fixed offsets without checks of
// their own, so the length tests here must stay in front of them; a record that is too short is
// dropped without a word. The sender is given when the session knows which peer it came from.
void handle_net_record(NetSession& s, Span r, std::optional<std::int32_t> sender) {
  if (r.empty()) return;
  if (lobby_record(s, r)) return;
  const std::uint8_t b = r[0];
  if (b == m::kVoice || b == m::kVoice + 1) {
    if (r.size() >= 72) {
      namespace codec = kvq_audio::voicechat::codec;
      std::array<codec::VoiceFrame, codec::kFramesPerPacket> frames{};
      for (std::size_t k = 0; k < frames.size(); ++k) {
        // The frames lie back to back after a two-byte head, so frame k begins at 2 + k *
        // kFrameBytes.
        const auto bytes = r.subspan(2 + k * codec::kFrameBytes, codec::kFrameBytes);
        std::copy(bytes.begin(), bytes.end(), frames[k].begin());
      }
      kvq_audio::voicechat::receive_voice_frames(s.voice, frames);
    }
    return;
  }
  if (b == m::kLaunchBarrier) {
    if (r.size() >= 4) apply_barrier_mark(s, r, sender);
    return;
  }
  if (b == m::kPing) {
    if (r.size() >= 8) ping_answer(s, r);
    return;
  }
  if (b == m::kTimeMark) {
    if (r.size() < 8) return;
    s.race_clock.host_frame_counter = static_cast<std::uint32_t>(be32(r, 4));
    // On a client that is not in a running room the arrival time is stored as 0, though the
    // counter itself is still taken.
    s.race_clock.host_frame_at = (!s.is_client || session::in_running_room(s)) ? session::session_clock_ms(s) : 0;
    return;
  }
  if (auto e = room::apply_room_record(s.room, r, sender)) apply_room_event(s, *e);
}

// Delivers each message by its target. One for our own id never touches the network, one for
// another player goes to that player's slot, and a broadcast is sent and then applied here too. A
// failed send is logged and does not stop the remaining messages.
void send_room_messages(NetSession& s, std::span<const RoomOutgoing> messages) {
  for (const auto& msg : messages) {
    const Span bytes = msg.bytes;
    if (const auto* to = std::get_if<m::ToPlayer>(&msg.target)) {
      if (to->id == s.own_id) {
        handle_net_record(s, bytes);
        continue;
      }
      // Slots start at player 1, so player 1 uses slot 0 and player 0 has none. Testing for id < 1
      // first keeps the subtraction from wrapping when it is cast to an unsigned index.
      if (to->id < 1 || static_cast<std::size_t>(to->id - 1) >= s.net.slots.size()) continue;
      const auto& slot = s.net.slots[static_cast<std::size_t>(to->id - 1)];
      if (!slot) continue;
      const kvq_net::session::SocketAddress address = slot->address;
      if (auto sent = kvq_net::session::session_send(s.net, std::span(&address, 1), bytes); !sent) {
        KVQ_LOG_DEBUG(kSessionTarget, "room message not sent", field("error", sent.error().message()));
      }
      continue;
    }
    std::expected<void, kvq_net::session::NetError> sent;
    // A host with peers still waiting for their greeting must pick the addresses itself, leaving
    // those peers out. The waiting set holds slot indexes, not player ids.
    if (s.is_client || s.awaiting_greeting.empty()) {
      sent = kvq_net::session::send_game_message(s.net, bytes);
    } else {
      std::vector<kvq_net::session::SocketAddress> to;
      for (std::size_t i = 0; i < s.net.slots.size(); ++i) {
        if (s.net.slots[i] && !s.awaiting_greeting.contains(static_cast<std::uint32_t>(i))) {
          to.push_back(s.net.slots[i]->address);
        }
      }
      sent = kvq_net::session::session_send(s.net, to, bytes);
    }
    if (!sent) KVQ_LOG_DEBUG(kSessionTarget, "room message not sent", field("error", sent.error().message()));
    // A client takes barrier marks as they arrive from its host. Applied here as well, a mark that
    // comes back would flip its bit twice and be lost.
    if (s.is_client && !bytes.empty() && bytes[0] == m::kLaunchBarrier) continue;
    // No sender is passed, which is how apply_barrier_mark recognises a host's own marks.
    handle_net_record(s, bytes);
  }
}

void process_room_messages(NetSession& s, std::int32_t player, Span record) {
  // The host's rules decide which messages a player's record leads to; when they give no result,
  // nothing is sent.
  auto out = kvq_net::host::handle_room_message(s.exchange, s.room, player, record, session::session_clock_ms(s));
  if (out) send_room_messages(s, *out);
}

// Lets callers make a request without caring which side they are on: a client sends it out, and a
// host handles it at once as if it had come from its own player id.
void send_room_request(NetSession& s, Span record) {
  if (s.is_client) {
    if (auto sent = kvq_net::session::send_game_message(s.net, record); !sent) {
      KVQ_LOG_WARN(kLaunchTarget, "room request not sent", field("error", sent.error().message()));
    }
    return;
  }
  process_room_messages(s, s.own_id, record);
}

// A host first tells the occupied slots through a state message, and then both sides leave in the
// same way. The result of the notice is discarded, so the caller learns about the leave alone. The
// notice skips send_room_messages and is therefore not applied locally.
std::expected<void, kvq_net::session::NetError> send_leave_notice(NetSession& s) {
  if (!s.is_client) {
    const auto notice = encode_state_message(kLeaveState);
    std::vector<kvq_net::session::SocketAddress> to;
    for (const auto& slot : s.net.slots) {
      if (slot) to.push_back(slot->address);
    }
    (void)kvq_net::session::session_send(s.net, to, notice);
  }
  return kvq_net::session::send_leave(s.net);
}

// Does nothing on a client. The player count is read at the time of the call, so a change in the
// room shows up in the next description and not before.
void send_game_description(NetSession& s) {
  if (s.is_client) return;
  const RoomOutgoing out{m::Everybody{},
                         encode_description_message(1, s.net.game_name, s.description_a, s.description_b,
                                                    static_cast<std::uint32_t>(s.room.players.size()))};
  send_room_messages(s, std::span(&out, 1));
}

GameMessage encode_left_message(std::int32_t player) {
  return m::encode_game_message(m::kLeft, player, std::nullopt, std::nullopt);
}
GameMessage encode_start_message(std::uint32_t value) {
  return fixed8(m::kStart, 0, static_cast<std::int32_t>(value));
}
GameMessage encode_description_message(std::int32_t player, const std::array<std::uint8_t, 32>& room_name,
                                       std::uint32_t a, std::uint32_t b, std::uint32_t players) {
  return kvq_net::host::encode_game_record(static_cast<std::uint32_t>(player) & 0xFFFFFF, room_name, a, b, players);
}
GameMessage encode_finish_message(std::int32_t player, std::int32_t time) {
  return fixed8(m::kFinishOrReturn, player, time);
}
GameMessage encode_ping_message(std::int32_t player, std::int32_t value) { return fixed8(m::kPing, player, value); }
GameMessage encode_frame_counter_message(std::uint32_t counter) {
  return fixed8(m::kTimeMark, 0, static_cast<std::int32_t>(counter));
}
GameMessage encode_go_message(std::uint32_t value) { return fixed8(m::kGo, 0, static_cast<std::int32_t>(value)); }
// The state travels in the place where other messages carry a player id.
GameMessage encode_state_message(std::uint8_t state) {
  return m::encode_game_message(m::kState, state, std::nullopt, std::nullopt);
}
// Builds an eight-byte head followed by the payload. The numbers here go lowest byte first, unlike
// those read by be24 and be32: a half of 0x1234 is written as 34 12.
GameMessage encode_room_record(std::uint8_t kind, std::uint8_t byte, std::uint16_t half, std::uint32_t word,
                               std::span<const std::uint8_t> payload) {
  GameMessage out(8 + payload.size());
  // Kinds count down from 0xC0, so kind 3 gives the id 0xBD.
  out[0] = static_cast<std::uint8_t>(0xC0 - kind);
  out[1] = byte;
  out[2] = static_cast<std::uint8_t>(half);
  out[3] = static_cast<std::uint8_t>(half >> 8);
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(word >> (8 * i));
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

}  // namespace open_driftmoor::netplay::records
