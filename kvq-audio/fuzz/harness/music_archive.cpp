// A song archive's header and directory: the entry count and the directory
// length come from the input, as from the file.
#include <cstdint>
#include <span>

#include "kvq_audio/music/stream.hpp"
#include "kvq_fuzz.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  if (in.size() < 16) return;
  const std::uint32_t count = (std::uint32_t{in[8]} << 24) | (std::uint32_t{in[9]} << 16) |
                              (std::uint32_t{in[10]} << 8) | std::uint32_t{in[11]};
  const auto entries = kvq_audio::music::stream::read_music_directory(in.subspan(16), count, in.size());
  kvq_fuzz::keep(entries.has_value());
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
