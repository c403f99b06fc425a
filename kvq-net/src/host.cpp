/*
 * Applies players' messages to the room and the input exchange, and answers with a list of
 * messages, each with its target, for the caller to send. handle_room_message takes start, finish
 * and go; answer_ping, build_room_messages and relay_option_message cover pings, admissions and
 * options. The rules of the room live in the room functions called here, while this code keeps
 * RoomState and ExchangeState in step and fixes the order of what goes out. Sender ids pass
 * refuse_id before either state is touched.
 */
#include "kvq_net/host.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"

namespace kvq_net::host {
namespace {

KVQ_LOG_TARGET("netplay");

namespace m = kvq_net::message;
using Span = std::span<const std::uint8_t>;

bool is_slot(std::int32_t id) { return id >= 0 && id < static_cast<std::int32_t>(room::kMaxPlayers); }

// Ids come from the session's peer slots; one outside the exchange is a peer
// or wiring fault, never a reason to stop.
bool refuse_id(std::int32_t id, std::string_view what) {
  if (is_slot(id)) return false;
  KVQ_DEBUG(fmt::format("room: {} from a player outside the room's slots ignored", what), field("player", id));
  return true;
}

void put_le32(GameMessage& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<RoomOutgoing> on_finish(room::RoomState& room, exchange::ExchangeState& exchange, std::int32_t sender,
                                    Span msg) {
  // The field is a sign-extended 24-bit number, so the bytes FF FF FF read as -1 and FF FF FE as
  // -2; other values are logged as a race time. A message too short for a field counts as 0 there.
  const std::int32_t value = msg.size() >= 4 ? *m::player_id_field(msg) : 0;
  const std::int32_t second =
      msg.size() >= 8 ? static_cast<std::int32_t>((std::uint32_t{msg[4]} << 24) | (std::uint32_t{msg[5]} << 16) |
                                                  (std::uint32_t{msg[6]} << 8) | msg[7])
                      : 0;
  if (value == -1) {
    KVQ_INFO("room: Leaving game (0xB7)", field("player", sender));
  } else if (value == -2) {
    KVQ_INFO("room: Returning to frontend (0xB7)", field("player", sender));
    // Only a return to the front end excludes the slot from the exchange here; a finish leaves it
    // racing and a leave is just logged and passed to the room.
    exchange::exchange_return(exchange, sender);
  } else {
    KVQ_INFO(fmt::format("room: Finish {}, Best Lap {}", race_time_text(value), race_time_text(second)),
             field("player", sender));
  }
  return room::room_finish_or_return(room, sender, value);
}

}  // namespace

GameMessage encode_game_record(std::uint32_t room_number, const std::array<std::uint8_t, 32>& game_name,
                               std::uint32_t session_value1, std::uint32_t session_value2,
                               std::uint32_t player_count) {
  // The record is zero-filled first, so the bytes not written below go out as 0.
  GameMessage out(kGameRecordSize, 0);
  out[0] = m::kGameRecord;
  // Only the low 24 bits of the room number fit, high byte first, whereas the 32-bit fields
  // further down are little-endian.
  out[1] = static_cast<std::uint8_t>(room_number >> 16);
  out[2] = static_cast<std::uint8_t>(room_number >> 8);
  out[3] = static_cast<std::uint8_t>(room_number);
  std::copy(game_name.begin(), game_name.end(), out.begin() + 24);
  put_le32(out, 56, session_value1);
  put_le32(out, 60, session_value2);
  put_le32(out, 72, kGameRecordMaxPlayers);
  put_le32(out, 76, player_count);
  return out;
}

// A second has 64 ticks and a minute 3840, and fractions are cut, not rounded. For 5000 ticks that
// is 1 minute, 78 - 60 = 18 seconds and 8 ticks left, 800 >> 6 = 12, so the text is 01:18.12.
std::string race_time_text(std::int64_t ticks) {
  const std::int64_t t = ticks;
  const std::int64_t minutes = t / 3840;
  const std::int64_t seconds = t / 64 - minutes * 60;
  const std::int64_t hundredths = ((t & 63) * 100) >> 6;
  return fmt::format("{:02}:{:02}.{:02}", minutes, seconds, hundredths);
}

// No value means the message was not handled here, either unknown or from a refused id; an empty
// list means it was handled and there is nothing to send.
std::optional<std::vector<RoomOutgoing>> handle_room_message(exchange::ExchangeState& exchange,
                                                             room::RoomState& room, std::int32_t sender, Span msg,
                                                             std::uint32_t now) {
  if (msg.empty()) return std::nullopt;
  switch (msg[0]) {
    case m::kStart: {
      if (refuse_id(sender, "start request")) return std::nullopt;
      KVQ_INFO("room: Start Race (0xB3 request)", field("player", sender));
      // The room decides first, because a non-empty answer is what tells exchange_start to begin a
      // fresh run.
      auto out = room::room_start_request(room, sender, now);
      exchange::exchange_start(exchange, sender, now, !out.empty());
      return out;
    }
    case m::kFinishOrReturn:
      if (refuse_id(sender, "finish report")) return std::nullopt;
      return on_finish(room, exchange, sender, msg);
    case m::kGo: {
      if (refuse_id(sender, "go signal")) return std::nullopt;
      std::vector<RoomOutgoing> out;
      // Only the first go counts. Later ones return an empty list, so neither the broadcast nor
      // the frame clock is repeated.
      if (room.go_sent != 0) return out;
      room.go_sent = 1;
      out.push_back({m::Everybody{}, m::encode_game_message(m::kGo, 0, static_cast<std::int32_t>(now), std::nullopt)});
      // The exchange starts from the same clock value that was just put into the broadcast.
      exchange::exchange_go(exchange, now);
      return out;
    }
    default:
      return std::nullopt;
  }
}

std::vector<RoomOutgoing> answer_ping(exchange::ExchangeState& exchange, const room::RoomState& room,
                                      std::int32_t asking, std::int32_t asked, std::int32_t value) {
  std::vector<RoomOutgoing> out;
  if (refuse_id(asking, "ping")) return out;
  // The value is stored before the lookup, so a player asking about itself gets back what it just
  // sent. It is kept even when the asked player is absent and no answer follows.
  exchange.player_values[asking] = value;
  const bool present =
      std::any_of(room.players.begin(), room.players.end(), [&](const room::RoomPlayer& p) { return p.id == asked; });
  if (!present) return out;
  const auto it = exchange.player_values.find(asked);
  // -1 stands for a player who is in the room but has not sent a ping value yet.
  const std::int32_t answer = it != exchange.player_values.end() ? it->second : -1;
  out.push_back({m::ToPlayer{asking}, m::encode_game_message(m::kPing, asked, answer, std::nullopt)});
  return out;
}

std::vector<RoomOutgoing> build_room_messages(exchange::ExchangeState& exchange, room::RoomState& room,
                                              const RoomRecord& record, std::int32_t new_id, Span name) {
  std::vector<RoomOutgoing> out;
  if (refuse_id(new_id, "admission")) return out;
  const m::ToPlayer to_new{new_id};
  // Read before the admission: the newcomer's first record shows the room without it, and the
  // later one to everybody shows count + 1.
  const auto count = static_cast<std::uint32_t>(room.players.size());
  out.push_back({to_new, encode_game_record(record.room_number, record.game_name, record.session_value1,
                                            record.session_value2, count)});
  for (const room::RoomPlayer& p : room.players) {
    // The newcomer gets the stored options of those already present; players without any are
    // skipped.
    const auto it = room.slot_options.find(p.id);
    if (it == room.slot_options.end()) continue;
    for (const auto& r : it->second) out.push_back({to_new, r});
  }
  const std::size_t name_len = comm::name_length(record.game_name);
  out.push_back({to_new, m::encode_game_message(m::kYourId, new_id, std::nullopt,
                                                Span(record.game_name).first(name_len))});
  auto admitted = room::admit_player(room, new_id, name);
  std::optional<RoomOutgoing> held;
  // A state message at the end of the admission list is held back so that it follows the updated
  // game record.
  if (!admitted.empty() && !admitted.back().bytes.empty() && admitted.back().bytes[0] == m::kState) {
    held = std::move(admitted.back());
    admitted.pop_back();
  }
  for (auto& o : admitted) out.push_back(std::move(o));
  out.push_back({m::Everybody{}, encode_game_record(record.room_number, record.game_name, record.session_value1,
                                                    record.session_value2, count + 1)});
  if (held) out.push_back(std::move(*held));
  // The slot joins the exchange as excluded and takes no part until its own start request.
  exchange::exchange_admit(exchange, new_id);
  return out;
}

std::vector<RoomOutgoing> relay_option_message(room::RoomState& room, std::int32_t sender, Span msg) {
  std::vector<RoomOutgoing> out;
  if (refuse_id(sender, "option message")) return out;
  room::remember_slot_option(room, sender, msg);
  const bool place = room::in_front_end(room, sender);
  const m::GameMessage copy(msg.begin(), msg.end());
  for (const room::RoomPlayer& p : room.players) {
    // The option reaches only players on the same side as the sender, in the front end or out of
    // it. The sender is left out here because its copy is added last, even if it is not in the
    // player list.
    if (p.id != sender && room::in_front_end(room, p.id) == place) out.push_back({m::ToPlayer{p.id}, copy});
  }
  out.push_back({m::ToPlayer{sender}, copy});
  return out;
}

}  // namespace kvq_net::host
