#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_net/message.hpp"
#include "kvq_net/options.hpp"

// Each machine's picture of the room: who is in it, their names and race
// times, the pictures they sent, the set-up records a returning player must
// be given, whether a race runs and who is back in the front end. On the host
// the room operations also build the answers to players' requests.
namespace kvq_net::room {

using message::RoomOutgoing;
using Bytes = std::vector<std::uint8_t>;

// Bounds of a whole room; everything past them comes from peers and is dropped.
inline constexpr std::size_t kMaxPlayers = 8;
inline constexpr std::size_t kMaxNameBytes = 63;
inline constexpr std::uint64_t kMaxPeerFileBytes = std::uint64_t{1} << 20;
inline constexpr std::size_t kMaxFileKinds = 4;
inline constexpr std::size_t kMaxSlotOptions = 1024;

// Picture pacing: one chunk of at most 232 bytes per 31.25 ms, the schedule
// counted in 1/32 ms; a call catches up on at most four slots.
inline constexpr std::size_t kChunkBytes = 232;
inline constexpr std::uint32_t kSlotUnits = 1000;
inline constexpr std::uint32_t kMaxSlotsPerCall = 4;

// The state code of 0xC6 that tells a new player it is admitted.
inline constexpr std::int32_t kAdmittedState = 14;

struct FileSlot {
  Bytes data;  // sized to the total
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  std::uint16_t kind = 0;
  friend bool operator==(const FileSlot&, const FileSlot&) = default;
};

struct RoomPlayer {
  Bytes name;  // as received, at most 63 bytes
  std::vector<FileSlot> files;
  std::int32_t id = 0;
  std::int32_t race_time = -1;         // 1/64 s ticks, -1 until known
  std::int32_t second_race_time = -1;  // set together with race_time
  friend bool operator==(const RoomPlayer&, const RoomPlayer&) = default;
};

struct OutgoingFile {
  Bytes data;
  std::uint64_t total = 0;
  std::uint64_t sent = 0;
  std::uint16_t kind = 0;
};

// What peers sent that the room did not take.
struct RoomDrops {
  std::uint64_t oversized_files = 0;  // a first chunk announcing more than kMaxPeerFileBytes
  std::uint64_t wrong_sender = 0;     // a chunk whose player byte is not its sender's id
  std::uint64_t extra_kinds = 0;      // a fifth picture kind of one player
  std::uint64_t extra_options = 0;    // a slot already holding kMaxSlotOptions records
  std::uint64_t bad_ids = 0;          // a joined player id or a slot record's slot outside 0..7
  std::uint64_t stalled_slots = 0;    // pacing slots skipped after a stall
  friend bool operator==(const RoomDrops&, const RoomDrops&) = default;
};

struct RoomState {
  std::vector<RoomPlayer> players;  // the first is the room's host
  std::deque<OutgoingFile> outgoing_files;
  std::uint32_t pacing_started = 0;
  std::uint32_t pacing_mark = 0;  // 1/32 ms, compared by signed differences
  std::map<std::int32_t, std::vector<Bytes>> slot_options;
  std::int32_t own_id = 0;  // -1 on a joining machine until told
  std::uint8_t racing = 0;
  std::uint8_t go_sent = 0;
  std::uint8_t front_end_mask = 0xFF;
  RoomDrops drops;
};

// A joining machine's room, before it is told its id.
RoomState new_joiner_room();

struct ChatLine {
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::string text;  // Latin-1 read as characters
  friend bool operator==(const ChatLine&, const ChatLine&) = default;
};

namespace event {
struct Joined {
  std::int32_t id;
  friend bool operator==(const Joined&, const Joined&) = default;
};
struct Left {
  std::int32_t id;
  friend bool operator==(const Left&, const Left&) = default;
};
struct Chat {
  ChatLine line;
  friend bool operator==(const Chat&, const Chat&) = default;
};
struct File {
  std::int32_t from;
  std::uint16_t kind;
  friend bool operator==(const File&, const File&) = default;
};
struct Start {
  std::uint32_t clock;  // the host's session clock in ms
  friend bool operator==(const Start&, const Start&) = default;
};
struct Options {
  std::vector<options::OptionRecord> records;
  friend bool operator==(const Options&, const Options&) = default;
};
struct State {
  std::int32_t code;
  friend bool operator==(const State&, const State&) = default;
};
struct RaceTime {
  std::int32_t id;
  std::int32_t value;
  friend bool operator==(const RaceTime&, const RaceTime&) = default;
};
struct Returned {
  std::int32_t id;
  friend bool operator==(const Returned&, const Returned&) = default;
};
struct Go {
  std::int32_t id;
  std::int32_t value;
  friend bool operator==(const Go&, const Go&) = default;
};
}  // namespace event

using RoomEvent = std::variant<event::Joined, event::Left, event::Chat, event::File, event::Start,
                               event::Options, event::State, event::RaceTime, event::Returned, event::Go>;

// "Joined", "Left", ... as the variants are named.
std::string_view debug_name(const RoomEvent& e);

// One received room message. `sender` is the id the session knows for the
// message's source where it knows one (the host, for its peers); a picture
// chunk naming another player is then dropped.
std::optional<RoomEvent> apply_room_record(RoomState& room, std::span<const std::uint8_t> message,
                                           std::optional<std::int32_t> sender = std::nullopt);

// Host side.
std::vector<RoomOutgoing> admit_player(RoomState& room, std::int32_t new_id, std::span<const std::uint8_t> name);
std::vector<RoomOutgoing> room_start_request(RoomState& room, std::int32_t sender, std::uint32_t clock);
std::vector<RoomOutgoing> room_finish_or_return(RoomState& room, std::int32_t sender, std::int32_t value);
void remember_slot_option(RoomState& room, std::int32_t slot, std::span<const std::uint8_t> record);

// Own pictures.
void queue_own_file(RoomState& room, std::uint16_t kind, std::span<const std::uint8_t> bytes);
// Offers at most one waiting outbox message and answers whether it offered one.
using OutboxPump = std::function<bool()>;
// Sends one message to everybody.
using SendToAll = std::function<void(std::span<const std::uint8_t>)>;
void send_file_chunks(RoomState& room, std::uint32_t milliseconds, const OutboxPump& pump_outbox,
                      const SendToAll& send);

// Whether the id is an exchange slot whose bit is set in the front-end mask.
bool in_front_end(const RoomState& room, std::int32_t id);

}  // namespace kvq_net::room
