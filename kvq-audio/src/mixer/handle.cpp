/*
 * The control side of the mixer: posts commands to it and answers questions about what is playing.
 * Commands travel through one ring, and objects the mixer is done with come back through another
 * to be freed here. A log keeps starts and stops that the mixer has not yet applied, and queries
 * consult it before the published state, so an answer reflects a post at once. The sender's lock
 * is taken before the published one wherever both are needed.
 */
#include "kvq_audio/mixer/handle.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/reverb.hpp"
#include "kvq_base/log.hpp"

namespace kvq_audio::mixer::rt_cmd {

KVQ_LOG_TARGET("kvq_audio::mixer::rt_cmd");

namespace {

using Clock = std::chrono::steady_clock;

// With the sender's and the snapshot's locks held.
void prune_applied_locked(MixerHandleState& h) {
  // `applied` uses the same numbering as the log's `seq`: at 7, entries 5 and 7 go and 9 stays.
  // What has been applied is answered from the published state instead.
  const std::uint64_t applied = h.published->state.applied;
  auto& log = h.sender.log;
  log.erase(std::remove_if(log.begin(), log.end(), [&](const CommandLogEntry& e) { return e.seq <= applied; }),
            log.end());
}

// With the sender's lock held.
void prune_applied(MixerHandleState& h) {
  // Taken inside the sender's lock, the same order as in the queries; the reverse order could
  // deadlock against them.
  auto published = h.published->lock.lock();
  prune_applied_locked(h);
}

// The post with the sender lock held.
void post_locked(MixerHandleState& h, MixerCommand&& command, std::optional<CommandLogEntry> entry) {
  MixerHandleState::Sender& s = h.sender;
  // Lines the mixer raised since the last post.
  if (h.events) h.events->emit_pending();
  while (auto item = s.returns.pop()) {
    // Dropping it frees the voice's sample, the reverb or the queue.
  }

  // A failed push must leave `command` intact, because the loop below pushes the same object
  // again.
  if (!s.commands.push(std::move(command))) {
    if (s.stalled) {
      // The ring never emptied after a post timed out: the device is not
      // taking commands, so waiting again would only stall this thread.
      ++s.dropped_quietly;
      return;
    }
    const auto first = Clock::now();
    while (true) {
      // The sender's lock stays held while waiting, so other posts and ticket queries wait too.
      std::this_thread::yield();
      if (s.commands.push(std::move(command))) break;
      if (Clock::now() - first > std::chrono::nanoseconds(kFullRingWaitNs)) {
        KVQ_WARN("audio command queue full: command dropped");
        // The dropped command gets no number and no log entry, so a query does not take it as
        // pending. From here on, posts to a full ring return at once until a push succeeds.
        s.stalled = true;
        return;  // `command` releases what it carries
      }
    }
  }
  // This push got through, so the stall is over and the drops counted in silence are reported in
  // one line.
  if (s.stalled) {
    s.stalled = false;
    if (s.dropped_quietly > 0) {
      KVQ_WARN("audio command queue full: command dropped", field("dropped", s.dropped_quietly));
      s.dropped_quietly = 0;
    }
  }
  // Counts commands that entered the ring, not those dropped; otherwise `seq` would run ahead of
  // what the mixer can apply.
  ++s.posted;
  if (entry) {
    // Full: what the mixer has applied waits no more, and goes first; the
    // oldest goes only when nothing was applied (erasing the front of a full
    // log on every post moved the whole log each time).
    if (s.log.size() >= kLogLimit) prune_applied(h);
    if (s.log.size() >= kLogLimit) s.log.erase(s.log.begin());
    // Callers pass 0, as the number is known only after the push.
    entry->seq = s.posted;
    s.log.push_back(*entry);
    h.logged.fetch_add(1, std::memory_order_release);
  }
  // Offline no MixerRt is handed out, so the post itself runs a mix step on this thread, after the
  // push.
  if (h.offline) {
    auto guard = h.offline_lock.lock();
    output::offline_mix_step(*h.offline);
  }
  // Writes what that offline step raised, or what the mixer raised during this post, without
  // waiting for the next one.
  if (h.events) h.events->emit_pending();
}

// The sender's lock must be held: the counter is a plain member.
SoundTicket take_ticket(MixerHandleState& h) noexcept { return h.sender.next_ticket++; }

// The chosen published entry of a ticket: the first preferred one, else the first.
const PublishedVoice* chosen_voice(const PublishedState& state, SoundTicket ticket) noexcept {
  const PublishedVoice* first = nullptr;
  for (const PublishedVoice& v : state.voices) {
    if (v.ticket != ticket) continue;
    if (v.leader) return &v;
    if (first == nullptr) first = &v;
  }
  // Null when the ticket has no published voice.
  return first;
}

}  // namespace

// Builds both ends and joins them: the handle writes commands and reads returns, the mixer the
// other way round. Offline the MixerRt stays inside the handle and the second result is null;
// otherwise the caller owns it.
std::pair<MixerHandle, std::unique_ptr<MixerRt>> new_mixer(std::uint32_t device_rate, bool offline) {
  auto h = std::make_shared<MixerHandleState>();
  auto [commands_in, commands_out] = new_command_ring(kCommandRingSize);
  auto [returns_in, returns_out] = new_return_ring(kReturnRingSize);
  h->published = std::make_shared<SharedPublished>();
  reserve_published_state(h->published->state);
  h->timing = std::make_shared<OutputTiming>();
  h->sender.log.reserve(kLogReserve);
  h->sender.commands = std::move(commands_in);
  h->sender.returns = std::move(returns_out);
  h->output_rate = device_rate;

  auto rt = std::make_unique<MixerRt>();
  rt->commands = std::move(commands_out);
  rt->returns = std::move(returns_in);
  rt->published = h->published;
  rt->timing = h->timing;
  rt->device_rate = device_rate;
  reserve_mixer_buffers(*rt);
  // Must come before `rt` is moved into the offline state below.
  h->events = rt->events;
  if (offline) {
    h->offline.emplace();
    h->offline->rt = std::move(rt);
    h->offline->render.reserve(output::kPostDumpSamples);
    return {std::move(h), nullptr};
  }
  return {std::move(h), std::move(rt)};
}

void audio_post(MixerHandleState& h, MixerCommand&& command, std::optional<CommandLogEntry> entry) {
  auto guard = h.sender_lock.lock();
  post_locked(h, std::move(command), entry);
}

// Leaves no log entry, so ticket queries do not see the command as pending.
void audio_send_command(MixerHandleState& h, MixerCommand&& command) {
  audio_post(h, std::move(command), std::nullopt);
}

// The log entry makes audio_is_playing answer false straight after this call, even before the
// mixer takes the command.
void audio_stop(MixerHandleState& h, SoundTicket ticket) {
  audio_post(h, Stop{ticket}, CommandLogEntry{0, kPendingStop, ticket, 0});
}

// Taking the ticket and posting under one lock puts tickets into the ring in rising order.
SoundTicket audio_start_patch(MixerHandleState& h, PatchStart start) {
  auto guard = h.sender_lock.lock();
  const SoundTicket t = take_ticket(h);
  post_locked(h, StartPatch{t, std::move(start)}, CommandLogEntry{0, kPendingPatchStart, t, 0});
  return t;
}

SoundTicket audio_start_stream(MixerHandleState& h, std::shared_ptr<stream::StreamQueue> queue,
                               float volume, float gain_left, float gain_right) {
  auto guard = h.sender_lock.lock();
  const SoundTicket t = take_ticket(h);
  StartStream c;
  c.ticket = t;
  c.queue = std::move(queue);
  c.volume = volume;
  c.gain_left = gain_left;
  c.gain_right = gain_right;
  // The volume's bits travel in `extra`, so audio_ticket_state can give them back while the start
  // is pending; 1.0 is stored as 0x3F800000.
  post_locked(h, std::move(c), CommandLogEntry{0, kPendingStreamStart, t, std::bit_cast<std::uint32_t>(volume)});
  return t;
}

// Accepts any value: those above 2 share the default row.
QualitySettings quality_settings(std::uint8_t q) noexcept {
  switch (q) {
    case 0: return {32000, 48, 1, 8};
    case 1: return {22050, 24, 1, 20};
    case 2: return {16000, 12, 0, 50};
    default: return {22050, 24, 0, 10};
  }
}

// True means an earlier quality was replaced. From unset, setting 1 posts and returns false, then
// 2 posts and returns true, and 2 again posts nothing and returns false.
bool set_audio_quality(MixerHandleState& h, std::uint8_t q) {
  auto guard = h.sender_lock.lock();
  if (h.sender.quality == q) return false;
  const QualitySettings qs = quality_settings(q);
  const bool reopen = h.sender.quality.has_value();
  h.sender.quality = q;
  SetQuality c;
  c.interpolation = qs.interpolation;
  c.reopen = reopen;
  c.mix_rate = qs.mix_rate;
  c.block_ms = qs.block_ms;
  c.voice_budget = qs.voice_budget;
  // Built here for the new mix rate and carried in the command, so the mixer need not build one.
  c.reverb = reverb::new_reverb(qs.mix_rate);
  post_locked(h, std::move(c), std::nullopt);
  return reopen;
}

// The published lock moves into the result and stays held as long as that lives, so callers should
// drop it soon. The sender's lock is released on return.
TicketState audio_ticket_state(MixerHandleState& h, SoundTicket ticket) {
  auto sender = h.sender_lock.lock();
  auto published = h.published->lock.lock();
  prune_applied_locked(h);
  auto& log = h.sender.log;
  std::int32_t kind = kPendingNone;
  std::uint32_t extra = 0;
  // Searched from the newest entry: after a start and a stop of one ticket, the stop counts.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->ticket == ticket) {
      kind = it->kind;
      extra = it->extra;
      break;
    }
  }
  return TicketState{kind, extra, std::move(published), h.published->state};
}

bool audio_is_playing(MixerHandleState& h, SoundTicket ticket) {
  bool playing = false;
  audio_are_playing(h, std::span<const SoundTicket>(&ticket, 1), std::span<bool>(&playing, 1));
  return playing;
}

// Both locks are held for the whole loop, so the answers describe one moment. If the spans differ
// in length, the surplus is left untouched.
void audio_are_playing(MixerHandleState& h, std::span<const SoundTicket> tickets, std::span<bool> playing) {
  auto sender = h.sender_lock.lock();
  auto published = h.published->lock.lock();
  prune_applied_locked(h);
  const auto& log = h.sender.log;
  const PublishedState& state = h.published->state;
  for (std::size_t i = 0; i < tickets.size() && i < playing.size(); ++i) {
    const SoundTicket ticket = tickets[i];
    const auto newest = std::find_if(log.rbegin(), log.rend(), [&](const CommandLogEntry& e) { return e.ticket == ticket; });
    const std::int32_t pending = newest != log.rend() ? newest->kind : kPendingNone;
    // A pending command is newer than the published state and overrides it: a start gives true
    // even with no voice published, a stop gives false even while one still sounds.
    if (pending == kPendingPatchStart || pending == kPendingStreamStart || pending == kPendingStop) {
      playing[i] = pending != kPendingStop;
      continue;
    }
    playing[i] = std::any_of(state.voices.begin(), state.voices.end(),
                             [&](const PublishedVoice& v) { return v.ticket == ticket && !v.finished; }) ||
                 std::any_of(state.streams.begin(), state.streams.end(),
                             [&](const PublishedStream& s) { return s.ticket == ticket; });
  }
}

// Returns whether the voice plays and how far it is, from 0 to 1. A pending patch start and a held
// voice both count as playing at 0; a pending stop or stream start gives false.
std::pair<bool, float> voice_progress(MixerHandleState& h, SoundTicket ticket) {
  TicketState t = audio_ticket_state(h, ticket);
  if (t.pending == kPendingPatchStart) return {true, 0.0f};
  if (t.pending != kPendingNone) return {false, 0.0f};
  const PublishedVoice* v = chosen_voice(t.state, ticket);
  if (v == nullptr || v->finished) return {false, 0.0f};
  if (v->held) return {true, 0.0f};
  // The minimum of 1 avoids dividing by zero for an empty sample. Position 11025 of 44100 gives
  // 0.25.
  const double f = v->position / static_cast<double>(std::max<std::uint64_t>(v->length, 1));
  return {true, static_cast<float>(std::clamp(f, 0.0, 1.0))};
}

// Takes the same cases as voice_progress, but gives the position in milliseconds: 44100 frames at
// rate 22050 make 2000.
std::pair<bool, std::uint64_t> voice_play_ms(MixerHandleState& h, SoundTicket ticket) {
  TicketState t = audio_ticket_state(h, ticket);
  if (t.pending == kPendingPatchStart) return {true, 0};
  if (t.pending != kPendingNone) return {false, 0};
  const PublishedVoice* v = chosen_voice(t.state, ticket);
  if (v == nullptr || v->finished) return {false, 0};
  if (v->held) return {true, 0};
  std::uint64_t frames = 0;
  // This is the largest double below 2^64. Converting a double beyond the integer's range is
  // undefined, so larger positions saturate; zero and negative ones stay at 0.
  if (v->position >= 18446744073709549568.0) {
    frames = UINT64_MAX;
  } else if (v->position > 0.0) {
    frames = static_cast<std::uint64_t>(v->position);
  }
  // Multiplying before dividing keeps the fraction of a second; the test stops the product from
  // wrapping.
  const std::uint64_t ms = frames > UINT64_MAX / 1000 ? UINT64_MAX : frames * 1000;
  return {true, ms / std::max<std::uint32_t>(v->rate, 1)};
}

// Estimates how much of the last recorded delay is still to be played. At 48000 Hz, a delay of 960
// frames stamped 5 ms ago has 240 frames behind it, and the 720 left make 15 ms.
std::uint64_t audio_output_delay_ms(const MixerHandleState& h) {
  // Zero means nothing recorded yet, so the stamp is kept one above its nanosecond value, hence
  // the `stamp - 1` below. The acquire keeps the delay from being read ahead of it.
  const std::uint64_t stamp = h.timing->stamp.load(std::memory_order_acquire);
  if (stamp == 0) return 0;
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - h.timing->base).count();
  const double elapsed_ns = std::max(0.0, static_cast<double>(since) - static_cast<double>(stamp - 1));
  const double f = static_cast<double>(h.output_rate) * elapsed_ns / 1e9;
  const std::uint64_t frames = f >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(f);
  const std::uint64_t delay = h.timing->delay_frames.load(std::memory_order_relaxed);
  // Unsigned, so a delay already played out must be caught here rather than wrap.
  const std::uint64_t left = delay > frames ? delay - frames : 0;
  return left * 1000 / std::max<std::uint32_t>(h.output_rate, 1);
}

// Takes no lock, and the mixer may pop meanwhile, so the figure is a momentary one.
std::uint64_t queued_commands(const MixerHandleState& h) noexcept {
  const auto& b = h.sender.commands.block();
  return b.write_counter() - b.read_counter();
}

}  // namespace kvq_audio::mixer::rt_cmd
