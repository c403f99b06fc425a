#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_audio/voicechat/codec.hpp"
#include "open_driftmoor/netplay/session.hpp"

// The players' talk, sending side: the player name list the front end's
// lists and the chat recipient choice read, a typed chat line, and the voice
// chat's packets each frame. Main thread only.
namespace open_driftmoor::netplay::players {

using session::NetSession;

struct PlayerName {
  std::string text;     // decoded from the room's Windows-1252 bytes
  std::int32_t id = 0;  // -1 for a filler entry
  friend bool operator==(const PlayerName&, const PlayerName&) = default;
};

inline constexpr std::size_t kNameListLength = 8;

// The room's players in table order, padded to eight with the filler text (id -1).
std::vector<PlayerName> player_name_list(const NetSession& s, std::string_view filler);

// The line (UTF-8) as Latin-1 bytes: characters past U+00FF are dropped.
std::vector<std::uint8_t> latin1_bytes(std::string_view line);

// Sends the line to the chosen recipient, else to everybody. A failed send
// is logged at WARN and the line is lost.
void send_chat_line(NetSession& s, std::string_view line, std::string_view filler);

// The voice chat's tick: given whether this machine may transmit, the
// packets coded since the last call.
using VoiceTick = std::function<std::vector<kvq_audio::voicechat::codec::VoicePacket>(bool transmit)>;

// One frame's voice: every packet as a 72-byte 0xC1 message.
void send_voice_packets(NetSession& s, const VoiceTick& tick);

}  // namespace open_driftmoor::netplay::players
