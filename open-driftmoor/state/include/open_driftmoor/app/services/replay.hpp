#pragma once

// What the race tick asks of the replay recording and playback.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace open_driftmoor::app::race_start::launch_services {
struct LoopContext;
}

namespace open_driftmoor::app::services {

inline constexpr std::size_t kFreshStreamBytes = 102400;

// One tick's input of one car as the recording keeps it.
struct ReplaySample {
  std::int32_t steer = 0;
  std::uint8_t throttle = 0;
  std::uint8_t brake = 0;
  std::uint8_t command = 0;
  std::uint8_t flags = 0;
  std::uint32_t option_bytes = 0;  // three bytes, the first in the low byte
  friend bool operator==(const ReplaySample&, const ReplaySample&) = default;
};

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

  // ---- The race end's calls ----
  // The game type the playback's recording holds; none when it holds none.
  virtual std::optional<std::uint8_t> recorded_game_type() const = 0;
  // A playback of a recording marked as a network game with network state 3.
  virtual bool recorded_network_game() const = 0;
  // Drops the stream and installs a fresh one: a zero-filled buffer of
  // kFreshStreamBytes, no companions, cleared bookkeeping.
  virtual void install_fresh_stream() = 0;

  // Whether a replay stream exists for the player.
  virtual bool player_stream() const { return false; }
  // The player's pad word of the tick: recorded while recording, the
  // recorded word in playback. Without a recorder, the word unchanged.
  virtual std::uint64_t pad_word(std::uint64_t word, std::uint8_t /*horn*/, std::uint32_t /*option_bytes*/,
                                 std::uint64_t /*tick*/) {
    return word;
  }
  // Appends one car's sample of the tick (input-exchange races).
  virtual void record_sample(const ReplaySample& /*sample*/, std::uint64_t /*tick*/) {}

  // ---- the network replay of the exchange ----
  // The loaded network replay; none without one.
  virtual const NetworkReplayRecord* network_replay_record() const { return nullptr; }
  // The playback's recorded input word of `key` for the current tick.
  virtual std::uint32_t read_sample(std::uint32_t) { return 0; }
  // ---- end of the network replay block ----

  // ---- the blocking race loop's calls (null: no recording, nothing to play) ----
  // Whether a replay recording exists (in either mode).
  virtual bool has_recording() const { return false; }
  // Starts the playback of the race just recorded as a new race through the
  // race launch (blocking while the session mode is 1). `queued`: the
  // congratulation and the result pages run over the replay.
  virtual void play_automatic_replay(race_start::launch_services::LoopContext& /*loop*/, bool /*queued*/) {}
  // The replay bar's controls of one pass; true when the race loop is to be left.
  virtual bool run_replay_controls() { return false; }
  // ---- end of the blocking race loop's block ----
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
