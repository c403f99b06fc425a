#pragma once

// The bounce-light cache: one file per track in the user folder, a 20-byte
// header naming the bake's inputs by a 64-bit key, then one 20-byte sample
// per receiver. A file is used only when every header value matches.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kvq_platform/env.hpp"
#include "kvq_world/gi.hpp"
#include "kvq_world/gi/bake.hpp"

namespace kvq_game::gi::cache {

inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kRecordSize = 20;
inline constexpr std::uint32_t kVersion = 1;

// KVQ_GI_DIR as given (even empty or relative); else "gi" below
// KVQ5_SAVE_DIR, else below the user folder.
std::filesystem::path gi_cache_dir(const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The track's file in the folder, or why it has none: only a name of one
// plain component may name a file there.
std::expected<std::filesystem::path, std::string> gi_cache_file(const std::filesystem::path& folder,
                                                                std::string_view track_name);

// FNV-1a over the scene's inputs; independent of the track's name.
std::uint64_t gi_cache_key(const GiScene& scene);

// None for a missing, unreadable, foreign, stale or damaged file; nothing is logged.
std::optional<std::vector<GiSample>> read_gi_cache(const std::filesystem::path& path, std::uint64_t key,
                                                   std::size_t count);
// The checks of read_gi_cache over a file's bytes, then its records.
std::optional<std::vector<GiSample>> parse_gi_cache(std::span<const std::uint8_t> bytes, std::uint64_t key,
                                                    std::size_t count);
// The records of a file's bytes, as many of `count` as the bytes hold.
std::vector<GiSample> read_gi_records(std::span<const std::uint8_t> bytes, std::size_t count);

// Through N.tmp beside the file and a rename, so a cut write leaves no
// half file under the cache's name.
std::expected<void, std::error_code> write_gi_cache(const std::filesystem::path& path, std::uint64_t key,
                                                    std::span<const GiSample> samples);

// The warning of a bake whose samples could not be stored.
void warn_not_cached(const std::filesystem::path& path, std::string_view error);

}  // namespace kvq_game::gi::cache
