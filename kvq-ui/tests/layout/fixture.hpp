#pragma once

// Shared pieces of the screen-loading tests: a FEData tree, art and font
// files, templates and a load environment that reads no real environment.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace screenload_fixture {

namespace lt = kvq_testkit::layout_text;
namespace lc = kvq_formats::lc;

// An FSH file of `count` entries named e0, e1, ... (or the given names),
// each w x h pixels.
inline std::vector<std::uint8_t> fsh_file(std::size_t count, std::vector<std::string> names = {},
                                          std::uint16_t w = 2, std::uint16_t h = 2) {
  namespace f = kvq_testkit::fsh;
  f::ShpiFilePlan plan;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4, static_cast<std::uint8_t>(i));
    const std::string name = i < names.size() ? names[i] : "e" + std::to_string(i);
    plan.entries.push_back({name, {f::image_block_rgba(f::PixelFormat::Argb32, w, h, px)}, std::nullopt});
  }
  return f::write_shpi(plan).bytes;
}

inline std::vector<std::uint8_t> font_file() {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  const kvq_testkit::FntGlyph glyphs[] = {{'A', 6, 8, 0, 0, 7, 0, 0}, {' ', 1, 1, 7, 7, 4, 0, 0}};
  return kvq_testkit::fntf_font(glyphs, atlas);
}

inline std::string lay(std::initializer_list<lt::LayElement> elements) {
  const std::vector<lt::LayElement> v(elements);
  return lt::lay_script(v);
}

// A template text with a description, so the loader keeps it.
inline std::string control(lt::TemplateText t) {
  t.control.insert(t.control.begin(), {"description", "test class"});
  return lt::control_template_text(t);
}

inline std::shared_ptr<const lc::ControlTemplates> templates_of(std::initializer_list<lt::TemplateText> texts) {
  auto t = std::make_shared<lc::ControlTemplates>();
  for (const auto& text : texts) {
    lc::LcTemplate parsed = lc::parse_lc_templates(lt::control_template_text(text));
    std::string key = kvq_formats::text::unicode_lower(parsed.id);
    t->insert_or_assign(std::move(key), std::move(parsed));
  }
  return t;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The title's own look with no switches and no system layouts folder.
inline kvq_game::layout::loader::LayoutEnv title_env() { return {}; }

struct Tree {
  kvq_testkit::FeDataTree tree;
  kvq_renderer::images::HeadlessImageUpload upload;
  kvq_assets::GameDataRoot root{tree.root()};
};

}  // namespace screenload_fixture
