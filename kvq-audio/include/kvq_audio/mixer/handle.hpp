#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "kvq_audio/mixer/lock.hpp"
#include "kvq_audio/mixer/rt_cmd.hpp"

// The game side of the mixer: one handle per output, shared by every thread
// that makes a sound. Senders push commands into the ring and free what the
// mixer hands back; a bounded log of unapplied starts and stops answers the
// ticket queries until the mixer's snapshot shows them.
namespace kvq_audio::mixer::output {
class DumpFile;
}

namespace kvq_audio::mixer::rt_cmd {

inline constexpr std::size_t kCommandRingSize = 4096;
inline constexpr std::size_t kReturnRingSize = 256;
inline constexpr std::size_t kLogReserve = 256;
inline constexpr std::size_t kLogLimit = 4096;
inline constexpr std::uint64_t kFullRingWaitNs = 50'000'000;

inline constexpr std::int32_t kPendingNone = -1;
inline constexpr std::int32_t kPendingPatchStart = 0;
inline constexpr std::int32_t kPendingStreamStart = 1;
inline constexpr std::int32_t kPendingStop = 2;

struct CommandLogEntry {
  std::uint64_t seq = 0;  // `posted` after the push
  std::int32_t kind = kPendingNone;
  std::uint32_t ticket = 0;
  std::uint32_t extra = 0;  // a stream start's volume as f32 bits
};

// The real-time half of a run without a device, run by the posting thread.
struct OfflineEngine {
  std::unique_ptr<MixerRt> rt;
  std::uint64_t dump_ticks = 0;
  std::uint64_t dump_frames = 0;
  std::uint32_t posts = 0;
  bool tick_clock = false;         // KVQ_AUDIO_DUMP_TICKS at start-up
  std::shared_ptr<output::DumpFile> dump;  // none in a muted run
  std::vector<float> render;       // the post clock's 882 samples
  std::vector<StereoFrame> frames;  // the tick clock's block
};

class MixerHandleState {
 public:
  // Fields touched only under `sender_lock`.
  struct Sender {
    std::vector<CommandLogEntry> log;
    CommandProducer commands;
    ReturnConsumer returns;
    std::uint64_t posted = 0;
    SoundTicket next_ticket = 0;
    std::optional<std::uint8_t> quality;
    bool stalled = false;             // a post timed out and the ring has stayed full
    std::uint64_t dropped_quietly = 0;  // dropped at once since then
  };

  std::optional<OfflineEngine> offline;  // guarded by offline_lock
  PoisonLock offline_lock;
  std::shared_ptr<SharedPublished> published;
  std::shared_ptr<OutputTiming> timing;
  std::shared_ptr<AudioEventLog> events;
  PoisonLock sender_lock;
  Sender sender;
  // Logged posts so far (raised under `sender_lock`, read without it).
  std::atomic<std::uint64_t> logged{0};
  std::uint32_t output_rate = 44100;  // the AudioOutput's rate, for the delay
  // The race reverb's level and send as last posted (main thread only).
  std::uint8_t reverb_level = 0;
  std::uint8_t reverb_send = 0;
};

using MixerHandle = std::shared_ptr<MixerHandleState>;

// The rings, the snapshot, the clock, the log and the real-time half (in the
// handle when offline, else returned for the device callback).
std::pair<MixerHandle, std::unique_ptr<MixerRt>> new_mixer(std::uint32_t device_rate, bool offline);

// The one path into the ring.
void audio_post(MixerHandleState& handle, MixerCommand&& command, std::optional<CommandLogEntry> entry);
void audio_send_command(MixerHandleState& handle, MixerCommand&& command);
void audio_stop(MixerHandleState& handle, SoundTicket ticket);
SoundTicket audio_start_patch(MixerHandleState& handle, PatchStart start);
SoundTicket audio_start_stream(MixerHandleState& handle, std::shared_ptr<stream::StreamQueue> queue,
                               float volume, float gain_left, float gain_right);

// The settings of one AUDIOQUALITY.
struct QualitySettings {
  std::uint32_t mix_rate;
  std::uint64_t voice_budget;
  std::uint8_t interpolation;
  std::uint32_t block_ms;
};
QualitySettings quality_settings(std::uint8_t quality) noexcept;
// True when a quality had been set before (false when nothing was sent).
bool set_audio_quality(MixerHandleState& handle, std::uint8_t quality);

// The newest pending logged command of the ticket, with the snapshot held.
struct TicketState {
  std::int32_t pending = kPendingNone;
  std::uint32_t extra = 0;
  PoisonLock::Guard published;
  const PublishedState& state;
};
TicketState audio_ticket_state(MixerHandleState& handle, SoundTicket ticket);

bool audio_is_playing(MixerHandleState& handle, SoundTicket ticket);
// The same answer for each ticket, all under one hold of the locks.
void audio_are_playing(MixerHandleState& handle, std::span<const SoundTicket> tickets, std::span<bool> playing);
// What every ticket answer rests on: the logged commands and the mixer's
// snapshot. An answer given after a stamp was read stays exact while the
// stamp reads the same (whichever thread posts or publishes); reading it
// takes no lock.
struct AnswerStamp {
  std::uint64_t logged = 0;
  std::uint64_t publishes = 0;
  bool operator==(const AnswerStamp&) const = default;
};
inline AnswerStamp audio_answer_stamp(const MixerHandleState& handle) noexcept {
  return AnswerStamp{handle.logged.load(std::memory_order_acquire),
                     handle.published->publishes.load(std::memory_order_acquire)};
}
std::pair<bool, float> voice_progress(MixerHandleState& handle, SoundTicket ticket);
std::pair<bool, std::uint64_t> voice_play_ms(MixerHandleState& handle, SoundTicket ticket);
std::uint64_t audio_output_delay_ms(const MixerHandleState& handle);

// Pending items for tests: commands in the ring.
std::uint64_t queued_commands(const MixerHandleState& handle) noexcept;

}  // namespace kvq_audio::mixer::rt_cmd
