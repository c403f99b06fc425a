// A whole SHPI file as a loader reads it: every level of every entry and its
// text, all kept, decoded under one budget for the file.
#include <vector>

#include "kvq_formats/fsh.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::fsh;
  auto file = parse_shpi_directory(in);
  if (!file) return;
  ShpiFileBudget budget(in.size());
  std::vector<std::vector<ShpiImage>> images;
  std::vector<std::optional<std::string>> texts;
  for (std::size_t i = 0; i < file->entries.size(); ++i) {
    const auto& blocks = file->entries[i].blocks;
    const std::uint32_t levels = blocks.empty() ? 1 : (blocks.front().misc[3] >> 12) + 1u;
    auto decoded = decode_shpi_levels(*file, in, i, levels, &budget);
    if (decoded) images.push_back(std::move(*decoded));
    texts.push_back(shpi_entry_text(*file, in, i, &budget));
  }
  kvq_fuzz::keep(images);
  kvq_fuzz::keep(texts);
}
}  // namespace

// The file's bytes are read once at most, but a packed image unpacks to up
// to kRefPackMaxExpansion times its bytes, and 8-bit pixels widen to four
// bytes; the unpacked copy lives beside the pixels while an entry decodes.
const kvq_fuzz::Harness kvq_fuzz_harness{5 * kvq_formats::refpack::kRefPackMaxExpansion + 64, run};
