#pragma once

// The one way the corpus generators write a seed file: seeds stay small, so
// a corpus replays fast and its files review as a diff.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kvq_testkit::corpus {

inline constexpr std::size_t kMaxSeedBytes = 64 * 1024;

// Writes `bytes` to root/reader/name, making the folder. False, with a line on
// the standard error stream, when the seed is too large or cannot be written.
bool write_seed(const std::filesystem::path& root, const std::string& reader, const std::string& name,
                std::span<const std::uint8_t> bytes);

}  // namespace kvq_testkit::corpus
