/*
 * Writes generated seed inputs to disk as root/reader/name and stops at the first seed that its
 * reader rejects or that cannot be written.
 */
#include "kvq_testkit/corpus.hpp"

#include <cstdio>
#include <fstream>

namespace kvq_testkit::corpus {

bool write_seed(const std::filesystem::path& root, const std::string& reader, const std::string& name,
                std::span<const std::uint8_t> bytes) {
  // The limit is exclusive: a seed of exactly kMaxSeedBytes is refused.
  if (bytes.size() >= kMaxSeedBytes) {
    std::fprintf(stderr, "%s/%s: %zu bytes, over 64 KB\n", reader.c_str(), name.c_str(), bytes.size());
    return false;
  }
  const auto dir = root / reader;
  std::error_code ec;
  // The error code is not read, since a missing directory makes the open below fail and the stream
  // test reports that.
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    return false;
  }
  return true;
}

int write_corpus(int argc, char** argv, const std::vector<Seed>& seeds, const Acceptance& accepted) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  for (const Seed& seed : seeds) {
    const std::vector<std::uint8_t> bytes = seed.make();
    // Unchecked seeds skip the reader. Seeds written before a failure stay on disk.
    if (!seed.unchecked && !accepted(seed.reader, bytes)) {
      std::fprintf(stderr, "%s/%s: not accepted by its reader\n", seed.reader.c_str(), seed.name.c_str());
      return 1;
    }
    if (!write_seed(root, seed.reader, seed.name, bytes)) return 1;
  }
  return 0;
}

}  // namespace kvq_testkit::corpus
