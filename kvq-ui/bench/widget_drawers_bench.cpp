// The menu widgets against the 2 ms frame, each allocating nothing after
// its first frame: an open combo box of 40 entries with its scroll bar
// (goal 60 us), the custom colour picker (goal 40 us; its 116 lightness
// columns dominate), a focused input box with its cursor (goal 5 us) and a
// list box of 30 visible rows (goal 50 us).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_font.hpp"
#include "redraw_loop.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace {

using namespace kvq_game::layout;
namespace lt = kvq_testkit::layout_text;
namespace lc = kvq_formats::lc;
using kvq_renderer::sprite::Sprite;
using screen::Screen;
using kvq_ui_bench::bench_font;

// Draws one menu widget per bench, over and over, and fails if a redraw allocates. Each bench
// makes a screen whose only element, number 0, is the widget, fills in the state that makes it
// costly to draw, and works out its position and size once. The frame it hands to run empties the
// sprite vectors and draws again. Since run draws one frame before counting, the vectors have
// already grown to size when the loop starts.
struct Texts final : widgets::AccessorTexts {
  std::optional<std::string_view> accessor_text(std::string_view path) const override {
    // The view points at a literal, so it stays valid after the call. Other paths have no text.
    if (path == "car.colour") return std::string_view("metallic red");
    return std::nullopt;
  }
};

Screen screen_of(std::vector<lt::LayElement> elements, std::shared_ptr<const lc::ControlTemplates> t = nullptr) {
  Screen s = screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), std::move(t), nullptr);
  s.white_texture = 1;
  // The same bench font under three names, so a widget that looks up any of these finds one.
  for (const char* name : {"univers8b.ffn", "univers7b.ffn", "universc11b.ffn"})
    s.fonts.insert_or_assign(name, bench_font());
  return s;
}

widgets::ElementDrawContext context_of(const Screen& s, std::uint64_t i, const widgets::AccessorTexts* texts) {
  widgets::ElementDrawContext c;
  // Points into the screen's own vector, so the screen must outlive the context and its elements
  // must not be added to or moved. Position and size are also taken here once; later changes to
  // the element do not reach them.
  c.element = &s.elements[i];
  c.index = i;
  const auto [x, y] = geometry::element_pos(s, s.elements[i]);
  const auto [w, h] = geometry::element_size(s, s.elements[i], 0);
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.accessors = texts;
  c.aspect = 16.0f / 9.0f;
  return c;
}

template <class F>
void run(benchmark::State& state, F&& frame, const std::vector<Sprite>& out) {
  // The warm-up frame. Without it the growth of the sprite vectors would be counted and the bench
  // would fail.
  frame();
  kvq_ui_bench::run_allocation_free(state, frame, out);
}

void BM_OpenComboBox40(benchmark::State& state) {
  Screen s = screen_of({{"KVQ5.ComboBoxSlider",
                         {{"pos", "100,50"}, {"size", "160,20"}, {"width", "160"}, {"height", "20"},
                          {"accessor", "car.colour"}, {"glintybox", "1"}}}});
  // Lists, scroll and selection are keyed by element number, and the widget is element 0.
  for (int k = 0; k < 40; ++k) s.lists[0].rows.emplace_back(records::TextRow{"colour number " + std::to_string(k)});
  s.focus = 0;
  s.list_scroll[0] = 5;
  // Inside the box's width of 100 to 260 and 30 below its bottom edge at 70, so the pointer is
  // over the open list and not the box.
  s.pointer = std::pair{120.0f, 100.0f};
  // Declared before the context, which keeps a plain pointer to it.
  Texts texts;
  const auto c = context_of(s, 0, &texts);
  std::vector<Sprite> out, overlay;
  run(state, [&] {
    // clear keeps the capacity, so the same number of sprites fits again without allocating.
    // Leaving it out would let the vector grow with each frame.
    out.clear();
    overlay.clear();
    // Starts each frame from the same glint state, so none carries over from the frame before.
    text_draw::reset_glint_state();
    widgets::draw_list_widget(s, c, out, overlay);
  }, overlay);
  state.counters["overlay"] = static_cast<double>(overlay.size());
}
BENCHMARK(BM_OpenComboBox40)->Unit(benchmark::kMicrosecond);

void BM_CustomColourPicker(benchmark::State& state) {
  Screen s = screen_of({{"KVQ5.ColorBox",
                         {{"pos", "100,50"}, {"size", "130,20"}, {"width", "130"}, {"height", "20"},
                          {"allowcustom", "1"}}}});
  s.focus = 0;
  s.focus_engaged = true;
  s.pointer = std::pair{120.0f, 200.0f};
  const auto c = context_of(s, 0, nullptr);
  std::vector<Sprite> out, overlay;
  run(state, [&] {
    out.clear();
    overlay.clear();
    widgets::draw_list_widget(s, c, out, overlay);
  }, overlay);
}
BENCHMARK(BM_CustomColourPicker)->Unit(benchmark::kMicrosecond);

void BM_FocusedInputBox(benchmark::State& state) {
  lt::TemplateText t;
  t.id = "KVQ5.INPUTBOX";
  t.parts = {"hitext", "untext", "cursor"};
  t.part_defs = {{"hitext", "text", {{"pos.value", "4,6"}, {"pos.flags", "HIDDEN"}, {"foreColor.value", "0xFFFFFFFF"}}},
                 {"untext", "text", {{"pos.value", "4,6"}, {"pos.flags", "HIDDEN"}}},
                 {"cursor", "rect", {{"pos.value", "0,5"}, {"pos.flags", "HIDDEN"}, {"color.value", "0xFFFFBB00"}}}};
  auto templates = std::make_shared<lc::ControlTemplates>();
  // The key is the class name in lower case, unlike the id inside the template.
  templates->insert_or_assign("kvq5.inputbox", lc::parse_lc_templates(lt::control_template_text(t)));
  Screen s = screen_of({{"KVQ5.INPUTBOX", {{"pos", "40,300"}, {"size", "200,24"}}}}, templates);
  // The box must be an active input and have a text, both under element 0, for the focused case to
  // be drawn.
  s.active_inputs.insert(0);
  s.input_texts[0] = "player name";
  const auto c = context_of(s, 0, nullptr);
  std::vector<Sprite> out;
  run(state, [&] {
    out.clear();
    widgets::draw_text_box(s, c, out);
  }, out);
}
BENCHMARK(BM_FocusedInputBox)->Unit(benchmark::kMicrosecond);

void BM_ListBox30Rows(benchmark::State& state) {
  Screen s = screen_of({{"KVQ5.ListBox",
                         {{"pos", "40,20"}, {"size", "300,420"}, {"width", "300"}, {"selectionboxmaxheight", "420"},
                          {"textcolor", "0xFFFFFFFF"}, {"highlightcolorhover", "0xFF4040FF"}}}});
  // With 30 of the 45 rows visible, a scroll of 2 shows rows 2 to 31, so the selected row 3 is in
  // view and there are rows hidden at both ends.
  for (int k = 0; k < 45; ++k) s.lists[0].rows.emplace_back(records::TextRow{"a part of the catalogue " + std::to_string(k)});
  s.list_selection[0] = 3;
  s.list_scroll[0] = 2;
  s.pointer = std::pair{100.0f, 200.0f};
  const auto c = context_of(s, 0, nullptr);
  std::vector<Sprite> out;
  run(state, [&] {
    out.clear();
    text_draw::reset_glint_state();
    lists::draw_list_box(s, c, out);
  }, out);
}
BENCHMARK(BM_ListBox30Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
