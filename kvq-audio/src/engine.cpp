/*
 * Loads one set of engine sounds and each tick turns rpm, pedal and view into voices, with the
 * horn beside them. load_engine_sound fills an EngineSound with four files of up to eight looped
 * layers, the one-shot run and stop sounds, the horns and the gains. engine_sound_tick works out
 * bin, load, blend, pitch and volume, lets run_and_stop decide how far the layers may be heard,
 * and passes the result to step_layers. Levels, tickets and run_phase carry over from tick to
 * tick, so the same EngineSound must be given each time.
 */
#include "kvq_audio/engine.hpp"

#include <algorithm>
#include <string>

#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/bigf.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_formats/crdl.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/level_files.hpp"
#include "race_math.hpp"

namespace kvq_audio::engine {

KVQ_LOG_TARGET("kvq_audio::engine");

namespace rc = mixer::rt_cmd;
namespace patch = mixer::patch;
using namespace race_math;

// Indexed 0 to 128 inclusive, hence 129 entries; callers clamp to that range first. The curve
// rises fast and then flattens: 64, half way, already gives 94.
const std::array<std::uint8_t, 129> level_curve{
    0,   3,   7,   10,  13,  16,  19,  22,  24,  27,  29,  31,  33,  35,  37,  39,  41,  43,  45,
    46,  48,  50,  51,  53,  54,  55,  57,  58,  60,  61,  62,  63,  65,  66,  67,  68,  69,  70,
    71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  84,  85,  86,  87,  88,
    88,  89,  90,  91,  91,  92,  93,  94,  94,  95,  96,  96,  97,  98,  98,  99,  100, 100, 101,
    101, 102, 103, 103, 104, 104, 105, 106, 106, 107, 107, 108, 108, 109, 109, 110, 110, 111, 111,
    112, 112, 113, 113, 114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119, 119, 119, 120, 120,
    121, 121, 122, 122, 122, 123, 123, 124, 124, 125, 125, 125, 126, 127, 127};

// Filled by position, so the order of the values is the order of the fields in EngineSpl;
// engine_spl_values must list them in that same order to be its inverse.
EngineSpl engine_spl_from(const std::array<std::uint32_t, 13>& v) noexcept {
  return EngineSpl{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]};
}

std::array<std::uint32_t, 13> engine_spl_values(const EngineSpl& s) noexcept {
  return {s.mode1_volume, s.mode1_blend,   s.mode0_volume,      s.mode0_blend,    s.blend_centre,
          s.blend_gain_behind, s.blend_gain_ahead, s.outside_volume, s.pitch_scale, s.bin_scale,
          s.spare10,      s.spare11,       s.spare12};
}

namespace {

// The order is part of the layer numbering: file f holds layers f * 8 to f * 8 + 7. step_layers
// picks the view by the lower or upper 16 layers and the load side by whether the file is even or
// odd.
constexpr std::array<std::string_view, 4> kLayerSuffixes{"ect", "elt", "cct", "clt"};

std::string joined(const std::filesystem::path& folder, std::string_view name) {
  return (folder / std::filesystem::path(std::string(name))).string();
}

patch::SharedPatch decode_slot(const kvq_formats::bnk::SoundBank& bank, std::span<const std::uint8_t> data,
                               std::uint64_t slot, bool looping) {
  auto decoded = kvq_formats::bnk::bnk_slot_patch(bank, data, slot);
  if (!decoded) return nullptr;
  patch::Patch p = patch::patch_from_bank(std::move(*decoded));
  if (looping) p = patch::make_loop_patch(std::move(p));
  return std::make_shared<const patch::Patch>(std::move(p));
}

// A missing or unreadable file only warns and leaves its eight layers empty, so an engine can
// still sound with the rest.
void read_layer_file(EngineLayers& out, std::string_view set, std::size_t file,
                     const kvq_formats::bigf::BigfArchive& archive, std::span<const std::uint8_t> bytes) {
  const std::string_view suffix = kLayerSuffixes[file];
  const std::string name = std::string(set) + "." + std::string(suffix);
  const kvq_formats::bigf::BigfEntry* entry = archive.find(name);
  auto data = entry != nullptr ? kvq_formats::bigf::entry_data(bytes, *entry)
                               : kvq_formats::Result<std::span<const std::uint8_t>>(std::span<const std::uint8_t>{});
  if (entry == nullptr || !data) {
    KVQ_WARN("engine layer file missing", field("set", set), field("file", suffix));
    return;
  }
  auto crdl = kvq_formats::crdl::parse_crdl(*data);
  if (!crdl) {
    KVQ_WARN("engine layer file unreadable", field("set", set), field("file", suffix),
             field("error", crdl.error().message()));
    return;
  }
  // An id of 0xFF ends the reader's list, so every entry here has a slot.
  const std::size_t n = std::min<std::size_t>(crdl->entries.size(), 8);
  for (std::size_t r = 0; r < n; ++r) {
    const auto& e = crdl->entries[r];
    const auto& t = e.table_a;
    // Only the first run of values other than 0 is kept. A table of 0, 0, 5, 9, 0, 7 gives
    // first_bin 2, end_bin 4 and the curve 5, 9; the 7 is dropped. The curve's length equals
    // end_bin - first_bin, which step_layers relies on for its index.
    const auto first = std::find_if(t.begin(), t.end(), [](std::uint8_t b) { return b != 0; });
    if (first == t.end()) continue;
    const auto end = std::find(first, t.end(), std::uint8_t{0});
    EngineLayer layer;
    layer.curve.assign(first, end);
    layer.first_bin = static_cast<std::uint32_t>(first - t.begin());
    layer.end_bin = static_cast<std::uint32_t>(end - t.begin());
    layer.bank_slot = e.id;
    out[file * 8 + r] = std::move(layer);
  }
}

}  // namespace

EngineLayers engine_layers_from_archive(std::span<const std::uint8_t> viv, std::string_view set) {
  EngineLayers out;
  const auto archive = kvq_formats::bigf::parse_bigf(viv);
  if (!archive) return out;
  for (std::size_t f = 0; f < 4; ++f) read_layer_file(out, set, f, *archive, viv);
  return out;
}

std::expected<EngineSound, kvq_base::Error> load_engine_sound(const std::filesystem::path& sounds,
                                                              std::string_view set, std::string_view sim,
                                                              bool replay_active) {
  namespace files = kvq_formats::files;
  const std::string viv_name = std::string(set) + ".viv";
  // Only the case-blind lookup, which keeps names inside the folder: these
  // names can come from override lines.
  const auto viv_path = files::find_file_nocase(sounds, viv_name);
  if (!viv_path) return std::unexpected(kvq_base::Error(joined(sounds, viv_name) + ": not found"));
  auto bytes = files::read_file(*viv_path);
  if (!bytes) return std::unexpected(kvq_base::Error(viv_path->string() + ": " + bytes.error().message()));
  auto archive = kvq_formats::bigf::parse_bigf(*bytes);
  if (!archive) return std::unexpected(kvq_base::Error(archive.error()));

  const kvq_formats::bigf::BigfEntry* bank_entry = archive->find(std::string(set) + ".bnk");
  auto bank_bytes = bank_entry != nullptr ? kvq_formats::bigf::entry_data(*bytes, *bank_entry)
                                          : kvq_formats::Result<std::span<const std::uint8_t>>(
                                                std::span<const std::uint8_t>{});
  if (bank_entry == nullptr || !bank_bytes) {
    return std::unexpected(kvq_base::Error(std::string(set) + ".bnk missing in " + viv_path->string()));
  }
  auto bank = kvq_formats::bnk::parse_bnk(*bank_bytes);
  if (!bank) return std::unexpected(kvq_base::Error(bank.error()));

  EngineSound out;
  for (std::size_t f = 0; f < 4; ++f) read_layer_file(out.layers, set, f, *archive, *bytes);

  std::vector<patch::EngineSampleRequest> requests(kEngineLayers);
  for (std::size_t k = 0; k < kEngineLayers; ++k) {
    if (!out.layers[k]) continue;
    requests[k].empty = false;
    requests[k].set = static_cast<std::uint32_t>(k / 8);
    requests[k].slot = out.layers[k]->bank_slot;
  }
  std::vector<patch::SharedPatch> layer_patches;
  patch::load_engine_layer_samples(requests, *bank, *bank_bytes, layer_patches);
  for (std::size_t k = 0; k < kEngineLayers && k < layer_patches.size(); ++k) {
    out.layer_patches[k] = layer_patches[k];
  }

  const std::string spl_name = std::string(sim) + ".spl";
  if (const auto spl_path = files::find_file_nocase(sounds, spl_name)) {
    if (auto spl_bytes = files::read_file(*spl_path)) {
      if (auto rec = kvq_formats::level_files::parse_engine_spl(*spl_bytes)) {
        out.spl = engine_spl_from(rec->values);
      }
    }
  }
  const auto trims = kvq_formats::level_files::read_spl_levels(sounds, replay_active);
  out.game_trim = to_i32(trims.levels[6]);
  out.horn_level = to_i32(trims.levels[8]);

  // i is the view class by which run_and_stop and update_player_horn pick a patch. Bank slots 3 to
  // 5 hold the horns, 6 to 8 the run sounds and 9 to 11 the stop sounds. Of these only the horns
  // loop, as the other two must come to an end for run_phase to move on.
  for (std::size_t i = 0; i < 3; ++i) {
    out.run_patches[i] = decode_slot(*bank, *bank_bytes, 6 + i, false);
    out.stop_patches[i] = decode_slot(*bank, *bank_bytes, 9 + i, false);
    out.horn_patches[i] = decode_slot(*bank, *bank_bytes, 3 + i, true);
  }
  out.gear_change_patch = decode_slot(*bank, *bank_bytes, 2, true);

  const std::size_t present =
      static_cast<std::size_t>(std::count_if(out.layers.begin(), out.layers.end(), [](const auto& l) { return l.has_value(); }));
  KVQ_INFO("engine sound loaded", field("set", set), field("sim", sim), field("layers", present),
           field("spl", display(fmt::format("{}", fmt::join(engine_spl_values(out.spl), ",")))), field("game_trim", out.game_trim));
  return out;
}

namespace {

rc::PatchStart start_of(const patch::SharedPatch& p, std::int32_t level, std::uint16_t pitch, std::uint16_t pan,
                        bool looping) {
  rc::PatchStart s;
  s.patch = p;
  s.volume = static_cast<float>(level) / 127.0f;
  s.pitch = pitch;
  s.angle = pan;
  s.looping = looping;
  s.pausable = true;
  s.bend = 64;
  s.key = 127;
  return s;
}

void update_voice(rc::MixerHandleState& h, SoundTicket ticket, std::int32_t level, std::uint16_t pitch,
                  std::uint16_t pan) {
  rc::audio_send_command(h, rc::SetVolumePitch{ticket, static_cast<float>(level) / 127.0f, pitch, 64});
  rc::audio_send_command(h, rc::SetPan{ticket, pan});
}

// What engine_sound_tick works out once per tick and the layers share. load and blend are read on
// a scale of 0 to 128, bin picks the entry of a layer's curve, pan_lo and pan_hi lie spread_w to
// either side of pan, and rec_volume is the volume after the run fade.
struct TickValues {
  std::int32_t bin = 0;
  std::int32_t load = 0;
  std::int64_t blend = 0;
  std::uint16_t pitch_word = 0;
  std::uint16_t pan = 0;
  std::uint16_t pan_lo = 0;
  std::uint16_t pan_hi = 0;
  std::int32_t spread_w = 0;
  std::int64_t rec_volume = 0;
};

// Run and stop sounds; the fade (0..512) of the layers.
std::int64_t run_and_stop(EngineSound& s, rc::MixerHandleState& h, const EngineTickInput& in, std::int32_t vol,
                          std::uint16_t pan) {
  // run_phase is 0 while the engine is off or starting and 1 once it runs. Starting plays the run
  // sound and then sets 1; stopping plays the stop sound and then sets 0. Either sound is cut when
  // engine_alive changes in the middle of it.
  const std::size_t i = std::min<std::size_t>(in.mode, 2);
  if (in.engine_alive) {
    if (s.stop_sound.active) {
      rc::audio_stop(h, s.stop_sound.ticket);
      s.stop_sound.active = false;
      s.run_phase = 0;
    } else if (s.run_phase == 1) {
      return 512;
    }
    if (s.run_sound.active) {
      if (rc::audio_is_playing(h, s.run_sound.ticket)) {
        update_voice(h, s.run_sound.ticket, vol, 4096, pan);
        const auto [playing, fraction] = rc::voice_progress(h, s.run_sound.ticket);
        if (!playing) return 0;
        // A fraction of 0.25 gives 512 - 128 = 384, so the layers already sound at three quarters
        // beside the run sound.
        return std::max<std::int64_t>(512 - trunc_i64(static_cast<double>(fraction) * 512.0), 0);
      }
      s.run_sound.active = false;
      s.run_phase = 1;
      return 512;
    }
    if (s.run_patches[i]) {
      s.run_sound.ticket = rc::audio_start_patch(h, start_of(s.run_patches[i], vol, 4096, pan, false));
      s.run_sound.active = true;
    } else {
      s.run_phase = 1;
    }
    return 0;
  }
  if (s.run_sound.active) {
    rc::audio_stop(h, s.run_sound.ticket);
    s.run_sound.active = false;
    // A start cut short counts as having run, so the stop sound below still follows.
    s.run_phase = 1;
  } else if (s.run_phase == 0) {
    return 0;
  }
  if (s.stop_sound.active) {
    if (rc::audio_is_playing(h, s.stop_sound.ticket)) {
      update_voice(h, s.stop_sound.ticket, vol, 4096, pan);
    } else {
      s.stop_sound.active = false;
      s.run_phase = 0;
    }
  } else if (s.stop_patches[i]) {
    s.stop_sound.ticket = rc::audio_start_patch(h, start_of(s.stop_patches[i], vol, 4096, pan, false));
    s.stop_sound.active = true;
  } else {
    s.run_phase = 0;
  }
  // 0 makes the layers' targets 0; step_layers then lets them sink by 8 a tick rather than cutting
  // them off.
  return 0;
}

void step_layers(EngineSound& s, rc::MixerHandleState& h, const EngineTickInput& in, const TickValues& v) {
  const bool outside_layers = in.mode != 0;  // mode 0 uses 16..31
  for (std::size_t k = 0; k < kEngineLayers; ++k) {
    if (!s.layers[k]) continue;
    const EngineLayer& layer = *s.layers[k];
    const bool high_slot = layer.bank_slot >= 64;
    std::int64_t target = 0;
    // Layers of the other view keep target 0, so after a change of view they fade out while the
    // new ones fade in.
    const bool in_view = outside_layers ? k < 16 : k >= 16;
    if (in_view && v.bin >= 0 && static_cast<std::uint32_t>(v.bin) >= layer.first_bin &&
        static_cast<std::uint32_t>(v.bin) < layer.end_bin) {
      const std::int64_t c = layer.curve[static_cast<std::uint32_t>(v.bin) - layer.first_bin];
      if (c != 0) {
        const bool low_load = (k / 8) % 2 == 0;  // 0-7 and 16-23
        const std::int64_t w = clamp64(low_load ? 128 - v.load : v.load, 0, 128);
        std::int64_t side = 0;
        // blend shares the weight between bank slots from 64 up, which get 128 - blend, and the
        // lower ones, which get blend. An audioquality above 1 ignores it and plays the upper ones
        // alone. With a spread, voice B plays the layer a second time, and side drops to 94/128,
        // from 127 to 93.
        if (high_slot) {
          side = in.audioquality > 1 ? 127 : level_curve[static_cast<std::size_t>(clamp64(128 - v.blend, 0, 128))];
          if (v.spread_w != 0) side = side * 94 / 128;
        } else {
          side = in.audioquality > 1 ? 0 : level_curve[static_cast<std::size_t>(clamp64(v.blend, 0, 128))];
        }
        // The shifts bring the product back to the scale of 127: three factors of 127 and a
        // rec_volume of 130 give 256047 x 130 >> 18 = 126. Louder values are held at 127.
        target = clamp64(((((level_curve[static_cast<std::size_t>(w)] * c * side) >> 3) * v.rec_volume) >> 18), 0,
                         127);
      }
    }
    std::int32_t& level = s.levels[k];
    // At most 8 a tick, so the way from 0 to 127 takes 16 ticks and a change of view or load
    // doesn't jump.
    level = static_cast<std::int32_t>(clamp64(target, level - 8, level + 8));

    std::uint16_t pan_a = v.pan;
    std::uint16_t pan_b = v.pan;
    if (high_slot) {
      pan_a = v.pan_lo;
      pan_b = v.pan_hi;
    } else if (v.spread_w != 0 || (s.last_sent[k].pan == 0x8000 && s.last_sent[k].level > 0)) {
      pan_a = pan_b = 0x8000;
    }

    KVQ_TRACE("engine layer", field("tick", in.tick), field("layer", k), field("k", 0), field("level", level),
              field("pitch_word", v.pitch_word), field("pan", pan_a));
    VoiceState& a = s.voice_a[k];
    if (level > 0 && !a.active) {
      // Without a patch voice A never turns active, so a layer with a level leaves by the continue
      // below each tick. That is why voice B can start further down without a test of its own.
      if (s.layer_patches[k]) {
        a.ticket = rc::audio_start_patch(h, start_of(s.layer_patches[k], level, v.pitch_word, pan_a, true));
        a.active = true;
        s.last_sent[k] = {pan_a, level};
      }
      continue;  // voice B waits for the next tick
    }
    if (level > 0) {
      update_voice(h, a.ticket, level, v.pitch_word, pan_a);
      s.last_sent[k] = {pan_a, level};
    } else if (a.active) {
      rc::audio_stop(h, a.ticket);
      a.active = false;
    }

    KVQ_TRACE("engine layer", field("tick", in.tick), field("layer", k), field("k", 1), field("level", level),
              field("pitch_word", v.pitch_word), field("pan", pan_b));
    VoiceState& b = s.voice_b[k];
    const bool wanted = level > 0 && high_slot && v.spread_w != 0;
    if (wanted && !b.active) {
      b.ticket = rc::audio_start_patch(h, start_of(s.layer_patches[k], level, v.pitch_word, pan_b, true));
      b.active = true;
    } else if (wanted) {
      update_voice(h, b.ticket, level, v.pitch_word, pan_b);
    } else if (b.active) {
      rc::audio_stop(h, b.ticket);
      b.active = false;
    }
  }
}

}  // namespace

void engine_sound_tick(EngineSound& s, const mixer::output::AudioOutput& audio, const EngineTickInput& in) {
  rc::MixerHandleState& h = *audio.handle;
  const EngineSpl& spl = s.spl;

  // Pedal: the rise halves the gap each tick, the fall closes an eighth.
  const std::int32_t pedal_target = in.reverse ? in.brake_raw : in.throttle_raw;
  const std::int32_t diff = pedal_target - s.pedal_level;
  // The least step of 1 brings the level all the way to its target, which halving alone wouldn't.
  // From 0 towards 200 it goes 100, 150, 175; from 200 towards 0 it goes 175, 154.
  if (diff > 0) s.pedal_level += std::max(diff / 2, 1);
  if (diff < 0) s.pedal_level += std::min(diff / 8, -1);
  s.pedal_level = std::min(s.pedal_level, 255);

  std::int32_t b = s.pedal_level;
  // An upshift cuts the load and brings it back by quarters: a level of 200 gives 0 up to timer 2,
  // then 50, 100 and 150, and the full 200 from 6. pedal_level isn't touched, so it keeps
  // following the pedal meanwhile.
  if (in.upshifting) {
    switch (in.shift_timer) {
      case 0:
      case 1:
      case 2: b = 0; break;
      case 3: b = b / 4; break;
      case 4: b = b / 2; break;
      case 5: b = 3 * b / 4; break;
      default: break;
    }
  }
  const std::int32_t c = !in.engine_alive ? 0 : (in.ignition_cut ? 127 : std::max(b >> 1, 0));

  TickValues v;
  // Stretches 0..127 to 0..128: 64 gives 64 + 2 + 1 = 67, and 127 gives 131, cut to 128.
  v.load = std::min(c + (c >> 5) + (c >> 6), 128);

  const std::int64_t ratio16 =
      trunc_sat(static_cast<double>(in.rpm) / static_cast<double>(in.redline) * 65536.0, INT32_MIN, INT32_MAX);
  v.bin = to_i32(std::min<std::int64_t>(sat_mul(spl.bin_scale, ratio16) >> 14, 511));

  if (in.mode == 0) {
    v.blend = spl.mode0_blend;
  } else if (in.mode == 1) {
    v.blend = spl.mode1_blend;
  } else {
    // NaN must be caught first, since std::clamp passes it through. With positive gains x moves
    // blend up from the centre when positive and down when negative: with centre 64 and gains of
    // 128, x = 1 gives 64 + 64 = 128 and x = -1 gives 0.
    const float x = std::isnan(in.facing) ? 0.0f : std::clamp(in.facing, -1.0f, 1.0f);
    const std::int64_t centre = spl.blend_centre;
    const std::int64_t k = x < 0.0f ? sat_mul(centre, spl.blend_gain_behind)
                                    : sat_mul(128 - centre, spl.blend_gain_ahead);
    v.blend = sat_add(centre, trunc_i64(static_cast<double>(x) * static_cast<double>(k) * 65536.0) >> 23);
  }

  // Pitch: (rpm / redline + 0.2) x pitch_scale / 64 at pitch factor 1.
  const std::int64_t sfac = trunc_sat(static_cast<double>(in.pitch_factor) * 65536.0, INT32_MIN, INT32_MAX);
  const std::int64_t p_raw = sat_mul(sfac, ratio16 + 13107);
  // The second term adds bit 15, which rounds to the nearest instead of down. At 0.8 of the
  // redline, factor 1 and pitch_scale 64, p is 65535 and the pitch word 4095, next to the
  // unchanged 4096.
  const std::int64_t p = (p_raw >> 16) + ((p_raw >> 15) & 1);
  // The product keeps 32 bits and the word 16, as the title's did.
  const std::uint32_t scaled = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) * spl.pitch_scale);
  v.pitch_word = static_cast<std::uint16_t>(scaled >> 10);

  if (in.mode <= 1) {
    v.pan = 0;
    v.spread_w = (static_cast<std::int32_t>(in.spread) * 16383) >> 7;
  } else {
    v.pan = in.pan;
    v.spread_w = 0;
  }
  v.pan_lo = static_cast<std::uint16_t>(v.pan - v.spread_w);
  v.pan_hi = static_cast<std::uint16_t>(v.pan + v.spread_w);

  const std::int64_t dist16 = dist16_of(in.dist);
  // The added 983040 keeps the divisor above 0 at distance 0, where att is 2666; att halves to
  // 1333 once dist16 has grown to 983040 itself.
  const std::int64_t att = in.far_listener
                               ? ((((std::int64_t{20000} << 32) / sat_add(983040, dist16)) << 1) >> 16)
                               : near_att(dist16);

  // A smaller base makes the engine louder at the same rpm. Redline 7000, automatic, at 4000 rpm
  // gives 4000 x 127 / 8000, cut to 63, and m = 103.
  double base = static_cast<double>(in.redline) + (in.automatic ? 1000.0 : 2000.0);
  if (in.airborne_count >= 6) base -= 500.0;
  const std::int32_t rpm_lvl = trunc_i32(static_cast<double>(in.rpm) * 127.0 / base);
  const std::int64_t m = std::clamp(rpm_lvl, 0, 150) + 40;
  // m can only raise the gain: below 128 the max leaves att as it is, and at its top of 190 it
  // gives about one and a half times att.
  const std::int64_t a = std::max(m * att / 128, att);
  std::int64_t u = a * 127 / 128;
  s.trace_gain_before_shift = to_i32(u);
  if (in.upshifting) {
    // Half the gain at shift_timer 0, climbing to the full one as the timer nears shift_ticks: u
    // 100 at timer 4 of 8 gives (100 + 50) / 2 = 75. A shift_ticks of 0 counts as 1, so nothing is
    // divided by 0.
    u = (u + sat_mul(in.shift_timer, u) / std::max(in.shift_ticks, 1)) / 2;
  }
  const std::int64_t gain = u;
  s.trace_gain = to_i32(gain);
  s.trace_a = to_i32(a);

  const std::int64_t master_vol =
      sat_mul(sat_mul(sat_mul(s.game_trim, in.enginelevel), 85) >> 7, gain) >> 14;
  const std::int64_t spl_vol =
      in.mode == 0 ? spl.mode0_volume : (in.mode == 1 ? spl.mode1_volume : spl.outside_volume);
  // Held at 0 from below too: a negative volume means nothing to the mixer.
  const std::int64_t r = clamp64(sat_mul(master_vol, spl_vol) >> 6, 0, 2047);
  const std::int32_t run_vol = static_cast<std::int32_t>(std::min<std::int64_t>(in.enginelevel, r));

  // Must come before rec_volume, which the fade scales: 512 keeps r, 256 halves it and 0 silences
  // the layers.
  const std::int64_t fade = run_and_stop(s, h, in, run_vol, v.pan);
  v.rec_volume = (fade * r) >> 9;

  KVQ_TRACE("engine record", field("tick", in.tick), field("dist", in.dist), field("rpm_lvl", rpm_lvl),
            field("master_vol", master_vol), field("gain", gain), field("a", a), field("spl_vol", spl_vol),
            field("rpm", in.rpm), field("bin", v.bin), field("load", v.load), field("blend", v.blend),
            field("rec_volume", v.rec_volume), field("pitch_word", v.pitch_word), field("mode", in.mode),
            field("audible", std::count_if(s.levels.begin(), s.levels.end(), [](std::int32_t l) { return l > 0; })));

  step_layers(s, h, in, v);
}

void update_player_horn(EngineSound& s, const mixer::output::AudioOutput& audio, bool pressed, std::uint16_t view,
                        float dist, std::uint16_t pan, std::uint8_t sfxlevel) {
  rc::MixerHandleState& h = *audio.handle;
  const std::uint64_t index = view == 1 ? 0 : ((view == 0 || view == 15) ? 1 : 2);
  if (s.horn.active) {
    if (pressed && rc::audio_is_playing(h, s.horn.ticket)) return;  // keeps its first volume and pan
    // Reached when the button was let go or the voice has ended; with the button still down the
    // code goes on to a new start.
    rc::audio_send_command(h, rc::FadeVoice{s.horn.ticket, 5, -1});
    s.horn.active = false;
    if (!pressed) return;
  } else if (!pressed) {
    return;
  }
  const std::int64_t dist16 = dist16_of(dist);
  // In view 12 the result is 8192 at distance 0, so the cap of 127 below holds the horn level
  // until the divisor has grown some 64 times.
  std::int64_t att = view == 12 ? ((((std::int64_t{1} << 43) / sat_add(65536, dist16)) << 2) >> 16) : near_att(dist16);
  att = std::min<std::int64_t>(att, 127);
  const std::int32_t level = race_level(sfxlevel, s.horn_level, att);
  if (!s.horn_patches[index]) return;
  s.horn.ticket = rc::audio_start_patch(h, start_of(s.horn_patches[index], level, 4096, pan, true));
  s.horn.active = true;
  s.horn.patch_index = index;
}

}  // namespace kvq_audio::engine
