#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Synthetic HD texture pack trees: a folder (or its x4 sub-folder) of PNG
// and KTX2 files with an optional pack.txt.
namespace kvq_testkit::hdpack {

struct HdPackPlan {
  std::optional<std::string> pack_txt = std::string("scale=4\n");
  bool in_x4 = false;  // files go to <dir>/x4
  // Relative paths ("/" separated) and their bytes.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
};

// Writes the tree below `dir` and returns the folder that holds the files.
std::filesystem::path write_hd_pack(const std::filesystem::path& dir, const HdPackPlan& plan);

// A PNG of the size with a gradient and the given alpha.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height,
                                   std::uint8_t alpha = 255);
// A KTX2 file of BC7 levels of one solid block, `levels` levels from the size.
std::vector<std::uint8_t> ktx2_file(std::uint32_t width, std::uint32_t height,
                                    unsigned levels = 1);

}  // namespace kvq_testkit::hdpack
