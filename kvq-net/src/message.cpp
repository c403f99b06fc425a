/*
 * Builds and reads game messages as plain bytes: an id, then a 24-bit player id, a 32-bit value
 * and zero-terminated text, numbers high byte first. encode_game_message writes this layout, and
 * the decoders check id and length before reading their fields. build_chat_messages puts the
 * encoder to use and chooses who receives the result.
 */
#include "kvq_net/message.hpp"

#include <algorithm>

namespace kvq_net::message {
namespace {

// Text bytes go only below this offset, leaving room for the zero.
constexpr std::size_t kTextEnd = kMaxBuiltMessage - 1;

void put_be32(GameMessage& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Flipping the sign bit and subtracting it extends the sign: 0xFFFFFE becomes 0x7FFFFE, then -2,
// while 5 stays 5.
std::int32_t sign_extend_24(std::uint32_t v) {
  return static_cast<std::int32_t>((v ^ 0x800000u) - 0x800000u);
}

}  // namespace

// Ids not listed answer false, so a new id of this kind needs its own case.
bool host_only(std::uint8_t id) {
  switch (id) {
    case kJoined:
    case kLeft:
    case kYourId:
    case kGameRecord:
    case kLobbyList:
    case kLobbyEntry:
    case kLobbyEntryRemoved:
    case kTimeMark:
    case kState:
    case kHelloAnswer:
      return true;
    default:
      return false;
  }
}

// Absent fields take no space, so the offsets of later ones depend on which are given.
GameMessage encode_game_message(std::uint8_t id, std::optional<std::int32_t> player_id,
                                std::optional<std::int32_t> value,
                                std::optional<std::span<const std::uint8_t>> text) {
  GameMessage out;
  out.reserve(text ? std::min(text->size() + 9, kMaxBuiltMessage) : 8);
  out.push_back(id);
  if (player_id) {
    const auto v = static_cast<std::uint32_t>(*player_id);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  if (value) put_be32(out, static_cast<std::uint32_t>(*value));
  if (text) {
    for (std::uint8_t b : *text) {
      // Text stops at its first zero or at the size limit; the closing zero then brings the
      // message to kMaxBuiltMessage at most.
      if (b == 0 || out.size() >= kTextEnd) break;
      out.push_back(b);
    }
    out.push_back(0);
  }
  return out;
}

std::optional<std::int32_t> player_id_field(std::span<const std::uint8_t> m) {
  if (m.size() < 4) return std::nullopt;
  return sign_extend_24((std::uint32_t{m[1]} << 16) | (std::uint32_t{m[2]} << 8) | m[3]);
}

// The returned text is a view into m, so m must outlive it. It starts at byte 4 here, but at byte
// 8 in the chat built below, which also carries the recipient.
std::optional<ChatRequest> decode_chat_request(std::span<const std::uint8_t> m) {
  if (m.size() < 4 || m[0] != kChat) return std::nullopt;
  const auto text = m.subspan(4);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return ChatRequest{*player_id_field(m), text.first(static_cast<std::size_t>(end - text.begin()))};
}

std::optional<Ping> decode_ping(std::span<const std::uint8_t> m) {
  if (m.size() < 8 || m[0] != kPing) return std::nullopt;
  const std::uint32_t v = (std::uint32_t{m[4]} << 24) | (std::uint32_t{m[5]} << 16) |
                          (std::uint32_t{m[6]} << 8) | m[7];
  return Ping{*player_id_field(m), static_cast<std::int32_t>(v)};
}

std::vector<RoomOutgoing> build_chat_messages(std::span<const std::int32_t> room_players,
                                              std::int32_t sender, std::int32_t recipient,
                                              std::span<const std::uint8_t> text) {
  const GameMessage bytes = encode_game_message(kChat, sender, recipient, text);
  std::vector<RoomOutgoing> out;
  const bool in_room = std::find(room_players.begin(), room_players.end(), recipient) != room_players.end();
  out.push_back({in_room ? RoomTarget{ToPlayer{recipient}} : RoomTarget{Everybody{}}, bytes});
  // The sender also sees its private message: 5 writing to 2 in the room yields copies for 2 and
  // 5. With recipient -1, or writing to itself, no extra copy is added.
  if (recipient != -1 && recipient != sender) out.push_back({ToPlayer{sender}, bytes});
  return out;
}

}  // namespace kvq_net::message
