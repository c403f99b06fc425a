#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/images.hpp"

// The pictures menu elements show: each FSH entry decoded and uploaded once
// into the screen's picture cache under its file name (as given; the folder
// is not part of the key) and entry number, and the element-picture map
// naming the one each element shows. A cache hit reads no file.
namespace kvq_game::layout::pictures {

using kvq_assets::GameDataRoot;
using kvq_renderer::images::ImageUpload;
using records::Picture;
using screen::Screen;

// Uploads the entry's first level, empties the expression caches and caches
// the picture under (file, entry). False when the entry has no pixels.
bool upload_cached_entry(Screen& screen, ImageUpload& upload, std::string_view file, std::uint64_t entry,
                         const kvq_assets::texture::DecodedTexture& texture);

void load_picture_for_element(Screen& screen, ImageUpload& upload, const GameDataRoot& root,
                              std::string_view folder, std::string_view file, std::uint64_t entry);

// An empty file name, or an entry past the file's (a missing file has none),
// leaves the element without a picture.
void set_element_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::string_view folder,
                         std::uint64_t element, std::string_view file, std::uint64_t entry);

// The logo pair 2k, 2k + 1 of "<name>.fsh" in Art; bit 15 of k means none.
void set_car_logo_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                          std::string_view logo, std::uint16_t number);

void load_player_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                         std::string_view file, std::string first_text, std::string second_text,
                         std::int64_t style);

// Entries 1 to 14 of hud.fsh in every screen (own and panels) with a HUD.
void load_hud_pictures(Screen& screen, ImageUpload& upload, const GameDataRoot& root);

// ("weeicons.fsh", entry) from the cache.
const Picture* cached_picture(const Screen& screen, std::uint64_t entry);

struct PictureRect {
  float x = 0.0f, y = 0.0f;  // the pan offset, clamped into the picture
  float width = 0.0f, height = 0.0f;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};
std::optional<PictureRect> element_picture_rect(const Screen& screen, std::uint64_t element);

// Records the drag on the owning screen; true when the element has a picture.
bool begin_picture_drag(Screen& screen, std::uint64_t element, float pointer_x, float pointer_y);

// The screen's own list plus its car logos without a picture and lists
// without entries, sorted.
std::vector<std::pair<std::string, std::uint32_t>> undrawn_widget_counts(const Screen& screen);

}  // namespace kvq_game::layout::pictures
