#pragma once

// The per-tick context: what the tick's opening phases gather for the later
// ones. It is kept in the race state so that its lists keep their storage
// from tick to tick (cleared, never freed).

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_race/race/seat_order.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::simulate {

using kvq_game::race::seat_order::SeatedCar;
using kvq_game::race::seat_order::SeatPair;

// The input-exchange record of a network race tick, as far as the car order
// reads it: this machine's seat id and the other seats' (racer, seat) pairs.
struct InputExchangeRecord {
  std::uint32_t own_seat = 0;
  std::vector<SeatPair> seats;
  // ---- The racers' driving ----
  std::uint64_t local_word = 0;  // the exchanged local pad word
  // One per entry of `seats`: the seat's pad word of the tick; none when the
  // seat sent no input.
  std::vector<std::optional<std::uint64_t>> seat_words{};

  // ---- the exchange's words: per seat entry, and the local seat's ----
  std::vector<std::uint64_t> pad_words{};   // decoded
  std::vector<std::uint8_t> second_flags{};
  std::vector<std::uint32_t> raw_words{};
  std::uint64_t local_pad = 0;
  std::uint32_t local_raw = 0;
  std::uint8_t local_second_flag = 0;
  // ---- end of the exchange's words ----
};

// The three per-race driving flags.
struct DrivingFlags {
  bool rally = false;
  bool heavy = false;
  bool derby = false;
  friend bool operator==(const DrivingFlags&, const DrivingFlags&) = default;
};

struct TickContext {
  std::vector<std::uint64_t> remote_car_keys;  // from the network exchange
  std::optional<InputExchangeRecord> input_exchange;
  std::vector<SeatedCar> car_order;    // empty outside a network race
  std::vector<std::uint8_t> horn_flags;  // one per racer, or empty
  std::uint16_t camera_view = 0;
  std::uint64_t car_count = 0;         // racers in the car list
  bool special_fx_unset = false;       // Graphics.SpecialFX has no value
  bool special_fx_high = false;        // its choice is 2 or higher
  DrivingFlags driving;
  bool playback = false;               // the replay stream plays back (mode 2 or higher)
  bool playback_camera = false;        // and its camera-mode byte is below 9
  // Scratch of the contact phases, which fix their element types.
  std::vector<std::uint64_t> contact_scratch_a;
  std::vector<std::uint64_t> contact_scratch_b;
  std::vector<std::uint64_t> contact_scratch_c;
  std::uint8_t scratch_kind = 2;
  std::uint8_t scratch_flag = 0;
  // ---- police and traffic ----
  bool no_traffic = false;  // the traffic step did not run this tick
  // ---- end of the police and traffic block ----

  // ---- The racers' driving ----
  // The player's pending ground sound (level, surface kind), taken at the end
  // of the player's step for the contact effects.
  std::optional<std::pair<float, std::uint64_t>> player_ground_sound;
};

// The force-feedback level settings, in the order they are read.
inline constexpr std::string_view kFfTotal = "FF.TotalVolume";
inline constexpr std::string_view kFfRoad = "FF.RoadVolume";
inline constexpr std::string_view kFfEngine = "FF.EngineVolume";
inline constexpr std::string_view kFfCollision = "FF.CollisionVolume";
inline constexpr std::string_view kFfRoadGrip = "FF.RoadGripVolume";
inline constexpr std::uint32_t kFfDefaultLevel = 50;
inline constexpr std::string_view kSpecialFxOption = "Graphics.SpecialFX";

// Phase 14: the network car order, the horn flags, the camera view, the
// special-effects and playback flags, the force-feedback levels (into the
// application state), then the smackable-ram hook.
void build_tick_context(state::AppState& app, TickContext& ctx);

}  // namespace open_driftmoor::app::simulate
