// The pad focus move over 200 targets (a grid of buttons, a tab strip and a
// long list) against a 20 us budget, allocating nothing.

#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_ui/layout/pad.hpp"

namespace {

using namespace kvq_game::layout::pad;

// Times pad_focus_move over a fixed set of 200 targets and fails the run if anything is allocated
// inside the loop. The set is built as 8 tabs, then 120 buttons, then 72 list rows, so a target's
// place in the vector is not its element number. The bench starts its moves from places and names
// the tab group by elements.
std::vector<PadTarget> targets_200() {
  std::vector<PadTarget> out;
  const auto add = [&](std::uint64_t element, float x, float y, PadRole role, std::uint64_t row) {
    PadTarget t;
    t.index = element;
    t.rect = {x, y, 30.0f, 12.0f};
    t.centre = {x + 15.0f, y + 6.0f};
    t.role = role;
    t.row = row;
    out.push_back(t);
  };
  for (std::uint64_t i = 0; i < 8; ++i) add(1 + i, 40.0f * static_cast<float>(i), 10.0f, PadRole::Tab, 0);
  for (std::uint64_t i = 0; i < 120; ++i)
    add(20 + i, 20.0f + 50.0f * static_cast<float>(i % 10), 40.0f + 14.0f * static_cast<float>(i / 10),
        PadRole::Button, 0);
  // The rows share element 200, so only the row number tells them apart.
  for (std::uint64_t r = 0; r < 72; ++r) add(200, 560.0f, 40.0f + 5.0f * static_cast<float>(r), PadRole::ListRow, r);
  return out;
}

void BM_PadFocusMove(benchmark::State& state) {
  const auto targets = targets_200();
  std::vector<ButtonGroup> groups{{1, 2, 3, 4, 5, 6, 7, 8}};
  // Places in the vector: 150 is 22 past the first list row at 128.
  const std::size_t from[] = {60, 3, 150};  // a button, a tab, a list row
  std::size_t k = 0;
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    // 3 and 4 share no factor, so 12 iterations cover each pair of start and direction once.
    const auto d = static_cast<PadDirection>(k % 4);
    benchmark::DoNotOptimize(pad_focus_move(targets, from[k % 3], groups, d));
    ++k;
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("the pad focus move allocated");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_PadFocusMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
