#include "kvq_testkit/corpus.hpp"

#include <cstdio>
#include <fstream>

namespace kvq_testkit::corpus {

bool write_seed(const std::filesystem::path& root, const std::string& reader, const std::string& name,
                std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kMaxSeedBytes) {
    std::fprintf(stderr, "%s/%s: %zu bytes, over 64 KB\n", reader.c_str(), name.c_str(), bytes.size());
    return false;
  }
  const auto dir = root / reader;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    return false;
  }
  return true;
}

}  // namespace kvq_testkit::corpus
