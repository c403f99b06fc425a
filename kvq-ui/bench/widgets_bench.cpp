// The menu widgets' per-frame and per-move work against the 2 ms frame, on
// a 300-element screen with two panels (a tab strip and its page): the
// screen step (at most 20 us, allocating nothing), the pad targets into a
// reserved vector (at most 50 us, allocating nothing), the list hit tests
// (allocating nothing) and the screen's buttons (at most 50 us).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace {

using namespace kvq_game::layout;
namespace lt = kvq_testkit::layout_text;

// Buttons, check boxes and labels in a grid.
std::vector<lt::LayElement> grid(std::size_t n) {
  // Element 0 is a label over the whole screen. With the loop starting at 1 the result has exactly
  // n elements, and the numbers used further down depend on that.
  std::vector<lt::LayElement> v = {{"KVQ5.LABEL", {{"pos", "0,0"}, {"size", "640,480"}}}};
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t col = i % 20, row = i / 20;
    lt::KeyValues kv = {{"pos", std::to_string(col * 32) + "," + std::to_string(row * 30)}, {"size", "30,28"}};
    const char* cls = "REAL.LABEL";
    // The kinds take turns: element 1 is a button leading to Screen1, element 2 a check box,
    // element 3 a plain label.
    if (i % 3 == 1) {
      cls = "KVQ5.GOTOBUTTON";
      kv.push_back({"destination", "Screen" + std::to_string(i)});
    } else if (i % 3 == 2) {
      cls = "KVQ5.CheckBox";
    }
    v.push_back({cls, kv});
  }
  return v;
}

struct WidgetTree {
  kvq_testkit::FeDataTree tree;
  // Reads the tree's path, so it has to be declared after tree.
  kvq_assets::GameDataRoot root{tree.root()};

  WidgetTree() {
    // 276 own elements, a strip of 5 and a page of 19: 300 in all.
    std::vector<lt::LayElement> main = grid(272);
    main.push_back({"KVQ5.ListBox", {{"pos", "0,300"}, {"size", "200,100"}, {"width", "200"},
                                     {"selectionboxmaxheight", "100"}}});
    main.push_back({"KVQ5.ComboBoxSlider", {{"pos", "220,300"}, {"size", "120,20"}, {"width", "120"}, {"height", "20"}}});
    main.push_back({"KVQ5.RADIOGROUP", {{"filename", "strip"}, {"pos", "0,420"}}});
    main.push_back({"KVQ5.PANEL", {{"name", "Page"}, {"filename", "page"}, {"pos", "320,400"}}});
    tree.write_layout("Main.lay", lt::lay_script(main));
    std::vector<lt::LayElement> strip = {{"KVQ5.LABEL", {}}};
    for (int k = 0; k < 4; ++k) {
      // The first tab names the panel called Page in the main layout and starts selected; the
      // other three name None. The tabs sit at 0, 60, 120 and 180, leaving gaps of 10.
      lt::KeyValues kv = {{"pos", std::to_string(k * 60) + ",0"}, {"size", "50,20"}, {"panel", k == 0 ? "Page" : "None"}};
      if (k == 0) kv.push_back({"state", "selected"});
      strip.push_back({"KVQ5.TABBUTTON", kv});
    }
    tree.write_layout("strip.lay", lt::lay_script(strip));
    tree.write_layout("page.lay", lt::lay_script(grid(19)));
  }

  // Gives each bench a fresh screen with both lists filled, so ticking or refocusing one does not
  // affect the next.
  screen::Screen open() const {
    kvq_renderer::images::HeadlessImageUpload upload;
    screen::Screen s = panels::load_fe_screen(upload, root, "Main", {}).value();
    std::vector<records::ListRow> rows(30, records::ListRow{records::TextRow{"row"}});
    // The first list gets a copy because the rows are needed again; the second may take them over.
    lists::build_list_rows(s, 272, rows, std::nullopt);
    lists::build_list_rows(s, 273, std::move(rows), std::nullopt);
    // Done after the rows are in, so that row 5 exists when it becomes the scroll position.
    lists::set_list_scroll(s, 272, 5);
    // Right of the last grid row: the hit test visits every element.
    pointer::set_screen_pointer(s, pointer::Point{639.5f, 479.5f});
    return s;
  }
};

const WidgetTree& shared_tree() {
  // Built once, at the first call, and kept until exit, so the layout files outlast each bench.
  static const WidgetTree t;
  return t;
}

void BM_TickScreen(benchmark::State& state) {
  screen::Screen s = shared_tree().open();
  // Four steps before the count is read, so that work done only just after opening is not charged
  // to the loop. The loop goes on ticking this same screen.
  for (int k = 0; k < 4; ++k) transition::tick_screen(s, 16);
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(transition::tick_screen(s, 16));
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the screen step allocated");
  state.counters["elements"] = static_cast<double>(panels::screen_element_count(s));
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_TickScreen)->Unit(benchmark::kMicrosecond);

void BM_CollectPadTargets(benchmark::State& state) {
  const screen::Screen s = shared_tree().open();
  std::vector<pad::PadTarget> out;
  // Set aside before the count. The room for 512 is well above the 300 elements; if the targets
  // outgrew it, the vector would allocate.
  out.reserve(512);
  // Gives the number of targets for the report and shows the vector its full load once before the
  // loop.
  pad::collect_pad_targets(s, out, 0, 0, 0);
  const std::size_t count = out.size();
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    // Empties the vector but keeps its room. Without this each pass would add to the last and soon
    // outgrow the reserve.
    out.clear();
    pad::collect_pad_targets(s, out, 0, 0, 0);
    benchmark::DoNotOptimize(out.data());
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the pad targets allocated");
  state.counters["targets"] = static_cast<double>(count);
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_CollectPadTargets)->Unit(benchmark::kMicrosecond);

// The drop-down and list-box hit tests of a pointer move, which must not
// allocate either.
void BM_ListHitTests(benchmark::State& state) {
  screen::Screen s = shared_tree().open();
  // Puts the focus on the combo box before any probe, since the first two ask about its drop-down.
  s.focus = 273;
  const auto probe = [&s] {
    // The combo box spans 220 to 340 across and ends at 320, so this point is 80 below it. The
    // next, at 330,330, is just under its right end, where the scroll bar is sought.
    benchmark::DoNotOptimize(combo::list_part_at(s, 250, 400));
    benchmark::DoNotOptimize(combo::list_scrollbar_part_at(s, 330, 330));
    // Inside the list box, which covers 0 to 200 across and 300 to 400 down.
    benchmark::DoNotOptimize(lists::list_row_at(s, 272, 50, 350));
    benchmark::DoNotOptimize(lists::list_scrollbar_rects(s, 272));
  };
  probe();
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) probe();
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("a hit test allocated");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ListHitTests)->Unit(benchmark::kMicrosecond);

void BM_CollectScreenButtons(benchmark::State& state) {
  const screen::Screen s = shared_tree().open();
  std::size_t count = 0;
  for (auto _ : state) {
    // The result is a new object in each iteration, so making and freeing it is part of the time.
    // That is why this bench, unlike the others here, does not count allocations.
    const auto b = buttons::collect_screen_buttons(s);
    count = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["buttons"] = static_cast<double>(count);
}
BENCHMARK(BM_CollectScreenButtons)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
