#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/error.hpp"

// The other cars' engines: per heard car a near and a far loop crossfaded by
// how it faces the listener, a speed loop, and an extra loop the race
// switches. Banks come from one archive and are loaded once per name.
namespace kvq_audio::ai_engine {

using mixer::rt_cmd::SoundTicket;

struct VoiceState {
  bool active = false;
  SoundTicket ticket = 0;
};

struct AiEngineCar {
  std::string name;  // the sound set last heard in this slot
  VoiceState near_voice;
  VoiceState far_voice;
  VoiceState speed_voice;
  VoiceState extra_voice;
};

struct AiEngineSound {
  std::vector<AiEngineCar> cars;      // by audio slot
  std::vector<std::uint8_t> archive;  // the whole zzzwzzz.viv
  std::optional<std::uint32_t> low_pass;
  // Name to (near, far); a name whose banks are missing stays with two nulls.
  std::map<std::string, std::pair<mixer::patch::SharedPatch, mixer::patch::SharedPatch>, std::less<>> bank_cache;
  mixer::patch::SharedPatch speed_patch;  // SND_coll.bnk slot 16
  mixer::patch::SharedPatch extra_patch;  // slot 10
  std::int32_t engine_trim = 0;
  std::int32_t speed_start_trim = 0;
  std::int32_t speed_trim = 0;
  std::int32_t extra_trim = 0;
};

// One heard car's values from the race audio tick.
struct AiEngineInput {
  std::uint32_t rpm_ratio = 0;  // rpm / redline, 16.16, 0..0x20000
  float dist = 0.0f;            // from the listener
  float facing = 0.0f;          // -1..1
  std::uint32_t speed = 0;      // forward speed, absolute, 16.16
};

// The race's audio settings as the tick packs them into one word.
struct AiEngineSettings {
  bool far_listener = false;
  std::uint8_t audioquality = 0;
  std::uint8_t spread = 0;
  std::uint8_t sfxlevel = 0;
  std::uint8_t enginelevel = 0;
  std::uint8_t ambientlevel = 0;
  std::uint64_t pack() const noexcept;
  static AiEngineSettings unpack(std::uint64_t word) noexcept;
};

// `replay_active` picks the replay trims.
std::expected<AiEngineSound, kvq_base::Error> load_ai_engine_bank(const std::filesystem::path& sounds,
                                                                  bool replay_active);

// Slot 0 of the named bank inside the archive, made looping; none on any failure.
mixer::patch::SharedPatch load_ai_car_engine(std::span<const std::uint8_t> archive, std::string_view name);

void ai_engine_tick(AiEngineSound& sound, const mixer::output::AudioOutput& audio, std::uint32_t slot,
                    std::string_view name, const AiEngineInput& input, std::uint32_t pitch_factor,
                    std::uint16_t pan, std::uint64_t settings);

void ai_engine_voice_update(AiEngineSound& sound, const mixer::output::AudioOutput& audio, std::uint32_t slot,
                            bool on, float dist, std::uint32_t pitch, std::uint16_t pan, std::uint8_t volume);

}  // namespace kvq_audio::ai_engine
