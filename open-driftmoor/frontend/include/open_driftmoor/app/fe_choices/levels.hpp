#pragma once

// The eleven level settings (five audio levels, five force-feedback volumes
// and the gamma correction): read, set from a slider position. The audio
// levels live in `audio_levels`; the others in `fe_settings` under their
// profile keys, else fe.txt, else the row's default.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_choices {

struct LevelSettingDef {
  std::string_view accessor;
  std::string_view profile_key;
  std::int32_t fallback, minimum, maximum;
};
extern const std::array<LevelSettingDef, 11> LEVEL_SETTINGS;

struct LevelValue {
  std::int32_t value = 0, minimum = 0, maximum = 0;
  friend bool operator==(const LevelValue&, const LevelValue&) = default;
};

const LevelSettingDef* find_level_setting(std::string_view name);
// The name as given (no argument cut); none for any other name.
std::optional<LevelValue> level_setting_value(const state::AppState& app, std::string_view name);
// Position 0 to 1; names that are no level setting are ignored.
void set_level_setting(state::AppState& app, std::string_view name, float position);

// The byte of one of the five live audio levels ("Audio.MusicLevel",
// "Audio.SfxLevel", …); none for any other name.
std::uint8_t* audio_level_byte(state::AppState& app, std::string_view name);

// An optional "+" and at most 32 bits of decimal digits; anything else none.
std::optional<std::uint32_t> parse_level_text(std::string_view text);

}  // namespace open_driftmoor::app::fe_choices
