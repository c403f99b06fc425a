/*
 * Builds small screens in memory for the drawing tests, so that expected sprites can be counted
 * and told apart by texture id. A screen starts in screen_of from a generated layout script, and
 * add_fonts and add_picture then write straight into its font and picture maps. TableTexts
 * supplies accessor values from a map that a test can change between frames.
 */
#pragma once

// Shared pieces of the drawing tests: a screen with a white image, one
// font under the names the drawers look up, and pictures in the cache.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_renderer/sprite.hpp"

namespace draw_fixture {

using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;

inline constexpr kvq_renderer::scene::TextureId kWhite = 77;

// The generated font holds glyphs for 'A' and the space only, so a test can count one sprite for
// each A it draws.
inline kvq_game::text::FeFont test_font() {
  kvq_renderer::images::HeadlessImageUpload upload;
  return kvq_game::text::load_fe_font(upload,
                                      kvq_formats::fnt::parse_fntf_font(screenload_fixture::font_file()).value());
}

inline kvq_game::layout::screen::Screen screen_of(std::vector<screenload_fixture::lt::LayElement> elements = {},
                                                  std::shared_ptr<const kvq_formats::lc::ControlTemplates> t = nullptr,
                                                  std::shared_ptr<const kvq_formats::fe_strings::FeStringTables> s =
                                                      nullptr) {
  auto scr = kvq_game::layout::screen::make_screen(
      kvq_formats::lc::parse_lc_layout(screenload_fixture::lt::lay_script(elements)), std::move(t), std::move(s));
  scr.white_texture = kWhite;
  return scr;
}

inline void add_fonts(kvq_game::layout::screen::Screen& s, std::initializer_list<std::string> names) {
  for (const auto& n : names) s.fonts.insert_or_assign(n, test_font());
}

inline void add_picture(kvq_game::layout::screen::Screen& s, std::string file, std::uint64_t entry,
                        kvq_renderer::scene::TextureId image, float w, float h) {
  // A second call with the same file and entry replaces the picture, so a test can swap a texture
  // without clearing the map.
  s.pictures.insert_or_assign(kvq_game::layout::records::PictureKey{std::move(file), entry},
                              kvq_game::layout::records::Picture{image, w, h});
}

inline bool near(float a, float b, float eps = 1e-5f) { return std::abs(a - b) <= eps; }

// Accessor texts from a table.
struct TableTexts final : kvq_game::layout::widgets::AccessorTexts {
  // The transparent comparator lets find() take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string_view> accessor_text(std::string_view path) const override {
    const auto it = values.find(path);
    if (it == values.end()) return std::nullopt;
    // The view points into the map's own string, so it holds only until that value is changed or
    // erased.
    return std::string_view(it->second);
  }
};

}  // namespace draw_fixture
