#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The title's small fixed-layout files: the audio levels of game.spl and
// replay.spl, an engine's .spl record and a track's .key lists; and the
// integer lists of fe.txt values.
namespace kvq_formats::level_files {

struct SplLevels {
  std::array<std::uint32_t, 15> levels{};
  friend bool operator==(const SplLevels&, const SplLevels&) = default;
};

struct EngineSplRecord {
  std::array<std::uint32_t, 13> values{};
  friend bool operator==(const EngineSplRecord&, const EngineSplRecord&) = default;
};

struct KeyEntry {
  std::int32_t position = 0;
  float value = 0.0f;
  friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

inline constexpr std::uint32_t kMaxKeyEntries = 4096;

SplLevels default_spl_levels();
// "game.spl", or "replay.spl" when `replay` is set, from the folder (name
// matched without regard to case); the defaults when it is missing or short.
SplLevels read_spl_levels(const std::filesystem::path& folder, bool replay);

Result<EngineSplRecord> parse_engine_spl(std::span<const std::uint8_t> bytes);

// The entries with a position of 0 or more, sorted by position (stable); the
// default list when none remains.
Result<std::vector<KeyEntry>> parse_key_file(std::span<const std::uint8_t> bytes);
std::vector<KeyEntry> default_key_entries();

// The comma-separated pieces that read as numbers, in order; others skipped.
std::vector<std::uint64_t> parse_uint_list(std::string_view text);
std::vector<std::int32_t> parse_int_list(std::string_view text);

}  // namespace kvq_formats::level_files
