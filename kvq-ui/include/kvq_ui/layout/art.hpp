#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/images.hpp"

// The pictures and fonts a screen's elements draw with, loaded once while
// the screen loads, the small icons of weeicons.fsh, and the elements'
// animation timers.
namespace kvq_game::layout::art {

using kvq_formats::lc::ControlTemplates;
using kvq_formats::lc::LcElement;
using screen::Screen;

struct ArtRequest {
  std::string file;  // as the script wrote it
  std::uint64_t index = 0;
  friend bool operator==(const ArtRequest&, const ArtRequest&) = default;
};

// The art files of one load, each read, parsed and decoded at most once.
// A missing, unreadable or undecodable file counts as one without entries.
class ArtFiles {
 public:
  explicit ArtFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  // None when the file is missing, unreadable or its directory is bad.
  const kvq_formats::fsh::ShpiFile* directory(std::string_view name);
  std::uint64_t entry_count(std::string_view name);
  const std::vector<kvq_assets::texture::DecodedTexture>& textures(std::string_view name);

 private:
  struct File {
    std::string name;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<kvq_formats::fsh::ShpiFile> directory;
    std::optional<std::vector<kvq_assets::texture::DecodedTexture>> textures;
  };
  File& file(std::string_view name);

  std::filesystem::path folder_;
  std::deque<File> files_;  // few per screen; references stay valid as it grows
};

struct ArtIcons {
  std::optional<std::uint64_t> glint_icon;
  std::optional<std::uint64_t> color_box_icon;
  std::optional<std::array<std::uint64_t, 6>> picker_arrows;
  std::optional<std::array<std::uint64_t, 4>> parts_icons;
  std::array<std::uint64_t, 8> controller_arcs{};
};

struct ArtGathering {
  std::vector<ArtRequest> requests;  // in order of first request, each once
  ArtIcons icons;
};

inline constexpr std::uint64_t kPointerEntries = 34;

// Frame ranges stop at their file's entry count (one DEBUG "layout art entry
// missing" per range that goes past it), so a range written as 2^31 frames
// costs no more than the file holds.
ArtGathering gather_art_requests(std::span<const LcElement> elements, const ControlTemplates* templates,
                                 ArtFiles& files);

// Uploads each distinct request's first level into `pictures`; a missing
// entry logs DEBUG "layout art entry missing".
void load_screen_art(kvq_renderer::images::ImageUpload& upload, ArtFiles& files,
                     std::span<const ArtRequest> requests, Screen& screen);

// The lower-cased, sorted, distinct font names the elements use.
std::vector<std::string> screen_font_names(std::span<const LcElement> elements, const ControlTemplates* templates);
void load_screen_fonts(kvq_renderer::images::ImageUpload& upload, const std::filesystem::path& art_folder,
                       std::span<const LcElement> elements, const ControlTemplates* templates, Screen& screen);

void init_screen_animations(Screen& screen);

}  // namespace kvq_game::layout::art
