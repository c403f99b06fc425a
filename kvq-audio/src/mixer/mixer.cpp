/*
 * Mixes voices and streams into blocks of stereo frames. mix_block cuts a block into chunks that
 * stop at tick boundaries: run_tick advances fades and voices and sets the length of the next
 * slice, and run_chunk adds the sound of one chunk. All state lives in MixerRt, so a slice can
 * carry over from one block to the next. Items that end are moved to the staging list while it has
 * room, which is why reserve_mixer_buffers has to give that list its capacity first.
 */
#include "kvq_audio/mixer.hpp"

#include <algorithm>

#include <cmath>

namespace kvq_audio::mixer {

// Sizes the lists ahead of time, so pushes within these limits need no allocation. The event log
// and the reverb are created only when absent; a second call keeps the ones in place.
void reserve_mixer_buffers(MixerRt& m) {
  m.voices.reserve(kReservedVoices);
  m.streams.reserve(kReservedStreams);
  m.staging.reserve(kReservedRetired);
  if (m.resampler_frames.capacity() < kReservedFrames) m.resampler_frames = FrameFifo(kReservedFrames);
  m.mix_buffer.reserve(kReservedFrames);
  m.ending_streams.reserve(kReservedStreams);
  m.ending_voices.reserve(kReservedVoices);
  m.chunk_ended.reserve(kReservedVoices);
  m.budget_entries.reserve(kReservedRetired);
  m.budget_tickets.reserve(kReservedVoices);
  m.budget_held.reserve(kReservedVoices);
  m.budget_index.reserve(kReservedVoices);
  m.budget_candidates.reserve(kReservedRetired);
  m.budget_steal.reserve(kReservedRetired);
  if (!m.events) m.events = std::make_shared<AudioEventLog>();
  if (!m.reverb) m.reverb = reverb::new_reverb(m.rate_or_default());
}

void raise_event(MixerRt& m, kvq_base::log::Level level, std::string_view target,
                 std::string_view message,
                 std::initializer_list<std::pair<std::string_view, std::int64_t>> fields) noexcept {
  if (m.events) m.events->raise(level, target, message, fields);
}

void retire(MixerRt& m, rt_cmd::RetiredItem&& item) noexcept {
  if (m.staging.size() < m.staging.capacity()) {
    m.staging.push_back(std::move(item));
  }
  // Else `item` is dropped by the caller's temporary: the one case the
  // rendering thread releases a reference.
}

namespace {

bool holds(const std::vector<std::uint32_t>& tickets, std::uint32_t t) noexcept {
  return std::find(tickets.begin(), tickets.end(), t) != tickets.end();
}

// Removes every element that `gone` selects, keeping the others in order,
// and retires each.
template <class T, class Pred>
void remove_and_retire(MixerRt& m, std::vector<T>& list, Pred gone) noexcept {
  // Kept elements slide down over the gaps: for a, b, c, d with b gone, the list becomes a, c, d
  // and one leftover slot at the tail is popped. Capacity is unchanged and nothing reallocates.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (gone(list[i])) {
      retire(m, rt_cmd::RetiredItem(std::move(list[i])));
    } else {
      if (keep != i) list[keep] = std::move(list[i]);
      ++keep;
    }
  }
  while (list.size() > keep) list.pop_back();
}

void run_tick(MixerRt& m, std::uint32_t rate) noexcept {
  SliceClock& c = m.slice_clock;
  ++c.tick_counter;

  m.ending_streams.clear();
  // Ending goes by ticket: once one stream of a ticket has faded out or drained, all streams with
  // that ticket leave together.
  for (stream::Stream& s : m.streams) {
    const bool faded_out = stream::stream_fade_tick(s);
    if ((faded_out || stream::stream_drained(s)) && !holds(m.ending_streams, s.ticket)) {
      m.ending_streams.push_back(s.ticket);
    }
  }
  if (!m.ending_streams.empty()) {
    remove_and_retire(m, m.streams,
                      [&](const stream::Stream& s) { return holds(m.ending_streams, s.ticket); });
  }

  m.ending_voices.clear();
  for (voice::Voice& v : m.voices) {
    // Held and finished voices do not advance, but the removal below still takes them if another
    // voice of their ticket ends.
    if (v.finished || v.held || holds(m.ending_voices, v.ticket)) continue;
    if (voice::voice_tick(v)) m.ending_voices.push_back(v.ticket);
  }
  if (!m.ending_voices.empty()) {
    remove_and_retire(m, m.voices,
                      [&](const voice::Voice& v) { return holds(m.ending_voices, v.ticket); });
  }

  ++c.ticks;
  // The length comes from the running total, so rounding carries over. The mask clears the low
  // four bits, making slices multiples of 16: at 44100, tick 1 has 441 due and assigns 432; tick 2
  // has 882 due, 450 outstanding, and assigns 448.
  const std::uint64_t due = static_cast<std::uint64_t>(c.ticks) * rate / 100;
  const auto v = static_cast<std::uint32_t>(due - c.frames_assigned) & 0x0FFFFFF0u;
  c.frames_assigned += v;
  // Both counters restart together, since the subtraction above compares them; v is already
  // computed and keeps its value.
  if (c.ticks > 30000) {
    c.ticks = 0;
    c.frames_assigned = 0;
  }
  c.frames_left = v;
}

void run_chunk(MixerRt& m, std::span<StereoFrame> chunk, std::uint32_t rate) {
  m.chunk_ended.clear();
  for (std::size_t i = 0; i < m.voices.size(); ++i) {
    voice::Voice& v = m.voices[i];
    if (v.finished || v.held) continue;
    if (!voice::mix_voice_chunk(m, v, chunk, rate)) m.chunk_ended.push_back(static_cast<std::uint32_t>(i));
  }
  // These are list indexes, so they must be used before retire_finished_voices compacts the list
  // and shifts them.
  for (std::uint32_t i : m.chunk_ended) voice::end_voice(m.voices, i);
  if (!m.chunk_ended.empty()) retire_finished_voices(m);
  if (m.silent) {
    for (stream::Stream& s : m.streams) stream::skip_stream_chunk(s, chunk.size(), rate);
    return;
  }
  // The reverb adds its output to a chunk that already holds the voices; streams are added on top
  // afterwards.
  if (m.reverb) reverb::reverb_process(*m.reverb, chunk);
  for (stream::Stream& s : m.streams) stream::mix_stream_chunk(s, chunk, rate, m.interpolation);
}

}  // namespace

// Rounds a value in 16-bit units to the nearest integer, ties to even, and scales it to -1 up to
// 32767/32768. 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2, before scaling. NaN fails the first
// comparison and becomes 0.
float output_sample(float x) noexcept {
  // 32767.5 rounds to the even 32768 and -32768.5 to -32768: both are past
  // the ends already.
  if (!(x < 32767.5f)) return std::isnan(x) ? 0.0f : 32767.0f / 32768.0f;
  if (x <= -32768.5f) return -1.0f;
  auto i = static_cast<std::int32_t>(x);  // toward zero
  const float f = x - static_cast<float>(i);  // exact
  if (f > 0.5f || (f == 0.5f && (i & 1) != 0)) {
    ++i;
  } else if (f < -0.5f || (f == -0.5f && (i & 1) != 0)) {
    --i;
  }
  return static_cast<float>(i) / 32768.0f;
}

void mix_block(MixerRt& m, std::vector<StereoFrame>& out, std::uint32_t frames, std::uint32_t rate) {
  out.assign(frames, StereoFrame{});
  std::uint32_t done = 0;
  while (done < frames) {
    SliceClock& c = m.slice_clock;
    if (c.frames_left == 0) {
      run_tick(m, rate);
      continue;
    }
    // The smallest of the three limits keeps a tick from falling inside a chunk. A block of 256
    // frames that starts a 432-frame slice leaves 176 for the next call.
    const std::uint32_t n = std::min({frames - done, c.frames_left, static_cast<std::uint32_t>(kChunkFrames)});
    run_chunk(m, std::span<StereoFrame>(out.data() + done, n), rate);
    c.frames_left -= n;
    done += n;
  }
  if (m.silent) return;  // all zeros
  for (StereoFrame& f : out) {
    f.left = output_sample(f.left);
    f.right = output_sample(f.right);
  }
}

void retire_all_voices(MixerRt& m) noexcept {
  for (voice::Voice& v : m.voices) retire(m, rt_cmd::RetiredItem(std::move(v)));
  m.voices.clear();
}

void retire_finished_voices(MixerRt& m) noexcept {
  remove_and_retire(m, m.voices, [](const voice::Voice& v) { return v.finished; });
}

void retire_voices_of_ticket(MixerRt& m, std::uint32_t ticket) noexcept {
  remove_and_retire(m, m.voices, [&](const voice::Voice& v) { return v.ticket == ticket; });
}

void retire_streams_of_ticket(MixerRt& m, std::uint32_t ticket) noexcept {
  remove_and_retire(m, m.streams, [&](const stream::Stream& s) { return s.ticket == ticket; });
}

void reserve_published_state(PublishedState& state) {
  state.voices.reserve(kReservedVoices);
  state.streams.reserve(kReservedStreams);
}

// Rebuilds the snapshot from nothing on each call; clearing keeps the reserved capacity. A voice
// without a patch publishes zero for its length and sample rate.
void publish_voice_state(const MixerRt& m, PublishedState& state) {
  state.voices.clear();
  state.streams.clear();
  for (const voice::Voice& v : m.voices) {
    state.voices.push_back({voice::voice_position(v), v.patch ? v.patch->frames() : 0, v.ticket,
                            v.patch ? v.patch->sample_rate : 0, v.leader, v.held, v.finished});
  }
  for (const stream::Stream& s : m.streams) state.streams.push_back({s.ticket, s.volume});
}

}  // namespace kvq_audio::mixer
