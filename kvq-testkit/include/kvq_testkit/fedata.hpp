#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "kvq_testkit/temp_dir.hpp"

// A temporary data folder holding GameData and an FEData tree whose folders
// are written in mixed case (Layouts, Controls, Art, Locale, Movies), as the
// title ships them; removed with the object.
namespace kvq_testkit {

class FeDataTree {
 public:
  FeDataTree();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path fe_data() const { return root() / "FEData"; }

  std::filesystem::path write_layout(std::string_view name, std::string_view text) const;
  std::filesystem::path write_control(std::string_view name, std::string_view text) const;
  std::filesystem::path write_art(std::string_view name, std::span<const std::uint8_t> bytes) const;
  std::filesystem::path write_locale(std::string_view name, std::span<const std::uint8_t> bytes) const;
  std::filesystem::path write_movie(std::string_view name, std::span<const std::uint8_t> bytes) const;

 private:
  TempDir dir_;
};

}  // namespace kvq_testkit
