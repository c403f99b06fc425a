#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kvq_audio/mixer/budget.hpp"
#include "kvq_audio/mixer/events.hpp"
#include "kvq_audio/mixer/frame.hpp"
#include "kvq_audio/mixer/interpolate.hpp"
#include "kvq_audio/mixer/lock.hpp"
#include "kvq_audio/mixer/reverb.hpp"
#include "kvq_audio/mixer/rt_cmd.hpp"
#include "kvq_audio/mixer/stream.hpp"
#include "kvq_audio/mixer/voice.hpp"

// The software mixer's real-time half: voices and streams mixed block by
// block at the mix rate, 100 ticks a second for fades and envelopes, chunks
// of at most 256 frames, and everything it removes collected for the game
// side to free.
namespace kvq_audio::mixer {

inline constexpr std::size_t kReservedVoices = 512;
// Above the largest budget (48), so the stream list never grows in the callback.
inline constexpr std::size_t kReservedStreams = 64;
inline constexpr std::size_t kReservedRetired = kReservedVoices + kReservedStreams;
inline constexpr std::size_t kReservedFrames = 32768;
inline constexpr std::size_t kChunkFrames = 256;
inline constexpr std::size_t kRampFrames = 32;
inline constexpr std::uint32_t kDefaultMixRate = 22050;

struct PublishedVoice {
  double position = 0.0;     // frames, folded into the loop
  std::uint64_t length = 0;  // the patch's frames
  std::uint32_t ticket = 0;
  std::uint32_t rate = 0;
  bool leader = false;
  bool held = false;
  bool finished = false;
};
struct PublishedStream {
  std::uint32_t ticket = 0;
  float volume = 0.0f;
};
// The snapshot for game threads (its owner guards it with a lock).
struct PublishedState {
  std::vector<PublishedVoice> voices;
  std::vector<PublishedStream> streams;
  std::uint64_t applied = 0;
};
// The snapshot with its lock, shared by the handle and the real-time half.
struct SharedPublished {
  PoisonLock lock;
  PublishedState state;
  std::atomic<std::uint64_t> publishes{0};  // raised under the lock after each publish
};

// The device callback's clock: written by the callback, read by game threads
// (a reader may see the delay of one callback with the stamp of another).
struct OutputTiming {
  std::atomic<std::uint64_t> delay_frames{0};  // until the end of the last buffer is heard
  std::atomic<std::uint64_t> stamp{0};         // ns from base to the last callback, plus 1; 0 before
  std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
};

// The 100-per-second tick accounting of the mix.
struct SliceClock {
  std::uint32_t ticks = 0;            // since the last reset
  std::uint32_t frames_assigned = 0;  // to those ticks
  std::uint32_t frames_left = 0;      // in the current tick
  std::uint32_t tick_counter = 0;     // every tick; voices record it as their start tick
};

// The render step's clock of blocks.
struct BlockClock {
  std::uint64_t blocks = 0;
  std::uint64_t accumulator = 0;  // rate x milliseconds
  std::uint64_t frames = 0;
};

struct MixerRt {
  std::optional<std::uint64_t> voice_budget;  // 24 while unset
  std::vector<voice::Voice> voices;           // start order
  std::vector<stream::Stream> streams;
  FrameFifo resampler_frames;
  double resampler_phase = 0.0;
  BlockClock block_clock;
  std::vector<rt_cmd::RetiredItem> staging;  // the retire buffer; never grown here
  std::optional<std::uint32_t> mix_rate;     // 22050 while unset
  std::optional<std::uint32_t> block_ms;     // 10 while unset
  std::unique_ptr<reverb::Reverb> reverb;
  std::uint64_t peak = 0;                    // budget units in use
  voice::Randomiser randomiser;
  SliceClock slice_clock;
  std::uint8_t interpolation = 0;            // 0 linear, else cubic
  // A muted run: voices and streams move on and end as they would, but no
  // sample is read, filtered or summed (nobody hears the mix).
  bool silent = false;
  // The silent mixer's stand-in for the resampler's queue: the count of the
  // frames it would hold (nothing is stored).
  std::size_t silent_queued = 0;
  std::int8_t reverb_level = 0;              // 0..127
  rt_cmd::CommandConsumer commands;
  rt_cmd::ReturnProducer returns;
  std::uint64_t applied = 0;
  std::uint32_t device_rate = 0;
  std::shared_ptr<AudioEventLog> events;
  std::shared_ptr<SharedPublished> published;  // none: nothing published
  std::shared_ptr<OutputTiming> timing;

  // Scratch lists, reused on every block.
  std::vector<StereoFrame> mix_buffer;
  std::vector<std::uint32_t> ending_streams;  // tickets
  std::vector<std::uint32_t> ending_voices;   // tickets
  std::vector<std::uint32_t> chunk_ended;     // voice indices
  std::vector<budget::BudgetEntry> budget_entries;
  std::vector<std::uint32_t> budget_tickets;
  std::vector<std::uint8_t> budget_held;
  std::vector<std::uint32_t> budget_index;
  std::vector<std::uint32_t> budget_candidates;
  std::vector<std::uint32_t> budget_steal;

  std::uint32_t rate_or_default() const noexcept { return mix_rate.value_or(kDefaultMixRate); }
};

// Reserves every list and builds the first reverb (at the mix rate, or 22050).
void reserve_mixer_buffers(MixerRt& mixer);

// Records a log line for the game side to write (nothing when no log ring).
void raise_event(MixerRt& mixer, kvq_base::log::Level level, std::string_view target,
                 std::string_view message,
                 std::initializer_list<std::pair<std::string_view, std::int64_t>> fields) noexcept;

// Into the retire buffer while it has room, else dropped on the spot.
void retire(MixerRt& mixer, rt_cmd::RetiredItem&& item) noexcept;

// Clears out and fills it with `frames` mixed frames at `rate` Hz (not 0).
void mix_block(MixerRt& mixer, std::vector<StereoFrame>& out, std::uint32_t frames,
               std::uint32_t rate);

// One 16-bit-scale sample in the output form: rounded ties to even, then
// /32768, held to 32767/32768 above and -1.0 below.
float output_sample(float x) noexcept;

void retire_all_voices(MixerRt& mixer) noexcept;
// Removes and retires every voice marked finished.
void retire_finished_voices(MixerRt& mixer) noexcept;
void retire_voices_of_ticket(MixerRt& mixer, std::uint32_t ticket) noexcept;
void retire_streams_of_ticket(MixerRt& mixer, std::uint32_t ticket) noexcept;

// Reserves the published lists (512 voices, 64 streams) so that publishing
// never grows them.
void reserve_published_state(PublishedState& state);

// Rebuilds the published lists from the voices and streams.
void publish_voice_state(const MixerRt& mixer, PublishedState& state);

}  // namespace kvq_audio::mixer
