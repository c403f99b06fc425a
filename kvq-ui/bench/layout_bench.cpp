// The front end's per-frame lookups: element geometry over a page of
// templated elements once the expression caches are warm (with a count of
// the allocations of that pass, which must be none), text measuring per
// glyph, and word wrap of a long text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace {

using namespace kvq_game;
namespace lc = kvq_formats::lc;
namespace lt = kvq_testkit::layout_text;

// Fills the parsed font structure directly, without a font file. Sizes vary with the character
// code, so text widths depend on the letters and not just on their number: 'A' (65) is 4 wide and
// 10 high, advances by 5 and has an offset of -1.
text::FeFont bench_font() {
  kvq_formats::fnt::FntfFont f;
  for (std::uint16_t c = 32; c < 127; ++c) {
    kvq_formats::fnt::FntfGlyph g;
    g.char_code = c;
    // The space has no width but still advances, by 5 + 32 % 5 = 7.
    g.width = c == 32 ? 0 : static_cast<std::uint8_t>(4 + c % 5);
    g.height = static_cast<std::uint8_t>(8 + c % 3);
    g.advance = static_cast<std::int8_t>(5 + c % 5);
    g.offset_y = static_cast<std::int8_t>(-(c % 2));
    f.glyphs.push_back(g);
  }
  f.line_height = 12;
  // The tallest glyph above is 8 + 2; this must follow if the height formula changes.
  f.max_glyph_height = 10;
  kvq_renderer::images::HeadlessImageUpload up;
  return text::load_fe_font(up, f);
}

// 300 elements of three classes: an autosized button (a localized label, a
// rect sized from it), a label with a text part and a box whose size is an
// expression of its own width.
layout::screen::Screen page() {
  auto templates = std::make_shared<lc::ControlTemplates>();
  const auto add = [&](const lt::TemplateText& t) {
    lc::LcTemplate parsed = lc::parse_lc_templates(lt::control_template_text(t));
    // The key has to be taken before parsed is moved into the map on the next line.
    std::string key = kvq_formats::text::ascii_lower(parsed.id);
    templates->insert_or_assign(std::move(key), std::move(parsed));
  };
  // The control's height and the box's size are expressions over the label's measured size, so
  // asking for the geometry of one button also measures its text. The label finds its text through
  // the element's stringID.
  add({"KVQ5.GOTOBUTTON",
       {"label", "box"},
       {{"hover", {"label", "box"}}},
       {{"autosize.value", "1"}, {"pos.value", "20,40"}, {"size.value", "160,label.size.height + 6"}},
       {{"label", "localizedtext", {{"stringid.screenkey", "stringID"}, {"pos.value", "6,3"}}},
        {"box", "rect", {{"pos.value", "0,0"}, {"size.value", "label.size.width + 12,label.size.height + 6"}}}}});
  add({"REAL.LABEL",
       {"text"},
       {},
       {{"size.value", "200,14"}},
       {{"text", "text", {{"text.screenkey", "caption"}, {"text.value", "Label"}, {"pos.value", "0,1"}}}}});
  add({"KVQ5.Rectangle",
       {"fill"},
       {},
       {{"size.value", "control.size.width / 2 + 10,24"}, {"pos.value", "0,0"}},
       {{"fill", "rect", {{"pos.value", "1,1"}, {"size.value", "30,20"}}}}});
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  for (std::uint32_t id = 1; id <= 50; ++id) strings->fe_texts.emplace(id, "Menu entry number " + std::to_string(id));
  std::vector<lt::LayElement> elements;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 3) {
      // The ids wrap within 1 to 50, the range filled above, so each button finds a string. The
      // case labels share out the page evenly, 100 elements of each class.
      case 0: elements.push_back({"KVQ5.GOTOBUTTON", {{"stringID", std::to_string(1 + i % 50)}}}); break;
      case 1: elements.push_back({"REAL.LABEL", {{"pos", n + "," + n}, {"caption", "Caption " + n}}}); break;
      default: elements.push_back({"KVQ5.Rectangle", {{"width", "64"}}}); break;
    }
  }
  auto s = layout::screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), templates, strings);
  s.fonts.emplace("univers8b.ffn", bench_font());
  return s;
}

// Times three geometry queries per element on a screen whose expressions were already evaluated
// once. The allocation check is done on a single pass before the timing, so whatever the benchmark
// loop itself allocates does not count.
void BM_PageGeometryCached(benchmark::State& state) {
  const auto s = page();
  float sum = 0;
  const auto pass = [&] {
    for (const auto& e : s.elements) {
      const auto p = layout::geometry::element_pos(s, e);
      const auto z = layout::geometry::element_size(s, e, 0);
      const auto x = layout::geometry::element_extent(s, e);
      // One value of each result goes into the sum, which keeps the compiler from dropping the
      // calls.
      sum += p.first + z.second + x.first;
    }
  };
  pass();  // fills the caches
  const std::uint64_t before = kvq_testkit::allocation_count();
  pass();
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  // An allocation turns the benchmark into an error, and the timed loop below then runs no
  // iterations.
  if (allocations != 0) state.SkipWithError("a cached page pass allocated");
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["elements"] = static_cast<double>(s.elements.size());
}
BENCHMARK(BM_PageGeometryCached)->Unit(benchmark::kMicrosecond);

void BM_MeasureText(benchmark::State& state) {
  const auto font = bench_font();
  const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789 times!";
  for (auto _ : state) benchmark::DoNotOptimize(text::measure_text(font, text));
  // A rate inverted into time per glyph. The text is plain ASCII, so its size in bytes equals its
  // number of characters, 62.
  state.counters["per_glyph"] = benchmark::Counter(static_cast<double>(state.iterations() * text.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeasureText);

void BM_WrapText(benchmark::State& state) {
  const auto font = bench_font();
  std::string text;
  const char* words[] = {"front", "end", "menu", "of", "a", "racing", "game", "with", "wrapped", "lines"};
  for (int i = 0; text.size() < 2000; ++i) text += std::string(words[i % 10]) + " ";
  // The loop above stops at or past 2000 bytes; the cut gives an exact length, and may split the
  // last word.
  text.resize(2000);
  long measures = 0;
  std::size_t lines = 0;
  // Counts how often the wrapper asks for a width. The counter is not reset between iterations, so
  // it covers the whole run.
  const auto measure = [&](std::string_view s) {
    ++measures;
    return text::measure_text(font, s).width;
  };
  for (auto _ : state) {
    const auto out = layout::wrap_glint::wrap_text_lines(text, 300.0f, measure);
    // The same text and width give the same number of lines each time, so keeping the last one is
    // enough.
    lines = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines"] = static_cast<double>(lines);
  // Divides by iterations and then by lines: 4000 calls over 10 iterations of 100 lines would give
  // 4. A rise here means that the wrapper measures more text for each line it produces.
  state.counters["measures_per_line"] =
      static_cast<double>(measures) / static_cast<double>(state.iterations()) / static_cast<double>(lines);
}
BENCHMARK(BM_WrapText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
