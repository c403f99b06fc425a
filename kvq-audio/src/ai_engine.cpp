/*
 * Gives each car slot up to four looping voices: two engine loops balanced against each other by
 * the car's facing, a speed loop and an extra loop. Loading keeps the archive bytes in memory, and
 * the first audible tick with a given car name decodes that name's two banks from them and caches
 * the pair. Each tick turns distance, rpm and speed into integer levels and pitches, then starts a
 * voice or sends commands to its ticket. A voice's active flag makes that choice, so whatever ends
 * a voice must also clear the flag. The extra loop has its own update call, but a name change in
 * the tick cuts it too.
 */
#include "kvq_audio/ai_engine.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_audio/engine.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/bigf.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/level_files.hpp"
#include "race_math.hpp"

namespace kvq_audio::ai_engine {

KVQ_LOG_TARGET("kvq_audio::ai_engine");

namespace rc = mixer::rt_cmd;
namespace patch = mixer::patch;
using namespace race_math;

// Byte 0 carries the flag and bytes 1 to 5 the five levels; unpack reads the same positions, so a
// change to the layout must be made in both.
std::uint64_t AiEngineSettings::pack() const noexcept {
  return (far_listener ? 1u : 0u) | (std::uint64_t{audioquality} << 8) | (std::uint64_t{spread} << 16) |
         (std::uint64_t{sfxlevel} << 24) | (std::uint64_t{enginelevel} << 32) | (std::uint64_t{ambientlevel} << 40);
}

AiEngineSettings AiEngineSettings::unpack(std::uint64_t w) noexcept {
  const auto byte = [w](int n) { return static_cast<std::uint8_t>(w >> (8 * n)); };
  return AiEngineSettings{(w & 1u) != 0, byte(1), byte(2), byte(3), byte(4), byte(5)};
}

namespace {

// Null when the slot does not decode; callers treat a null patch as a voice that is never started.
patch::SharedPatch decode(const kvq_formats::bnk::SoundBank& bank, std::span<const std::uint8_t> data,
                          std::uint64_t slot, bool looping) {
  auto decoded = kvq_formats::bnk::bnk_slot_patch(bank, data, slot);
  if (!decoded) return nullptr;
  patch::Patch p = patch::patch_from_bank(std::move(*decoded));
  if (looping) p = patch::make_loop_patch(std::move(p));
  return std::make_shared<const patch::Patch>(std::move(p));
}

}  // namespace

std::expected<AiEngineSound, kvq_base::Error> load_ai_engine_bank(const std::filesystem::path& sounds,
                                                                  bool replay_active) {
  namespace files = kvq_formats::files;
  constexpr std::string_view kArchive = "zzzwzzz.viv";
  const std::filesystem::path path = files::find_file_nocase(sounds, kArchive).value_or(sounds / kArchive);
  auto bytes = files::read_file(path);
  if (!bytes) return std::unexpected(kvq_base::Error(path.string() + ": " + bytes.error().message()));
  // Parsed here just to reject a bad archive at load; the directory is dropped, and
  // load_ai_car_engine parses the kept bytes again for each bank.
  if (auto dir = kvq_formats::bigf::parse_bigf(*bytes); !dir) return std::unexpected(kvq_base::Error(dir.error()));

  AiEngineSound out;
  out.archive = std::move(*bytes);
  // The collision bank is optional: if it is missing or unreadable, both patches stay null and
  // loading still succeeds without those two voices.
  if (const auto coll = files::find_file_nocase(sounds, "SND_coll.bnk")) {
    if (auto data = files::read_file(*coll)) {
      if (auto bank = kvq_formats::bnk::parse_bnk(*data)) {
        out.speed_patch = decode(*bank, *data, 16, false);
        out.extra_patch = decode(*bank, *data, 10, false);
      }
    }
  }
  const auto trims = kvq_formats::level_files::read_spl_levels(sounds, replay_active);
  out.engine_trim = to_i32(trims.levels[10]);
  out.speed_start_trim = to_i32(trims.levels[9]);
  out.speed_trim = to_i32(trims.levels[11]);
  out.extra_trim = to_i32(trims.levels[12]);
  return out;
}

// Any failed step, from the directory to the decode of slot 0, ends in null, so a missing bank
// looks the same as a damaged one.
patch::SharedPatch load_ai_car_engine(std::span<const std::uint8_t> archive, std::string_view name) {
  auto dir = kvq_formats::bigf::parse_bigf(archive);
  if (!dir) return nullptr;
  const kvq_formats::bigf::BigfEntry* entry = dir->find(name);
  if (entry == nullptr) return nullptr;
  auto data = kvq_formats::bigf::entry_data(archive, *entry);
  if (!data) return nullptr;
  auto bank = kvq_formats::bnk::parse_bnk(*data);
  if (!bank) return nullptr;
  return decode(*bank, *data, 0, true);
}

namespace {

// Maps a level of 0..127 to a volume of 0..1, the same scale update uses, so a voice does not jump
// in loudness between its start and its next update.
rc::PatchStart start_of(const AiEngineSound& s, const patch::SharedPatch& p, std::int32_t level,
                        std::uint16_t pitch, std::uint16_t pan, std::uint8_t bend) {
  rc::PatchStart st;
  st.patch = p;
  st.volume = static_cast<float>(level) / 127.0f;
  st.pitch = pitch;
  st.angle = pan;
  st.looping = true;
  st.pausable = true;
  st.bend = bend;
  st.key = 127;
  st.low_pass = s.low_pass;
  return st;
}

void update(const AiEngineSound& s, rc::MixerHandleState& h, SoundTicket t, std::int32_t level,
            std::uint16_t pitch, std::uint16_t pan, std::uint8_t bend) {
  rc::audio_send_command(h, rc::SetVolumePitch{t, static_cast<float>(level) / 127.0f, pitch, bend});
  rc::audio_send_command(h, rc::SetPan{t, pan});
  if (s.low_pass) rc::audio_send_command(h, rc::SetLowPass{t, static_cast<std::int32_t>(*s.low_pass)});
}

// The flag is cleared at once while the voice is still fading, so a later tick may start a new
// voice over the tail of the old one.
void fade_out(rc::MixerHandleState& h, VoiceState& v) {
  if (!v.active) return;
  rc::audio_send_command(h, rc::FadeVoice{v.ticket, 5, -1});
  v.active = false;
}

void cut(rc::MixerHandleState& h, VoiceState& v) {
  if (!v.active) return;
  rc::audio_stop(h, v.ticket);
  v.active = false;
}

// Growing the list can move every car, so a reference from an earlier call must not be kept across
// this one.
AiEngineCar& car_of(AiEngineSound& s, std::uint32_t slot) {
  if (s.cars.size() <= slot) s.cars.resize(std::size_t{slot} + 1);
  return s.cars[slot];
}

const std::pair<patch::SharedPatch, patch::SharedPatch>& banks_of(AiEngineSound& s, std::string_view name) {
  if (auto it = s.bank_cache.find(name); it != s.bank_cache.end()) return it->second;
  const std::string base(name);
  auto near = load_ai_car_engine(s.archive, base + "lden.bnk");
  auto far = load_ai_car_engine(s.archive, base + "ldex.bnk");
  if (!near && !far) {
    KVQ_WARN("no AI engine bank in zzzwzzz.viv", field("set", name));
  } else {
    KVQ_DEBUG("AI engine bank", field("set", name), field("near", near != nullptr), field("far", far != nullptr));
  }
  // Failures are cached as well: a name with no banks is looked up and warned about once, not on
  // every tick.
  return s.bank_cache.emplace(base, std::pair{std::move(near), std::move(far)}).first->second;
}

}  // namespace

void ai_engine_tick(AiEngineSound& s, const mixer::output::AudioOutput& audio, std::uint32_t slot,
                    std::string_view name, const AiEngineInput& in, std::uint32_t pitch_factor, std::uint16_t pan,
                    std::uint64_t settings_word) {
  rc::MixerHandleState& h = *audio.handle;
  const AiEngineSettings set = AiEngineSettings::unpack(settings_word);
  AiEngineCar& car = car_of(s, slot);

  const std::int64_t dist16 = dist16_of(in.dist);
  // For a far listener the gain falls as 1 / (65536 + dist16): 4096 at dist16 0, 2048 at 65536,
  // and 0 once the quotient drops below 65536.
  const std::int64_t f = set.far_listener ? ((std::int64_t{1} << 44) / sat_add(65536, dist16)) >> 16
                                          : near_att(dist16);
  // Out of earshot the three voices driven here fade and no bank is loaded. The extra voice is
  // left to ai_engine_voice_update, and car.name stays as it was, so a new name is noticed on the
  // next audible tick.
  if (f == 0) {
    fade_out(h, car.near_voice);
    fade_out(h, car.far_voice);
    fade_out(h, car.speed_voice);
    return;
  }
  // The running voices play the previous name's patches, and loop would go on updating them while
  // they are active; cutting them lets the new patches start further down in this same tick.
  if (car.name != name) {
    cut(h, car.near_voice);
    cut(h, car.far_voice);
    cut(h, car.speed_voice);
    cut(h, car.extra_voice);
    car.name.assign(name);
  }
  const auto& [near_patch, far_patch] = banks_of(s, name);

  // Used as it stands from audioquality 2 up, where facing is ignored: the curve is then read at
  // index 1 for near and 127 for far.
  std::int64_t pos = 63;
  if (set.audioquality < 2) {
    const float x = std::isnan(in.facing) ? 0.0f : std::clamp(in.facing, -1.0f, 1.0f);
    const std::int64_t v = trunc_i64(static_cast<double>(x) * 65536.0);
    // Scales by 1.5 before clamping, so the balance reaches its end at about two thirds of full
    // facing: 0.5 gives 49152 >> 10 = 48, while 1.0 gives 96, held to 64. The clamp also keeps
    // both curve indices below within 0..128.
    pos = clamp64((v + (v >> 1)) >> 10, -64, 64);
  }

  const std::uint64_t p_raw = std::uint64_t{pitch_factor} * (std::uint64_t{in.rpm_ratio} + 13107);
  // Rounds the 16.16 product to nearest by adding its highest dropped bit.
  const std::uint64_t p = (p_raw >> 16) + ((p_raw >> 15) & 1u);
  // With pitch_factor 65536, an rpm_ratio of 65536 gives p = 78643 and a pitch word of 6143, about
  // 1.5 times the patch's own 4096; a ratio of 0 gives 1023, about a quarter.
  const auto pitch_word = static_cast<std::uint16_t>((p * 80) >> 10);

  const auto& curve = engine::level_curve;
  const std::int64_t near_w = clamp64((curve[static_cast<std::size_t>(64 - pos)] * f) >> 7, 0, 127);
  const std::int64_t far_w = clamp64((curve[static_cast<std::size_t>(64 + pos)] * f) >> 7, 0, 127);
  const auto loop = [&](VoiceState& v, const patch::SharedPatch& p_, std::int64_t w) {
    const std::int32_t level = race_level(w, set.enginelevel, s.engine_trim);
    // An active voice is updated without looking at the patch; a null patch just leaves its side
    // silent while the other side plays.
    if (v.active) {
      update(s, h, v.ticket, level, pitch_word, pan, 64);
    } else if (p_) {
      v.ticket = rc::audio_start_patch(h, start_of(s, p_, level, pitch_word, pan, 64));
      v.active = true;
    }
  };
  loop(car.near_voice, near_patch, near_w);
  loop(car.far_voice, far_patch, far_w);

  // Full gain from 40 units a second up.
  const std::int64_t g = static_cast<std::int64_t>(std::min<std::uint32_t>(in.speed, 0x280000)) * f / 0x280000;
  // At 20 units a second with f = 128, g is 64; a spread of 100 then gives 6400 >> 7 = 50.
  const std::int64_t l3 = clamp64((std::int64_t{set.spread} * g) >> 7, 0, 127);
  // A 16.16 ratio clamped as a byte: full bend from 0.2 % of the redline.
  const auto bend = static_cast<std::uint8_t>(std::min<std::uint32_t>(in.rpm_ratio, 127));
  // Turns a 16.16 factor into the mixer's pitch scale: 0x10000 becomes 4096.
  const auto speed_pitch = static_cast<std::uint16_t>(pitch_factor >> 4);
  if (car.speed_voice.active) {
    // A running voice takes its level from ambientlevel and speed_trim, whereas its start below
    // uses sfxlevel and speed_start_trim, so the level may change on the second tick.
    update(s, h, car.speed_voice.ticket, race_level(set.ambientlevel, l3, s.speed_trim), speed_pitch, pan, bend);
  } else if (s.speed_patch) {
    const std::int32_t level = race_level(set.sfxlevel, l3, s.speed_start_trim);
    car.speed_voice.ticket = rc::audio_start_patch(h, start_of(s, s.speed_patch, level, speed_pitch, pan, bend));
    car.speed_voice.active = true;
  }
}

void ai_engine_voice_update(AiEngineSound& s, const mixer::output::AudioOutput& audio, std::uint32_t slot, bool on,
                            float dist, std::uint32_t pitch, std::uint16_t pan, std::uint8_t volume) {
  rc::MixerHandleState& h = *audio.handle;
  AiEngineCar& car = car_of(s, slot);
  // The upper limit of 71 is one past the silent distance, so farther cars still fail the d * d
  // test below while the square stays small.
  const std::int64_t d = clamp64(trunc_sat(static_cast<double>(dist), 0, 71), 0, 71);
  // 127 x (1 - d^2 / 4900): silent from 70 units.
  const std::int64_t base = d * d <= 4900 ? ((4900 - d * d) * 127 * 876524) >> 32 : 0;
  const std::int32_t level = race_level(base, volume, s.extra_trim);
  const auto extra_pitch = static_cast<std::uint16_t>(pitch >> 4);
  // A playing voice is either updated or faded and never restarted here; turning it on again after
  // a fade takes the start path below with a new ticket.
  if (car.extra_voice.active) {
    if (on) {
      update(s, h, car.extra_voice.ticket, level, extra_pitch, pan, 50);
    } else {
      fade_out(h, car.extra_voice);
    }
    return;
  }
  if (on && s.extra_patch) {
    car.extra_voice.ticket = rc::audio_start_patch(h, start_of(s, s.extra_patch, level, extra_pitch, pan, 50));
    car.extra_voice.active = true;
  }
}

}  // namespace kvq_audio::ai_engine
