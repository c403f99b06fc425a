#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/error.hpp"

// The player's engine: up to 32 looping layers whose levels follow the rpm,
// the pedal and the view, a run and a stop sound around the engine's start
// and stop, the horn, and the gear-change patch the race plays itself.
namespace kvq_audio::engine {

using mixer::rt_cmd::SoundTicket;

inline constexpr std::size_t kEngineLayers = 32;
inline constexpr std::size_t kLayerBins = 512;

// The tuning record, in file order.
struct EngineSpl {
  std::uint32_t mode1_volume = 50;
  std::uint32_t mode1_blend = 0;
  std::uint32_t mode0_volume = 70;
  std::uint32_t mode0_blend = 20;
  std::uint32_t blend_centre = 64;       // blend of the outside views facing sideways
  std::uint32_t blend_gain_behind = 128;
  std::uint32_t blend_gain_ahead = 128;
  std::uint32_t outside_volume = 170;    // view modes 2 and 3
  std::uint32_t pitch_scale = 80;        // 1/1024
  std::uint32_t bin_scale = 104;         // 1/16384
  std::uint32_t spare10 = 25;
  std::uint32_t spare11 = 220;
  std::uint32_t spare12 = 30;
  friend bool operator==(const EngineSpl&, const EngineSpl&) = default;
};
EngineSpl engine_spl_from(const std::array<std::uint32_t, 13>& values) noexcept;
std::array<std::uint32_t, 13> engine_spl_values(const EngineSpl& spl) noexcept;

struct EngineLayer {
  std::vector<std::uint8_t> curve;  // levels of bins first_bin..end_bin-1, none 0
  std::uint32_t first_bin = 0;
  std::uint32_t end_bin = 0;
  std::uint8_t bank_slot = 0;
};

struct VoiceState {
  bool active = false;
  SoundTicket ticket = 0;
};

struct LastSent {
  std::uint16_t pan = 0;
  std::int32_t level = 0;
};

struct HornState {
  bool active = false;
  SoundTicket ticket = 0;
  std::uint64_t patch_index = 0;
};

struct EngineSound {
  std::array<std::optional<EngineLayer>, kEngineLayers> layers;  // file x 8 + record
  std::array<mixer::patch::SharedPatch, kEngineLayers> layer_patches;
  std::array<std::int32_t, kEngineLayers> levels{};  // 0..127
  std::array<VoiceState, kEngineLayers> voice_a{};
  std::array<VoiceState, kEngineLayers> voice_b{};
  std::array<LastSent, kEngineLayers> last_sent{};
  VoiceState run_sound;
  VoiceState stop_sound;
  std::array<mixer::patch::SharedPatch, 3> run_patches;   // by min(view mode, 2)
  std::array<mixer::patch::SharedPatch, 3> stop_patches;
  std::uint8_t run_phase = 0;  // 0: counts as stopped, 1: as running
  HornState horn;
  std::array<mixer::patch::SharedPatch, 3> horn_patches;  // looping, slots 3..5
  mixer::patch::SharedPatch gear_change_patch;            // looping, slot 2
  EngineSpl spl;
  std::int32_t game_trim = 0;
  std::int32_t horn_level = 0;
  std::int32_t pedal_level = 0;  // 0..255
  // The last tick's values, for the trace.
  std::int32_t trace_gain = 0;
  std::int32_t trace_a = 0;
  std::int32_t trace_gain_before_shift = 0;
};

// What the race audio tick gives for the player's car.
struct EngineTickInput {
  std::uint32_t tick = 0;       // the race's tick counter, for the trace
  bool upshifting = false;
  std::int32_t shift_timer = 0;
  std::int32_t shift_ticks = 0;  // the car's length of a shift
  float rpm = 0.0f;
  float redline = 1.0f;
  float facing = 0.0f;           // -1..1, for the outside views
  float dist = 0.0f;             // listener to car
  float pitch_factor = 1.0f;
  std::uint16_t pan = 0;         // binary angle of the car from the listener
  std::uint16_t airborne_count = 0;
  bool reverse = false;
  bool engine_alive = false;
  bool ignition_cut = false;
  bool far_listener = false;
  bool automatic = false;
  std::uint8_t throttle_raw = 0;
  std::uint8_t brake_raw = 0;
  std::uint8_t mode = 0;          // view mode 0..3
  std::uint8_t audioquality = 0;  // 0..2
  std::uint8_t enginelevel = 0;   // 0..127
  std::uint8_t spread = 0;        // 0..128
};

// The 129 weights of a layer by load or blend.
extern const std::array<std::uint8_t, 129> level_curve;

// The layers of the four layer files inside a parsed set archive (missing or
// unreadable files warn and leave their layers empty).
using EngineLayers = std::array<std::optional<EngineLayer>, kEngineLayers>;
EngineLayers engine_layers_from_archive(std::span<const std::uint8_t> viv, std::string_view set);

// `set` and `sim` name files inside `sounds` only: a name that leaves the
// folder is not found. `replay_active` picks the replay trims.
std::expected<EngineSound, kvq_base::Error> load_engine_sound(const std::filesystem::path& sounds,
                                                              std::string_view set, std::string_view sim,
                                                              bool replay_active);

void engine_sound_tick(EngineSound& sound, const mixer::output::AudioOutput& audio,
                       const EngineTickInput& input);

void update_player_horn(EngineSound& sound, const mixer::output::AudioOutput& audio, bool pressed,
                        std::uint16_t view, float dist, std::uint16_t pan, std::uint8_t sfxlevel);

}  // namespace kvq_audio::engine
