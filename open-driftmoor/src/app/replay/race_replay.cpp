/*
 * Serves the race's replay calls from the shared application state: the optional recorder in
 * app_.race holds the stream, and app_.replay_state holds the finished flag, the bar and the
 * network tables. install_fresh_stream puts a new recorder in place, after which pad_word and
 * record_sample pass it the input of each tick they are called for. Calls that read or write the
 * stream test the recorder first, so without one they return a neutral value or do nothing.
 * bind_race_replay puts the object into the app's services.
 */
#include "open_driftmoor/app/replay/race_replay.hpp"

#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/replay/automatic.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay {

using kvq_game::replay::StreamState;

// ---- the replay bar and the race menu keys ----
std::uint8_t StreamRaceReplay::playback_camera_mode() const { return app_.replay_state.replay_camera_mode; }

void StreamRaceReplay::reset_bar_for_pause() { menu_keys::reset_pause_menu(app_); }
// ---- end of the replay bar block ----

std::uint8_t StreamRaceReplay::stream_mode() const {
  const auto& rec = app_.race.recorder;
  return rec ? static_cast<std::uint8_t>(rec->state) : 0;
}

std::uint8_t StreamRaceReplay::recorded_horn() const {
  const auto& rec = app_.race.recorder;
  return rec ? rec->horn : 0;
}

bool StreamRaceReplay::recording_finished() const {
  // A missing recorder counts as finished, so a caller that waits for the recording to end never
  // waits on a stream that does not exist.
  return app_.replay_state.recording_finished || !app_.race.recorder;
}

void StreamRaceReplay::finish_replay_recording() { automatic::finish_replay_recording(app_); }

std::optional<std::uint8_t> StreamRaceReplay::recorded_game_type() const {
  const auto& rec = app_.race.recorder;
  // The test relies on the order of the StreamState values: Playing and whatever follows it count
  // as playback. A header alone is not enough to report a game type.
  if (!rec || rec->state < StreamState::Playing || !app_.race.header) return std::nullopt;
  return app_.race.header->game_type;
}

void StreamRaceReplay::install_fresh_stream() {
  app_.race.recorder = kvq_game::replay::new_recording();
  app_.replay_state.recording_finished = false;
  // All ones stands for no tick yet, so the first sample of a new stream starts its own tick at
  // slot 0.
  sample_tick_ = ~std::uint64_t{0};
  sample_slot_ = 0;
}

bool StreamRaceReplay::player_stream() const { return app_.race.recorder.has_value(); }

std::uint64_t StreamRaceReplay::pad_word(std::uint64_t word, std::uint8_t horn, std::uint32_t option_bytes,
                                         std::uint64_t tick) {
  auto& rec = app_.race.recorder;
  if (!rec) return word;
  const auto in = kvq_physics::vehicle::from_pad_word(word);
  return kvq_physics::vehicle::to_pad_word(kvq_game::replay::replay_pad_word(*rec, in, horn, option_bytes, tick));
}

void StreamRaceReplay::record_sample(const services::ReplaySample& sample, std::uint64_t tick) {
  auto& rec = app_.race.recorder;
  if (!rec) return;
  // Samples of one tick take consecutive slots in call order: three calls with tick 40 use slots
  // 0, 1 and 2, and the first call with tick 41 uses slot 0 again. A slot follows the same source
  // only while the callers keep their order from tick to tick.
  if (tick != sample_tick_) {
    sample_tick_ = tick;
    sample_slot_ = 0;
  }
  const kvq_physics::vehicle::DriveInput in{sample.steer, sample.throttle, sample.brake, sample.command,
                                             sample.flags};
  const auto packed = kvq_game::replay::clamp_replay_sample(kvq_game::replay::pack_replay_sample(in, 0));
  kvq_game::replay::replay_record_sample(*rec, sample_slot_, packed, sample.option_bytes, tick);
  ++sample_slot_;
}

// ---- the network replay ----
bool StreamRaceReplay::network_replay_loaded() const {
  // Only while its stream plays: the tables stay for the bar, but an
  // ordinary race after the playback must not read them.
  const auto& rec = app_.race.recorder;
  return app_.replay_state.network_replay.has_value() && rec && rec->state >= StreamState::Playing;
}

// Refills one member record and returns its address, so a later call overwrites what an earlier
// pointer shows. Empty seats are dropped and the order is kept: slots {4, kNoSlot, 7} give the
// keys {4, 7}.
const services::NetworkReplayRecord* StreamRaceReplay::network_replay_record() const {
  if (!network_replay_loaded()) return nullptr;
  const auto& seats = *app_.replay_state.network_replay;
  net_record_.local_seat = seats.local_slot;
  net_record_.keys.clear();
  for (const std::uint32_t slot : seats.slots)
    if (slot != network::kNoSlot) net_record_.keys.push_back(slot);
  net_record_.pad_words.reset();
  return &net_record_;
}

std::uint32_t StreamRaceReplay::read_sample(std::uint32_t key) {
  auto& rec = app_.race.recorder;
  if (!rec) return 0;
  return kvq_game::replay::replay_read_sample(*rec, key).bits;
}
// ---- end of the network replay block ----

bool StreamRaceReplay::has_recording() const { return app_.race.recorder.has_value(); }

void StreamRaceReplay::play_automatic_replay(race_start::launch_services::LoopContext& loop, bool queued) {
  automatic::play_automatic_replay(app_, loop, queued);
  // The relaunch keeps its launch again; without one nothing was launched.
  auto& rs = app_.replay_state;
  // launch_assets is a borrowed pointer set by keep_launch, so the services behind it must still
  // be alive at this relaunch.
  if (!rs.last_launch || rs.launch_assets == nullptr) return;
  glue::scripted::run_pending_race_loop(app_, loop, *rs.launch_assets);
}

void bind_race_replay(app::state::AppState& app) {
  auto& bound = app.services.replay;
  const auto* ours = dynamic_cast<StreamRaceReplay*>(bound.get());
  if (ours != nullptr && ours->bound_to(app)) return;
  const bool null = dynamic_cast<services::NullRaceReplay*>(bound.get()) != nullptr;
  // An object already bound to this app is kept together with its sample counters. An empty slot,
  // a null service or one bound to another app is replaced, while any other implementation stays.
  if (bound && ours == nullptr && !null) return;
  bound = std::make_unique<StreamRaceReplay>(app);
}

}  // namespace open_driftmoor::app::replay
