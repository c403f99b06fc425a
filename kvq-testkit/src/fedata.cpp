/*
 * Builds a front-end data tree on disk for tests to fill. The constructor makes the folders first;
 * each writer then joins its own fixed folder to the caller's file name, hands that relative path
 * to dir_ and returns the path it gets back.
 */
#include "kvq_testkit/fedata.hpp"

#include <string>

namespace kvq_testkit {
namespace {
std::string in(std::string_view folder, std::string_view name) {
  return "FEData/" + std::string(folder) + "/" + std::string(name);
}
}  // namespace

FeDataTree::FeDataTree() {
  // create_directories makes missing parents too, so FEData needs no entry of its own, and a
  // folder that already exists is no error.
  for (const char* folder : {"GameData", "FEData/Layouts", "FEData/Controls", "FEData/Art", "FEData/Locale",
                             "FEData/Movies"}) {
    std::filesystem::create_directories(root() / folder);
  }
}

std::filesystem::path FeDataTree::write_layout(std::string_view name, std::string_view text) const {
  return dir_.write(in("Layouts", name), text);
}
std::filesystem::path FeDataTree::write_control(std::string_view name, std::string_view text) const {
  return dir_.write(in("Controls", name), text);
}
std::filesystem::path FeDataTree::write_art(std::string_view name, std::span<const std::uint8_t> bytes) const {
  return dir_.write(in("Art", name), bytes);
}
std::filesystem::path FeDataTree::write_locale(std::string_view name, std::span<const std::uint8_t> bytes) const {
  return dir_.write(in("Locale", name), bytes);
}
std::filesystem::path FeDataTree::write_movie(std::string_view name, std::span<const std::uint8_t> bytes) const {
  return dir_.write(in("Movies", name), bytes);
}

}  // namespace kvq_testkit
