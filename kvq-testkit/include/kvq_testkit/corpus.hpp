#pragma once

// The one way the corpus generators write a seed file: seeds stay small, so
// a corpus replays fast and its files review as a diff.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kvq_testkit::corpus {

inline constexpr std::size_t kMaxSeedBytes = 64 * 1024;

// Writes `bytes` to root/reader/name, making the folder. False, with a line on
// the standard error stream, when the seed is too large or cannot be written.
bool write_seed(const std::filesystem::path& root, const std::string& reader, const std::string& name,
                std::span<const std::uint8_t> bytes);

struct Seed {
  std::string reader;  // corpus folder
  std::string name;
  std::function<std::vector<std::uint8_t>()> make;
  // Not checked for acceptance: seeds the reader must refuse or cut short,
  // such as entries sharing data that the whole-file bounds stop.
  bool unchecked = false;
};

// Whether `reader`'s reader accepts a seed's bytes.
using Acceptance = std::function<bool(const std::string& reader, std::span<const std::uint8_t> bytes)>;

// The main of a corpus generator: `PROGRAM CORPUS_DIR` writes every seed
// under CORPUS_DIR/reader, refusing a checked seed its reader does not accept.
// Returns the exit code.
int write_corpus(int argc, char** argv, const std::vector<Seed>& seeds, const Acceptance& accepted);

}  // namespace kvq_testkit::corpus
