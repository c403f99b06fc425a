/*
 * Keeps the pictures that screen elements show, in two steps: screen.pictures holds uploaded
 * images by file and entry number, and element_pictures maps an element index to one of those
 * keys. Loading decodes a file's entry list, uploads the wanted entry and stores its handle and
 * size; showing only writes the key. Setters that take an element index first ask
 * panels::owning_screen which screen or panel holds it, and then work on that screen's own maps
 * with its local index. Because the two maps are separate, a key may name a picture that isn't
 * stored, and readers must handle that.
 */
#include "kvq_ui/layout/pictures.hpp"

#include <algorithm>
#include <array>

#include "fe_file.hpp"
#include "kvq_base/log.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"

namespace kvq_game::layout::pictures {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");

using records::PictureKey;
using records::PictureKeyView;

bool is_cached(const Screen& s, std::string_view file, std::uint64_t entry) {
  return s.pictures.find(PictureKeyView{file, entry}) != s.pictures.end();
}

// Assigning into an existing entry reuses its text, so a repeated call
// allocates nothing.
void show(Screen& s, std::uint64_t element, std::string_view file, std::uint64_t entry) {
  const auto it = s.element_pictures.find(element);
  if (it == s.element_pictures.end()) {
    s.element_pictures.emplace(element, PictureKey{std::string(file), entry});
    return;
  }
  if (it->second.file != file) it->second.file.assign(file);
  it->second.entry = entry;
}

// True only when the element already has exactly this key. It says nothing about whether the
// picture itself is stored.
bool shows(const Screen& s, std::uint64_t element, std::string_view file, std::uint64_t entry) {
  const auto it = s.element_pictures.find(element);
  return it != s.element_pictures.end() && it->second.entry == entry && it->second.file == file;
}

// Uploads entry n of the decoded list when present and usable.
bool upload_listed(Screen& s, ImageUpload& upload, std::span<const kvq_assets::texture::DecodedTexture> list,
                   std::string_view file, std::uint64_t n) {
  if (n >= list.size()) return false;
  return upload_cached_entry(s, upload, file, n, list[n]);
}

}  // namespace

bool upload_cached_entry(Screen& screen, ImageUpload& upload, std::string_view file, std::uint64_t entry,
                         const kvq_assets::texture::DecodedTexture& texture) {
  // A texture without levels has no image to upload, so nothing is stored and the caller gets
  // false.
  if (texture.levels.empty()) return false;
  const auto image = kvq_renderer::images::single_level_image(texture.levels.front(), texture.width, texture.height);
  const auto handle = upload.upload_image(image);
  // Cached expression results are dropped on each upload, so no value worked out before this
  // picture was stored is served afterwards.
  screen.expr_cache.borrow_mut()->clear();
  // A second upload under the same key replaces the handle and size. Elements refer to pictures by
  // key, so they pick up the new one without being touched.
  screen.pictures.insert_or_assign(
      PictureKey{std::string(file), entry},
      Picture{handle, static_cast<float>(texture.width), static_cast<float>(texture.height)});
  return true;
}

// Stores the picture in this very screen without assigning it to an element. A picture that is
// already stored costs no file read; a missing or unusable entry is ignored without a report.
void load_picture_for_element(Screen& screen, ImageUpload& upload, const GameDataRoot& root,
                              std::string_view folder, std::string_view file, std::uint64_t entry) {
  if (is_cached(screen, file, entry)) return;
  const auto list = fe_file::load_fsh_entries(root, folder, file);
  upload_listed(screen, upload, list, file, entry);
}

namespace {
// Expects e to be local to s. An empty file name clears the element's picture. A stored picture is
// shown at once, and otherwise the file is read and the key is written only after a successful
// upload.
void set_own_picture(Screen& s, ImageUpload& upload, const GameDataRoot& root, std::string_view folder,
                     std::uint64_t e, std::string_view file, std::uint64_t entry) {
  if (file.empty()) {
    s.element_pictures.erase(e);
    return;
  }
  if (is_cached(s, file, entry)) {
    show(s, e, file, entry);
    return;
  }
  const auto list = fe_file::load_fsh_entries(root, folder, file);
  // An entry past the end of the list clears the element, and an empty list takes this path for
  // any entry. An entry that is in the list but has no levels is different: the element keeps the
  // key it had before.
  if (entry >= list.size()) {
    s.element_pictures.erase(e);
    return;
  }
  if (upload_listed(s, upload, list, file, entry)) show(s, e, file, entry);
}
}  // namespace

void set_element_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::string_view folder,
                         std::uint64_t element, std::string_view file, std::uint64_t entry) {
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return;
  set_own_picture(*owner->first, upload, root, folder, owner->second, file, entry);
}

// A logo uses two neighbouring entries of its file, and the element is given a picture only when
// both are stored. The key names the first of the pair.
void set_car_logo_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                          std::string_view logo, std::uint16_t number) {
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return;
  Screen& s = *owner->first;
  const std::uint64_t e = owner->second;
  // A number with its top bit set, 0x8000 or above, means no logo, just as an empty name does.
  if ((number & 0x8000u) != 0 || logo.empty()) {
    s.element_pictures.erase(e);
    return;
  }
  std::string file(logo);
  file += ".fsh";
  // Widened before doubling, so the product can't wrap. Number 3 gives b = 6 and the pair 6 and 7.
  const std::uint64_t b = std::uint64_t{number} * 2;
  if (shows(s, e, file, b)) return;
  // Only the first entry decides whether the file is read. Both are then uploaded from one decoded
  // list, and a missing one is logged without stopping the other.
  if (!is_cached(s, file, b)) {
    const auto list = fe_file::load_fsh_entries(root, "Art", file);
    for (const std::uint64_t n : {b, b + 1}) {
      if (!upload_listed(s, upload, list, file, n)) {
        KVQ_DEBUG("car logo entry missing", field("file", file), field("entry", n));
      }
    }
  }
  if (is_cached(s, file, b) && is_cached(s, file, b + 1)) {
    show(s, e, file, b);
  } else {
    s.element_pictures.erase(e);
  }
}

// Sets entry 0 of the file as the element's picture, makes sure both shadow entries are stored in
// the same screen, then records the two texts and the style. The record is written even when the
// picture could not be loaded, and a repeated call replaces it.
void load_player_picture(Screen& screen, ImageUpload& upload, const GameDataRoot& root, std::uint64_t element,
                         std::string_view file, std::string first_text, std::string second_text,
                         std::int64_t style) {
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return;
  Screen& s = *owner->first;
  const std::uint64_t e = owner->second;
  set_own_picture(s, upload, root, "Art", e, file, 0);
  for (const std::uint64_t n : {0u, 1u}) {
    if (!is_cached(s, "LicenseShadow.fsh", n)) load_picture_for_element(s, upload, root, "Art", "LicenseShadow.fsh", n);
  }
  s.player_pictures.insert_or_assign(e, records::PlayerPictureRecord{std::move(first_text), std::move(second_text), style});
}

// Visits the panels first, so a HUD widget inside a nested panel gets the pictures in that panel's
// own store. A screen with no HUD widget of its own loads nothing for itself.
void load_hud_pictures(Screen& screen, ImageUpload& upload, const GameDataRoot& root) {
  for (auto& [key, panel] : screen.panels) {
    if (panel) load_hud_pictures(*panel, upload, root);
  }
  if (std::find(screen.kinds.begin(), screen.kinds.end(), widget_kind::WidgetKind::HUD) == screen.kinds.end()) return;
  for (std::uint64_t n = 1; n <= 14; ++n) load_picture_for_element(screen, upload, root, "Art", "hud.fsh", n);
}

// Looks only in the given screen, not in its panels. The result points into screen.pictures, so it
// must not be kept once that entry may be removed.
const Picture* cached_picture(const Screen& screen, std::uint64_t entry) {
  const auto it = screen.pictures.find(PictureKeyView{"weeicons.fsh", entry});
  return it == screen.pictures.end() ? nullptr : &it->second;
}

// Expects an index local to this screen. There is no rectangle when the element has no key or when
// the key's picture isn't stored.
std::optional<PictureRect> element_picture_rect(const Screen& screen, std::uint64_t element) {
  if (element >= screen.elements.size()) return std::nullopt;
  const auto key = screen.element_pictures.find(element);
  if (key == screen.element_pictures.end()) return std::nullopt;
  const auto pic = screen.pictures.find(key->second);
  if (pic == screen.pictures.end()) return std::nullopt;
  const float pw = pic->second.width, ph = pic->second.height;
  const auto [ew, eh] = geometry::element_size(screen, screen.elements[element], 0);
  std::pair<float, float> pan{0.0f, 0.0f};
  if (const auto d = screen.drag_offsets.find(element); d != screen.drag_offsets.end()) pan = d->second;
  // The offset is held between 0 and the part of the picture that overhangs the element. A picture
  // 300 wide in an element 200 wide turns a pan of 150 into 100. If the picture is 100 wide the
  // limit is -100, and the outer max, applied last, brings the result back to 0.
  const float x = std::max(std::min(pan.first, pw - ew), 0.0f);
  const float y = std::max(std::min(pan.second, ph - eh), 0.0f);
  return PictureRect{x, y, pw, ph};
}

// Remembers where the pointer and the picture offset were when the drag began. The drag is
// recorded even when there is no rectangle, with offsets of 0, and the return value tells the two
// cases apart.
bool begin_picture_drag(Screen& screen, std::uint64_t element, float pointer_x, float pointer_y) {
  const auto owner = panels::owning_screen(screen, element);
  if (!owner) return false;
  Screen& s = *owner->first;
  const auto rect = element_picture_rect(s, owner->second);
  s.picture_drag = screen::PictureDrag{owner->second, pointer_x, pointer_y, rect ? rect->x : 0.0f, rect ? rect->y : 0.0f};
  return rect.has_value();
}

// Starts from a copy of the recorded classes and appends logos without a picture key and list
// boxes without a list. Elements inside panels aren't counted. Sorting orders the pairs by name,
// then by count.
std::vector<std::pair<std::string, std::uint32_t>> undrawn_widget_counts(const Screen& screen) {
  auto out = screen.undrawn_classes;
  std::uint32_t logos = 0, lists = 0;
  for (std::size_t i = 0; i < screen.elements.size(); ++i) {
    const auto& id = screen.elements[i].id;
    if (id == "KVQ5.CarLogo" && !screen.element_pictures.contains(i)) ++logos;
    if (id == "KVQ5.ListBox" && !screen.lists.contains(i)) ++lists;
  }
  if (logos > 0) out.emplace_back("KVQ5.CarLogo", logos);
  if (lists > 0) out.emplace_back("KVQ5.ListBox", lists);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kvq_game::layout::pictures
