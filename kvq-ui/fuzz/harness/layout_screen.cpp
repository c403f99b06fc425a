// A layout script and class templates through make_screen, then every
// element's property, reference and geometry lookups, then two frames of
// the draw pass with run-time state on every element, so the script's bytes
// reach every drawer. Input: the script, then each template text after a
// NUL byte.
#include <memory>
#include <string>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"
#include "layout_input.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/text.hpp"

namespace {

using namespace kvq_game::layout;
namespace lc = kvq_formats::lc;

kvq_game::text::FeFont default_font() {
  kvq_formats::fnt::FntfFont f;
  for (std::uint16_t c = 32; c < 256; c += 3) {
    kvq_formats::fnt::FntfGlyph g;
    g.char_code = c;
    g.width = static_cast<std::uint8_t>(c % 7);
    g.height = 9;
    g.advance = static_cast<std::int8_t>(c % 9 - 2);
    f.glyphs.push_back(g);
  }
  f.line_height = 11;
  kvq_renderer::images::HeadlessImageUpload up;
  return kvq_game::text::load_fe_font(up, f);
}

struct AnyTexts final : widgets::AccessorTexts {
  std::optional<std::string_view> accessor_text(std::string_view path) const override {
    if (path.size() % 3 == 0) return std::nullopt;
    return std::string_view("12,345 %s");
  }
};

void draw_twice(screen::Screen& s, const kvq_formats::fe_strings::FeStringTables* strings) {
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    s.indicator_levels[i] = static_cast<std::int32_t>(i * 37 % 140) - 20;
    s.checkbox_states[i] = (i & 1) != 0;
    s.slider_states[i] = {static_cast<std::int32_t>(i % 5), static_cast<std::int32_t>(i % 4)};
    s.knockout_tracks[i] = {i % 4, i % 3};
    s.element_pictures[i] = {"art.fsh", 0};
    // Rows of every kind for the list drawers, an edit text of a two-byte
    // character, a colour-box colour.
    s.lists[i].rows = {records::TextRow{"ab"}, records::BarRow{"c"}, records::SwatchRow{1, 2, 3, 4},
                       records::EntryRow{"d"}, records::MultiLineRow{3, (i & 1) != 0, std::string("e")},
                       records::SecondBarRow{"f"}, records::TextRow{"g"}};
    s.list_selection[i] = static_cast<std::uint32_t>(i % 3);
    s.list_scroll[i] = i % 2;
    s.input_texts[i] = "x\xC3\xA9";
    s.color_box_colors[i] = 0xFF00FF00u + static_cast<std::uint32_t>(i);
  }
  records::ControllerEntry pad;
  pad.active = 1;
  pad.axis_mask = 0xFF;
  pad.axes.fill(40000);
  s.controllers = {pad};
  s.deadzones = {records::DeadzoneTable{}};
  // The last element holds the focus with its popup open.
  if (!s.elements.empty()) {
    s.focus = s.elements.size() - 1;
    s.focus_engaged = true;
  }
  pointer::set_screen_pointer(s, pointer::Point{100.0f, 100.0f});
  s.hover_ms = 2000;
  const AnyTexts texts;
  std::vector<kvq_renderer::sprite::Sprite> out;
  std::vector<draw::UndrawnElement> report;
  for (const std::uint32_t clock : {70000u, 4'000'000'000u}) {
    s.clock_ms = clock;
    s.clock_ticks = clock / 8;
    out.clear();
    draw::draw_screen_into(s, {16.0f / 9.0f, strings, 1, &texts}, out, &report, true);
    for (const auto& sp : out) kvq_fuzz::keep(sp.colour[3]);
  }
}

void run(std::span<const std::uint8_t> in) {
  auto [elements, templates] = kvq_fuzz_layout::split_layout_input(in);
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  strings->fe_texts = {{1, "One"}, {12, "%control.size.width%"}};
  screen::Screen s = screen::make_screen(elements, templates, strings);
  s.fonts.emplace("univers8b.ffn", default_font());
  s.pictures.emplace(records::PictureKey{"art.fsh", 0}, records::Picture{1, 16, 8});
  if (s.kinds.size() != s.elements.size() || s.has_hover.size() != s.elements.size()) __builtin_trap();

  for (const lc::LcElement& e : s.elements) {
    kvq_fuzz::keep(geometry::element_pos(s, e));
    kvq_fuzz::keep(geometry::element_size(s, e, 0));
    kvq_fuzz::keep(geometry::element_extent(s, e));
    kvq_fuzz::keep(geometry::element_base_size(s, e, 0));
    for (const char* key : {"accessor", "width", "spacing", "hackindex"}) {
      kvq_fuzz::keep(props::element_prop_str(s, e, key));
      kvq_fuzz::keep(props::element_prop_number(s, e, key));
    }
    kvq_fuzz::keep(props::resolve_property_reference(s, e, "control.size.width", 0));
    if (const auto t = lc::lc_element_str(e, "text")) {
      kvq_fuzz::keep(props::expand_part_text({s, e, 0}, *t));
    }
    const lc::LcTemplate* t = lc::lc_find_template(*templates, e.id);
    if (t == nullptr) continue;
    for (const auto& [name, part] : t->part_defs) {
      kvq_fuzz::keep(props::part_text(s, e, part, 0));
      kvq_fuzz::keep(geometry::part_measured_size(s, e, part, 0));
      for (const char* ref : {".text", ".size.width", ".pos.y", ".value"}) {
        kvq_fuzz::keep(props::resolve_property_reference(s, e, name + ref, 0));
      }
    }
  }
  draw_twice(s, strings.get());
}

}  // namespace

// The screen holds each element's properties, and the caches a few copies of
// each expression text.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
