/*
 * Gives a test a directory of its own and removes it with all its contents when the object goes
 * away. Files written through it get their parent directories on the way.
 */
#include "kvq_testkit/temp_dir.hpp"

#include <fstream>
#include <random>

namespace kvq_testkit {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("kvq-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code the removal does not throw on a file system error, which matters in a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view bytes) const {
  const std::filesystem::path p = path_ / rel;
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be read as soon as the path is returned.
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::filesystem::path TempDir::write(std::string_view rel, std::span<const std::uint8_t> bytes) const {
  return write(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kvq_testkit
