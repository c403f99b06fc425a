#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The per-peer reliable channel: numbered frames, cumulative acknowledgement,
// retransmission of the oldest unacknowledged frame with back-off, up to two
// older payloads repeated in every new frame, and in-order delivery through
// a small reorder buffer. Time is the session clock, 1/128 s ticks.
namespace kvq_net::reliable {

using Bytes = std::vector<std::uint8_t>;
using Tick = std::int64_t;

inline constexpr std::uint16_t kSeqModulus = 65532;  // numbers run 0..0xFFFB
inline constexpr std::uint16_t kSeqUnsequenced = 0xFFFE;
inline constexpr std::uint16_t kSeqAck = 0xFFFD;
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kMaxPayload = 255;  // the length field is one byte
inline constexpr std::uint64_t kInitialCredit = 7;
inline constexpr std::int32_t kInitialTimeout = 384;  // 3 s
inline constexpr std::int32_t kMaxTimeout = 7680;     // 60 s
inline constexpr std::size_t kReorderCapacity = 6;    // window of 7 less the next one

struct Stats {
  std::uint32_t retransmitted = 0;  // frames sent again by poll_channel
  std::uint32_t dropped = 0;        // received payloads that were duplicates or outside the window
  std::uint32_t delivered = 0;      // sequenced payloads handed up in order
  std::uint32_t refused = 0;        // sends refused: no credit, or an empty or oversized payload
  friend bool operator==(const Stats&, const Stats&) = default;
};
// "Stats { retransmitted: 0, dropped: 0, delivered: 0, refused: 0 }"
std::string debug_text(const Stats& s);

struct InFlightFrame {
  Bytes frame;    // as first sent, redundant records included
  Bytes payload;  // the payload alone
  Tick sent_at = 0;
  std::uint16_t seq = 0;
  bool retransmitted = false;
};

// A payload that arrived ahead of a missing one.
struct Parked {
  bool used = false;
  std::uint16_t seq = 0;
  std::uint8_t length = 0;
  std::array<std::uint8_t, kMaxPayload> bytes{};
};

struct ReliableChannel {
  explicit ReliableChannel(Tick created = 0) : ack_deadline(created) {}

  std::deque<InFlightFrame> send_queue;  // oldest first
  std::uint64_t credit = kInitialCredit;
  Tick ack_deadline = 0;
  std::array<Parked, kReorderCapacity> reorder{};
  Stats stats;
  std::int32_t srtt8 = 0;   // smoothed round trip × 8; 0 means no sample yet
  std::int32_t rttvar4 = 0; // round-trip variation × 4
  std::int32_t timeout = kInitialTimeout;
  std::uint32_t pending_acks = 0;
  std::uint16_t next_seq = 1;
  std::uint16_t last_acked = 0;
  std::uint16_t last_delivered = 0;
};

// (a - b) mod 65532 for numbers in range.
constexpr std::uint16_t seq_distance(std::uint16_t from, std::uint16_t to) noexcept {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(to) + kSeqModulus - from) % kSeqModulus);
}

// The frame to send, or none when the credit is used up or the payload is
// empty or longer than 255 bytes (counted in `refused`).
std::optional<Bytes> send_reliable(ReliableChannel& ch, std::span<const std::uint8_t> payload, Tick now);
// A frame carried without a sequence number; none for an empty or oversized
// payload (counted in `refused`).
std::optional<Bytes> send_unsequenced(ReliableChannel& ch, std::span<const std::uint8_t> payload, Tick now);
// At most one frame: a retransmission or a standalone acknowledgement.
std::vector<Bytes> poll_channel(ReliableChannel& ch, Tick now);
// The payloads this frame delivers, in order.
std::vector<Bytes> reliable_receive(ReliableChannel& ch, std::span<const std::uint8_t> frame, Tick now);

// How many payloads wait in the reorder buffer.
std::size_t parked_count(const ReliableChannel& ch) noexcept;

}  // namespace kvq_net::reliable
