#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

// The input exchange of a network race: every machine folds two pad words of
// its player into one 3-byte entry; the host keeps a ring of 128 frames of 8
// entries, starts a frame 16 times a second and hands each completed frame to
// each player at most 32 times a second. Times are the session's unsigned
// 32-bit millisecond clock, compared by signed 32-bit differences.
namespace kvq_net::exchange {

// One input sample of one player: bits 0-2 flags, 3-7 an event code (0 none),
// 8-15 the signed axis x (steering), 16-23 y (throttle), 24-31 z (brake).
struct PadWord {
  std::uint32_t bits = 0;

  static constexpr PadWord pack(std::uint8_t flags, std::uint8_t code, std::int8_t x, std::uint8_t y,
                                std::uint8_t z) {
    return {static_cast<std::uint32_t>((flags & 7u) | ((code & 0x1Fu) << 3)) |
            (std::uint32_t{static_cast<std::uint8_t>(x)} << 8) | (std::uint32_t{y} << 16) |
            (std::uint32_t{z} << 24)};
  }
  constexpr std::uint8_t flags() const { return static_cast<std::uint8_t>(bits & 7u); }
  constexpr std::uint8_t code() const { return static_cast<std::uint8_t>((bits >> 3) & 0x1Fu); }
  constexpr std::int8_t x() const { return static_cast<std::int8_t>(static_cast<std::uint8_t>(bits >> 8)); }
  constexpr std::uint8_t y() const { return static_cast<std::uint8_t>(bits >> 16); }
  constexpr std::uint8_t z() const { return static_cast<std::uint8_t>(bits >> 24); }
  friend bool operator==(const PadWord&, const PadWord&) = default;
};

inline constexpr std::size_t kSlots = 8;
inline constexpr std::size_t kRingFrames = 128;

// Two pad words folded: flags and code, steering, throttle and brake.
using ExchangeEntry = std::array<std::uint8_t, 3>;
// The entries of slots 0 to 7; slot 0 is the host.
using ExchangeFrame = std::array<std::uint8_t, 3 * kSlots>;
// The entry of a slot that takes no part in the race.
inline constexpr ExchangeEntry kFillerEntry{8, 0, 31};

// Received event codes wait here for an entry; a full ring drops the code.
struct PendingCodes {
  static constexpr std::size_t kCapacity = 64;
  std::array<std::uint8_t, kCapacity> codes{};
  std::uint8_t head = 0;
  std::uint8_t count = 0;
  std::uint32_t dropped = 0;
};

// The client's store of every player's input words by step.
struct InputRing {
  std::array<std::array<std::uint32_t, kRingFrames>, kSlots> words{};
  std::array<std::array<std::uint8_t, kRingFrames>, kSlots> filled{};
  std::array<std::uint32_t, kSlots> next_step{};
  std::array<std::uint32_t, kSlots> current{};
  std::uint32_t spare = 0;
};
InputRing new_input_ring();
// Every slot empty except step 0, which counts as present; next step 1.
void reset_input_ring(InputRing& ring);

// The folding side, one per machine.
struct InputFold {
  PendingCodes pending;
  std::array<std::uint8_t, kSlots> marker_bits{};
  std::array<std::uint32_t, kSlots> marker_times{};
  std::array<std::uint32_t, kSlots> intervals{};  // kept by the session's receive side
  std::uint32_t phase = 0;  // 0: a half is held and the next word completes the entry
  std::int8_t held_x = 0;
  std::uint8_t held_y = 0;
  std::uint8_t held_z = 0;
  std::uint8_t held_flags = 0;
  std::uint32_t folded_words = 0;
  bool marker_request = false;
  // Marker requests refused because the own slot was 8 or more.
  std::uint32_t bad_slot = 0;
  InputRing input_ring = new_input_ring();
};

// Folds one pad word; the second word of a pair gives the entry.
std::optional<ExchangeEntry> exchange_put_input(InputFold& fold, PadWord word, std::uint32_t own_slot,
                                                std::uint32_t now);

// The host's exchange, one per session.
struct ExchangeState {
  std::map<std::int32_t, std::int32_t> player_values;  // the value each player last reported
  std::array<std::uint32_t, kSlots> next_frame{};       // per slot, the next frame to hand over
  std::array<ExchangeFrame, kRingFrames> frames{};      // frame n at index n AND 127
  std::uint32_t frame_counter = 0;                      // the frame being filled
  std::uint32_t next_time_mark = 0;                     // milliseconds
  std::uint32_t next_frame_time = 0;                    // milliseconds x 16
  std::uint32_t next_delivery_time = 0;                 // milliseconds x 32
  std::uint8_t active = 0;                              // slots of the room's players
  std::uint8_t has_sent = 0;                            // slots with an entry since the start
  std::uint8_t excluded = 0xFF;                         // slots outside the race
  bool started = false;
  bool running = false;
  // Slot numbers of 8 or more (or negative, where a slot is required) that
  // came in and were refused: they come from a peer's session.
  std::uint32_t bad_slot = 0;
};

struct TimeMark {
  std::uint32_t now;
  friend bool operator==(const TimeMark&, const TimeMark&) = default;
};
struct Frame {
  std::uint8_t slot;
  ExchangeFrame frame;
  friend bool operator==(const Frame&, const Frame&) = default;
};
struct Behind {
  std::uint8_t slot;
  friend bool operator==(const Behind&, const Behind&) = default;
};
using ExchangeEvent = std::variant<TimeMark, Frame, Behind>;

// Each loop of step_exchange (time marks, frames, delivery passes) runs at
// most this often a call; a longer backlog is dropped with a warning.
inline constexpr std::uint32_t kMaxStepsPerLoop = 256;

// The most events one step_exchange call can report for `slot_count` slots;
// an event buffer reserved to this never grows.
constexpr std::size_t max_step_events(std::size_t slot_count) {
  return kMaxStepsPerLoop + kSlots + kMaxStepsPerLoop * slot_count;
}

// Asked before each delivery; false ends the pass. A reference to a callable
// that must outlive the call it is passed to.
class MayDeliver {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, MayDeliver> && !std::is_function_v<std::remove_reference_t<F>> &&
             std::is_invocable_r_v<bool, F&, std::uint8_t>)
  MayDeliver(F&& f)  // NOLINT: implicit on purpose
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, std::uint8_t slot) -> bool {
          return (*static_cast<std::remove_reference_t<F>*>(o))(slot);
        }) {}
  MayDeliver(bool (*fn)(std::uint8_t))  // NOLINT: implicit on purpose
      : function_(fn) {}
  bool operator()(std::uint8_t slot) const { return function_ != nullptr ? function_(slot) : call_(object_, slot); }

 private:
  void* object_ = nullptr;
  bool (*call_)(void*, std::uint8_t) = nullptr;
  bool (*function_)(std::uint8_t) = nullptr;
};

// Writes a received entry into the frame being filled. Entries shorter than 3
// bytes, negative slots and first bytes of 0xB0 or more are ignored.
void store_exchange_entry(ExchangeState& state, std::int32_t slot, std::span<const std::uint8_t> bytes);

// Advances the clocks, frames and deliveries; `events` is cleared and filled
// in the order the events happen. Allocates nothing once `events` holds
// max_step_events(slots.size()).
void step_exchange(ExchangeState& state, std::uint32_t now, std::span<const std::int32_t> slots,
                   MayDeliver may_deliver, std::vector<ExchangeEvent>& events);

// The room's transitions.
// A player joins the room: it takes no part until it asks to start.
void exchange_admit(ExchangeState& state, std::int32_t player);
// A start request; `room_accepted` tells whether the room accepted it and
// produced messages. The first accepted start of a race resets the ring.
void exchange_start(ExchangeState& state, std::int32_t player, std::uint32_t now, bool room_accepted);
// The go signal: frames advance from now. A second go changes nothing.
void exchange_go(ExchangeState& state, std::uint32_t now);
// A player returned to the front end.
void exchange_return(ExchangeState& state, std::int32_t player);
// The session removed a player.
void exchange_drop(ExchangeState& state, std::int32_t player);

}  // namespace kvq_net::exchange
