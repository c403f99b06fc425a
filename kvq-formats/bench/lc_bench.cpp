// 100 000 typed property reads on a parsed screen of 300 elements, the mix a
// front-end frame makes: texts, integers, colours, positions and sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "kvq_formats/lc.hpp"

namespace {

using namespace kvq_formats::lc;

std::string screen_text(int elements) {
  std::string s;
  for (int i = 0; i < elements; ++i) {
    s += "[section." + std::to_string(i) + "]\n";
    s += "id=REAL.LABEL\nname=ID_ITEM" + std::to_string(i) + "\nstate=normal\n";
    s += "fontPathName=univers8b.ffn\nforeColor=0xff000000\nbackColor=0x00000000\n";
    s += "align=1\ntranson=FADE\ntransoff=SAME\n";
    s += "pos=" + std::to_string(i % 640) + "," + std::to_string(i % 480) + "\n";
    // Even elements give their size in one property, odd ones as width and height, so the size
    // lookup meets both forms.
    s += i % 2 == 0 ? "size=230,13\n" : "width=190\nheight=15\n";
    s += "stringID=" + std::to_string(1000 + i) + "\n";
  }
  return s;
}

void BM_TypedPropertyReads(benchmark::State& state) {
  // Parsed once outside the loop; only the reads are timed.
  const auto elements = parse_lc_layout(screen_text(300));
  constexpr int kReads = 100000;
  for (auto _ : state) {
    std::int64_t sum = 0;
    // Each pass makes five reads, hence the step of 5: 20000 passes walk the 300 elements in turn,
    // so r = 1505 reads element 1.
    for (int r = 0; r < kReads; r += 5) {
      const LcElement& e = elements[static_cast<std::size_t>(r / 5) % elements.size()];
      // The results are dereferenced unchecked, which relies on screen_text writing these
      // properties for every element.
      sum += lc_element_str(e, "fontPathName")->size();
      sum += *lc_element_int(e, "stringID");
      sum += *lc_element_color(e, "foreColor");
      sum += static_cast<std::int64_t>(lc_element_pos(e).first);
      sum += static_cast<std::int64_t>(lc_element_size(e).second);
    }
    // Keeps the sum alive, so the compiler cannot drop the reads.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_TypedPropertyReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
