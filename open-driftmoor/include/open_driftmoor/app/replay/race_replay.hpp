#pragma once

// The race tick's replay service over the race's own stream (the race's
// `recorder`): the player's pad word recorded or played back, the exchange
// races' samples, the recording's end and the fresh stream of a race exit.

#include "open_driftmoor/app/services/replay.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay {

class StreamRaceReplay final : public services::RaceReplay {
 public:
  // The state holds this service, so it outlives it; the state is not
  // moved while a race runs (every launch binds the service again).
  explicit StreamRaceReplay(app::state::AppState& app) : app_(app) {}

  bool bound_to(const app::state::AppState& app) const { return &app_ == &app; }

  std::uint8_t stream_mode() const override;
  // The replay bar's camera mode (and playback speed).
  std::uint8_t playback_camera_mode() const override;
  std::uint8_t recorded_horn() const override;
  // ---- the network replay: the loaded replay's seats, while it plays ----
  bool network_replay_loaded() const override;
  // ---- end of the network replay block ----
  // A new pause opens the pause menu afresh.
  void reset_bar_for_pause() override;
  // Set once closed; a race without a stream has nothing to close.
  bool recording_finished() const override;
  void finish_replay_recording() override;
  std::optional<std::uint8_t> recorded_game_type() const override;
  // ---- the network replay ----
  bool recorded_network_game() const override { return network_replay_loaded(); }
  const services::NetworkReplayRecord* network_replay_record() const override;
  // The stream slot of a seat is its player slot; the stream ignores slots past 8.
  std::uint32_t read_sample(std::uint32_t key) override;
  // ---- end of the network replay block ----
  void install_fresh_stream() override;
  bool player_stream() const override;
  std::uint64_t pad_word(std::uint64_t word, std::uint8_t horn, std::uint32_t option_bytes,
                         std::uint64_t tick) override;
  void record_sample(const services::ReplaySample& sample, std::uint64_t tick) override;
  bool has_recording() const override;
  // The relaunch, then the blocking run when the session mode asks for one.
  void play_automatic_replay(race_start::launch_services::LoopContext& loop, bool queued) override;

 private:
  app::state::AppState& app_;
  // The exchange's samples of one tick go to slots 0, 1, 2, ... in turn.
  std::uint64_t sample_tick_ = ~std::uint64_t{0};
  std::uint64_t sample_slot_ = 0;
  // ---- the network replay: the record the exchange reads, kept in step
  // with the replay state's seats ----
  mutable services::NetworkReplayRecord net_record_;
  // ---- end of the network replay block ----
};

// Binds the stream's service in place of the null one or of an earlier
// binding; a test's own service stays.
void bind_race_replay(app::state::AppState& app);

}  // namespace open_driftmoor::app::replay
