/*
 * Starts, advances and mixes sampled voices. start_patch_voice makes one voice for a plain patch
 * or one for each matching region, voice_tick moves fades, envelopes and table cursors, and
 * mix_voice_chunk turns the state they leave into gains and adds resampled frames to the output.
 * The dirty flag links the last two: a tick sets it and the next chunk takes it as a cue to ramp.
 * Volumes and envelope levels are 16.16 values on a 0 to 127 scale, and positions are whole frames
 * plus a 16-bit fraction. Voices of one start share a ticket, through which end_voice settles how
 * they finish together.
 */
#include "kvq_audio/mixer/voice.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
// Where this stays undefined, the #if tests below read it as 0 and the scalar loop of run_frames
// handles every frame.
#define KVQ_AUDIO_SSE2 1
#endif

#include "kvq_audio/mixer.hpp"
#include "kvq_audio/mixer/pan.hpp"

namespace kvq_audio::mixer::voice {

namespace {

constexpr std::string_view kTarget = "kvq_audio::mixer::voice";

// Adding as unsigned makes an overflow wrap, where a signed overflow would be undefined behaviour.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// clamp(round(x * 127), 0, 127) << 16, halves away from zero; NaN gives 0.
std::int32_t level_of(float volume) noexcept {
  const double x = std::round(static_cast<double>(volume) * 127.0);
  if (!(x > 0.0)) return 0;
  return static_cast<std::int32_t>(std::min(x, 127.0)) << 16;
}

// Just the first modulation of a patch is ever used; null stands for a patch without one, and
// callers test for it.
const patch::PatchModulation* first_modulation(const patch::Patch& p) noexcept {
  return p.modulations.empty() ? nullptr : &p.modulations.front();
}

}  // namespace

// The six words are summed from the last to the first, each new word adding the one just made plus
// a carry, while w[5] counts calls. From the state 1, 1, 1, 1, 1, 2 the sums are 3, 4, 5, 6 and 7,
// so the call returns 7 and w[5] becomes 3. Each call changes the state, so the number and order
// of draws decide all later values.
std::uint32_t Randomiser::next() noexcept {
  const std::uint32_t a4 = w[4] + w[5];
  std::uint32_t c = a4 < w[4] ? 1 : 0;
  const std::uint32_t a3 = w[3] + a4 + c;
  c = a3 < w[3] ? 1 : 0;
  const std::uint32_t a2 = w[2] + a3 + c;
  c = a2 < w[2] ? 1 : 0;
  const std::uint32_t a1 = w[1] + a2 + c;
  c = a1 < w[1] ? 1 : 0;
  const std::uint32_t a0 = w[0] + a1 + c;
  std::array<std::uint32_t, 6> n{a0, a1, a2, a3, a4, w[5] + 1};
  if (n[5] == 0) {
    // The increment carries on through the other words, lowest first.
    for (int i = 4; i >= 0; --i) {
      if (++n[static_cast<std::size_t>(i)] != 0) break;
    }
  }
  w = n;
  return w[0];
}

// Here r is a fraction of 16384, and a negative range counts as 0. Range 10 with r 8192 gives 5;
// the shift rounds down, so r -1 gives -1 and not 0.
std::int32_t ranged_offset(std::int32_t range, std::int32_t r) noexcept {
  return (std::max(range, 0) * r) >> 14;
}

const std::array<std::uint8_t, 256>& octave_fraction_table() noexcept {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      // Entry i holds the part above 1 of 2^((i + 1) / 256), in 256ths. Entry 127 is floor(256 *
      // 0.4142) = 106; the last entry comes to 256 and is held at 255 to fit a byte.
      const double v = std::floor(256.0 * (std::exp2((i + 1) / 256.0) - 1.0));
      t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::min(255.0, v));
    }
    return t;
  }();
  return table;
}

// Adds up the voice's detune, bend and pitch table in cents, turns the sum into a ratio where 4096
// means unchanged, and scales the voice's pitch by it. A pitch of 4096 therefore returns the ratio
// itself, which voice_step takes.
std::uint32_t pitch_step_ratio(const Voice& v) noexcept {
  const patch::Patch& p = *v.patch;
  std::int64_t c = v.cents_offset;
  // A bend of 64 is the centre. With a range of 200, bend 0 gives -200 cents and bend 127 gives
  // (63 * 200) >> 6 = 196.
  if (p.bend_range != 0) c += ((static_cast<std::int64_t>(v.bend) - 64) * p.bend_range) >> 6;
  const patch::PatchModulation* mod = first_modulation(p);
  if (!p.regions.empty() && mod != nullptr && mod->table_b) {
    const auto& t = *mod->table_b;
    // Table entries are centred on 64 as well. A cursor past the table's end reads as -64, the
    // same as an entry of 0, and not as the neutral value.
    const std::int64_t e =
        v.pitch_cursor < t.size() ? static_cast<std::int64_t>(static_cast<std::int8_t>(t[v.pitch_cursor])) - 64 : -64;
    c += (e * p.regions.front().table_depth) >> 6;
  }
  std::uint64_t b = 4096;
  if (c >= 1200) {
    // Whole octaves become shifts, which leaves under 1200 cents either way for the table. The
    // limit of 40 keeps the shift count below the 64 bits of b.
    b <<= std::min<std::int64_t>(c / 1200, 40);
    c %= 1200;
  } else if (c <= -1200) {
    b >>= std::min<std::int64_t>(-c / 1200, 40);
    c = -((-c) % 1200);
  }
  // 13981 / 65536 is close to 256 / 1200, so this turns cents into 256ths of an octave. For 600
  // cents the index is 127 and the ratio (4096 * (256 + 106)) >> 8 = 5792. A fall reads the table
  // from its top end and shifts by one more bit: -600 gives index 128 and (4096 * 363) >> 9 =
  // 2904.
  const std::int64_t x = c * 13981;
  const std::int64_t pi = std::max<std::int64_t>(x >> 16, -255);
  const auto& table = octave_fraction_table();
  const std::uint64_t ratio =
      x >= 0 ? (b * (256u + table[static_cast<std::size_t>(pi)])) >> 8
             : (b * (256u + table[static_cast<std::size_t>(256 + pi)])) >> 9;
  // Held to 16 bits, so the ratio tops out just under 16 times.
  const std::uint64_t r16 = std::min<std::uint64_t>(ratio, 0xFFFF);
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v.pitch) * r16) >> 12);
}

std::uint32_t voice_step(std::uint32_t patch_rate, std::uint32_t mix_rate, std::uint32_t ratio) noexcept {
  const double mix = mix_rate == 0 ? 1.0 : static_cast<double>(mix_rate);
  // The same 16.16 step as stream_step, with the ratio in place of the fixed 4096: 22050 into
  // 44100 at ratio 8192 gives 8 * 8192 = 65536, one frame. A mix rate of 0 counts as 1, and the
  // result stops at four frames per output frame.
  const auto r = static_cast<float>(static_cast<double>(patch_rate) * 16.0 / mix);
  const double step = std::trunc(static_cast<double>(r) * static_cast<double>(ratio));
  if (!(step > 0.0)) return 0;
  if (step >= 262144.0) return 0x40000;
  return static_cast<std::uint32_t>(step);
}

void init_voice_playback(Voice& v, patch::SharedPatch sample, std::uint16_t pitch, float volume,
                         bool looping, std::uint32_t serial) {
  // Built in a fresh Voice and moved over v at the end, so anything not set here, such as
  // position, cursors, ticket and gain state, returns to its default. Callers must set their own
  // fields after this call.
  Voice n;
  const patch::Patch& p = *sample;
  n.pitch = pitch;
  n.volume = level_of(volume);
  n.loop = looping;
  n.start_tick = serial;
  n.patch_pan = p.pan;
  n.patch_volume = static_cast<std::int8_t>(
      std::clamp(std::round(static_cast<double>(p.volume) * 127.0), -128.0, 127.0));
  const patch::PatchModulation* mod = first_modulation(p);
  if (!p.regions.empty() && mod != nullptr) {
    const patch::PatchRegion& z = p.regions.front();
    n.envelope.level = static_cast<std::int32_t>(z.initial_level) << 16;
    n.envelope.segment_count = z.segment_count;
    if (!mod->points.empty()) {
      const auto [ticks, level] = mod->points.front();
      // The first segment runs from the region's initial level to the first point. From 0 to 127
      // in 10 ticks the step is 127 * 65536 / 10 = 832307; the product is taken in 64 bits, and a
      // point of 0 ticks gets step 0 instead of a division by zero.
      const std::int32_t t = static_cast<std::int32_t>(std::min<std::uint32_t>(ticks, kHoldTicks));
      n.envelope.ticks_left = t;
      n.envelope.step = t == 0 ? 0
                               : static_cast<std::int32_t>(
                                     ((static_cast<std::int64_t>(level) - z.initial_level) * 65536) / t);
    }
  }
  n.patch = std::move(sample);
  v = std::move(n);
}

// A looping voice's position keeps growing through its repeats, so it is folded into the loop here
// for the caller, without changing the voice. With a loop from 100 to 300, position 750 reads as
// 100 + (750 - 300) % 200 = 150.
double voice_position(const Voice& v) noexcept {
  std::int64_t a = v.position;
  if (a >= 0 && v.loop && v.patch) {
    const patch::Patch& p = *v.patch;
    const auto frames = static_cast<std::int64_t>(std::min<std::uint64_t>(p.frames(), INT64_MAX));
    const bool valid = p.loops() && p.loop_start < p.loop_end;
    const std::int64_t end = valid ? std::min<std::int64_t>(p.loop_end, frames) : frames;
    if (a >= end) {
      // Without a usable loop the whole sample repeats from frame 0. The test below keeps an empty
      // sample from a modulo by zero.
      const std::int64_t start = valid && p.loop_end <= frames ? p.loop_start : 0;
      if (start < end) a = start + (a - end) % (end - start);
    }
  }
  return static_cast<double>(static_cast<std::uint64_t>(a)) +
         static_cast<double>(v.fraction & 0xFFFFu) / 65536.0;
}

std::uint8_t random_zone_value(Randomiser& rng, const patch::PatchRegion& zone) noexcept {
  std::int32_t v = zone.velocity_base;
  // A range of 0 draws nothing, so such a region leaves the random sequence where it was.
  if (zone.velocity_range != 0) v += ranged_offset(zone.velocity_range, rng.draw());
  return static_cast<std::uint8_t>(std::clamp(v, 0, 127));
}

VoiceParams random_voice_params(Randomiser& rng, const patch::PatchRegion& zone, std::uint8_t level,
                                std::uint32_t pitch, std::uint8_t passthrough) noexcept {
  VoiceParams out;
  // Draws come in a fixed order: pitch, level, pick1, pick2. The pitch sum wraps as unsigned and
  // keeps 16 bits, which carries negative cents through: 65526 stands for -10, and adding 20
  // leaves 10. The caller reads the result back as signed.
  if (zone.pitch_range != 0) pitch += static_cast<std::uint32_t>(ranged_offset(zone.pitch_range, rng.draw()));
  out.pitch = static_cast<std::uint16_t>(pitch);
  std::int32_t base = zone.level_base;
  if (zone.level_range != 0) base += ranged_offset(zone.level_range, rng.draw());
  const std::int32_t h = std::clamp(base, 0, 127);
  // The level is scaled by the region's own level: 100 with h 64 gives 6400 / 127 = 50.
  out.level = static_cast<std::uint8_t>((static_cast<std::int8_t>(level) * h) / 127);
  const auto count1 = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(zone.pick1_count)));
  if (count1 != 0) out.pick1 = static_cast<std::uint8_t>(rng.next() % count1);
  if (zone.pick2) {
    // This draw happens even for a count of 0, so the sequence moves on for each region with pick2
    // set.
    const std::uint32_t w0 = rng.next();
    if (zone.pick2_count != 0) out.pick2 = static_cast<std::uint8_t>(w0 % zone.pick2_count);
  }
  out.passthrough = passthrough;
  return out;
}

// True means the start was refused, false that it went through. False also comes back when no
// region matches the note, in which case no voice was added.
bool start_patch_voice(MixerRt& m, std::uint32_t ticket, const StartRecord& s) {
  const patch::Patch& p = *s.patch;
  const std::uint32_t tick = m.slice_clock.tick_counter;
  if (p.regions.empty()) {
    // Room is asked for before the voice exists, and a patch with 0 channels asks as mono.
    if (!budget::allocate_voice(m, std::max<std::uint16_t>(p.channels, 1), p.priority, true, ticket)) {
      return true;
    }
    Voice v;
    init_voice_playback(v, s.patch, s.pitch, s.volume, s.loop != 0, tick);
    v.ticket = ticket;
    // Must follow init_voice_playback, which sets the patch volume scaled here: note 100 with
    // patch volume 127 gives 100.
    v.patch_volume = static_cast<std::int8_t>((static_cast<std::int32_t>(s.note) * v.patch_volume) / 127);
    v.silenceable = s.silenceable != 0;
    m.voices.push_back(std::move(v));
    return false;
  }

  std::int32_t detune = 0;
  if (p.regions.front().detune_range != 0) {
    // One detune is drawn for the whole start, so its voices shift together. The draw is centred
    // on 0, from -16384 to 16383; a range of 50 gives -50 to 49 cents.
    const auto r = static_cast<std::int32_t>(m.randomiser.next() & 0x7FFFu) - 0x4000;
    detune = static_cast<std::int16_t>((r * std::max<std::int32_t>(p.regions.front().detune_range, 0)) >> 14);
  }
  const auto note = static_cast<std::int8_t>(s.note);
  std::size_t started = 0;
  for (std::size_t i = 0; i < p.regions.size(); ++i) {
    const patch::PatchRegion& z = p.regions[i];
    // Both key limits are inclusive, and the velocity window is tested against a fixed 60. Several
    // regions may match, and each one then adds a voice of its own.
    if (z.key_low > note || note > z.key_high || z.velocity_low > 60 || 60 > z.velocity_high) continue;
    const std::uint8_t velocity = random_zone_value(m.randomiser, z);
    // A region without a sub-patch of its own plays the patch that holds the regions.
    const patch::SharedPatch& rp = i < p.sub_patches.size() && p.sub_patches[i] ? p.sub_patches[i] : s.patch;
    if (!budget::allocate_voice(m, std::max<std::uint16_t>(rp->channels, 1), rp->priority, true, ticket)) {
      // Earlier regions may already have pushed voices, so a refusal part way gives up the whole
      // ticket rather than leave some of it playing.
      retire_voices_of_ticket(m, ticket);
      raise_event(m, kvq_base::log::Level::Trace, kTarget, "patch start refused",
                  {{"record", static_cast<std::int64_t>(i)}, {"sel", s.note}});
      return true;
    }
    Voice v;
    init_voice_playback(v, rp, s.pitch, s.volume, s.loop != 0, tick);
    v.ticket = ticket;
    const VoiceParams vp = random_voice_params(m.randomiser, z, velocity,
                                               static_cast<std::uint16_t>(detune), z.pan);
    // Key 60 is the reference: a root key of 48 adds 1200 cents, one octave up. The note itself
    // picks regions but doesn't enter this sum.
    v.cents_offset = static_cast<std::int16_t>((60 - z.root_key) * 100 + z.fine_tune +
                                               static_cast<std::int16_t>(vp.pitch));
    // These replace values that init_voice_playback took from the patch. The cursors begin at the
    // random picks, so repeated starts can enter the tables at different places.
    v.patch_pan = vp.passthrough;
    v.patch_volume = static_cast<std::int8_t>(vp.level);
    v.volume_cursor = vp.pick1;
    v.pitch_cursor = vp.pick2;
    v.silenceable = s.silenceable != 0;
    raise_event(m, kvq_base::log::Level::Trace, kTarget, "patch start",
                {{"record", static_cast<std::int64_t>(i)}, {"d", detune}, {"sel", s.note}});
    m.voices.push_back(std::move(v));
    ++started;
  }
  // The search from the back makes the last voice pushed for this ticket its leader. A lone voice
  // gets none, and end_voice then finishes it at once.
  if (started >= 2) {
    for (auto it = m.voices.rbegin(); it != m.voices.rend(); ++it) {
      if (it->ticket == ticket) {
        it->leader = true;
        break;
      }
    }
  }
  return false;
}

namespace {

// The fade of one tick; true when the volume went below 0.
bool fade_tick(Voice& v) noexcept {
  // The sign of the step tells which side of the target counts as reached. Landing exactly on the
  // target and clearing the step stops the fade, so no overshoot stays in the volume.
  if (v.fade_step != 0) {
    v.volume = wrap_add(v.volume, v.fade_step);
    if ((v.fade_step >= 0 && v.volume >= v.fade_target) || (v.fade_step < 0 && v.volume <= v.fade_target)) {
      v.volume = v.fade_target;
      v.fade_step = 0;
    }
  }
  return v.volume < 0;
}

// A cycle of 4 gives 0, 1, 2, 3, 0. A cycle of 0 lets the cursor run through all 256 byte values.
void advance_cursor(std::uint8_t& cursor, std::uint8_t cycle) noexcept {
  ++cursor;
  if (cursor == cycle) cursor = 0;
}

}  // namespace

// True means the voice is over, because its fade went below 0 or its envelope ran out of segments.
// Otherwise dirty is set when something audible moved, so that the next chunk ramps to the new
// gains.
bool voice_tick(Voice& v) noexcept {
  const patch::Patch& p = *v.patch;
  if (p.regions.empty()) {
    // Read before fade_tick, which clears the step on arrival; the tick that reaches the target
    // would otherwise not be marked.
    const bool fading = v.fade_step != 0;
    if (fade_tick(v)) return true;
    if (fading) v.dirty = true;
    return false;
  }
  const patch::PatchModulation* mod = first_modulation(p);
  // Also taken before the fade and the envelope change their steps. A volume table counts as
  // moving on every tick, as its cursor advances each time.
  const bool moving = mod != nullptr && mod->table_a ? true : (v.fade_step != 0 || v.envelope.step != 0);
  if (mod != nullptr) {
    if (mod->table_b) advance_cursor(v.pitch_cursor, p.regions.front().cycle_b);
    if (mod->table_a) advance_cursor(v.volume_cursor, p.regions.front().cycle_a);
  }
  if (fade_tick(v)) return true;
  if (mod != nullptr) {
    Envelope& e = v.envelope;
    // The current step is added before the segment is checked, so the tick that opens a new
    // segment still finishes the old one.
    e.level = wrap_add(e.level, e.step);
    if (e.ticks_left != 0) {
      e.ticks_left = wrap_add(e.ticks_left, -1);
    } else {
      e.segment = static_cast<std::int8_t>(e.segment + 1);
      // Reaching the segment count ends the voice, even when more points exist.
      if (e.segment == e.segment_count) return true;
      if (e.segment >= 0 && static_cast<std::size_t>(e.segment) < mod->points.size()) {
        const auto [ticks, level] = mod->points[static_cast<std::size_t>(e.segment)];
        const std::int32_t t = static_cast<std::int32_t>(std::min<std::uint32_t>(ticks, kHoldTicks));
        e.ticks_left = t - 1;
        // The slope starts from the level actually reached, not from the last point's nominal one,
        // so rounding in one segment doesn't carry into the next. The opening tick counts as one,
        // hence t - 1 above.
        e.step = t == 0 ? 0
                        : static_cast<std::int32_t>((static_cast<std::int64_t>(level) * 65536 - e.level) / t);
      } else {
        // With segments left but no point for them, the level sinks towards 0 over kHoldTicks
        // ticks.
        e.step = (0 - e.level) / kHoldTicks;
        e.ticks_left = kHoldTicks - 1;
      }
    }
  }
  if (moving) v.dirty = true;
  return false;
}

namespace {

// Direct reads where a chunk's whole window lies inside the sample region:
// index i reads frame i - shift.
struct DirectReader {
  // Does no bounds or loop test of its own: mix_voice_chunk picks it only when the chunk's window
  // lies inside the region. The shift folds a looped position back into the samples.
  const std::int16_t* samples;
  std::int64_t shift;
  std::uint32_t stride;
  [[gnu::always_inline]] double operator()(std::int64_t i, std::uint32_t ch) const noexcept {
    return samples[static_cast<std::size_t>(i - shift) * stride + ch];
  }
};

// Reads with the bounds and loop tests of every index.
struct CheckedReader {
  SampleView view;
  double operator()(std::int64_t i, std::uint32_t ch) const noexcept {
    SampleView v = view;
    v.channel = ch;
    return sample_at(v, i);
  }
};

// The cubic form reads one frame before the position and two after it, the linear form the
// position and the next. mix_voice_chunk sizes its window and its end test on these reaches, so
// they must change together.
template <bool kCubic, class Read>
[[gnu::always_inline]] inline float read_interpolated(const Read& rd, std::int64_t pos, std::uint32_t f, std::uint32_t ch) noexcept {
  if constexpr (kCubic) {
    return interpolate(1, rd(pos - 1, ch), rd(pos, ch), rd(pos + 1, ch), rd(pos + 2, ch), f);
  } else {
    return interpolate(0, 0.0, rd(pos, ch), rd(pos + 1, ch), 0.0, f);
  }
}

#if KVQ_AUDIO_SSE2
// Two lanes of the interpolator: per lane the same double operations in the
// same order as interpolate(), so the bits are those of the scalar form.
[[gnu::always_inline]] inline __m128d cubic2(__m128d l, __m128d m, __m128d o, __m128d t, __m128d u) noexcept {
  // A Catmull-Rom curve between m and o, where u runs from 0 to 1 and is already scaled. Taps 0,
  // 0, 100, 100 at u 0.5 give 0 + 25 + 37.5 - 12.5 = 50. Regrouping the terms could change the
  // last bits.
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d uu = _mm_mul_pd(u, u);
  const __m128d a = _mm_mul_pd(_mm_mul_pd(half, u), _mm_sub_pd(o, l));
  const __m128d b_in = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(2.0), o), l),
                                             _mm_mul_pd(_mm_set1_pd(2.5), m)),
                                  _mm_mul_pd(half, t));
  const __m128d c_in = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(3.0), _mm_sub_pd(m, o)), l), t);
  const __m128d b = _mm_mul_pd(uu, b_in);
  const __m128d c = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(uu, u), half), c_in);
  return _mm_add_pd(_mm_add_pd(_mm_add_pd(m, a), b), c);
}

[[gnu::always_inline]] inline __m128d linear2(__m128d m, __m128d o, __m128d f) noexcept {
  // Unlike cubic2, this takes the raw 16-bit fraction and scales it inside.
  return _mm_add_pd(m, _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(o, m), f), _mm_set1_pd(kLinearFractionScale)));
}

[[gnu::always_inline]] inline __m128d widen_pair(std::int32_t a, std::int32_t b) noexcept {
  return _mm_cvtepi32_pd(_mm_set_epi32(0, 0, b, a));
}

// Channels 0 and 1 of the frame at q.
[[gnu::always_inline]] inline __m128d left_right_at(const std::int16_t* q) noexcept {
  std::int32_t w = 0;
  // Copies four bytes, so the frame needs at least two channels. Unpacking x with itself puts each
  // sample in the top half of a 32-bit lane, and the arithmetic shift brings it down with its
  // sign.
  std::memcpy(&w, q, sizeof w);
  __m128i x = _mm_cvtsi32_si128(w);
  x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  return _mm_cvtepi32_pd(x);
}

// Each lane rounded to single precision and widened again.
[[gnu::always_inline]] inline __m128d to_f32(__m128d v) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

[[gnu::always_inline]] inline __m128d load_pair(const float* p) noexcept {
  // Touches exactly two adjacent floats, which callers use for the left and right of a frame or
  // for two neighbouring send entries.
  return _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)));
}
[[gnu::always_inline]] inline void store_pair(float* p, __m128d v) noexcept {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
}
#endif

float accumulate(float acc, float gain, float s) noexcept {
  // Worked out in double and rounded to float once, the same arithmetic as the vector paths.
  return static_cast<float>(static_cast<double>(acc) + static_cast<double>(gain) * static_cast<double>(s));
}

// Carries what mix_voice_chunk worked out for one chunk into run_frames and brings the filter
// state back. The d_ fields are gain changes per frame and matter only while ramp is set; bv is
// the reverb send level.
struct ChunkState {
  MixerRt& mixer;
  std::uint32_t rate;
  std::uint32_t step;
  std::uint32_t ramp_len;  // R
  bool ramp;
  float d_left;
  float d_right;
  float d_volume;
  float bv;
  double lp_left;
  double lp_right;
};

template <bool kCubic, bool kStereo, class Read>
void run_frames(Voice& v, const Read& rd, std::span<StereoFrame> out, ChunkState& cs) {
  // Locals throughout: the output's floats could alias the voice's, which
  // would make every store reload them.
  const bool lp_on = v.low_pass.on;
  const double k = v.low_pass.k;
  const double one_minus_k = v.low_pass.one_minus_k;
  double lp_left = cs.lp_left;
  double lp_right = cs.lp_right;
  float gain_left = v.gain_left;
  float gain_right = v.gain_right;
  float gain_volume = v.gain_volume;
  float send_gain = v.send_gain;
  const double bv = cs.bv;
  const std::uint32_t step = cs.step;
  const std::size_t ramp_len = cs.ramp ? cs.ramp_len : 0;
  reverb::Reverb* rv = cs.mixer.reverb.get();
  bool sent = false;
  std::int64_t pos = v.position;
  std::uint32_t frac = v.fraction & 0xFFFFu;
  const std::size_t n = out.size();
  // One frame's samples after the low-pass; advances the position.
  auto next = [&](float& sl, float& sr) {
    sl = read_interpolated<kCubic>(rd, pos, frac, 0);
    sr = kStereo ? read_interpolated<kCubic>(rd, pos, frac, 1) : sl;
    if (lp_on) {
      lp_left = static_cast<double>(sl) * k + lp_left * one_minus_k;
      sl = static_cast<float>(lp_left);
      if constexpr (kStereo) {
        lp_right = static_cast<double>(sr) * k + lp_right * one_minus_k;
        sr = static_cast<float>(lp_right);
      } else {
        sr = sl;
      }
    }
    frac += step;
    pos += frac >> 16;
    frac &= 0xFFFFu;
  };
  auto send = [&](std::size_t j, double gain, float sl) {
    if (rv == nullptr) {
      // The one allocation of the mix: a mixer handed no reverb builds one.
      cs.mixer.reverb = reverb::new_reverb(cs.rate);
      rv = cs.mixer.reverb.get();
    }
    rv->send[j] = static_cast<float>(static_cast<double>(rv->send[j]) + gain * static_cast<double>(sl));
    sent = true;
  };
  std::size_t j = 0;
  const std::size_t ramp_end = std::min(ramp_len, n);
  for (; j < ramp_end; ++j) {
    float sl = 0.0f;
    float sr = 0.0f;
    next(sl, sr);
    StereoFrame& o = out[j];
    // Gains move before they are used, so a ramp from 0 to 1 over four frames plays 0.25, 0.5,
    // 0.75 and 1.
    gain_left += cs.d_left;
    o.left = accumulate(o.left, gain_left, sl);
    gain_right += cs.d_right;
    o.right = accumulate(o.right, gain_right, sr);
    gain_volume += cs.d_volume;
    send_gain = static_cast<float>(static_cast<double>(gain_volume) * bv * 1.5);
    if (send_gain != 0.0f) send(j, send_gain, sl);
    // Setting the targets outright removes the rounding the additions gathered. Otherwise the held
    // gains would stay slightly off, and a channel meant to be silent might miss the exact 0
    // tested below.
    if (j + 1 == ramp_len) {
      gain_left = v.target_left;
      gain_right = v.target_right;
      gain_volume = v.target_volume;
    }
  }
  // Past the ramp the gains hold: a silent channel is not touched at all.
  const double gl = gain_left;
  const double gr = gain_right;
  const double sg = send_gain;
  const bool has_left = gain_left != 0.0f;
  const bool has_right = gain_right != 0.0f;
  const bool has_send = send_gain != 0.0f;
#if KVQ_AUDIO_SSE2
  if constexpr (std::is_same_v<Read, DirectReader>) {
    // Two lanes: the two channels of a stereo frame, or two frames of a
    // mono voice. A zero gain adds zero, which leaves the sum's bits as they
    // are, so both channels are always added.
    if (has_send && rv == nullptr && j < n) {
      cs.mixer.reverb = reverb::new_reverb(cs.rate);
      rv = cs.mixer.reverb.get();
    }
    if (has_send && j < n) sent = true;
    // _mm_set_pd takes the high lane first, so left sits in lane 0 here and in the filter state.
    const __m128d g2 = _mm_set_pd(gr, gl);
    const __m128d sg2 = _mm_set1_pd(sg);
    const __m128d scale = _mm_set1_pd(kCubicFractionScale);
    const std::size_t stride = rd.stride;
    if constexpr (kStereo) {
      const __m128d k2 = _mm_set1_pd(k);
      const __m128d omk2 = _mm_set1_pd(one_minus_k);
      __m128d lp2 = _mm_set_pd(lp_right, lp_left);
      // The four taps, kept while the position stays and shifted when it
      // moves on by one frame (a step below one frame mostly does).
      const std::int16_t* q = rd.samples + static_cast<std::size_t>(pos - rd.shift) * stride;
      __m128d t0 = kCubic ? left_right_at(q - stride) : _mm_setzero_pd();
      __m128d t1 = left_right_at(q);
      __m128d t2 = left_right_at(q + stride);
      __m128d t3 = kCubic ? left_right_at(q + 2 * stride) : _mm_setzero_pd();
      for (; j < n; ++j) {
        __m128d sv;
        if constexpr (kCubic) {
          const __m128d u = _mm_mul_pd(_mm_set1_pd(static_cast<double>(frac)), scale);
          sv = cubic2(t0, t1, t2, t3, u);
        } else {
          sv = linear2(t1, t2, _mm_set1_pd(static_cast<double>(frac)));
        }
        // The scalar path holds each sample as a float before filter and gain, so the same
        // rounding is needed here to get the same bits.
        sv = to_f32(sv);
        if (lp_on) {
          lp2 = _mm_add_pd(_mm_mul_pd(sv, k2), _mm_mul_pd(lp2, omk2));
          sv = to_f32(lp2);
        }
        // Loads and stores both channels as one pair, which relies on right lying directly after
        // left in StereoFrame.
        float* o = &out[j].left;
        store_pair(o, _mm_add_pd(load_pair(o), _mm_mul_pd(g2, sv)));
        if (has_send) {
          // Lane 0 is the left channel; as in the scalar path, it alone feeds the reverb.
          rv->send[j] = static_cast<float>(static_cast<double>(rv->send[j]) + sg * _mm_cvtsd_f64(sv));
        }
        frac += step;
        const std::uint32_t moved = frac >> 16;
        pos += moved;
        frac &= 0xFFFFu;
        // The taps aren't moved on after the last frame, since the window chosen for the chunk
        // ends with that frame's own reads. A move of one frame reuses the taps already held and
        // loads one; a longer move reloads them all.
        if (moved != 0 && j + 1 < n) {
          q = rd.samples + static_cast<std::size_t>(pos - rd.shift) * stride;
          if (moved == 1) {
            t0 = t1;
            t1 = t2;
            if constexpr (kCubic) {
              t2 = t3;
              t3 = left_right_at(q + 2 * stride);
            } else {
              t2 = left_right_at(q + stride);
            }
          } else {
            if constexpr (kCubic) t0 = left_right_at(q - stride);
            t1 = left_right_at(q);
            t2 = left_right_at(q + stride);
            if constexpr (kCubic) t3 = left_right_at(q + 2 * stride);
          }
        }
      }
      lp_left = _mm_cvtsd_f64(lp2);
      lp_right = _mm_cvtsd_f64(_mm_unpackhi_pd(lp2, lp2));
    } else {
      // The taps of the current frame, as doubles, shifted as it moves on.
      const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(stride);
      const std::int16_t* q = rd.samples + static_cast<std::size_t>(pos - rd.shift) * stride;
      double h0 = kCubic ? q[-st] : 0.0;
      double h1 = q[0];
      double h2 = q[st];
      double h3 = kCubic ? q[2 * st] : 0.0;
      // Moves on by one frame. With refresh false the position still advances but the taps stay as
      // they are, for the end of the chunk.
      auto step_taps = [&](bool refresh) {
        frac += step;
        const std::uint32_t moved = frac >> 16;
        pos += moved;
        frac &= 0xFFFFu;
        if (moved == 0 || !refresh) return;
        q = rd.samples + static_cast<std::size_t>(pos - rd.shift) * stride;
        if (moved == 1) {
          h0 = h1;
          h1 = h2;
          if constexpr (kCubic) {
            h2 = h3;
            h3 = q[2 * st];
          } else {
            h2 = q[st];
          }
        } else {
          if constexpr (kCubic) h0 = q[-st];
          h1 = q[0];
          h2 = q[st];
          if constexpr (kCubic) h3 = q[2 * st];
        }
      };
      for (; j + 1 < n; j += 2) {
        const double fa = frac;
        // Keeps the first frame's taps while step_taps moves h0 to h3 to the second, so both can
        // be interpolated in one call.
        const double a0 = h0, a1 = h1, a2 = h2, a3 = h3;
        step_taps(true);
        const double fb = frac;
        __m128d sv;
        if constexpr (kCubic) {
          sv = cubic2(_mm_set_pd(h0, a0), _mm_set_pd(h1, a1), _mm_set_pd(h2, a2), _mm_set_pd(h3, a3),
                      _mm_mul_pd(_mm_set_pd(fb, fa), scale));
        } else {
          sv = linear2(_mm_set_pd(h1, a1), _mm_set_pd(h2, a2), _mm_set_pd(fb, fa));
        }
        step_taps(j + 2 < n);
        sv = to_f32(sv);
        if (lp_on) {
          // The filter runs frame after frame: its two steps in order.
          lp_left = _mm_cvtsd_f64(sv) * k + lp_left * one_minus_k;
          const double first = static_cast<float>(lp_left);
          lp_left = _mm_cvtsd_f64(_mm_unpackhi_pd(sv, sv)) * k + lp_left * one_minus_k;
          sv = _mm_set_pd(static_cast<float>(lp_left), first);
        }
        float* o0 = &out[j].left;
        float* o1 = &out[j + 1].left;
        // Each mono sample is doubled into both lanes, so that g2 gives it its left and right
        // gains.
        store_pair(o0, _mm_add_pd(load_pair(o0), _mm_mul_pd(g2, _mm_unpacklo_pd(sv, sv))));
        store_pair(o1, _mm_add_pd(load_pair(o1), _mm_mul_pd(g2, _mm_unpackhi_pd(sv, sv))));
        if (has_send) {
          float* sp = &rv->send[j];
          store_pair(sp, _mm_add_pd(load_pair(sp), _mm_mul_pd(sg2, sv)));
        }
      }
    }
  }
#endif
  // Takes whatever remains: the odd last frame of a mono pair loop, or all frames after the ramp
  // when samples are read through CheckedReader or without SSE2.
  for (; j < n; ++j) {
    float sl = 0.0f;
    float sr = 0.0f;
    next(sl, sr);
    StereoFrame& o = out[j];
    if (has_left) o.left = static_cast<float>(static_cast<double>(o.left) + gl * static_cast<double>(sl));
    if (has_right) o.right = static_cast<float>(static_cast<double>(o.right) + gr * static_cast<double>(sr));
    if (has_send) send(j, sg, sl);
  }
  // Any send during the chunk sets the reverb's idle count back to 0.
  if (sent) rv->idle = 0;
  v.gain_left = gain_left;
  v.gain_right = gain_right;
  v.gain_volume = gain_volume;
  v.send_gain = send_gain;
  cs.lp_left = lp_left;
  cs.lp_right = lp_right;
  v.position = pos;
  v.fraction = frac;
}

template <bool kCubic, class Read>
void run_frames_by_channels(Voice& v, bool stereo, const Read& rd, std::span<StereoFrame> out,
                            ChunkState& cs) {
  if (stereo) {
    run_frames<kCubic, true>(v, rd, out, cs);
  } else {
    run_frames<kCubic, false>(v, rd, out, cs);
  }
}

// Turns the two run-time choices into template arguments, so run_frames doesn't test them for each
// sample.
template <class Read>
void run_frames_by_mode(Voice& v, bool cubic, bool stereo, const Read& rd, std::span<StereoFrame> out,
                        ChunkState& cs) {
  if (cubic) {
    run_frames_by_channels<true>(v, stereo, rd, out, cs);
  } else {
    run_frames_by_channels<false>(v, stereo, rd, out, cs);
  }
}

}  // namespace

// False means the voice had already run out and nothing was mixed; true means it goes on. Each
// call uses up the dirty flag and leaves position, fraction and gains ready for the next chunk.
bool mix_voice_chunk(MixerRt& m, Voice& v, std::span<StereoFrame> out, std::uint32_t rate) {
  const patch::Patch& p = *v.patch;
  const auto n = static_cast<std::uint32_t>(out.size());
  const std::uint32_t ramp_len = std::min<std::uint32_t>(n, kRampFrames);
  const std::uint32_t c = p.channels == 0 ? 1u : p.channels;
  const std::uint32_t step = voice_step(p.sample_rate, rate, pitch_step_ratio(v));
  const auto frames = static_cast<std::int64_t>(std::min<std::uint64_t>(p.samples.size() / c, INT64_MAX / 2));
  const bool cubic = m.interpolation != 0;

  if (!v.loop) {
    // A voice that won't cross into a new frame during this chunk isn't ended, whatever its
    // position.
    const bool stays = v.started && static_cast<std::uint64_t>(step) * n + (v.fraction & 0xFFFFu) < 65536;
    if (!stays) {
      // The margin covers the taps ahead of the position. With 1000 frames, linear reading ends
      // the voice from position 998 and cubic from 997. A voice not yet started ends here only if
      // its sample is empty.
      const bool at_end = v.started ? v.position + (cubic ? 3 : 2) >= frames : frames == 0;
      if (at_end) return false;
    }
  }
  v.started = true;
  if (m.silent) {
    // The position moves on as the mix would move it, so the voice ends on
    // the chunk it would have ended on.
    const std::uint64_t moved = (v.fraction & 0xFFFFu) + static_cast<std::uint64_t>(step) * n;
    v.position += static_cast<std::int64_t>(moved >> 16);
    v.fraction = static_cast<std::uint32_t>(moved & 0xFFFFu);
    v.dirty = false;
    return true;
  }

  // Level.
  const std::uint32_t prod = static_cast<std::uint32_t>(v.volume >> 16) *
                             static_cast<std::uint32_t>(v.envelope.level >> 16) *
                             static_cast<std::uint32_t>(static_cast<std::int32_t>(v.patch_volume)) * 127u;
  // 2048383 is 127 cubed, which brings the product of four factors back to the 127 scale: volume
  // 100, envelope 64 and patch volume 127 give 50. The product is taken as unsigned and read back
  // as signed, so a negative patch volume keeps its sign.
  auto lvl = static_cast<std::int8_t>(static_cast<std::int32_t>(prod) / 2048383);
  if (const patch::PatchModulation* mod = first_modulation(p)) {
    if (mod->table_a) {
      const auto& t = *mod->table_a;
      // A cursor past the end of the table gives 0 and so silences the voice.
      const std::int32_t e = v.volume_cursor < t.size() ? t[v.volume_cursor] : 0;
      lvl = static_cast<std::int8_t>((static_cast<std::int32_t>(lvl) * e) / 127);
    }
    if (mod->table_c) {
      // A curve shorter than the 256 levels leaves the levels past it unchanged.
      const auto at = static_cast<std::size_t>(static_cast<std::int32_t>(lvl) + 128);
      if (at < mod->table_c->size()) lvl = static_cast<std::int8_t>((*mod->table_c)[at]);
    }
  }
  const float vol = static_cast<float>(lvl) * (1.0f / 127.0f);

  // Gains.
  const pan::PanGains g = c >= 2 ? pan::PanGains{1.0f, 1.0f} : pan::mono_pan_gains(v.pan, v.patch_pan, p.pan_spread);
  const bool dirty = v.dirty;
  v.dirty = false;
  // On the voice's first chunk the gains are set straight to their targets, so it starts at full
  // level. Later changes go through a ramp, which avoids a jump in the output.
  if (v.gains_initialised) {
    if (dirty) v.ramp_pending = true;
    if (vol != v.target_volume) {
      v.target_volume = vol;
      v.ramp_pending = true;
    }
  } else {
    v.gain_volume = vol;
    v.target_volume = vol;
  }
  float gl = static_cast<float>(static_cast<double>(g.left) * static_cast<double>(vol));
  float gr = static_cast<float>(static_cast<double>(g.right) * static_cast<double>(vol));
  // Very small gains become exactly 0, the value run_frames tests to leave a silent channel alone.
  if (gl < 0.005) gl = 0.0f;
  if (gr < 0.005) gr = 0.0f;
  if (v.gains_initialised) {
    if (gl != v.target_left || gr != v.target_right) {
      v.target_left = gl;
      v.target_right = gr;
      v.ramp_pending = true;
    }
  } else {
    v.gains_initialised = true;
    v.gain_left = v.target_left = gl;
    v.gain_right = v.target_right = gr;
  }

  // Reverb send.
  const std::int32_t bvi =
      (static_cast<std::int32_t>(v.reverb_send) * m.reverb_level * p.reverb_send) / 16129;
  const float bv = static_cast<float>(bvi) * (1.0f / 127.0f);
  // The send gain is worked out here only when the send level changes, from the volume gain as it
  // stands before any ramp. During a ramp run_frames updates it frame by frame.
  if (!v.send_cached || bv != v.cached_send) {
    v.send_cached = true;
    v.cached_send = bv;
    v.send_gain = bv * v.gain_volume * 1.5f;
  }

  ChunkState cs{m, rate, step, ramp_len, false, 0.0f, 0.0f, 0.0f, bv,
                v.low_pass.state_left, v.low_pass.state_right};
  if (v.ramp_pending) {
    v.ramp_pending = false;
    cs.ramp = true;
    const double r = ramp_len;
    // The ramp starts from the gains now in use, so a target that changes again simply bends the
    // curve. It covers kRampFrames frames, or the whole chunk if that is shorter.
    cs.d_left = static_cast<float>((static_cast<double>(v.target_left) - v.gain_left) / r);
    cs.d_right = static_cast<float>((static_cast<double>(v.target_right) - v.gain_right) / r);
    cs.d_volume = static_cast<float>((static_cast<double>(v.target_volume) - v.gain_volume) / r);
  }

  // The region reads wrap in.
  std::int64_t start = 0;
  std::int64_t end = frames;
  // A loop reaching past the sample isn't used; reads then wrap over the whole sample instead.
  if (v.loop && p.loops() && p.loop_start < p.loop_end && p.loop_end <= frames) {
    start = p.loop_start;
    end = p.loop_end;
  }
  const bool stereo = c >= 2;
  if (n > 0) {
    // The window of frames this chunk reads; inside the region it is read
    // without per-sample tests.
    const std::uint64_t advance = ((v.fraction & 0xFFFFu) + static_cast<std::uint64_t>(step) * (n - 1)) >> 16;
    const std::int64_t first = v.position - (cubic ? 1 : 0);
    const std::int64_t last = v.position + static_cast<std::int64_t>(advance) + (cubic ? 2 : 1);
    std::optional<std::int64_t> shift;
    if (first >= 0 && last < end) {
      shift = 0;
    } else if (v.loop && start < end && first >= end) {
      // Folds a position already beyond the loop end back into the loop. For a loop from 100 to
      // 300 and first 750, q is 150 and the shift 600, good for the whole chunk if the window ends
      // before 300. A window that crosses the end, or a cubic read before frame 0, takes the
      // checked reader.
      const std::int64_t q = start + (first - end) % (end - start);
      if (q + (last - first) < end) shift = first - q;
    }
    if (shift) {
      run_frames_by_mode(v, cubic, stereo, DirectReader{p.samples.data(), *shift, c}, out, cs);
    } else {
      SampleView view{p.samples, start, end, v.loop, c, 0};
      run_frames_by_mode(v, cubic, stereo, CheckedReader{view}, out, cs);
    }
  }
  if (v.low_pass.on) {
    v.low_pass.state_left = static_cast<float>(cs.lp_left);
    v.low_pass.state_right = static_cast<float>(cs.lp_right);
  }
  return true;
}

// Finishes voice t, except that a leader stopping while others of its ticket still play is only
// held. With three voices and the leader first to end, it is held; the second to end is finished
// alone, and the third finishes itself and the leader. The index t must be within voices.
void end_voice(std::span<Voice> voices, std::size_t t) noexcept {
  const std::uint32_t ticket = voices[t].ticket;
  std::size_t live = 0;
  std::size_t k = voices.size();
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const Voice& v = voices[i];
    if (v.ticket != ticket || v.finished) continue;
    ++live;
    if (v.leader && k == voices.size()) k = i;
  }
  // Without a leader, or with at most one unfinished voice on the ticket, there is nothing to wait
  // for.
  if (k == voices.size() || live < 2) {
    voices[t].finished = true;
  } else if (live == 2 && t != k && voices[k].held) {
    voices[t].finished = true;
    voices[k].finished = true;
  } else if (t != k || voices[k].held) {
    voices[t].finished = true;
  } else {
    voices[t].held = true;
  }
}

}  // namespace kvq_audio::mixer::voice
