#pragma once

// The race's sound as the tick drives it, until the race audio is bound.

#include <cstdint>
#include <string_view>

namespace open_driftmoor::app::services {

class RaceSound {
 public:
  virtual ~RaceSound() = default;
  // One race audio tick (odd ticks).
  virtual void race_audio_tick(std::uint64_t tick) = 0;
  // Whether an offline audio dump is open.
  virtual bool has_audio_dump() const = 0;
  // Renders one tick of mix into the dump.
  virtual void dump_audio_tick() = 0;
  // Whether the race has a speech player and the speech setting is not -2.
  virtual bool speech_ready() const { return false; }
  // Queues one speech item by bank name (the queue holds at most 32).
  virtual void queue_speech(std::string_view /*bank*/, bool /*priority*/) {}
};

class NullRaceSound final : public RaceSound {
 public:
  void race_audio_tick(std::uint64_t) override {}
  bool has_audio_dump() const override { return false; }
  void dump_audio_tick() override {}
};

}  // namespace open_driftmoor::app::services
