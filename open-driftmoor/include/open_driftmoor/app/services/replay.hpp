#pragma once

// What the race tick asks of the replay recording and playback.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace open_driftmoor::app::services {

inline constexpr std::size_t kFreshStreamBytes = 102400;

class RaceReplay {
 public:
  virtual ~RaceReplay() = default;
  // The replay stream's mode: 0 and 1 record, 2 and above play back.
  virtual std::uint8_t stream_mode() const = 0;
  // The playback's camera-mode byte.
  virtual std::uint8_t playback_camera_mode() const = 0;
  // The playback's recorded horn byte.
  virtual std::uint8_t recorded_horn() const = 0;
  virtual bool network_replay_loaded() const = 0;
  // A pause clears the replay bar's two pause bytes.
  virtual void reset_bar_for_pause() = 0;
  // Whether the recording is marked finished (nothing to finish counts as finished).
  virtual bool recording_finished() const = 0;
  // Stops the recording, stamps its end tick, marks it finished and saves it.
  virtual void finish_replay_recording() = 0;

  // ---- The race end's calls ----
  // The game type the playback's recording holds; none when it holds none.
  virtual std::optional<std::uint8_t> recorded_game_type() const = 0;
  // A playback of a recording marked as a network game with network state 3.
  virtual bool recorded_network_game() const = 0;
  // Drops the stream and installs a fresh one: a zero-filled buffer of
  // kFreshStreamBytes, no companions, cleared bookkeeping.
  virtual void install_fresh_stream() = 0;
};

// No recorder and no playback.
class NullRaceReplay final : public RaceReplay {
 public:
  std::uint8_t stream_mode() const override { return 0; }
  std::uint8_t playback_camera_mode() const override { return 0; }
  std::uint8_t recorded_horn() const override { return 0; }
  bool network_replay_loaded() const override { return false; }
  void reset_bar_for_pause() override {}
  bool recording_finished() const override { return true; }
  void finish_replay_recording() override {}
  std::optional<std::uint8_t> recorded_game_type() const override { return std::nullopt; }
  bool recorded_network_game() const override { return false; }
  void install_fresh_stream() override {}
};

}  // namespace open_driftmoor::app::services
