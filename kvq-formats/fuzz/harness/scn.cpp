// Scene texts, taken as UTF-8 whatever their bytes.
#include <string_view>

#include "kvq_formats/scn.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the text and asks each element for a 3 x 3 grid of cells, rows and columns 0 to 2,
// whether or not the element has that many.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::scn;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  auto elements = parse_scn(text);
  if (!elements) return;
  for (const ScnElement& e : *elements) {
    for (std::uint64_t row = 0; row < 3; ++row) {
      for (std::uint64_t col = 0; col < 3; ++col) kvq_fuzz::keep(text_table_cell_u32(e, row, col));
    }
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
