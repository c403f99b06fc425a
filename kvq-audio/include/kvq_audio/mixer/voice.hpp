#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kvq_audio/mixer/frame.hpp"
#include "kvq_audio/mixer/patch.hpp"

namespace kvq_audio::mixer {
struct MixerRt;
}

// Voices: one region of a patch playing in the mixer, its start, its tick
// step (fades, envelope, table cursors) and its mixing into a chunk, with the
// mixer's randomiser and the pitch numerics.
namespace kvq_audio::mixer::voice {

inline constexpr std::int32_t kHoldTicks = 2147483647;  // 2^31 - 1

// Six words of a 192-bit add-with-carry generator, one per mixer.
struct Randomiser {
  std::array<std::uint32_t, 6> w{0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                                 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
  // One step; returns the new first word.
  std::uint32_t next() noexcept;
  // One step as a value from -16384 to 16383.
  std::int32_t draw() noexcept { return static_cast<std::int32_t>(next() & 0x7FFFu) - 0x4000; }
};

// (max(range, 0) * r) >> 14 for a draw r: -range .. range - 1.
std::int32_t ranged_offset(std::int32_t range, std::int32_t r) noexcept;

struct Envelope {
  std::int32_t level = 127 << 16;  // 16.16 on 0..127
  std::int32_t step = 0;           // per tick
  std::int32_t ticks_left = kHoldTicks;
  std::int8_t segment = 0;
  std::int8_t segment_count = 1;
};

struct LowPass {
  bool on = false;
  float k = 1.0f;             // input weight
  float one_minus_k = 0.0f;   // state weight
  float state_left = 0.0f;    // kept in single precision between chunks
  float state_right = 0.0f;
};

struct Voice {
  std::uint32_t ticket = 0;
  patch::SharedPatch patch;
  std::int64_t position = 0;   // whole frames into the patch
  std::uint32_t fraction = 0;  // low 16 bits: between frames, in 1/65536
  std::uint16_t pitch = 4096;  // 4096 = the patch's own pitch
  std::int16_t cents_offset = 0;
  std::uint8_t bend = 64;      // 64 = none
  std::uint8_t volume_cursor = 0;  // in table A
  std::uint8_t pitch_cursor = 0;   // in table B
  std::int32_t volume = 0;         // 16.16 on 0..127
  std::int32_t fade_step = 0;      // per tick
  std::int32_t fade_target = 0;
  Envelope envelope;
  std::int8_t patch_volume = 127;  // 0..127
  std::uint8_t patch_pan = 64;
  std::uint8_t pan = 64;           // 0 left .. 127 right
  std::uint8_t reverb_send = 127;  // 0..127
  LowPass low_pass;
  // Gains of the mix: current and target, for the ramp.
  float gain_left = 0.0f;
  float gain_right = 0.0f;
  float target_left = 0.0f;
  float target_right = 0.0f;
  float gain_volume = 0.0f;
  float target_volume = 0.0f;
  bool ramp_pending = false;
  bool gains_initialised = false;
  bool send_cached = false;
  float cached_send = 0.0f;
  float send_gain = 0.0f;
  std::uint32_t start_tick = 0;  // the mixer's tick counter at the start
  bool dirty = false;
  bool loop = false;
  bool finished = false;
  bool started = false;
  bool leader = false;       // last voice of a layered start
  bool held = false;         // a finished leader kept silent while its group plays
  bool silenceable = true;
};

// The octave-fraction table: entry i = min(255, floor(256 (2^((i+1)/256) - 1))).
const std::array<std::uint8_t, 256>& octave_fraction_table() noexcept;

// The playback ratio word, 4096 = the patch's own rate: cents, bend and the
// pitch table applied to the pitch word. Octaves shift in 64 bits and the
// ratio saturates at 0xFFFF, so a pitch far up holds at the highest ratio.
std::uint32_t pitch_step_ratio(const Voice& v) noexcept;

// The per-frame step in 1/65536 frame from the patch rate, the mix rate and
// the ratio word; 0 for a non-positive or invalid result, at most 0x40000.
std::uint32_t voice_step(std::uint32_t patch_rate, std::uint32_t mix_rate,
                         std::uint32_t ratio) noexcept;

// Fills a new voice's playback fields; everything else as a fresh voice.
void init_voice_playback(Voice& v, patch::SharedPatch sample, std::uint16_t pitch, float volume,
                         bool looping, std::uint32_t serial);

// Frames played with the fraction, folded into the loop.
double voice_position(const Voice& v) noexcept;

// The zone's base velocity with its random spread, 0..127.
std::uint8_t random_zone_value(Randomiser& rng, const patch::PatchRegion& zone) noexcept;

struct VoiceParams {
  std::uint16_t pitch = 0;        // cents offset
  std::uint8_t passthrough = 0;   // the pan byte
  std::uint8_t level = 0;         // the patch volume
  std::uint8_t pick1 = 0;         // table A phase
  std::uint8_t pick2 = 0;         // table B phase
};
VoiceParams random_voice_params(Randomiser& rng, const patch::PatchRegion& zone, std::uint8_t level,
                                std::uint32_t pitch, std::uint8_t passthrough) noexcept;

struct StartRecord {
  patch::SharedPatch patch;
  float volume = 1.0f;
  std::uint16_t pitch = 4096;
  std::uint8_t note = 127;
  std::uint8_t loop = 0;
  std::uint8_t silenceable = 1;
};

// Appends the start's voices; true when the start was refused (nothing of the
// ticket is left then).
bool start_patch_voice(MixerRt& mixer, std::uint32_t ticket, const StartRecord& start);

// The voice's tick step; true when its ticket ends.
bool voice_tick(Voice& v) noexcept;

// Mixes the voice into a chunk (ramp length min(n, 32)); false when a one-shot
// voice is found at its end, which leaves it unmixed.
bool mix_voice_chunk(MixerRt& mixer, Voice& v, std::span<StereoFrame> out, std::uint32_t rate);

// The end rule of one voice found at its end in a chunk.
void end_voice(std::span<Voice> voices, std::size_t t) noexcept;

}  // namespace kvq_audio::mixer::voice
