#pragma once

// The race's sound as the tick drives it, until the race audio is bound.

#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <string_view>

#include "kvq_race/race/seat_order.hpp"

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

  // ---- The race end's calls ----
  virtual bool has_audio_output() const = 0;
  virtual bool has_speech_player() const = 0;
  virtual bool has_music_player() const = 0;
  // Whether speech is still playing or queued (false without a speech channel).
  virtual bool speech_busy() const = 0;
  virtual void say_speech_id(std::uint32_t id) = 0;
  // Selects a playlist by its pattern ("win*", "lose*").
  virtual void music_set_playlist(std::string_view pattern) = 0;
  virtual void stop_race_audio() = 0;

  // Whether the race has a speech player and the speech setting is not -2.
  virtual bool speech_ready() const { return false; }
  // Queues one speech item by bank name (the queue holds at most 32).
  virtual void queue_speech(std::string_view /*bank*/, bool /*priority*/) {}

  // ---- race rules: the checkpoint chime ----
  // The effects level byte and 16.16 volume word; none without loaded race
  // sounds or a mixer.
  virtual std::optional<std::pair<std::uint8_t, std::uint32_t>> effect_levels() const { return std::nullopt; }
  // Starts a one-shot patch of the race's effects bank (a missing patch: nothing).
  virtual void start_effect_patch(std::uint32_t /*patch*/, float /*volume*/, std::uint16_t /*pitch*/,
                                  std::uint8_t /*pan*/, std::uint8_t /*last*/) {}
  // ---- end of the chime block ----

  // ---- the race audio's stop, pause and reopen (null: nothing) ----
  // stop_race_audio above: when a race is left, filed or restarted and
  // around replays.
  // Every race frame, with the race's pause flag and its quit-to-results flag.
  virtual void pause_race_audio(bool /*paused*/, bool /*quit_to_results*/) {}
  // After a race and after the audio options change.
  virtual void reopen_fe_sound() {}
  // ---- the restart's music stop ----
  // Stops the playing song (its stream released) when the music plays.
  virtual void stop_music_song() {}
  // ---- end of the restart's music stop ----
  // ---- end of the race audio block ----
};

class NullRaceSound final : public RaceSound {
 public:
  void race_audio_tick(std::uint64_t) override {}
  bool has_audio_dump() const override { return false; }
  void dump_audio_tick() override {}
  bool has_audio_output() const override { return false; }
  bool has_speech_player() const override { return false; }
  bool has_music_player() const override { return false; }
  bool speech_busy() const override { return false; }
  void say_speech_id(std::uint32_t) override {}
  void music_set_playlist(std::string_view) override {}
  void stop_race_audio() override {}
};

}  // namespace open_driftmoor::app::services
