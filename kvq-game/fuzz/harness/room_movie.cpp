// A room movie: opened with the invented decoder tables (or the input's
// first 5128 bytes when they parse as madtables.bin) and played for 64
// frames of a varying step.
#include "kvq_formats/mad.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_game/room.hpp"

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
  auto m = kvq_game::room::open_room_movie(tables, std::vector<std::uint8_t>(movie.begin(), movie.end()));
  if (!m) return;
  if (m->width == 0 || m->height == 0 || m->width > 4096 || m->height > 4096) __builtin_trap();
  for (int i = 0; i < 64; ++i) {
    kvq_game::room::room_movie_frame(*m, static_cast<float>(i % 7) * 40.0f);
    if (m->frame_index >= m->frames.size()) __builtin_trap();
  }
  kvq_fuzz::keep(mad_frame_to_rgba(m->decoder));
}
}  // namespace

// The decoder's stores and one RGBA picture, each bounded by the file.
const kvq_fuzz::Harness kvq_fuzz_harness{3 * kvq_formats::mad::kMaxPictureBytesPerFileByte + 64, run};
