/*
 * Turns decoded FSH entries into uploaded pictures and attaches them to a Screen. Chronicle
 * pictures are stitched from tiles on the CPU and uploaded as one image, while track art uploads
 * its entries singly. Both share the screen's picture cache, keyed by file name and entry number,
 * with kAssembledPictureEntry marking a stitched canvas. Calls that take an element first resolve
 * it to its owning screen and do nothing when there is none. The career tabs and their two fonts
 * are stored on the screen directly.
 */
#include "kvq_ui/layout/tile_art.hpp"

#include <algorithm>
#include <cstring>

#include "fe_file.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/queries.hpp"

namespace kvq_game::layout::tile_art {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");

using kvq_assets::texture::DecodedTexture;
using records::kAssembledPictureEntry;
using records::PictureKey;
using records::PictureKeyView;

// Cuts trailing NUL padding so that a fixed-width stored name compares equal to a plain literal.
std::string_view stored_name(const DecodedTexture& t) {
  std::string_view n = t.name;
  while (!n.empty() && n.back() == '\0') n.remove_suffix(1);
  return n;
}

}  // namespace

// Lays the tiles out row by row and returns four bytes per pixel, zero where no tile wrote. The
// first two entries are not tiles. The run of leading tiles named 1111 gives the column count: 14
// entries leave 12 tiles, and 4 leading 1111 tiles make 4 columns and 3 rows.
std::optional<ChronicleCanvas> assemble_chronicle_canvas(std::span<const DecodedTexture> list, std::string_view file) {
  const std::span<const DecodedTexture> tiles = list.size() < 3 ? std::span<const DecodedTexture>{} : list.subspan(2);
  std::size_t c = 0;
  while (c < tiles.size() && stored_name(tiles[c]) == "1111") ++c;
  if (tiles.empty() || c == 0) {
    KVQ_DEBUG("chronicle picture has no `1111` tiles", field("file", file), field("entries", list.size()));
    return std::nullopt;
  }
  // Integer division drops an incomplete last row: 13 tiles in 4 columns give 3 rows and the last
  // tile is ignored. Since c is at most the tile count, r is at least 1.
  const std::size_t r = tiles.size() / c;
  std::uint64_t w = 0, h = 0, tile_pixels = 0;
  // The first row sets the canvas width and the first column its height. Tiles elsewhere may
  // differ in size, which is why the copy below clips.
  for (std::size_t j = 0; j < c; ++j) w += tiles[j].width;
  for (std::size_t i = 0; i < r; ++i) h += tiles[i * c].height;
  for (std::size_t k = 0; k < r * c; ++k) tile_pixels += std::uint64_t{tiles[k].width} * tiles[k].height;
  if (w == 0 || h == 0) return std::nullopt;
  // The tiles' sizes come from the file: a canvas far larger than its tiles
  // would allocate what the file does not hold.
  if (w > kMaxCanvasSide || h > kMaxCanvasSide || w * h > 2 * tile_pixels) {
    KVQ_DEBUG("chronicle picture too large", field("file", file), field("width", w), field("height", h));
    return std::nullopt;
  }
  ChronicleCanvas canvas{std::vector<std::uint8_t>(w * h * 4, 0), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  std::uint64_t y = 0;
  for (std::size_t i = 0; i < r; ++i) {
    std::uint64_t x = 0;
    for (std::size_t j = 0; j < c; ++j) {
      const DecodedTexture& t = tiles[i * c + j];
      // The bounds test must precede the subtractions below, because h - y and w - x are unsigned
      // and would wrap for a tile starting outside the canvas.
      if (!t.levels.empty() && x < w && y < h) {
        const auto& px = t.levels.front();
        const std::uint64_t lines = std::min<std::uint64_t>(t.height, h - y);
        const std::uint64_t run = std::min<std::uint64_t>(t.width, w - x);
        const std::uint64_t stride = std::uint64_t{t.width} * 4;
        for (std::uint64_t k = 0; k < lines; ++k) {
          const std::uint64_t from = stride * k;
          // A tile whose pixel data is shorter than its stated size contributes only its complete
          // lines; the rest of its area stays zero.
          if (from + run * 4 > px.size()) break;
          std::memcpy(canvas.pixels.data() + ((y + k) * w + x) * 4, px.data() + from, run * 4);
        }
      }
      // Position advances even for a tile without levels, so its neighbours keep their places.
      x += t.width;
    }
    y += tiles[i * c].height;
  }
  return canvas;
}

// Points an element at the stitched picture for a file. An empty name removes the element's
// picture, an unchanged name returns at once, and a file already in the cache is only relinked.
// Otherwise the file is loaded, stitched and uploaded; if stitching fails, the element loses its
// previous picture too.
void set_chronicle_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                           std::string_view file) {
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return;
  Screen& s = *owner->first;
  const std::uint64_t e = owner->second;
  if (file.empty()) {
    s.element_pictures.erase(e);
    return;
  }
  if (const auto it = s.element_pictures.find(e);
      it != s.element_pictures.end() && it->second.entry == kAssembledPictureEntry && it->second.file == file) {
    return;
  }
  if (s.pictures.find(PictureKeyView{file, kAssembledPictureEntry}) != s.pictures.end()) {
    s.element_pictures.insert_or_assign(e, PictureKey{std::string(file), kAssembledPictureEntry});
    return;
  }
  const auto list = fe_file::load_fsh_entries(root, "Chron", file);
  auto canvas = assemble_chronicle_canvas(list, file);
  if (!canvas) {
    s.element_pictures.erase(e);
    return;
  }
  const auto handle =
      upload.upload_image(kvq_renderer::images::single_level_image(std::move(canvas->pixels), canvas->width, canvas->height));
  s.expr_cache.borrow_mut()->clear();
  s.pictures.insert_or_assign(PictureKey{std::string(file), kAssembledPictureEntry},
                              records::Picture{handle, static_cast<float>(canvas->width),
                                               static_cast<float>(canvas->height)});
  s.element_pictures.insert_or_assign(e, PictureKey{std::string(file), kAssembledPictureEntry});
}

// Uploads an entry on first use and reuses the handle afterwards. The entry must still be present
// in the span on a cache hit, because the centre offsets are read from it and are not part of the
// cached record.
std::optional<TrackArtPicture> cache_track_art_entry(std::span<const DecodedTexture> entries, std::string_view file,
                                                     PictureCache& cache, ImageUpload& upload, std::uint64_t entry) {
  if (entry >= entries.size() || entries[entry].levels.empty()) return std::nullopt;
  const DecodedTexture& t = entries[entry];
  auto it = cache.find(PictureKeyView{file, entry});
  if (it == cache.end()) {
    const auto handle = upload.upload_image(kvq_renderer::images::single_level_image(t.levels.front(), t.width, t.height));
    it = cache.insert_or_assign(PictureKey{std::string(file), entry},
                                records::Picture{handle, static_cast<float>(t.width), static_cast<float>(t.height)})
             .first;
  }
  return TrackArtPicture{it->second.image, it->second.width, it->second.height, static_cast<float>(t.center_x),
                         static_cast<float>(t.center_y)};
}

void load_track_art(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                    std::span<const TrackArtRequest> requests) {
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return;
  Screen& s = *owner->first;
  std::vector<records::TrackArtRecord> records;
  records.reserve(requests.size());
  for (const TrackArtRequest& r : requests) {
    const std::string file = r.art_name + ".fsh";
    const auto list = fe_file::load_fsh_entries(root, "TrackArt", file);
    auto base = cache_track_art_entry(list, file, s.pictures, upload, 0);
    // The request stores the overlay entry less one, so 0 means entry 1, as entry 0 is the base.
    // Widening before the addition keeps a narrower field from wrapping back to 0.
    auto overlay = cache_track_art_entry(list, file, s.pictures, upload, std::uint64_t{r.overlay_entry_minus_one} + 1);
    // Mirrors the overlay within the base horizontally. With a base at x 0 of width 256 and an
    // overlay at x 10 of width 20, the new x is 256 + 0 - 10 - 20 = 226.
    if (r.mirrored == 1 && base && overlay) overlay->x = base->width + base->x - overlay->x - overlay->width;
    // A record is added even when a picture is absent, so record positions match request
    // positions.
    records.push_back({r.label, base, overlay});
  }
  s.track_art.insert_or_assign(owner->second, std::move(records));
}

// Returns nullopt when the file cannot be read or parsed; nothing is uploaded in either case.
std::optional<text::FeFont> load_art_font(const GameDataRoot& root, std::string_view folder, ImageUpload& upload,
                                          std::string_view file) {
  const auto bytes = fe_file::read_fe_file(root, folder, file);
  if (!bytes) return std::nullopt;
  auto fntf = kvq_formats::fnt::parse_fntf_font(*bytes);
  if (!fntf) return std::nullopt;
  return text::load_fe_font(upload, std::move(*fntf));
}

void load_career_tabs(Screen& screen, ImageUpload& upload, const GameDataRoot& root) {
  const auto list = fe_file::load_fsh_entries(root, "Art", "careertabs.fsh");
  records::CareerTabs tabs;
  tabs.tab1 = queries::named_fsh_picture(upload, list, "Tab1");
  tabs.tab2 = queries::named_fsh_picture(upload, list, "Tab2");
  tabs.tab3 = queries::named_fsh_picture(upload, list, "Tab3");
  tabs.small_font = load_art_font(root, "Art", upload, "univers7b.ffn");
  tabs.large_font = load_art_font(root, "Art", upload, "univers11b.ffn");
  screen.career_tabs.reset();
  screen.career_tabs = std::move(tabs);
}

}  // namespace kvq_game::layout::tile_art
