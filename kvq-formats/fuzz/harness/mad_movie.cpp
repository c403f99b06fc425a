// A MAD movie: its sound track gathered, the decoder opened from the first
// frame and a few frames decoded to RGBA. The input's first 5128 bytes are
// the decoder tables when they parse, so hostile tables are reached too.
#include <optional>

#include "kvq_formats/mad.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::mad;
  MadTables tables;
  std::span<const std::uint8_t> movie = in;
  if (in.size() >= 5128) {
    if (auto t = parse_madtables_bin(in.first(5128))) {
      tables = *t;
      movie = in.subspan(5128);
    }
  }
  kvq_fuzz::keep(collect_movie_audio(movie));
  const auto chunks = walk_mad_chunks(movie);
  std::optional<MadDecoder> decoder;
  int frames = 0;
  for (const MadChunk& c : chunks) {
    if (!is_video_frame(c)) continue;
    const auto bytes = frame_bytes(movie, c);
    if (!decoder) {
      auto h = parse_mad_header(bytes);
      if (!h) continue;
      auto d = new_mad_decoder(tables, *h, movie.size());
      if (!d) return;
      decoder = std::move(*d);
    }
    kvq_fuzz::keep(mad_next_frame(*decoder, bytes));
    if (++frames == 4) break;
  }
}
}  // namespace

// The decoder refuses a picture of more than kMaxPictureBytesPerFileByte
// RGBA bytes a file byte; its two stores together and one converted picture
// are each that large at most, the chunk list and the sound a few bytes more.
const kvq_fuzz::Harness kvq_fuzz_harness{2 * kvq_formats::mad::kMaxPictureBytesPerFileByte + 64, run};
