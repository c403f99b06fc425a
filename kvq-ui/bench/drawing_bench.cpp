// Front-end drawing against the 2 ms frame: a 300-element page's template
// parts, pictures and 40 wrapped texts redrawn (allocating nothing after
// the first frame; goal 0.3 ms), beside a bare loop writing the same sprites,
// the whole draw pass over a 300-element page with 40
// texts, two panels and the help box (goal 0.7 ms, allocating nothing after
// the first frame), one text line per glyph, the shaded outline box, the
// end-of-era step (goal 20 us) and a movie-box overlay step with its draws
// (goal 5 us).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_font.hpp"
#include "redraw_loop.hpp"
#include "kvq_ui/end_of_era.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/movie_overlay.hpp"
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
using kvq_ui_bench::bench_font;

// Builds a screen of 300 elements that share one template of a rect, a picture and a text, so each
// element goes through all three kinds of part.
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
  // The key is the template's id in lower case, while the elements keep the mixed-case spelling.
  templates->insert_or_assign("kvq5.tile", std::move(parsed));
  std::vector<lt::LayElement> elements(300, {"KVQ5.Tile", {}});
  Screen s = screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), templates, nullptr);
  s.white_texture = 1;
  s.fonts.insert_or_assign("univers8b.ffn", bench_font());
  s.pictures.insert_or_assign(records::PictureKey{"weeicons.fsh", 1}, records::Picture{2, 16, 16});
  s.pictures.insert_or_assign(records::PictureKey{"weeicons.fsh", 4}, records::Picture{3, 16, 16});
  // Matches the picture registered above under index 4; the template itself shows index 1.
  s.glint_icon = 4;
  return s;
}

// The page's redraw: every element's parts in its normal state, then the 40 texts.
struct PageRedraw {
  Screen s = page();
  // Looked up in s, so s must stay declared above it. Copying the struct would copy the pointer as
  // it is, still aimed at the first object's font.
  const text_draw::FeFont* font = text_draw::find_font(s, "univers8b.ffn");
  std::vector<std::string> texts;
  // Kept between calls, so each redraw hands the same buffers to every element instead of making
  // new ones.
  parts::PartBuffers buffers;
  PageRedraw() {
    for (int i = 0; i < 40; ++i)
      texts.push_back("a menu text number " + std::string(1, static_cast<char>('a' + i % 26)) +
                      " that wraps over a few lines of its box");
  }
  void operator()(std::vector<Sprite>& out) {
    // Clearing keeps the capacity, so later redraws of the same page fit without growing the list.
    out.clear();
    // This state lives outside the screen; resetting it makes each redraw start from the same
    // point.
    text_draw::reset_glint_state();
    for (std::size_t i = 0; i < s.elements.size(); ++i) {
      // Twenty to a row at 32 units: element 299 lands in column 19, row 14, at (608, 448).
      const float x = static_cast<float>(i % 20) * 32, y = static_cast<float>(i / 20) * 32;
      parts::draw_state_parts(s, out, 16.0f / 9.0f, {&s.elements[i], "normal", x, y}, nullptr, buffers);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const text_draw::TextStyle style{{1, 1, 1, 1}, static_cast<std::int32_t>(i % 3), 20, static_cast<float>(i) * 10,
                                       150};
      text_draw::draw_wrapped_text(s, out, 16.0f / 9.0f, *font, texts[i], style,
                                   text_draw::RevealProgress{static_cast<std::int64_t>(20 + i), 1});
    }
  }
};

void BM_PageRedraw(benchmark::State& state) {
  PageRedraw redraw;
  std::vector<Sprite> out;
  const auto frame = [&] { redraw(out); };
  // The first frame grows the lists and fills the caches, so it must come before the measured run.
  frame();
  kvq_ui_bench::run_allocation_free(state, frame, out);
}
BENCHMARK(BM_PageRedraw)->Unit(benchmark::kMicrosecond);

// The redraw's peer: a bare loop writing the same sprites one by one.
void BM_PageRedrawBareLoop(benchmark::State& state) {
  // The sprites are made once, outside the timing, so that the loop measures the cost of writing
  // them and nothing else.
  PageRedraw redraw;
  std::vector<Sprite> made;
  redraw(made);
  std::vector<Sprite> out;
  const auto frame = [&] {
    out.clear();
    for (const Sprite& sp : made) {
      out.push_back(sp);
      // Makes the compiler treat memory as read after each sprite, so it cannot merge the writes
      // into one block copy.
      benchmark::ClobberMemory();
    }
  };
  frame();
  kvq_ui_bench::run_allocation_free(state, frame, out);
}
BENCHMARK(BM_PageRedrawBareLoop)->Unit(benchmark::kMicrosecond);

// Starts from page() and takes over its templates, fonts and pictures, then replaces some of the
// tiles: one REAL.BLACK, two panels, 40 texts and one element with a help text. That leaves 256
// tiles, at positions 43 to 298.
Screen pass_page() {
  Screen base = page();
  std::vector<lt::LayElement> elements(300, {"KVQ5.Tile", {}});
  elements[0] = {"REAL.BLACK", {}};
  elements[1] = {"KVQ5.PANEL", {{"pos", "0,400"}}};
  elements[2] = {"KVQ5.PANEL", {{"pos", "320,400"}}};
  // Four columns of 150 and rows of 12: text 39 sits at (450, 108). Each box is 140 wide, so
  // neighbours do not overlap.
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    elements[3 + i] = {"KVQ5.Thing",
                       {{"pos", std::to_string(i % 4 * 150) + "," + std::to_string(i / 4 * 12)},
                        {"size", "140,12"}, {"text", "a menu text number " + n}}};
  }
  // The help text number 9 is the key of the string stored below, and the box covers x 100 to 300
  // and y 300 to 340, where the pointer is placed.
  elements[299] = {"KVQ5.Thing", {{"pos", "100,300"}, {"size", "200,40"}, {"helptext", "9"}}};
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  strings->fe_texts[9] = "a help text long enough to wrap over two lines of the help box";
  Screen s = screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), base.templates, strings);
  s.white_texture = 1;
  // Moved out of base, which has no fonts left afterwards; the panels below therefore build their
  // own. The templates are shared, not moved, because the panels still need them.
  s.fonts = std::move(base.fonts);
  s.pictures = std::move(base.pictures);
  s.glint_icon = 4;
  // The keys equal the positions of the two panel elements in the list above.
  for (const std::uint64_t key : {1u, 2u}) {
    std::vector<lt::LayElement> inner(12, {"KVQ5.Tile", {}});
    inner[0] = {"KVQ5.Thing", {{"text", "panel"}}};
    auto panel = std::make_unique<Screen>(screen::make_screen(lc::parse_lc_layout(lt::lay_script(inner)), base.templates, strings));
    panel->white_texture = 1;
    panel->is_panel = true;
    panel->fonts.insert_or_assign("univers8b.ffn", bench_font());
    s.panels.emplace(key, std::move(panel));
  }
  // Inside the help element's box, so that the pass has something to hover over.
  pointer::set_screen_pointer(s, pointer::Point{150.0f, 320.0f});
  s.hover_ms = 2000;
  return s;
}

void BM_DrawScreen(benchmark::State& state) {
  Screen s = pass_page();
  std::vector<Sprite> out;
  const draw::DrawInputs in{16.0f / 9.0f, nullptr, std::nullopt, nullptr};
  const auto frame = [&] {
    out.clear();
    text_draw::reset_glint_state();
    draw::draw_screen_into(s, in, out, nullptr, true);
  };
  frame();
  // A second warm-up frame, where the plain redraw above runs one.
  frame();
  kvq_ui_bench::run_allocation_free(state, frame, out);
}
BENCHMARK(BM_DrawScreen)->Unit(benchmark::kMicrosecond);

void BM_EndOfEraStep(benchmark::State& state) {
  namespace era = kvq_game::end_of_era;
  era::EraText t;
  t.era_titles = {"The first era", "The second era", "The third era"};
  t.closing_title = "The end of an era";
  t.first_era = 0;
  t.last_era = 2;
  // Every third year from 1950 to 1998 gives 17 events.
  for (std::int32_t y = 1950; y < 2000; y += 3) t.events.push_back({y, "an event of the year"});
  // A fixed seed builds the same screen on every run, which keeps timings comparable.
  auto random = kvq_game::race::seed_game_random(7);
  era::EraScreen s = era::build_end_of_era(t, random);
  std::vector<era::EraDraw> out;
  std::int64_t now = 0;
  // The step at time 0 runs before the loop, so its work is not timed.
  era::end_of_era_step(s, now, out);
  for (auto _ : state) {
    // The clock is not restarted, so the average covers whatever stages of the screen the run
    // reaches.
    now += 2;
    era::end_of_era_step(s, now, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EndOfEraStep);

void BM_MovieBoxOverlayStep(benchmark::State& state) {
  namespace mo = kvq_game::movie_overlay;
  mo::MovieBoxOverlay o = mo::movie_box_overlay_new({100, 100, 400, 300}, 0, 99);
  std::vector<mo::OverlayDraw> out;
  std::int64_t now = 0;
  for (auto _ : state) {
    now += 2;  // a 60 Hz frame is about two ticks
    // The step moves the overlay to the new time first, and the draws are then taken from that
    // state; both are timed together.
    mo::movie_box_overlay_step(o, now);
    mo::movie_box_overlay_draws(o, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MovieBoxOverlayStep);

void BM_DrawFeText(benchmark::State& state) {
  const auto font = bench_font();
  const std::string text = "the quick brown fox jumps over the lazy dog";
  std::vector<Sprite> out;
  std::size_t glyphs = 0;
  for (auto _ : state) {
    out.clear();
    text_draw::draw_fe_text(out, 16.0f / 9.0f, font, text, 10.3f, 20, 300, 1, {1, 1, 1, 1});
    // Counts the sprites pushed rather than the characters, so the reported rate is per sprite
    // drawn.
    glyphs += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(glyphs));
}
BENCHMARK(BM_DrawFeText);

void BM_PushOutlineBox(benchmark::State& state) {
  Screen s = page();
  std::vector<Sprite> out;
  // Room is made ahead, so the list does not grow inside the timed loop while a box needs 64
  // sprites or fewer.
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
