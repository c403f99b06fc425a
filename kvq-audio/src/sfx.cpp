/*
 * Turns collision events into one-shot sounds. play_event chooses a slot and level from the
 * event's kind and strength, pick_variant varies the slot, and play_sfx_at_level checks the
 * loudness gate and starts the patch, while Loop events pass to the loop handlers. The calls share
 * the gain, pans and gate in RaceSfx, so drain_ai_sfx swaps in an AI car's gain and pans and
 * restores the old ones afterwards. load_collision_bank has to supply the bank before a sound can
 * start.
 */
#include "kvq_audio/sfx.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_formats/files.hpp"
#include "race_math.hpp"
#include "sfx_loop_events.hpp"

namespace kvq_audio::sfx {

KVQ_LOG_TARGET("kvq_audio::sfx");

namespace rc = mixer::rt_cmd;
using namespace race_math;

namespace {

// Room for the cars of a race, so that no tick grows these lists.
constexpr std::size_t kKeyedReserve = 64;

// Combines level, gain and trim into 0..127. With all three at 127 the result is 127 x 127 x 127 x
// 680 >> 24 = 83. The gain is clamped first because close AI cars can push it far above 127.
std::int32_t shot_volume(const RaceSfx& s) {
  const std::int64_t v = sat_mul(sat_mul(sat_mul(s.sfxlevel, clamp64(s.gain, 0, 127)), s.collision_trim), 680) >> 24;
  return static_cast<std::int32_t>(clamp64(v, 0, 127));
}

// Rule A: a level of 66..127 from a strength.
double rule_a(double s) { return std::clamp(s * 6.3, 2.0, 63.0) + 64.0; }
// Rule B: a level of 2..127.
double rule_b(double s) { return std::clamp(s * 127.0 * 0.6, 2.0, 127.0); }

// The base must be the first of three neighbouring slots, as pick_variant adds 0, 1 or 2 to it.
void play_base(RaceSfx& s, const mixer::output::AudioOutput& audio, std::uint64_t base, double level) {
  play_sfx_at_level(s, audio, pick_variant(s, base), level);
}

// A null ai_key means the player's car and affects just Loop events. The x > 1.5 tests also drop
// NaN; Landing, Crash and Bush have no such threshold.
void play_event(RaceSfx& s, const mixer::output::AudioOutput& audio, const CollisionEvent& e,
                const std::uint64_t* ai_key) {
  static constexpr std::array<std::uint64_t, 6> kWallHit{48, 51, 54, 54, 57, 60};
  static constexpr std::array<std::uint64_t, 6> kWallScrape{96, 99, 102, 102, 105, 108};
  static constexpr std::array<std::uint64_t, 6> kProp{112, 115, 118, 121, 86, 83};
  static constexpr std::array<std::int32_t, 16> kGround{10, 5, 7, 12, 13, 12, 6, 9, 11, 10, 5, 8, 7, 7, 7, 10};
  const double x = static_cast<double>(e.value);
  switch (static_cast<CollisionKind>(e.kind)) {
    case CollisionKind::WallHit:
      // A value of 40 is scaled to 5, and rule_a turns that into 31.5 + 64 = 95.5. Channels above
      // 5 share the last table entry.
      if (x > 1.5) play_base(s, audio, kWallHit[std::min<std::size_t>(e.channel, 5)], rule_a(x * 0.125));
      return;
    case CollisionKind::WallScrape:
      if (x > 1.5) play_base(s, audio, kWallScrape[std::min<std::size_t>(e.channel, 5)], rule_b(x * 0.125));
      return;
    case CollisionKind::Car:
      if (x > 1.5) play_base(s, audio, 48, rule_a(x));
      return;
    case CollisionKind::Smackable:
      if (x > 1.5) play_material_sfx(s, audio, e.param, x);
      return;
    case CollisionKind::Prop:
      // The parameter indexes kProp, so values outside 0..5 are dropped before the cast.
      if (x > 1.5 && e.param >= 0 && e.param <= 5) {
        play_base(s, audio, kProp[static_cast<std::size_t>(e.param)], rule_a(x));
      }
      return;
    case CollisionKind::Ground:
      if (x > 1.5) {
        // The table holds material numbers, not slots. The cast and mask keep any parameter inside
        // its 16 entries: -1 becomes index 15, which is material 10.
        play_material_sfx(s, audio, kGround[static_cast<std::uint32_t>(e.param) & 15u], x * 0.125);
      }
      return;
    case CollisionKind::Landing:
      play_base(s, audio, 64, rule_a(x));
      return;
    case CollisionKind::Crash: {
      // Takes the top gate class, since 127 >> 4 is 7. While it stands, play_sfx_at_level refuses
      // further hits, and it is taken even if the patch then fails to load.
      if (s.loudness_gate > 6) return;
      s.loudness_gate = 7;
      auto patch = mixer::patch::get_or_load_patch(s.coll.patches, 32, s.coll.bank, s.coll.data);
      if (!patch) return;
      rc::PatchStart st;
      st.patch = std::move(patch);
      st.volume = static_cast<float>(shot_volume(s)) / 127.0f;
      st.pitch = 4096;
      st.angle = s.shot_pan;
      st.looping = false;
      st.pausable = false;
      st.bend = 64;
      st.key = 127;
      st.low_pass = s.low_pass;
      rc::audio_start_patch(*audio.handle, std::move(st));
      return;
    }
    case CollisionKind::Loop:
      if (ai_key != nullptr) {
        detail::ai_loop_event(s, audio, *ai_key, e);
      } else {
        detail::player_loop_event(s, audio, e);
      }
      return;
    case CollisionKind::Bush:
    default:
      // Unknown kinds share the fixed level of Bush, which is what rule_a gives for a strength of
      // 1.875.
      play_base(s, audio, 124, 75.8125);
      return;
  }
}

}  // namespace

std::expected<RaceSfx, kvq_base::Error> load_collision_bank(const std::filesystem::path& sounds, bool replay_active) {
  namespace files = kvq_formats::files;
  constexpr std::string_view kName = "SND_coll.bnk";
  // If the search finds nothing, the plain path is used, so that the read error still names a
  // file.
  const std::filesystem::path path = files::find_file_nocase(sounds, kName).value_or(sounds / kName);
  auto bytes = files::read_file(path);
  if (!bytes) return std::unexpected(kvq_base::Error(path.string() + ": " + bytes.error().message()));
  auto bank = kvq_formats::bnk::parse_bnk(*bytes);
  if (!bank) return std::unexpected(kvq_base::Error(bank.error()));
  KVQ_INFO("collision bank loaded", field("slots", bank->slots.size()));
  RaceSfx out;
  // Both the parsed bank and the raw bytes are kept, because patches are fetched from the two on
  // demand when a sound is played.
  out.coll.bank = std::move(*bank);
  out.coll.data = std::move(*bytes);
  out.spl = kvq_formats::level_files::read_spl_levels(sounds, replay_active);
  out.collision_trim = to_i32(out.spl.levels[9]);
  out.siren_trim = to_i32(out.spl.levels[5]);
  out.road_trim = to_i32(out.spl.levels[7]);
  out.drive_trim = to_i32(out.spl.levels[14]);
  out.variant_memory.entries.reserve(kKeyedReserve);
  out.sirens.entries.reserve(kKeyedReserve);
  out.ai_loops.entries.reserve(kKeyedReserve);
  return out;
}

// Draws one of three variants and avoids playing the same one twice running for a base. If base 48
// last used variant 2 and draws 2 again, it wraps to variant 0 and slot 48.
std::uint64_t pick_variant(RaceSfx& s, std::uint64_t base) {
  const auto step = [&s] { s.variant_seed = s.variant_seed * 1664525u + 1013904223u; };
  step();
  // The low bits of such a generator repeat quickly, so the draw uses the bits from 8 up.
  std::uint8_t v = static_cast<std::uint8_t>((s.variant_seed >> 8) % 3);
  // This base may repeat a variant, and it leaves no entry in the memory.
  if (base == 57) return 57 + v;
  if (const std::uint8_t* last = s.variant_memory.find(base); last != nullptr && *last == v) {
    v = static_cast<std::uint8_t>((v + 1) % 3);
    step();
  }
  s.variant_memory.put(base, v);
  return base + v;
}

void play_sfx_at_level(RaceSfx& s, const mixer::output::AudioOutput& audio, std::uint64_t slot, double level) {
  // NaN is tested first because clamp would pass it through.
  const std::int64_t k = trunc_sat(std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 127.0), 0, 127);
  const std::int32_t cls = static_cast<std::int32_t>(k >> 4);
  // Levels fall into classes of 16, so 95 is class 5. An equal or lower class than the gate's is
  // refused, so a burst of hits is heard just as it gets louder.
  if (cls <= s.loudness_gate) return;
  s.loudness_gate = cls;
  auto patch = mixer::patch::get_or_load_patch(s.coll.patches, slot, s.coll.bank, s.coll.data);
  if (!patch) return;
  std::int64_t v = shot_volume(s);
  // From slot 48 up, muffle scales the volume down linearly: at 75 a volume of 83 becomes 41, and
  // from 150 on it is 0.
  if (slot >= 48) v = clamp64(sat_mul(150 - std::int64_t{s.muffle}, v) / 150, 0, 127);
  rc::PatchStart st;
  st.patch = std::move(patch);
  st.volume = static_cast<float>(v) / 127.0f;
  st.pitch = 4096;
  st.angle = s.shot_pan;
  st.looping = false;
  st.pausable = false;
  st.bend = 64;
  // The hit's level travels as the key, while the volume comes from the settings and the distance.
  st.key = static_cast<std::uint8_t>(k);
  st.low_pass = s.low_pass;
  // The reverb send below needs this ticket and must be sent after the start, since it is applied
  // to voices found by ticket.
  const SoundTicket t = rc::audio_start_patch(*audio.handle, std::move(st));
  // Louder hits get less reverb.
  if (slot >= 48) rc::audio_send_command(*audio.handle, rc::SetReverbSend{t, static_cast<std::uint8_t>(k)});
}

// Materials 21 to 26 use the scrape slots with rule_b, the others listed use rule_a. Unlisted
// numbers are silent, among them the 6 that the Ground table can produce. Callers scale the
// strength beforehand.
void play_material_sfx(RaceSfx& s, const mixer::output::AudioOutput& audio, std::int32_t material, double strength) {
  std::uint64_t base = 0;
  bool a = true;
  switch (material) {
    case 0: base = 64; break;
    case 3: case 8: base = 48; break;
    case 5: case 7: case 13: base = 60; break;
    case 9: base = 51; break;
    case 10: case 11: base = 54; break;
    case 12: base = 57; break;
    case 14: base = 83; break;
    case 15: base = 124; break;
    case 16: base = 86; break;
    case 17: base = 118; break;
    case 18: base = 115; break;
    case 19: base = 112; break;
    case 20: base = 121; break;
    case 21: base = 96; a = false; break;
    case 22: base = 99; a = false; break;
    case 23: case 24: base = 102; a = false; break;
    case 25: base = 105; a = false; break;
    case 26: base = 108; a = false; break;
    default: return;
  }
  play_base(s, audio, base, a ? rule_a(strength) : rule_b(strength));
}

void play_collision_sfx(RaceSfx& s, const mixer::output::AudioOutput& audio, std::span<const CollisionEvent> events,
                        std::uint16_t pan) {
  s.shot_pan = pan;
  // Goes from last to first. With the gate in place, an earlier event in the list sounds just if
  // its class is louder than what was already played.
  for (auto it = events.rbegin(); it != events.rend(); ++it) play_event(s, audio, *it, nullptr);
}

void drain_ai_sfx(RaceSfx& s, const mixer::output::AudioOutput& audio, std::uint64_t car_key,
                  std::span<const CollisionEvent> events, float dist, bool far_listener, std::uint16_t pan) {
  if (events.empty()) return;
  const std::int32_t kept_gain = s.gain;
  const std::uint16_t kept_loop_pan = s.loop_pan;
  const std::uint16_t kept_shot_pan = s.shot_pan;
  const std::int64_t dist16 = dist16_of(dist);
  // The far law is 8192 / (1 + dist) and the near law 512 / (2 + dist), both truncated: 99 units
  // far give 81, 10 units near give 42. At distance 0 they reach 8192 and 256, so users of the
  // gain must clamp.
  s.gain = to_i32(far_listener ? ((((std::int64_t{1} << 43) / sat_add(65536, dist16)) << 2) >> 16)
                               : (((std::int64_t{1} << 41) / sat_add(131072, dist16)) >> 16));
  s.loop_pan = pan;
  s.shot_pan = pan;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    KVQ_DEBUG("ai sfx drain (0x4A73DE)", field("audio_slot", car_key), field("event", it->kind),
              field("distance", dist), field("atten", s.gain));
    play_event(s, audio, *it, &car_key);
  }
  // The player's values come back for later calls. The loudness gate is not restored, so an AI hit
  // can hold back quieter sounds that follow.
  s.gain = kept_gain;
  s.loop_pan = kept_loop_pan;
  s.shot_pan = kept_shot_pan;
}

// Stops voices at once instead of fading them, and forgets their tickets so that later updates
// start afresh. Keyed lists need no playing test, as an entry stands for a started voice.
void silence_race_voices(RaceSfx& s, const mixer::output::AudioOutput& audio) {
  rc::MixerHandleState& h = *audio.handle;
  for (voice_loop::LoopVoice* v : {&s.loop_a, &s.loop_b}) {
    if (v->playing) rc::audio_stop(h, v->ticket);
    *v = {};
  }
  if (s.aux_voice.active) rc::audio_stop(h, s.aux_voice.ticket);
  s.aux_voice = {};
  for (voice_loop::LoopVoice* v : {&s.drive_voice, &s.road_voice, &s.wobble_voice}) {
    if (v->playing) rc::audio_stop(h, v->ticket);
    *v = {};
  }
  for (const auto& [key, ticket] : s.sirens.entries) rc::audio_stop(h, ticket);
  s.sirens.entries.clear();
  for (const auto& [key, voice] : s.ai_loops.entries) rc::audio_stop(h, voice.ticket);
  s.ai_loops.entries.clear();
}

}  // namespace kvq_audio::sfx
