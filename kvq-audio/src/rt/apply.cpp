/*
 * Carries out the commands queued for the mixer. mixer_render pops them in queue order and
 * std::visit selects the apply overload for the command's type, which changes voices, streams or
 * settings in place. Voices and streams are looked up by ticket, so a command whose ticket matches
 * nothing has no effect, and a start has to be applied before the commands that adjust it. Objects
 * leaving the mixer are moved out through retire or hand_back, so that their memory is normally
 * freed on the game side and not on the audio thread.
 */
#include <algorithm>
#include <cmath>

#include "kvq_audio/mixer/budget.hpp"
#include "kvq_audio/mixer/pan.hpp"
#include "kvq_audio/rt.hpp"

namespace kvq_audio::rt {

namespace {

using namespace mixer;
namespace rc = mixer::rt_cmd;
using Level = kvq_base::log::Level;
constexpr std::string_view kTarget = "kvq_audio::rt";

// Event fields are signed, so a count above INT64_MAX saturates instead of turning negative.
std::int64_t as_i64(std::uint64_t v) noexcept {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX));
}

// round(x * 127) held to 0..127, a NaN giving 0, in 16.16.
std::int32_t level_of(float volume) noexcept {
  const double x = static_cast<double>(volume) * 127.0;
  // The negated test lets a NaN leave here too. A volume of 0.5 gives 63.5, rounds to 64 and is
  // stored as 64 << 16 = 4194304.
  if (!(x > 0.0)) return 0;
  return static_cast<std::int32_t>(std::min(std::round(x), 127.0)) << 16;
}

// Hands a removed object back through the return ring; dropped here only
// when the ring is full.
void hand_back(MixerRt& m, rc::RetiredItem&& item) noexcept {
  if (m.returns) (void)m.returns.push(std::move(item));
}

// The scan goes on after a match, so voices sharing a ticket are changed alike. f must not add or
// remove voices, as that would upset the iteration.
template <class F>
void for_ticket(MixerRt& m, rc::SoundTicket ticket, F&& f) {
  for (voice::Voice& v : m.voices) {
    if (v.ticket == ticket) f(v);
  }
}

// The pointer leads into m.streams and must not be kept across a push_back or clear.
stream::Stream* first_stream(MixerRt& m, rc::SoundTicket ticket) noexcept {
  for (stream::Stream& s : m.streams) {
    if (s.ticket == ticket) return &s;
  }
  return nullptr;
}

// Sets the filter from the cutoff's share of half the mix rate, taking 11025 Hz as the half while
// no rate is known. At 44100 Hz a cutoff of 11025 gives k = 0.5; a cutoff at or above the half
// turns the filter off.
void set_low_pass(const MixerRt& m, voice::Voice& v, std::int32_t cutoff_hz) noexcept {
  const double half = m.mix_rate ? static_cast<double>(*m.mix_rate) / 2.0 : 11025.0;
  const double ratio = static_cast<double>(cutoff_hz) / half;
  // From this bound up, the ratio would round to 1.0f as a float, so k stays below 1 while the
  // filter is on.
  if (ratio < 0.9999999701976776) {
    // The history is cleared just on the change from off to on. A new cutoff on a running filter
    // keeps it, which avoids a jump in the signal.
    if (!v.low_pass.on) {
      v.low_pass.state_left = 0.0f;
      v.low_pass.state_right = 0.0f;
    }
    v.low_pass.on = true;
    v.low_pass.k = static_cast<float>(ratio);
    v.low_pass.one_minus_k = 1.0f - v.low_pass.k;
  } else {
    v.low_pass.on = false;
  }
}

void apply(MixerRt& m, rc::SetQuality& c) noexcept {
  if (c.reopen) {
    // Counted before the lists are emptied, because the event below reports both numbers.
    const std::size_t voices = m.voices.size();
    const std::size_t streams = m.streams.size();
    retire_all_voices(m);
    for (stream::Stream& s : m.streams) retire(m, rc::RetiredItem(std::move(s)));
    m.streams.clear();
    raise_event(m, Level::Info, kTarget,
                "sound reopened for a new AUDIOQUALITY (0x4A6A00): every voice and stream stopped",
                {{"voices", as_i64(voices)}, {"streams", as_i64(streams)}});
  }
  // Has to run before mix_rate is stored below, since an empty mix_rate marks the first setup.
  // Frames and clocks left from the earlier run would otherwise be carried into the new one.
  if (c.reopen || !m.mix_rate) {
    m.resampler_frames.clear();
    m.silent_queued = 0;
    m.resampler_phase = 0.0;
    m.block_clock = BlockClock{};
    m.slice_clock = SliceClock{};
  }
  m.block_ms = c.block_ms;
  if (m.interpolation != c.interpolation) {
    m.interpolation = c.interpolation;
    if (m.events) {
      m.events->raise_text(Level::Info, kTarget, "mix interpolator", "interp",
                           c.interpolation == 0 ? "Linear" : "Cubic");
    }
  }
  if (m.voice_budget != c.voice_budget) {
    m.voice_budget = c.voice_budget;
    raise_event(m, Level::Info, kTarget, "voice budget", {{"budget", as_i64(c.voice_budget)}});
  }
  // A changed rate takes the command's reverb even if it is null; at an unchanged rate a reverb is
  // taken just on a reopen. The replaced one is handed back, not freed here.
  if (m.mix_rate != c.mix_rate || (c.reverb && c.reopen)) {
    m.mix_rate = c.mix_rate;
    std::unique_ptr<reverb::Reverb> old = std::exchange(m.reverb, std::move(c.reverb));
    if (old) hand_back(m, rc::RetiredItem(std::move(old)));
    raise_event(m, Level::Info, kTarget, "mix rate",
                {{"mix_rate", c.mix_rate}, {"device_rate", m.device_rate}});
  } else if (c.reverb) {
    // Unused: freed by the game side like a replaced one.
    hand_back(m, rc::RetiredItem(std::move(c.reverb)));
  }
}

void apply(MixerRt& m, rc::SetReverbSend& c) noexcept {
  // Inverts the value: 100 gives a send of 27, and 127 or more gives 0, without wrapping below
  // zero.
  const auto send = static_cast<std::uint8_t>(c.value < 127 ? 127 - c.value : 0);
  for_ticket(m, c.ticket, [&](voice::Voice& v) { v.reverb_send = send; });
}

void apply(MixerRt& m, rc::SilenceVoices&) noexcept {
  for (voice::Voice& v : m.voices) {
    // A voice fading towards a negative target is already being released, so its fade is left to
    // run. Other fades are cancelled, or they would raise the volume again.
    if (v.silenceable && v.volume != 0 && (v.fade_step == 0 || v.fade_target >= 0)) {
      v.volume = 0;
      v.fade_step = 0;
      v.dirty = true;
    }
  }
}

void apply(MixerRt& m, rc::SetPan& c) noexcept {
  const std::uint8_t pan = pan::pan_byte_of_angle(c.angle);
  for_ticket(m, c.ticket, [&](voice::Voice& v) {
    v.pan = pan;
    v.dirty = true;
  });
}

void apply(MixerRt& m, rc::StartPatch& c) {
  if (!c.start.patch) return;
  voice::StartRecord s;
  s.patch = c.start.patch;
  s.volume = c.start.volume;
  s.pitch = c.start.pitch;
  s.note = c.start.key;
  s.loop = c.start.looping ? 1 : 0;
  s.silenceable = c.start.pausable ? 1 : 0;
  const bool refused = voice::start_patch_voice(m, c.ticket, s);
  // Drops the record's copy first, so that on a refusal the reference moved into the carrier can
  // be the last one and the patch is not freed on this thread.
  s.patch.reset();
  if (refused) {
    // The command's reference may be the patch's last: the game side frees it.
    voice::Voice carrier;
    carrier.patch = std::move(c.start.patch);
    retire(m, rc::RetiredItem(std::move(carrier)));
    return;
  }
  // Bend, pan and filter are set after the start because the ticket finds no voices before it.
  const std::uint8_t pan = pan::pan_byte_of_angle(c.start.angle);
  for_ticket(m, c.ticket, [&](voice::Voice& v) {
    v.bend = c.start.bend;
    v.pan = pan;
    if (c.start.low_pass) {
      set_low_pass(m, v, static_cast<std::int32_t>(std::min<std::uint32_t>(*c.start.low_pass, INT32_MAX)));
    }
  });
}

void apply(MixerRt& m, rc::SetVolumePitch& c) noexcept {
  const std::int32_t level = level_of(c.volume);
  for_ticket(m, c.ticket, [&](voice::Voice& v) {
    // An unchanged level leaves a running fade alone, while a different one replaces the level and
    // ends the fade.
    if (v.volume != level) {
      v.volume = level;
      v.fade_step = 0;
      v.dirty = true;
    }
    v.pitch = c.pitch;
    v.bend = c.bend;
  });
}

// Spreads the way to the target over the steps, with fewer than 2 counting as 1. From level 100 to
// -1 in 5 steps, (-65536 - 6553600) / 5 truncates to -1323827 per step.
void apply(MixerRt& m, rc::FadeVoice& c) noexcept {
  const std::int64_t target = static_cast<std::int64_t>(c.target) * 65536;
  const std::int64_t steps = c.steps < 2 ? 1 : c.steps;
  for_ticket(m, c.ticket, [&](voice::Voice& v) {
    if (v.finished || v.held) return;
    v.fade_step = static_cast<std::int32_t>((target - v.volume) / steps);
    v.fade_target = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX));
  });
}

void apply(MixerRt& m, rc::SetLowPass& c) noexcept {
  for_ticket(m, c.ticket, [&](voice::Voice& v) {
    if (v.finished || v.held) return;
    set_low_pass(m, v, c.cutoff_hz);
  });
}

// A ticket may belong to voices or to streams, so both lists are searched.
void apply(MixerRt& m, rc::Stop& c) noexcept {
  retire_voices_of_ticket(m, c.ticket);
  retire_streams_of_ticket(m, c.ticket);
}

void apply(MixerRt& m, rc::SetReverbLevel& c) noexcept { m.reverb_level = c.level; }

// Works in steps of 10 ms, at least one: 500 ms from level 127 to 0 is 50 steps of -166461. The
// fade starts from the stream's set volume, converted to 16.16.
void apply(MixerRt& m, rc::FadeStream& c) noexcept {
  stream::Stream* s = first_stream(m, c.ticket);
  if (s == nullptr) return;
  const std::int64_t current = level_of(s->volume);
  const std::int64_t steps = c.time_ms / 10 < 2 ? 1 : c.time_ms / 10;
  const std::int64_t target = static_cast<std::int64_t>(c.target) * 65536;
  s->fading = true;
  s->fade_step = static_cast<std::int32_t>((target - current) / steps);
  s->fade_target = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX));
  s->fade_level = static_cast<std::int32_t>(current);
}

void apply(MixerRt& m, rc::SetStreamVolume& c) noexcept {
  stream::Stream* s = first_stream(m, c.ticket);
  if (s == nullptr) return;
  // During a fade the comparison uses the fade's present level. A request equal to it changes
  // nothing, and a different one ends the fade.
  const std::int64_t now = s->fading ? s->fade_level : level_of(s->volume);
  if (now == static_cast<std::int64_t>(c.level) * 65536) return;
  s->volume = static_cast<float>(std::clamp(c.level, 0, 127)) / 127.0f;
  s->fading = false;
}

void apply(MixerRt& m, rc::StartStream& c) {
  if (!c.queue) return;
  // A stream takes one unit of the voice budget per channel and at least one, so a stereo queue
  // needs 2.
  const std::uint64_t need = std::max<std::uint16_t>(c.queue->channels, 1);
  if (!budget::allocate_voice(m, need, budget::kNeverStolen, false, c.ticket)) {
    stream::Stream refused;
    refused.ticket = c.ticket;
    refused.queue = std::move(c.queue);
    retire(m, rc::RetiredItem(std::move(refused)));
    return;
  }
  stream::Stream s;
  s.ticket = c.ticket;
  s.queue = std::move(c.queue);
  s.gain_left = c.gain_left;
  s.gain_right = c.gain_right;
  s.volume = c.volume;
  m.streams.push_back(std::move(s));
}

}  // namespace

// Empties the whole queue before the device block is rendered, so waiting changes are heard in
// that block. The applied count is published afterwards by retire_items.
void mixer_render(MixerRt& m) noexcept {
  if (!m.commands) return;
  while (auto command = m.commands.pop()) {
    std::visit([&](auto& c) { apply(m, c); }, *command);
    ++m.applied;
  }
}

}  // namespace kvq_audio::rt
