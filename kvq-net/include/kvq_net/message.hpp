#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// The room protocol's messages: an id byte, then optional big-endian fields
// (a signed 24-bit player id, a signed 32-bit value, a zero-ended text).
namespace kvq_net::message {

// Message ids.
inline constexpr std::uint8_t kJoined = 0xB0;
inline constexpr std::uint8_t kLeft = 0xB1;
inline constexpr std::uint8_t kYourId = 0xB2;
inline constexpr std::uint8_t kStart = 0xB3;
inline constexpr std::uint8_t kGameRecord = 0xB4;
inline constexpr std::uint8_t kLobbyList = 0xB5;
inline constexpr std::uint8_t kJoin = 0xB6;
inline constexpr std::uint8_t kFinishOrReturn = 0xB7;
inline constexpr std::uint8_t kLobbyEntry = 0xB8;
inline constexpr std::uint8_t kLobbyEntryRemoved = 0xB9;
inline constexpr std::uint8_t kSignOn = 0xBA;
inline constexpr std::uint8_t kChat = 0xBB;
inline constexpr std::uint8_t kOptions = 0xBC;
inline constexpr std::uint8_t kLaunchBarrier = 0xBD;
inline constexpr std::uint8_t kCarState = 0xBE;
inline constexpr std::uint8_t kFileFirstChunk = 0xBF;
inline constexpr std::uint8_t kFileNextChunk = 0xC0;
inline constexpr std::uint8_t kVoice = 0xC1;
inline constexpr std::uint8_t kPing = 0xC3;
inline constexpr std::uint8_t kTimeMark = 0xC4;
inline constexpr std::uint8_t kGo = 0xC5;
inline constexpr std::uint8_t kState = 0xC6;
inline constexpr std::uint8_t kBuildIdentity = 0xC7;

inline constexpr std::uint8_t kHelloAnswer = 0xFE;

// Who may send a message: the host's own announcements and clock (joined,
// left, your id, the lobby's game records and lists, the time mark, the
// comm state, the hello's answer) come only from the host; a player that
// sends one forges the host's word.
bool host_only(std::uint8_t id);

// No message built here is longer than this.
inline constexpr std::size_t kMaxBuiltMessage = 200;

using GameMessage = std::vector<std::uint8_t>;

// Where a room message goes.
struct Everybody {
  friend bool operator==(const Everybody&, const Everybody&) = default;
};
struct ToPlayer {
  std::int32_t id;
  friend bool operator==(const ToPlayer&, const ToPlayer&) = default;
};
using RoomTarget = std::variant<Everybody, ToPlayer>;

// One room message to send; room operations return lists of these and the
// session sends each to its target in order.
struct RoomOutgoing {
  RoomTarget target;
  GameMessage bytes;
  friend bool operator==(const RoomOutgoing&, const RoomOutgoing&) = default;
};

// The id, then the player id's low 24 bits, the value and the text (up to
// its first zero byte) with one zero byte, each when given. Text bytes are
// written only below offset 199, so the message never passes 200 bytes.
GameMessage encode_game_message(std::uint8_t id, std::optional<std::int32_t> player_id,
                                std::optional<std::int32_t> value,
                                std::optional<std::span<const std::uint8_t>> text);

// The signed 24-bit big-endian field at bytes 1 to 3; none for a shorter message.
std::optional<std::int32_t> player_id_field(std::span<const std::uint8_t> message);

// A player's chat request (0xBB): recipient (-1 for everybody) and the text
// from offset 4 up to the first zero byte or the end. The text views `message`.
struct ChatRequest {
  std::int32_t recipient;
  std::span<const std::uint8_t> text;
};
std::optional<ChatRequest> decode_chat_request(std::span<const std::uint8_t> message);

// A ping (0xC3) of at least 8 bytes.
struct Ping {
  std::int32_t player_id;
  std::int32_t value;
  friend bool operator==(const Ping&, const Ping&) = default;
};
std::optional<Ping> decode_ping(std::span<const std::uint8_t> message);

// The host's chat line 0xBB (sender, recipient, text): to the recipient when
// it is one of `room_players`, else to everybody; a private line (recipient
// neither -1 nor the sender) is echoed to the sender as well.
std::vector<RoomOutgoing> build_chat_messages(std::span<const std::int32_t> room_players,
                                              std::int32_t sender, std::int32_t recipient,
                                              std::span<const std::uint8_t> text);

}  // namespace kvq_net::message
