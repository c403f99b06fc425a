/*
 * Reads and sets the front end's level settings by accessor name, using one table for range,
 * fallback and profile key. The audio levels live in bytes of the application state, while the
 * other settings go to the settings map under their profile key. Reading tries the live byte, then
 * the map, then the front-end text, then the fallback; setting turns a slider position into a
 * whole level and writes to just one of the two stores.
 */
#include "open_driftmoor/app/fe_choices/levels.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "kvq_formats/fetxt.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_choices {
namespace {

const std::uint8_t* audio_byte(const state::AppState& app, std::string_view name) {
  // The cast lets the read path share one lookup with the writer; the result is const again, so
  // nothing is changed through it.
  return audio_level_byte(const_cast<state::AppState&>(app), name);
}

// Position x (span + 1), toward zero; no number gives 0, too large saturates.
std::int64_t slider_steps(float position, std::int64_t span) {
  // Using span + 1 gives each level an equal share of the slider: with a span of 127, position 0.5
  // gives 64, while 1.0 gives 128, which the caller cuts to 127.
  const double v = static_cast<double>(position) * static_cast<double>(span + 1);
  if (std::isnan(v) || v <= 0.0) return 0;
  // Converting a double beyond the 64-bit range is undefined, so large values stop here first.
  if (v >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

}  // namespace

const std::array<LevelSettingDef, 11> LEVEL_SETTINGS{{
    {"Audio.MusicLevel", "musiclevel", 127, 0, 127},
    {"Audio.SfxLevel", "sfxlevel", 127, 0, 127},
    {"Audio.EngineLevel", "enginelevel", 127, 0, 127},
    {"Audio.SpeechLevel", "speechlevel", 127, 0, 127},
    {"Audio.AmbientLevel", "ambientlevel", 127, 0, 127},
    {"FF.TotalVolume", "fftotalvolume0", 50, 0, 100},
    {"FF.RoadVolume", "ffroadvolume0", 50, 0, 100},
    {"FF.EngineVolume", "ffenginevolume0", 50, 0, 100},
    {"FF.CollisionVolume", "ffcollisionvolume0", 50, 0, 100},
    {"FF.RoadGripVolume", "ffroadgripvolume0", 50, 0, 100},
    {"Graphics.GammaCorrection", "gammacorrection", 100, 0, 400},
}};

const LevelSettingDef* find_level_setting(std::string_view name) {
  for (const auto& row : LEVEL_SETTINGS)
    if (row.accessor.size() == name.size() && row.accessor == name) return &row;
  return nullptr;
}

std::optional<std::uint32_t> parse_level_text(std::string_view s) {
  // from_chars takes no plus sign, so one is dropped; a lone "+" is then empty and gives none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters reject the whole text: "50 " and "50x" give none, as does a number past 32
  // bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<LevelValue> level_setting_value(const state::AppState& app, std::string_view name) {
  const LevelSettingDef* row = find_level_setting(name);
  if (row == nullptr) return std::nullopt;
  std::int32_t v = row->fallback;
  if (const auto* b = audio_byte(app, name)) {
    v = *b;
  } else if (const auto it = app.fe_settings.find(row->profile_key); it != app.fe_settings.end()) {
    // Only the low 32 bits count, read as signed: a stored 4294967295 becomes -1 and is then
    // raised to the minimum.
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(it->second));
  } else if (const auto text = kvq_formats::fetxt::fetxt_get(app.fe_text, row->profile_key)) {
    // Text that does not parse leaves the fallback in place.
    if (const auto n = parse_level_text(*text)) v = static_cast<std::int32_t>(*n);
  }
  return LevelValue{std::clamp(v, row->minimum, row->maximum), row->minimum, row->maximum};
}

void set_level_setting(state::AppState& app, std::string_view name, float position) {
  // Here the name may carry an argument list and surrounding blanks, which are removed before the
  // exact table lookup; level_setting_value expects the bare name.
  name = name.substr(0, name.find('('));
  const auto a = name.find_first_not_of(" \t\r\n\v\f");
  name = a == std::string_view::npos ? std::string_view{} : name.substr(a, name.find_last_not_of(" \t\r\n\v\f") - a + 1);
  const LevelSettingDef* row = find_level_setting(name);
  if (row == nullptr) return;
  const std::int64_t span = std::int64_t{row->maximum} - row->minimum;
  std::int64_t result = row->minimum;
  if (span >= 1) {
    const std::int64_t p = std::min(slider_steps(position, span), span);
    result = p < 1 ? row->minimum : row->minimum + p;
  }
  if (auto* b = audio_level_byte(app, name)) {
    *b = static_cast<std::uint8_t>(std::clamp<std::int64_t>(result, 0, 127));
    auto& fa = app.fe_audio;
    // A new music level is also passed to the player, but only with a player, an output and a
    // non-empty playlist; otherwise just the byte changes.
    if (b == &app.audio_levels.music_level && fa.music && fa.output && !fa.music->playlist.empty())
      kvq_audio::music::player::music_set_level(*fa.music, *fa.output, *b, fa.music_random);
    // Audio levels stop here and never enter the settings map.
    return;
  }
  const auto v = std::clamp<std::int64_t>(result, row->minimum, row->maximum);
  app.fe_settings.insert_or_assign(std::string(row->profile_key), static_cast<std::uint64_t>(v));
}

std::uint8_t* audio_level_byte(state::AppState& app, std::string_view name) {
  auto& a = app.audio_levels;
  if (name == "Audio.MusicLevel") return &a.music_level;
  if (name == "Audio.SfxLevel") return &a.sfx_level;
  if (name == "Audio.EngineLevel") return &a.engine_level;
  if (name == "Audio.SpeechLevel") return &a.speech_level;
  if (name == "Audio.AmbientLevel") return &a.ambient_level;
  return nullptr;
}

}  // namespace open_driftmoor::app::fe_choices
