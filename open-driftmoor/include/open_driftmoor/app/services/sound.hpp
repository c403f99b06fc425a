#pragma once

// The race's sound as the tick drives it, until the race audio is bound.

#include <cstdint>
#include <span>

#include "kvq_game/race/seat_order.hpp"

namespace open_driftmoor::app::services {

class RaceSound {
 public:
  virtual ~RaceSound() = default;
  // One race audio tick (odd ticks).
  virtual void race_audio_tick(std::uint64_t tick) = 0;
  // ---- the tick's hand-off to the race audio ----
  // The race audio tick with the tick's camera view and its racers in seat
  // order (empty outside a seated race); until the race audio takes the
  // list, the plain tick.
  virtual void hand_race_audio(std::uint64_t tick, std::uint16_t, std::span<const kvq_game::race::seat_order::SeatedCar>) {
    race_audio_tick(tick);
  }
  // ---- end of the hand-off block ----
  // Whether an offline audio dump is open.
  virtual bool has_audio_dump() const = 0;
  // Renders one tick of mix into the dump.
  virtual void dump_audio_tick() = 0;
};

class NullRaceSound final : public RaceSound {
 public:
  void race_audio_tick(std::uint64_t) override {}
  bool has_audio_dump() const override { return false; }
  void dump_audio_tick() override {}
};

}  // namespace open_driftmoor::app::services
