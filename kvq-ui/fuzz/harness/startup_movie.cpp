// Any bytes as a start-up movie: opened with the testkit's decoder tables
// and played through the real decoder by a clock that walks, stalls, jumps
// far ahead and goes back, with the sound on and a skip near the end.
#include "kvq_fuzz.hpp"
#include "kvq_ui/intro.hpp"
#include "kvq_testkit/mad.hpp"

namespace {
using namespace kvq_game::intro;

void run(std::span<const std::uint8_t> in) {
  static const kvq_formats::mad::MadTables tables = kvq_testkit::invented_mad_tables();
  auto pb = open_movie_playback(std::vector<std::uint8_t>(in.begin(), in.end()), tables);
  if (!pb) return;
  if (pb->width <= 0 || pb->height <= 0 || pb->width > kMaxMovieSide || pb->height > kMaxMovieSide) __builtin_trap();
  auto decode = [&](std::uint64_t i, std::vector<std::uint8_t>& px) { decode_movie_chunk(*pb, i, px); };
  prefill_movie_frames(*pb, decode);
  pb->has_audio = true;
  int redraw = 0;
  auto skip = [&] { return redraw > 40; };
  static constexpr std::int32_t kSteps[] = {10, 0, 70, 5000, -300, 16, 2'000'000'000, 33};
  std::int32_t now = 0;
  for (; redraw < 60 && pb->phase != MoviePhase::Done; ++redraw) {
    now = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(kSteps[redraw % 8]));
    const MovieClock clock{now, now / 2 + redraw, redraw > 50};
    if (MovieFrame* f = advance_movie_playback(*pb, clock, decode, skip)) kvq_fuzz::keep(f->pixels.size());
    if (pb->queued > kMaxQueuedFrames) __builtin_trap();
  }
  kvq_fuzz::keep(pb->dropped + pb->dropped_e);
}
}  // namespace

// A frame may cost 256 bytes a file byte (kMaxFrameBytesPerFileByte): six
// queued, the one shown, the scratch buffer and the decoder's two stores.
const kvq_fuzz::Harness kvq_fuzz_harness{4096, run};
