#pragma once

// What the race tick asks of the replay recording and playback.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace open_driftmoor::app::services {

// ---- the network replay of the exchange ----
// A loaded network replay: the local seat, the race's human car keys and
// optionally a per-key table of input words by exchange frame (a
// re-simulation's per-seat lists).
struct NetworkReplayRecord {
  std::uint32_t local_seat = 0;
  std::vector<std::uint32_t> keys;
  std::optional<std::map<std::uint32_t, std::vector<std::uint32_t>>> pad_words;
};
// ---- end of the network replay block ----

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
  // ---- the network replay of the exchange ----
  // The loaded network replay; none without one.
  virtual const NetworkReplayRecord* network_replay_record() const { return nullptr; }
  // The playback's recorded input word of `key` for the current tick.
  virtual std::uint32_t read_sample(std::uint32_t) { return 0; }
  // ---- end of the network replay block ----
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
};

}  // namespace open_driftmoor::app::services
