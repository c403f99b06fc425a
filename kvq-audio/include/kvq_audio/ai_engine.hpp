#pragma once

#include <algorithm>
#include <array>
#include <cmath>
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

// The horn beats of a heard car's slot: count ticks of sound per beat (a
// period of 0 holds the horn), then -gap ticks of silence, repeats times.
struct HonkTimer {
  std::int32_t count = 0;
  std::int32_t period = 0;
  std::int32_t gap = 0;  // negative
  std::int32_t repeats = 0;
  std::uint8_t sounding = 0;
  friend bool operator==(const HonkTimer&, const HonkTimer&) = default;
};

struct AiEngineSound {
  std::vector<AiEngineCar> cars;      // by audio slot
  std::vector<HonkTimer> honk_timers;  // by audio slot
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

// The race's audio settings as the tick packs them into one word (its engine
// flags): bit 0 the spline camera, then one byte each.
struct AiEngineSettings {
  bool far_listener = false;
  std::uint8_t audioquality = 0;
  std::uint8_t spread = 0;  // the race's engine duck level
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

// The pieces of a heard car's update that the race audio tick computes.

inline constexpr std::uint32_t kMaxPitchRatio = 0x20000;  // 2.0 in 16.16

// ratio x 65536 in double, truncated, held to 0..2.0; NaN gives 0.
std::uint32_t pitch_ratio(double ratio) noexcept;
// rpm / redline as a pitch ratio.
std::uint32_t pitch_ratio_of_rpm(float rpm, float redline) noexcept;
// |forward speed| x 65536, saturated to the signed 32-bit range.
std::uint32_t speed16_of(float forward_speed) noexcept;

// The simulated engine of a traffic or cop car, from its road speed.
struct SimulatedEngine {
  std::uint64_t gear = 0;   // 0 reverse, 1 idle, 2 and up forward; 8 uses the final drive
  float rpm = 0.0f;
  std::uint32_t pitch = 0;  // pitch ratio, 16.16
};
// The gearbox values of a car's CarSpecs that the simulated engine reads.
struct Gearbox {
  float redline = 0.0f;             // rpm
  std::uint64_t gear_slots = 2;     // reverse, neutral and the forward gears
  std::array<float, 8> ratio_rpm_per_mps{};
  std::array<float, 8> mps_per_rpm{};
  float final_drive = 0.0f;
};
// vx, vz: the horizontal velocity (units/s); forward_speed: signed, negative
// when reversing.
SimulatedEngine simulated_engine(const Gearbox& gearbox, float vx, float vz, float forward_speed) noexcept;

// max(|x|, |z|) + min(|x|, |z|) / 4: the octagonal road speed.
inline float octagonal_speed(float x, float z) noexcept {
  const float ax = std::fabs(x);
  const float az = std::fabs(z);
  return std::max(ax, az) + 0.25f * std::min(ax, az);
}

struct HonkPattern {
  std::int32_t count = 0;  // count and period
  std::int32_t gap = 0;
  std::int32_t repeats = 0;
};
inline constexpr std::array<HonkPattern, 4> kHonkPatterns{{{4, -16, 8}, {2, -32, 12}, {7, -40, 16}, {1, -32, 0}}};
inline constexpr HonkPattern kCollisionHonk{2, -32, 8};

// The pattern row of a race tick: ((tick - 1) >> 3) & 3.
const HonkPattern& honk_pattern_for_tick(std::uint64_t tick) noexcept;
void load_honk_pattern(HonkTimer& timer, const HonkPattern& pattern) noexcept;

// What a traffic car asks of its horn this tick.
struct HonkArming {
  bool cops_race = false;
  std::uint8_t car_state = 0;  // 7: the horn is never pressed
  std::uint32_t flags = 0;     // bit 3 holds the horn, bit 12 asks for a pattern
  bool struck = false;         // its collision marker is set ...
  std::uint64_t struck_tick = 0;  // ... naming this tick
  std::uint64_t tick = 0;      // the race tick counter
};
inline constexpr std::uint32_t kHornHeldBit = 1u << 3;
inline constexpr std::uint32_t kHornPatternBit = 1u << 12;
inline constexpr std::uint8_t kQuietCarState = 7;

// Arms the timer of a car that held its slot before this tick. Only a held
// horn (period 0) that still sounds is set to end with this tick's step, so
// a pattern beat runs its whole count.
void arm_honk_timer(HonkTimer& timer, const HonkArming& arming) noexcept;

enum class HonkStep : std::uint8_t { Silent, On, Stopped };
HonkStep step_honk_timer(HonkTimer& timer) noexcept;

// The slot's timer, the vector grown with zeroed timers to reach it.
HonkTimer& honk_timer(AiEngineSound& sound, std::uint32_t slot);

}  // namespace kvq_audio::ai_engine
