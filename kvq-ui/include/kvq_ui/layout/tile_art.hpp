#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/images.hpp"

// Pictures built from several FSH entries or placed by their entries'
// placement pairs: chronicle pictures assembled from a grid of tiles, track
// maps with their overlay, and the career picker's tabs and fonts.
namespace kvq_game::layout::tile_art {

using kvq_assets::GameDataRoot;
using kvq_renderer::images::ImageUpload;
using records::TrackArtPicture;
using screen::Screen;

// A canvas side past this, or a canvas of more than twice its tiles'
// pixels, is refused.
inline constexpr std::uint64_t kMaxCanvasSide = 8192;

// The tiles of "Chron/<file>" (entries from 2 on, as many columns as lead
// with the name "1111") assembled into one picture, cached under the file
// and the entry u64 maximum.
struct ChronicleCanvas {
  std::vector<std::uint8_t> pixels;  // RGBA8
  std::uint32_t width = 0, height = 0;
};
// None when there are no tiles (logged), the canvas is empty or it is
// refused for its size (logged with `width` and `height`).
std::optional<ChronicleCanvas> assemble_chronicle_canvas(std::span<const kvq_assets::texture::DecodedTexture> entries,
                                                         std::string_view file);

void set_chronicle_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                           std::string_view file);

struct TrackArtRequest {
  std::string art_name;  // the file is the name followed by ".fsh"
  std::string label;
  std::uint8_t overlay_entry_minus_one = 0;
  std::uint8_t mirrored = 0;  // 1 = mirrored
};

void load_track_art(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                    std::span<const TrackArtRequest> requests);

using PictureCache = std::unordered_map<records::PictureKey, records::Picture, records::PictureKeyHash,
                                        records::PictureKeyEq>;
// Looked up in the cache before uploading; the expression caches are left alone.
std::optional<TrackArtPicture> cache_track_art_entry(std::span<const kvq_assets::texture::DecodedTexture> entries,
                                                     std::string_view file, PictureCache& cache,
                                                     ImageUpload& upload, std::uint64_t entry);

void load_career_tabs(Screen& screen, ImageUpload& upload, const GameDataRoot& root);

// None when the font is missing, unreadable or bad.
std::optional<text::FeFont> load_art_font(const GameDataRoot& root, std::string_view folder, ImageUpload& upload,
                                          std::string_view file);

}  // namespace kvq_game::layout::tile_art
