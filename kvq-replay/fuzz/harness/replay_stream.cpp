// Any bytes installed for playback and read by nine slots until the stream
// ends; what played is recorded again and must play back as the recorder
// clamps it.
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_replay/replay/stream.hpp"

namespace {

using namespace kvq_game::replay;

void run(std::span<const std::uint8_t> in) {
  ReplayStream play = new_playback(in, 0);
  if (play.bytes.size() != kStreamBytes) __builtin_trap();
  std::vector<ReplaySample> played;
  // Every eighth round decodes nine blocks of at least 11 bytes each, so the
  // data ends long before this.
  constexpr std::size_t kMaxRounds = 200000;
  std::size_t rounds = 0;
  for (; play.state == StreamState::Playing; ++rounds) {
    if (rounds == kMaxRounds) __builtin_trap();
    for (std::uint64_t slot = 0; slot < kReplaySlots; ++slot) played.push_back(replay_read_sample(play, slot));
  }
  if (replay_read_sample(play, 0) != ReplaySample{} || play.bytes.size() != kStreamBytes) __builtin_trap();

  ReplayStream rec = new_recording();
  for (std::size_t i = 0; i < played.size(); ++i) {
    replay_record_sample(rec, i % kReplaySlots, played[i], 0, i / kReplaySlots);
  }
  if (rec.state != StreamState::Recording || rec.bytes.size() != kStreamBytes) return;
  ReplayStream back = new_playback(recorded_bytes(rec), 0);
  const std::size_t whole = (rounds - 1) / 8 * 8 * kReplaySlots;
  for (std::size_t i = 0; i < whole; ++i) {
    if (replay_read_sample(back, i % kReplaySlots) != clamp_replay_sample(played[i])) __builtin_trap();
  }
  kvq_fuzz::keep(back);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
