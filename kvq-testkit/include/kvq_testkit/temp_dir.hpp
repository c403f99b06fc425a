#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
namespace kvq_testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file (folders created as needed) and returns its path.
  std::filesystem::path write(std::string_view rel, std::string_view bytes = "x") const;
  std::filesystem::path write(std::string_view rel, std::span<const std::uint8_t> bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kvq_testkit
