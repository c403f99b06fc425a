/*
 * Keeps the state of a multiplayer room and converts it to and from messages. Incoming records go
 * through apply_room_record, which updates players, race times and received files in RoomState and
 * returns at most one event. The functions below it work the other way: they adjust the racing
 * flag, front-end mask and stored options and return messages, leaving the sending to the caller.
 * Own files are queued first and leave in chunks while send_file_chunks is called with an
 * advancing clock.
 */
#include "kvq_net/room.hpp"

#include <algorithm>
#include <cstring>

#include "kvq_net/comm.hpp"

namespace kvq_net::room {
namespace {

namespace m = kvq_net::message;
using Span = std::span<const std::uint8_t>;

// The caller must have checked that four bytes exist at this offset, since span indexing does not
// check. Values read here may be made signed later: FF FF FF FE becomes -2.
std::uint32_t be32_at(Span b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// Least significant byte first, the order put_le32 writes: 00 01 00 00 reads as 256.
std::uint32_t le32_at(Span b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

bool is_slot(std::int32_t id) { return id >= 0 && id < static_cast<std::int32_t>(kMaxPlayers); }

// Without a zero byte the whole span is returned, so text that fills its field is kept in full.
Span up_to_zero(Span b) {
  const auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
  return b.first(static_cast<std::size_t>(end - b.begin()));
}

RoomPlayer* find_player(RoomState& room, std::int32_t id) {
  for (RoomPlayer& p : room.players) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

FileSlot* find_file(RoomPlayer& p, std::uint16_t kind) {
  for (FileSlot& f : p.files) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

// A second join for a known id replaces the name and keeps that player's files and race times.
std::optional<RoomEvent> apply_joined(RoomState& room, Span m, std::int32_t id) {
  // Only the eight exchange slots, each once: a peer must not grow the list.
  if (!is_slot(id)) {
    room.drops.bad_ids += 1;
    return std::nullopt;
  }
  const Span name = up_to_zero(m.subspan(4));
  Bytes kept(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min(name.size(), kMaxNameBytes)));
  if (RoomPlayer* p = find_player(room, id)) {
    p->name = std::move(kept);
  } else {
    room.players.push_back(RoomPlayer{std::move(kept), {}, id, -1, -1});
  }
  return event::Joined{id};
}

// Collects a player's file piece by piece. Byte 1 names the player, bytes 2 and 3 the kind, bytes
// 4 to 7 a size, and data follows. The first chunk creates the full-size buffer, data is appended
// at `received`, and the chunk that completes the file yields the event.
std::optional<RoomEvent> apply_chunk(RoomState& room, Span m, std::optional<std::int32_t> sender) {
  const std::uint8_t p = m[1];
  if (sender && *sender != std::int32_t{p}) {
    room.drops.wrong_sender += 1;
    return std::nullopt;
  }
  const auto kind = static_cast<std::uint16_t>(m[2] | (m[3] << 8));
  const std::uint32_t size = le32_at(m, 4);
  const Span data = m.subspan(8);
  RoomPlayer* player = find_player(room, p);
  if (player == nullptr) return std::nullopt;
  FileSlot* slot = find_file(*player, kind);
  if (m[0] == m::kFileFirstChunk && slot == nullptr) {
    // The size comes from the peer, so the limits are tested before a buffer of that size is
    // allocated.
    if (size > kMaxPeerFileBytes) {
      room.drops.oversized_files += 1;
      return std::nullopt;
    }
    if (player->files.size() >= kMaxFileKinds) {
      room.drops.extra_kinds += 1;
      return std::nullopt;
    }
    player->files.push_back(FileSlot{Bytes(size, 0), size, 0, kind});
    slot = &player->files.back();
  }
  // Ignores data for a file that was never opened or is already complete. This also keeps the
  // unsigned subtraction below from wrapping.
  if (slot == nullptr || slot->received >= slot->total) return std::nullopt;
  const std::uint64_t room_left = slot->total - slot->received;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), room_left));
  std::copy_n(data.begin(), n, slot->data.begin() + static_cast<std::ptrdiff_t>(slot->received));
  // Counts the whole chunk, cut-off bytes included: with total 100 and received 90, a 20-byte
  // chunk copies 10 and leaves 110, which the >= tests read as complete.
  slot->received += data.size();
  if (slot->received >= slot->total) return event::File{p, kind};
  return std::nullopt;
}

void put_le16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

// While own_id is negative, send_file_chunks holds back queued files.
RoomState new_joiner_room() {
  RoomState r;
  r.own_id = -1;
  return r;
}

std::string_view debug_name(const RoomEvent& e) {
  // The variant index selects the name, so this order must match the alternatives of RoomEvent.
  static constexpr std::string_view kNames[] = {"Joined",  "Left",  "Chat",     "File",     "Start",
                                                "Options", "State", "RaceTime", "Returned", "Go"};
  return kNames[e.index()];
}

// The range test must come first: shifting by a negative id is undefined.
bool in_front_end(const RoomState& room, std::int32_t id) {
  return is_slot(id) && (room.front_end_mask & (1u << id)) != 0;
}

std::optional<RoomEvent> apply_room_record(RoomState& room, Span m, std::optional<std::int32_t> sender) {
  if (m.empty()) return std::nullopt;
  const std::optional<std::int32_t> id = m::player_id_field(m);
  // Records shorter than 8 bytes have no value. Most cases that use it then give up, while kGo
  // falls back to 0.
  const std::optional<std::int32_t> value =
      m.size() >= 8 ? std::optional(static_cast<std::int32_t>(be32_at(m, 4))) : std::nullopt;
  switch (m[0]) {
    case m::kJoined:
      if (!id) return std::nullopt;
      return apply_joined(room, m, *id);
    case m::kLeft:
      if (!id) return std::nullopt;
      std::erase_if(room.players, [&](const RoomPlayer& p) { return p.id == *id; });
      // Without this, a later player with the same id would inherit the stored options.
      room.slot_options.erase(*id);
      return event::Left{*id};
    case m::kStart:
      if (!value) return std::nullopt;
      return event::Start{static_cast<std::uint32_t>(*value)};
    case m::kFinishOrReturn:
      if (!value) return std::nullopt;
      // The value -2 means a return to the front end; other values are race times. A time for an
      // unlisted id still yields the event but is not stored.
      if (*value == -2) return event::Returned{*id};
      if (RoomPlayer* p = find_player(room, *id)) p->race_time = p->second_race_time = *value;
      return event::RaceTime{*id, *value};
    case m::kChat: {
      if (!value || *value == -2) return std::nullopt;
      const Span text = up_to_zero(m.subspan(8));
      return event::Chat{ChatLine{*id, *value, comm::latin1_text(text, text.size())}};
    }
    case m::kOptions: {
      auto records = options::split_option_message(m);
      if (records.empty()) return std::nullopt;
      return event::Options{std::move(records)};
    }
    case m::kFileFirstChunk:
    case m::kFileNextChunk:
      if (m.size() < 8) return std::nullopt;
      return apply_chunk(room, m, sender);
    case m::kGo:
      if (!id) return std::nullopt;
      return event::Go{*id, value.value_or(0)};
    case m::kState:
      if (!id) return std::nullopt;
      return event::State{*id};
    default:
      return std::nullopt;
  }
}

// Builds the messages for a newcomer: first the players already here, with a kGo for those outside
// the front end, then the newcomer's own join to everybody, then the state. The player list is not
// changed here, and a full room yields no messages.
std::vector<RoomOutgoing> admit_player(RoomState& room, std::int32_t new_id, Span name) {
  std::vector<RoomOutgoing> out;
  if (room.players.size() >= kMaxPlayers) return out;
  const m::ToPlayer to_new{new_id};
  for (const RoomPlayer& p : room.players) {
    out.push_back({to_new, m::encode_game_message(m::kJoined, p.id, std::nullopt, Span(p.name))});
    if (!in_front_end(room, p.id)) {
      out.push_back({to_new, m::encode_game_message(m::kGo, p.id, std::nullopt, std::nullopt)});
    }
  }
  out.push_back({m::Everybody{}, m::encode_game_message(m::kJoined, new_id, std::nullopt, name)});
  out.push_back({to_new, m::encode_game_message(m::kState, kAdmittedState, std::nullopt, std::nullopt)});
  return out;
}

std::vector<RoomOutgoing> room_start_request(RoomState& room, std::int32_t sender, std::uint32_t clock) {
  // The sender's bit is cleared even when a race is already running and the request itself yields
  // nothing.
  if (is_slot(sender)) room.front_end_mask &= static_cast<std::uint8_t>(~(1u << sender));
  if (room.racing != 0) return {};
  room.racing = 1;
  room.go_sent = 0;
  std::vector<RoomOutgoing> out;
  out.push_back({m::Everybody{}, m::encode_game_message(m::kStart, 0, static_cast<std::int32_t>(clock), std::nullopt)});
  return out;
}

// Passes the value on to everybody. A return also marks the sender as back, and the race ends once
// the listed players with a slot id are all back.
std::vector<RoomOutgoing> room_finish_or_return(RoomState& room, std::int32_t sender, std::int32_t value) {
  if (is_slot(sender) && value == -2) {
    room.front_end_mask |= static_cast<std::uint8_t>(1u << sender);
    const bool all_back = std::all_of(room.players.begin(), room.players.end(), [&](const RoomPlayer& p) {
      return !is_slot(p.id) || in_front_end(room, p.id);
    });
    if (all_back) room.racing = 0;
  }
  std::vector<RoomOutgoing> out;
  out.push_back({m::Everybody{}, m::encode_game_message(m::kFinishOrReturn, sender, value, std::nullopt)});
  // A returning player is sent the options stored for the listed players.
  if (value == -2) {
    for (const RoomPlayer& p : room.players) {
      const auto it = room.slot_options.find(p.id);
      if (it == room.slot_options.end()) continue;
      for (const Bytes& r : it->second) out.push_back({m::ToPlayer{sender}, r});
    }
  }
  return out;
}

void remember_slot_option(RoomState& room, std::int32_t slot, Span record) {
  if (record.size() < 8 || !in_front_end(room, slot)) return;
  std::vector<Bytes>& list = room.slot_options[slot];
  // Bytes 4 to 7 identify an option. Erasing the old record before the size test lets an option be
  // replaced even when the list is full.
  std::erase_if(list, [&](const Bytes& r) { return r.size() >= 8 && std::memcmp(&r[4], &record[4], 4) == 0; });
  if (list.size() >= kMaxSlotOptions) {
    room.drops.extra_options += 1;
    return;
  }
  list.emplace_back(record.begin(), record.end());
}

void queue_own_file(RoomState& room, std::uint16_t kind, Span bytes) {
  // Our own copy is stored as complete, with received equal to total, so apply_chunk ignores
  // chunks that arrive for it.
  if (RoomPlayer* p = find_player(room, room.own_id); p != nullptr && find_file(*p, kind) == nullptr) {
    p->files.push_back(FileSlot{Bytes(bytes.begin(), bytes.end()), bytes.size(), bytes.size(), kind});
  }
  const bool queued = std::any_of(room.outgoing_files.begin(), room.outgoing_files.end(),
                                  [&](const OutgoingFile& f) { return f.kind == kind; });
  if (!queued) room.outgoing_files.push_back(OutgoingFile{Bytes(bytes.begin(), bytes.end()), bytes.size(), 0, kind});
}

void send_file_chunks(RoomState& room, std::uint32_t milliseconds, const OutboxPump& pump_outbox,
                      const SendToAll& send) {
  const std::uint32_t s = milliseconds * 32u;  // wraps with the clock; compared by differences
  // The signed difference survives the wrap: a mark of 0xFFFFFFE0 and a time of 0x20 differ by 64,
  // so a slot is due.
  const auto behind = [&] { return static_cast<std::int32_t>(s - room.pacing_mark) > 0; };
  if (room.pacing_started == 0) {
    room.pacing_started = 1;
    room.pacing_mark = s;
    return;
  }
  Bytes chunk_message;
  for (std::uint32_t slot = 0; slot < kMaxSlotsPerCall && behind(); ++slot) {
    const bool offered = pump_outbox();
    // A slot carries a file chunk only when the pump reports no message of its own, so batched
    // messages go first.
    if (!room.outgoing_files.empty() && room.own_id >= 0 && !offered) {
      OutgoingFile& f = room.outgoing_files.front();
      const std::uint64_t n = std::min<std::uint64_t>(f.total - f.sent, kChunkBytes);
      chunk_message.clear();
      chunk_message.push_back(f.sent == 0 ? m::kFileFirstChunk : m::kFileNextChunk);
      chunk_message.push_back(static_cast<std::uint8_t>(room.own_id));
      put_le16(chunk_message, f.kind);
      // The first chunk announces the total size, later ones the offset. An empty file still sends
      // one first chunk, with size 0.
      put_le32(chunk_message, static_cast<std::uint32_t>(f.sent == 0 ? f.total : f.sent));
      const auto from = f.data.begin() + static_cast<std::ptrdiff_t>(f.sent);
      chunk_message.insert(chunk_message.end(), from, from + static_cast<std::ptrdiff_t>(n));
      f.sent += n;
      // This ends the life of `f`; the bytes to send were already copied into chunk_message.
      if (f.sent >= f.total) room.outgoing_files.pop_front();
      send(chunk_message);
    }
    room.pacing_mark += kSlotUnits;
  }
  // After a stall (a track load) the missed slots are not made up.
  if (behind()) {
    room.drops.stalled_slots += (s - room.pacing_mark) / kSlotUnits;
    room.pacing_mark = s;
  }
}

}  // namespace kvq_net::room
