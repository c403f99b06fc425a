// Opening a menu screen and its per-frame questions against the 2 ms frame:
// the hit test with the focus query, and every element's draw state, on a
// 300-element screen with two panels (both must allocate nothing), and the
// whole load of such a screen with 60 art entries and 4 fonts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/fnt_grid.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/loc.hpp"

namespace {

using namespace kvq_game::layout;
namespace lt = kvq_testkit::layout_text;
namespace fsh = kvq_testkit::fsh;

// Measures a menu screen of 300 elements in three ways: finding the element under the pointer,
// working out each draw state, and loading it all from files. One data tree, built on first use,
// holds the layouts, art, template, strings and fonts, and the three benches share it. Each bench
// opens its own screen from that tree, so focus, pointer or disabled elements set by one never
// reach another. The two query benches run their work once before they start counting allocations.
std::vector<std::uint8_t> art_file(std::size_t entries) {
  fsh::ShpiFilePlan plan;
  for (std::size_t i = 0; i < entries; ++i) {
    std::vector<std::uint8_t> px(32 * 32 * 4, static_cast<std::uint8_t>(i));
    plan.entries.push_back({"e" + std::to_string(i), {fsh::image_block_rgba(fsh::PixelFormat::Argb32, 32, 32, px)},
                            std::nullopt});
  }
  return fsh::write_shpi(plan).bytes;
}

// Buttons in a grid, one in five with an art entry, under a template with
// hover and focus looks.
std::vector<lt::LayElement> grid(std::size_t n, std::size_t art_from) {
  // Element 0 covers the whole 640 by 480 screen and the loop starts at 1, so the result has n
  // elements, not n + 1.
  std::vector<lt::LayElement> v = {{"KVQ5.LABEL", {{"pos", "0,0"}, {"size", "640,480"}}}};
  for (std::size_t i = 1; i < n; ++i) {
    // Twenty columns 32 apart fill the width of 640. Element 257 lands in column 17, row 12, at
    // 544,360.
    const std::size_t col = i % 20, row = i / 20;
    lt::KeyValues kv = {{"pos", std::to_string(col * 32) + "," + std::to_string(row * 30)}, {"size", "30,28"}};
    if (i % 5 == 0) {
      kv.push_back({"shapePathName", "screen.fsh"});
      // The remainder keeps the index inside the 60 entries of screen.fsh. In the main grid
      // elements 5 to 255 give 1 to 51, and with art_from 7 element 5 of a panel gives 8.
      kv.push_back({"shapeIndex", std::to_string((art_from + i / 5) % 60)});
    }
    v.push_back({i % 3 == 0 ? "REAL.LABEL" : "KVQ5.GOTOBUTTON", kv});
  }
  return v;
}

struct ScreenTree {
  kvq_testkit::FeDataTree tree;
  // Must stay below tree, as members are initialised in order of declaration and this one reads
  // the tree's path.
  kvq_assets::GameDataRoot root{tree.root()};

  ScreenTree() {
    // 261 own elements and panels of 20 and 19: 300 in all.
    std::vector<lt::LayElement> main = grid(258, 0);
    main.push_back({"KVQ5.PANEL", {{"name", "left"}, {"filename", "panel_a"}, {"pos", "0,400"}}});
    main.push_back({"KVQ5.PANEL", {{"name", "right"}, {"filename", "panel_b"}, {"pos", "320,400"}}});
    // Frames 0 to 59 span the whole art file. The grids alone name entries 1 to 51, so without
    // this element the load would not refer to all 60.
    main.push_back({"KVQ5.AnimatingPicture",
                    {{"shapePathName", "screen.fsh"}, {"start_frame", "0"}, {"end_frame", "59"},
                     {"fontPathName", "title.ffn"}}});
    tree.write_layout("Main.lay", lt::lay_script(main));
    tree.write_layout("panel_a.lay", lt::lay_script(grid(20, 7)));
    tree.write_layout("panel_b.lay", lt::lay_script(grid(19, 13)));
    // All four looks use the same part, sized like a grid button, so the states differ in name but
    // not in what they show.
    lt::TemplateText button{"KVQ5.GOTOBUTTON",
                            {"box"},
                            {{"normal", {"box"}}, {"hover", {"box"}}, {"focused", {"box"}}, {"disabled", {"box"}}},
                            {{"description", "button"}},
                            {{"box", "rect", {{"pos.value", "0,0"}, {"size.value", "30,28"}}}}};
    tree.write_control("button.ctr", lt::control_template_text(button));
    tree.write_art("screen.fsh", art_file(60));
    tree.write_art("Pointer.fsh", art_file(34));
    kvq_testkit::LocContents texts;
    texts.ids = {{1, 0}, {2, 1}};
    texts.tables = {{"Play", "Quit"}};
    tree.write_locale("FEStrings.loc", kvq_testkit::loc_file(texts));
    const auto font = kvq_testkit::ascii_grid_font();
    // The animating picture above asks for title.ffn by name. All four files hold the same font.
    for (const char* name : {"univers8b.ffn", "univers10b.ffn", "universc11m.ffn", "title.ffn"}) {
      tree.write_art(name, font);
    }
  }

  // The upload lives only for this call, while the screen lives on in the bench, which puts
  // questions to it and does not draw.
  screen::Screen open() const {
    kvq_renderer::images::HeadlessImageUpload upload;
    return panels::load_fe_screen(upload, root, "Main", {}).value();
  }
};

const ScreenTree& shared_tree() {
  // Built by whichever bench runs first and kept until the program ends, so the files stay in
  // place for each later open.
  static const ScreenTree t;
  return t;
}

void BM_ElementUnderPointer(benchmark::State& state) {
  screen::Screen s = shared_tree().open();
  // Far right of the last grid row: every element is visited, none hit.
  pointer::set_screen_pointer(s, pointer::Point{639.5f, 479.5f});
  // A call before the count is read, so that work done only the first time is not charged to the
  // loop.
  benchmark::DoNotOptimize(pointer::element_under_pointer(s));
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pointer::element_under_pointer(s));
    benchmark::DoNotOptimize(pointer::screen_focused_element(s));
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the hit test or the focus query allocated");
  state.counters["elements"] = static_cast<double>(panels::screen_element_count(s));
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ElementUnderPointer)->Unit(benchmark::kMicrosecond);

void draw_states(const screen::Screen& s, draw_state::IndexPair hovered) {
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    benchmark::DoNotOptimize(draw_state::element_draw_state(s, s.elements[i], i, {}, hovered));
    benchmark::DoNotOptimize(draw_state::state_part_cached(s, s.elements[i], i, {}, hovered));
  }
  // The hovered index belongs to the top screen. Passing it down would mark element 4 of each
  // panel as hovered too.
  for (const auto& [key, panel] : s.panels) draw_states(*panel, {});
}

void BM_DrawStatesEveryElement(benchmark::State& state) {
  screen::Screen s = shared_tree().open();
  // Elements 4, 7 and 10 are buttons, since none is a multiple of 3, so the hover, focus and
  // disabled looks of the template all come into play. Element 9 is a label.
  s.focus = 7;
  s.disabled = {9, 10};
  const draw_state::IndexPair hovered{true, 4};
  draw_states(s, hovered);
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) draw_states(s, hovered);
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the draw states allocated");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_DrawStatesEveryElement)->Unit(benchmark::kMicrosecond);

void BM_LoadFeScreen(benchmark::State& state) {
  // Taken before the loop, so writing the files is never part of the measured time.
  const ScreenTree& t = shared_tree();
  std::size_t pictures = 0, fonts = 0;
  for (auto _ : state) {
    // The screen is destroyed at the end of each iteration, so its release is timed along with the
    // load.
    screen::Screen s = t.open();
    pictures = s.pictures.size();
    fonts = s.fonts.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["fonts"] = static_cast<double>(fonts);
}
// Loading reads files, and CPU time would leave out the waiting, so wall time is used.
BENCHMARK(BM_LoadFeScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
