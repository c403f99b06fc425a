// Front-end drawing against the 2 ms frame: a 300-element page's template
// parts, pictures and 40 wrapped texts redrawn (allocating nothing after
// the first frame), one text line per glyph, and the shaded outline box.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/fnt.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace {

using namespace kvq_game::layout;
namespace lt = kvq_testkit::layout_text;
namespace lc = kvq_formats::lc;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

kvq_game::text::FeFont bench_font() {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 64;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64 * 8, 15));
  std::vector<kvq_testkit::FntGlyph> glyphs;
  for (std::uint16_t c = 'a'; c <= 'z'; ++c) glyphs.push_back({c, 5, 8, static_cast<std::uint16_t>((c - 'a') * 2), 0, 6, 0, 0});
  glyphs.push_back({' ', 1, 1, 63, 7, 4, 0, 0});
  kvq_renderer::images::HeadlessImageUpload upload;
  return kvq_game::text::load_fe_font(upload,
                                      kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
}

Screen page() {
  lt::TemplateText t;
  t.id = "KVQ5.Tile";
  t.parts = {"box", "pic", "label"};
  t.part_defs = {
      {"box", "rect", {{"pos.value", "0,0"}, {"size.value", "30,20"}, {"color.value", "0xFF204060"}}},
      {"pic", "shape", {{"shapePathName.value", "weeicons.fsh"}, {"shapeIndex.value", "1"}, {"pos.value", "2,2"}}},
      {"label", "text", {{"text.value", "tile"}, {"pos.value", "4,5"}, {"foreColor.value", "0xFFFFFFFF"}}},
  };
  auto templates = std::make_shared<lc::ControlTemplates>();
  lc::LcTemplate parsed = lc::parse_lc_templates(lt::control_template_text(t));
  templates->insert_or_assign("kvq5.tile", std::move(parsed));
  std::vector<lt::LayElement> elements(300, {"KVQ5.Tile", {}});
  Screen s = screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), templates, nullptr);
  s.white_texture = 1;
  s.fonts.insert_or_assign("univers8b.ffn", bench_font());
  s.pictures.insert_or_assign(records::PictureKey{"weeicons.fsh", 1}, records::Picture{2, 16, 16});
  s.pictures.insert_or_assign(records::PictureKey{"weeicons.fsh", 4}, records::Picture{3, 16, 16});
  s.glint_icon = 4;
  return s;
}

void BM_PageRedraw(benchmark::State& state) {
  Screen s = page();
  const auto* font = text_draw::find_font(s, "univers8b.ffn");
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i)
    texts.push_back("a menu text number " + std::string(1, static_cast<char>('a' + i % 26)) +
                    " that wraps over a few lines of its box");
  std::vector<Sprite> out;
  parts::PartBuffers buffers;
  const auto frame = [&] {
    out.clear();
    text_draw::reset_glint_state();
    for (std::size_t i = 0; i < s.elements.size(); ++i) {
      const float x = static_cast<float>(i % 20) * 32, y = static_cast<float>(i / 20) * 32;
      parts::draw_state_parts(s, out, 16.0f / 9.0f, {&s.elements[i], "normal", x, y}, nullptr, buffers);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const text_draw::TextStyle style{{1, 1, 1, 1}, static_cast<std::int32_t>(i % 3), 20, static_cast<float>(i) * 10,
                                       150};
      text_draw::draw_wrapped_text(s, out, 16.0f / 9.0f, *font, texts[i], style,
                                   text_draw::RevealProgress{static_cast<std::int64_t>(20 + i), 1});
    }
  };
  frame();
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(out.data());
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("a redraw allocated");
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["sprites"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PageRedraw)->Unit(benchmark::kMicrosecond);

void BM_DrawFeText(benchmark::State& state) {
  const auto font = bench_font();
  const std::string text = "the quick brown fox jumps over the lazy dog";
  std::vector<Sprite> out;
  std::size_t glyphs = 0;
  for (auto _ : state) {
    out.clear();
    text_draw::draw_fe_text(out, 16.0f / 9.0f, font, text, 10.3f, 20, 300, 1, {1, 1, 1, 1});
    glyphs += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(glyphs));
}
BENCHMARK(BM_DrawFeText);

void BM_PushOutlineBox(benchmark::State& state) {
  Screen s = page();
  std::vector<Sprite> out;
  out.reserve(64);
  for (auto _ : state) {
    out.clear();
    primitives::push_outline_box(s, out, 16.0f / 9.0f, {100, 100, 80, 18});
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PushOutlineBox);

}  // namespace
BENCHMARK_MAIN();
