#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_audio/mixer/lock.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/error.hpp"
#include "kvq_formats/bigf.hpp"

// The spoken one-shots: banks inside the speech archive, requested by name
// or by id and played one at a time in request order.
namespace kvq_audio::speech {

inline constexpr std::size_t kMaxQueuedSpeech = 32;
inline constexpr const char* kSpeechArchive = "zzzxeng.viv";
inline constexpr std::uint32_t kDefaultSpeechScale = 127;

struct SpeechItem {
  std::string name;
  bool priority = false;
};

// A bank's patch, or none for a bank that is missing or does not decode.
using CachedBank = std::optional<mixer::patch::SharedPatch>;

struct SpeechPlayer {
  std::vector<std::uint8_t> archive;
  kvq_formats::bigf::BigfArchive directory;
  std::vector<std::string> speech_names;  // by speech id
  std::uint32_t normal_scale = kDefaultSpeechScale;
  std::uint32_t priority_scale = kDefaultSpeechScale;
  std::uint8_t speech_level = 127;

  mixer::PoisonLock cache_lock;
  std::unordered_map<std::string, CachedBank> bank_cache;  // lower-cased names
  mixer::PoisonLock queue_lock;
  std::deque<SpeechItem> queue;
  mixer::PoisonLock ticket_lock;
  std::optional<mixer::rt_cmd::SoundTicket> current_ticket;
};

// `replay_active`: the scales come from replay.spl instead of game.spl.
std::expected<std::unique_ptr<SpeechPlayer>, kvq_base::Error> load_speech_banks(
    const std::filesystem::path& speech_dir, bool replay_active);

// The texts between pairs of double quotes.
std::vector<std::string> parse_oneshots(std::span<const std::uint8_t> bytes);

void queue_speech(SpeechPlayer& p, std::string_view name, bool priority);
void say_speech_id(SpeechPlayer& p, std::uint32_t id);
bool speech_busy(SpeechPlayer& p);
void speech_stop(SpeechPlayer& p, mixer::output::AudioOutput& out);
void speech_tick(SpeechPlayer& p, mixer::output::AudioOutput& out, bool skip);

// min(127, (level x scale x 85) >> 14).
std::uint8_t speech_volume_level(std::uint8_t level, std::uint32_t scale) noexcept;

}  // namespace kvq_audio::speech
