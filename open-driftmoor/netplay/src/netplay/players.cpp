/*
 * Builds the player name list and sends what a player says, as chat text or voice packets. Chat
 * turns UTF-8 into Latin-1 bytes and finds its recipient through the same name list that is shown,
 * so list order and the stored recipient index must agree. A client hands its messages to the
 * network session, while a host builds the chat messages for the room itself.
 */
#include "open_driftmoor/netplay/players.hpp"

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/session.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::players {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::players");
constexpr std::string_view kSessionTarget = "open_driftmoor::netplay::session";
constexpr std::uint8_t kVoiceMessage = 0xC1;

namespace m = kvq_net::message;
namespace codec = kvq_audio::voicechat::codec;

// The next code point of UTF-8 text; malformed bytes count as one
// character that no Latin-1 byte holds.
char32_t next_code_point(std::string_view t, std::size_t& i) {
  const auto b = static_cast<unsigned char>(t[i]);
  // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte gives
  // 0, and that or a sequence cut off by the end of the text consumes one byte only, so the
  // caller's loop still moves on.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > t.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto f = static_cast<unsigned char>(t[i + k]);
    if ((f & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each following byte adds six bits: 0xC3 0xA9 starts as 3 and becomes (3 << 6) | 0x29, which
    // is 0xE9.
    c = (c << 6) | (f & 0x3F);
  }
  i += n;
  return c;
}

}  // namespace

// Entries keep the room's player order and filler rows carry id -1, so an index into this list
// finds a player or nobody.
std::vector<PlayerName> player_name_list(const NetSession& s, std::string_view filler) {
  std::vector<PlayerName> out;
  out.reserve(std::max(kNameListLength, s.room.players.size()));
  for (const auto& p : s.room.players) {
    PlayerName entry;
    kvq_formats::text::decode_cp1252(p.name, entry.text);
    entry.id = p.id;
    out.push_back(std::move(entry));
  }
  while (out.size() < kNameListLength) out.push_back({std::string(filler), -1});
  return out;
}

std::vector<std::uint8_t> latin1_bytes(std::string_view line) {
  std::vector<std::uint8_t> out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const char32_t c = next_code_point(line, i);
    // Characters above 0xFF are dropped, not replaced; malformed input arrives as 0xFFFD and goes
    // the same way.
    if (c <= 0xFF) out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

void send_chat_line(NetSession& s, std::string_view line, std::string_view filler) {
  if (s.own_id == session::kNoPlayer && !(s.lobby && exchange::in_running_race(s))) return;
  std::int32_t to = -1;
  if (s.chat_recipient) {
    const auto names = player_name_list(s, filler);
    // An index beyond the list or on a filler row leaves the recipient at -1, the same as no
    // choice.
    if (*s.chat_recipient < names.size()) to = names[*s.chat_recipient].id;
  }
  const auto text = latin1_bytes(line);
  if (s.is_client) {
    const auto message = m::encode_game_message(m::kChat, to, std::nullopt, std::span<const std::uint8_t>(text));
    if (auto sent = kvq_net::session::send_game_message(s.net, message); !sent) {
      KVQ_WARN("chat line not sent", field("error", sent.error().message()));
    }
    return;
  }
  std::vector<std::int32_t> ids;
  ids.reserve(s.room.players.size());
  for (const auto& p : s.room.players) ids.push_back(p.id);
  records::send_room_messages(s, m::build_chat_messages(ids, s.own_id, to, text));
}

void send_voice_packets(NetSession& s, const VoiceTick& tick) {
  if (!tick) return;
  const bool transmit = !s.is_client || exchange::in_running_race(s);
  // The tick runs even when nothing may be transmitted; it is told so through its argument.
  const auto packets = tick(transmit);
  for (const codec::VoicePacket& packet : packets) {
    // Byte 1 stays zero from the initialiser, and the packet starts at byte 2.
    std::array<std::uint8_t, 2 + codec::kPacketBytes> message{};
    message[0] = kVoiceMessage;
    std::copy(packet.begin(), packet.end(), message.begin() + 2);
    std::expected<void, kvq_net::session::NetError> sent;
    if (s.is_client || s.awaiting_greeting.empty()) {
      sent = kvq_net::session::send_game_message(s.net, message);
    } else {
      // Peers still owed their greeting hear no voice yet.
      std::vector<kvq_net::session::SocketAddress> to;
      for (std::size_t i = 0; i < s.net.slots.size(); ++i) {
        if (s.net.slots[i] && !s.awaiting_greeting.contains(static_cast<std::uint32_t>(i))) {
          to.push_back(s.net.slots[i]->address);
        }
      }
      sent = kvq_net::session::session_send(s.net, to, message);
    }
    // A failed send is logged and the remaining packets are still tried.
    if (!sent) KVQ_LOG_DEBUG(kSessionTarget, "voice message not sent", field("error", sent.error().message()));
  }
}

}  // namespace open_driftmoor::netplay::players
