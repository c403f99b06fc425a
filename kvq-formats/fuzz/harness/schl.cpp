// An SCHl stream decoded whole, then block by block into one reused buffer
// as the music thread reads it.
#include "kvq_formats/schl.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::schl;
  auto stream = parse_schl_header(in);
  if (!stream) return;
  kvq_fuzz::keep(decode_schl_stream(*stream, in));
  std::vector<std::int16_t> out;
  std::uint64_t at = stream->data_position;
  while (at < in.size()) {
    auto block = read_scxl_block(in, at, stream->header.channels);
    if (!block) break;
    at = block->end;
    if (const auto* d = std::get_if<ScdlBlock>(&block->kind)) {
      out.clear();
      kvq_fuzz::keep(decode_qzxa_block(in, *d, out));
    } else if (std::holds_alternative<ScelBlock>(block->kind)) {
      break;
    }
  }
}
}  // namespace

// The stream header is a PT header under the sharing limit (see bnk.cpp).
const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
