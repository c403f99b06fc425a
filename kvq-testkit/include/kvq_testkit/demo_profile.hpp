#pragma once

#include <filesystem>

// The demo tree's player profile: SaveData/0DEMO.sav (a new career in the
// demo's catalogues with the demo car in the garage, default settings) and
// SaveData/player.lst naming it, written by the profile writer itself.
namespace kvq_testkit::demo {

inline constexpr const char* kDemoProfile = "DEMO";

std::filesystem::path demo_save_folder(const std::filesystem::path& root);
// Needs the demo tree's catalogues below root (write_demo_data first).
void write_demo_profile(const std::filesystem::path& root);

}  // namespace kvq_testkit::demo
