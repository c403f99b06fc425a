#pragma once

// The race's sound as the tick drives it, until the race audio is bound.

#include <cstdint>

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

  // ---- the race audio's stop, pause and reopen (null: nothing) ----
  // When a race is left, filed or restarted and around replays.
  virtual void stop_race_audio() {}
  // Every race frame, with the race's pause flag and its quit-to-results flag.
  virtual void pause_race_audio(bool /*paused*/, bool /*quit_to_results*/) {}
  // After a race and after the audio options change.
  virtual void reopen_fe_sound() {}
  // ---- end of the race audio block ----
};

class NullRaceSound final : public RaceSound {
 public:
  void race_audio_tick(std::uint64_t) override {}
  bool has_audio_dump() const override { return false; }
  void dump_audio_tick() override {}
};

}  // namespace open_driftmoor::app::services
