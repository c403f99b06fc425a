/*
 * Starts, updates and releases the looping sounds of a race. The update calls turn game values
 * into a level, pitch and bend and pass them to a voice, or release it with a short fade when its
 * condition ends. The player's loops have fixed slots in RaceSfx, while sirens and AI loops are
 * kept in lists by car key. A release forgets the ticket at once, so a loop that comes back gets a
 * new voice while the old one fades.
 */
#include <algorithm>
#include <cmath>

#include "kvq_audio/sfx.hpp"
#include "kvq_base/log.hpp"
#include "race_math.hpp"
#include "sfx_loop_events.hpp"

namespace kvq_audio::sfx {

KVQ_LOG_TARGET("kvq_audio::sfx");

namespace rc = mixer::rt_cmd;
using namespace race_math;

namespace {

constexpr std::int32_t kReleaseSteps = 5;

// Safe to repeat: a slot that is not playing returns early.
void release(rc::MixerHandleState& h, voice_loop::LoopVoice& v) {
  if (!v.playing) return;
  // The negative target marks the fade as a release, which SilenceVoices leaves alone.
  rc::audio_send_command(h, rc::FadeVoice{v.ticket, kReleaseSteps, -1});
  v = {};
}

// 127 x (1 - d^2 / 4900), silent from 70 units.
std::int64_t square_law(float dist) {
  // The cap of 71 is already past the silent limit and keeps the square small. NaN counts as
  // distance 0 and so gives full level.
  const std::int64_t d = trunc_sat(static_cast<double>(dist), 0, 71);
  // Multiplying by 876524 and shifting by 32 divides by 4900. The factor is rounded up, so
  // distance 0 gives exactly 127 and not 126; 35 units give 95.
  return d * d <= 4900 ? ((4900 - d * d) * 127 * 876524) >> 32 : 0;
}

// The bend of a loop's strength: v x 127 / 10, 0..127.
std::uint8_t strength_bend(std::int64_t vv) {
  // A strength of 5 gives 63, and from 10 on it stays at 127. There is no lower bound here, so
  // callers must pass strengths above 0.
  return static_cast<std::uint8_t>(std::min<std::int64_t>((sat_mul(vv, 127) / 10) >> 16, 127));
}

std::int64_t strength_of(float v) { return trunc_i64(static_cast<double>(v) * 65536.0); }

}  // namespace

namespace detail {

void player_loop_event(RaceSfx& s, const mixer::output::AudioOutput& audio, const CollisionEvent& e) {
  // Channel 18 has its own voice; the other channels share loop_b and replace each other's state
  // there.
  voice_loop::LoopVoice& voice = e.channel == 18 ? s.loop_a : s.loop_b;
  // Zero, negative and NaN strengths all mean the end of the loop.
  if (!(e.value > 0.0f)) {
    release(*audio.handle, voice);
    return;
  }
  const std::int64_t vv = strength_of(e.value);
  // The level rises up to strength 1 and then stays at 127: 0.5 gives 63. With a gain of 127, full
  // strength yields 127 x 127 >> 7 = 126.
  const std::int64_t t = std::min<std::int64_t>(sat_mul(vv, 127) >> 16, 127);
  const std::int64_t l = clamp64((sat_mul(s.gain, t)) >> 7, 0, 127);
  voice_loop::LoopRequest r;
  r.low_pass = s.low_pass;
  r.sample_key = e.sample;
  r.amplitude = static_cast<float>(race_level(s.sfxlevel, s.collision_trim, l)) / 127.0f;
  r.pitch = 4096;
  r.angle = s.loop_pan;
  r.bend = strength_bend(vv);
  voice_loop::start_loop_voice(voice, audio, r, false, s.coll, e.sample);
}

void ai_loop_event(RaceSfx& s, const mixer::output::AudioOutput& audio, std::uint64_t key, const CollisionEvent& e) {
  if (!(e.value > 0.0f)) {
    release_ai_loop(s, audio, key);
    return;
  }
  voice_loop::LoopRequest r;
  r.low_pass = s.low_pass;
  r.sample_key = e.sample;
  // The strength only bends it.
  r.amplitude = static_cast<float>(race_level(clamp64(s.gain, 0, 127), s.collision_trim, s.sfxlevel)) / 127.0f;
  r.pitch = 4096;
  r.angle = s.loop_pan;
  r.bend = strength_bend(strength_of(e.value));
  // Works on a copy and writes it back just if the voice plays. Otherwise the entry is removed, so
  // the list does not keep a dead voice.
  voice_loop::LoopVoice voice;
  if (const voice_loop::LoopVoice* known = s.ai_loops.find(key)) voice = *known;
  const voice_loop::AiLoopSource src{&s.coll, e.sample, static_cast<std::uint32_t>(key), e.sample, r.bend,
                                     r.amplitude};
  const voice_loop::LoopResult res = voice_loop::start_ai_loop_voice(voice, audio, r, true, src);
  if (res.playing) {
    s.ai_loops.put(key, voice);
  } else {
    s.ai_loops.take(key);
  }
}

}  // namespace detail

// A siren is started silent, and later calls with the same key set its level, bend and pan. The
// result tells the caller which of these steps took place.
SirenStep update_siren(RaceSfx& s, const mixer::output::AudioOutput& audio, std::uint64_t key, bool on, float dist,
                       std::uint32_t pitch, std::uint16_t pan, std::uint8_t volume) {
  rc::MixerHandleState& h = *audio.handle;
  if (!on) {
    // take also removes the entry, so a second call with the siren off does nothing.
    if (const auto ticket = s.sirens.take(key)) {
      KVQ_DEBUG("siren release", field("audio_slot", key));
      rc::audio_send_command(h, rc::FadeVoice{*ticket, kReleaseSteps, -1});
      return {SirenStep::What::released};
    }
    return {};
  }
  if (const SoundTicket* ticket = s.sirens.find(key)) {
    // At volume 127, distance 35 and trim 127 the level is 127 x 95 x 127 x 85 >> 21 = 62.
    const std::int32_t level = race_level(volume, square_law(dist), s.siren_trim);
    // A pitch of 65536 gives the middle bend of 64, and double that is held at 127.
    const auto bend = static_cast<std::uint8_t>(clamp64((std::int64_t{pitch} * 64) >> 16, 0, 127));
    rc::audio_send_command(h, rc::SetVolumePitch{*ticket, static_cast<float>(level) / 127.0f, 4096, bend});
    rc::audio_send_command(h, rc::SetPan{*ticket, pan});
    return {SirenStep::What::updated, 0, static_cast<float>(level) / 127.0f};
  }
  // Odd and even keys use different samples, so cars with neighbouring keys do not sound alike.
  const std::uint64_t slot = (key & 1u) != 0 ? 6 : 8;
  auto patch = mixer::patch::get_or_load_patch(s.coll.patches, slot, s.coll.bank, s.coll.data);
  // Nothing is stored on failure, so the next call tries again.
  if (!patch) return {};
  KVQ_DEBUG("siren start", field("audio_slot", key), field("sample", slot), field("distance", dist));
  rc::PatchStart st;
  st.patch = std::move(patch);
  st.volume = 0.0f;  // the level comes with the next tick
  st.pitch = 4096;
  st.angle = 64;
  st.looping = true;
  st.pausable = false;
  st.bend = 32;
  st.key = 127;
  st.low_pass = s.low_pass;
  s.sirens.put(key, rc::audio_start_patch(h, std::move(st)));
  return {SirenStep::What::started, slot};
}

void update_sfx_loop(RaceSfx& s, const mixer::output::AudioOutput& audio, const DriveLoopInput& in) {
  // The redline test also guards the divisions below, and NaN in either value releases the loop.
  if (!(in.boost > 0.1f) || !(in.redline > 0.0f)) {
    release(*audio.handle, s.drive_voice);
    return;
  }
  const double big_r = in.redline;
  const double r = in.rpm;
  double u = 0.0;
  double v = 0.0;
  // Sounds only between half the redline and 0.9 of it, loudest just above the half.
  if (r > 0.5 * big_r) {
    // With a redline of 8000 and 5000 rpm, u is 7200 and v is 2200, a shape of about 0.31. In the
    // other branch v is never above 0, so the shape is 0.
    u = 0.8999999761581421 * big_r;
    v = u - r;
  } else {
    u = 0.25 * big_r;
    v = 0.5 * r - u;
  }
  const double ab = static_cast<double>(std::min<std::int64_t>(sat_mul(in.a, in.b) >> 7, 127));
  const double shape = std::max(v, 0.0) / u;
  const double drive = static_cast<double>(in.boost) * static_cast<double>(in.throttle_raw) * 0.007843137718737125;
  // The range is one wider than the clamp on both sides, and NaN becomes 0. A level of 0 does not
  // release the voice; the request goes on with amplitude 0.
  const std::int64_t l = clamp64(trunc_sat(std::nearbyint(ab * shape * drive), -1, 128), 0, 127);
  // The factor grows from 0.5 at rest to 3 at the redline. A pitch_factor of 32768 at 5000 of 8000
  // rpm gives 32768 x 2.0625 = 67584, then 4224 after the shift.
  const std::int64_t pitch =
      trunc_sat(std::nearbyint(static_cast<double>(in.pitch_factor) * (r * 2.5 / big_r + 0.5)), 0, INT64_MAX / 2) >> 4;
  voice_loop::LoopRequest req;
  req.low_pass = s.low_pass;
  req.sample_key = 15;
  req.amplitude = static_cast<float>(race_level(s.drive_trim, s.enginelevel, l)) / 127.0f;
  req.pitch = static_cast<std::uint16_t>(std::min<std::int64_t>(pitch, 0xFFFF));
  req.angle = in.pan;
  req.bend = 64;
  voice_loop::start_speed_loop_voice(s.drive_voice, audio, req, false, s.coll);
}

void play_road_call(RaceSfx& s, const mixer::output::AudioOutput& audio, const RoadCallInput& in) {
  const double m = in.surface == 1 ? 1.0 : 3.0;
  const std::int64_t f = trunc_sat(std::fabs(static_cast<double>(in.speed)) * m, 0, INT32_MAX);
  // Surfaces from 11 up share slot 28.
  const std::uint64_t slot = 17 + std::min<std::uint64_t>(in.surface, 11);
  const auto bend = static_cast<std::uint8_t>(std::min<std::int64_t>(f / 2 + 64, 127));
  // The first 15 units after the shift are silent. Speed 30 on surface 2 gives f = 90; with shift
  // 1 and scale 127 that is (45 - 15) x 127 >> 7 = 29. The shift is capped at 31, which already
  // brings f to 0.
  const std::int64_t level =
      std::min<std::int64_t>(sat_mul(std::max<std::int64_t>((f >> std::min<std::uint8_t>(in.shift, 31)) - 15, 0),
                                     in.scale) >> 7,
                             122);
  KVQ_TRACE("road call", field("slot", slot), field("a", in.scale), field("v", f), field("vol", level),
            field("level", bend), field("pitch_base", in.pitch), field("pan", in.pan));
  if (level <= 0) {
    release(*audio.handle, s.road_voice);
    return;
  }
  voice_loop::LoopRequest req;
  req.low_pass = s.low_pass;
  req.sample_key = slot;
  req.amplitude = static_cast<float>(race_level(s.road_trim, s.sfxlevel, level)) / 127.0f;
  req.pitch = static_cast<std::uint16_t>(in.pitch >> 4);
  req.angle = in.pan;
  req.bend = bend;
  voice_loop::start_loop_voice(s.road_voice, audio, req, false, s.coll, slot);
}

void update_wobble_loop(RaceSfx& s, const mixer::output::AudioOutput& audio, bool on) {
  if (!on) release(*audio.handle, s.wobble_voice);
}

void release_ai_loop(RaceSfx& s, const mixer::output::AudioOutput& audio, std::uint64_t key) {
  // take removes the entry before the fade is sent, so the car's next loop event starts a new
  // voice instead of reviving this one.
  if (const auto voice = s.ai_loops.take(key)) {
    KVQ_DEBUG("ai loop release (voice slot + 0x22)", field("audio_slot", key));
    rc::audio_send_command(*audio.handle, rc::FadeVoice{voice->ticket, kReleaseSteps, -1});
  }
}

}  // namespace kvq_audio::sfx
