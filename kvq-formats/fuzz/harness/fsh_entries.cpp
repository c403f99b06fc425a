// Each SHPI entry on its own, as a caller decoding one image at a time:
// level 0, the level chain, the text attachment. Nothing is kept between
// entries.
#include <algorithm>

#include "kvq_formats/fsh.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::fsh;
  auto file = parse_shpi_directory(in);
  if (!file) return;
  // Directories may repeat one entry many times; a few of each kind of call
  // reach every path without making the run quadratic.
  // Entries sharing one large image would repeat the same work; stop once
  // a few megabytes of pixels have been made.
  const std::size_t n = std::min<std::size_t>(file->entries.size(), 16);
  std::size_t made = 0;
  for (std::size_t i = 0; i < n && made < (std::size_t{8} << 20); ++i) {
    if (auto image = decode_shpi_entry_plain(*file, in, i)) made += image->pixels.size();
    if (auto levels = decode_shpi_levels(*file, in, i, 4)) {
      for (const ShpiImage& l : *levels) made += l.pixels.size();
    }
    kvq_fuzz::keep(shpi_entry_text(*file, in, i));
  }
  kvq_fuzz::keep(decode_shpi_entry_plain(*file, in, file->entries.size()));
}
}  // namespace

// An entry unpacks to at most kRefPackMaxExpansion times its packed bytes,
// and the pixels widen to four bytes each; the levels are kept together.
const kvq_fuzz::Harness kvq_fuzz_harness{5 * kvq_formats::refpack::kRefPackMaxExpansion + 64, run};
