#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A synthetic DashHud folder: dials and needles (day and night, km/h and
// mph), the start lights with their outlines, the circles, icons, car and
// people pictures, the result art and three FNTF fonts. Pictures are small
// painted shapes; the fonts draw every printable ASCII character (the
// digits, ':', '.' and '-' in the dials' own shapes, the rest as the menus'
// dot font draws them).
namespace kvq_testkit::dash_hud {

struct DashHudOptions {
  // Entries of the dial files: the default dials pick entry 4 of the
  // speedometer and entry 6 of the tachometer, needle entry 2.
  unsigned speedo_entries = 5;
  unsigned tach_entries = 7;
  unsigned needle_entries = 3;
  bool with_fonts = true;
  bool with_tach_needle = true;
};

using NamedFile = std::pair<std::string, std::vector<std::uint8_t>>;

std::vector<NamedFile> dash_hud_files(const DashHudOptions& options = {});

// A font of printable ASCII; glyphs `scale` x 5 wide and `scale` x 7 high.
std::vector<std::uint8_t> hud_font(unsigned scale);
// The results tables' font: the same shapes in dots one wide and two high,
// each character as wide as its shape (a hyphen three dots), two apart.
std::vector<std::uint8_t> hud_table_font();

// Writes every file into `folder` (created as needed).
void write_dash_hud(const std::filesystem::path& folder, const DashHudOptions& options = {});

}  // namespace kvq_testkit::dash_hud
