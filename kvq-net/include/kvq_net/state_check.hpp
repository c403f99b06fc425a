#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The race-state check of an input-exchange race, this system's own: every
// 64 ticks each machine's state hash rides on the packets it sends anyway
// (after a client's 3-byte entry, after the host's 24-byte frame), where the
// title's peers read only the leading bytes and never see it. Each side
// compares the other's hash for a tick with its own and reports the first
// mismatch. A peer that sends no hash is never compared.
namespace kvq_net::state_check {

// Two tag bytes, the tick (big-endian 32-bit), the hash (big-endian 64-bit).
inline constexpr std::size_t kTailSize = 14;
inline constexpr std::array<std::uint8_t, 2> kTailTag{0x53, 0x48};
using HashTail = std::array<std::uint8_t, kTailSize>;

inline constexpr std::size_t kEntryBody = 3;   // a client's input packet
inline constexpr std::size_t kFrameBody = 24;  // the host's frame packet

struct HashNote {
  std::uint32_t tick = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const HashNote&, const HashNote&) = default;
};

HashTail encode_hash_tail(const HashNote& note);

// The note that follows the packet's first `body` bytes; none when the
// packet holds no tail of exactly this size and tag there.
std::optional<HashNote> decode_hash_tail(std::span<const std::uint8_t> packet, std::size_t body);

struct Mismatch {
  std::uint32_t tick = 0;
  std::uint64_t own = 0;
  std::uint64_t other = 0;
  std::uint8_t slot = 0;  // the other side's player slot
  friend bool operator==(const Mismatch&, const Mismatch&) = default;
};

inline constexpr std::size_t kSlots = 8;

class HashCheck {
 public:
  // Own notes kept for comparison, and notes held per slot for ticks this
  // machine has not reached yet: far more than a lockstep race lets the
  // two sides part by.
  static constexpr std::size_t kKept = 16;
  // Packets to each slot that carry a new own note (input packets and
  // frames are not resent; a lost one is made up by the next).
  static constexpr std::uint8_t kRepeats = 6;

  // This machine's hash of a tick: kept, offered to every slot, and
  // compared with the notes held for it.
  void note_own(const HashNote& note);
  // The other side's hash: compared now, or held until this machine's own
  // note of that tick. Slots of 8 or more are ignored.
  void note_peer(std::uint8_t slot, const HashNote& note);
  // The note the next packet to `slot` carries, while repeats remain.
  std::optional<HashNote> tail_for(std::uint8_t slot);

  const std::optional<Mismatch>& first_mismatch() const { return first_; }
  // True once, on the first call after the first mismatch.
  bool take_first_mismatch();
  // Notes compared and found equal (for the log and tests).
  std::uint32_t matched() const { return matched_; }

 private:
  void compare(std::uint8_t slot, const HashNote& own, const HashNote& other);

  std::array<HashNote, kKept> own_{};
  std::size_t own_count_ = 0;
  std::size_t own_next_ = 0;
  std::array<std::array<HashNote, kKept>, kSlots> held_{};
  std::array<std::size_t, kSlots> held_count_{};
  std::uint32_t newest_ = 0;
  std::array<std::uint8_t, kSlots> repeats_{};
  std::optional<Mismatch> first_;
  bool first_taken_ = false;
  std::uint32_t matched_ = 0;
};

}  // namespace kvq_net::state_check
