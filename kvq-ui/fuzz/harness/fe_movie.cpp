// Any bytes as a front-end movie: opened with the testkit's decoder tables,
// with and without sound, and advanced by short, long and zero steps through
// its wraps and a music level change.
#include "kvq_fuzz.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_testkit/mad.hpp"

namespace {
using namespace kvq_game::layout::movie;

class FuzzSoundBuffer final : public MovieSoundBuffer {
 public:
  std::uint32_t rate() const override { return 22050; }
  std::uint32_t channels() const override { return 1; }
};

class FuzzSound final : public MovieSound {
 public:
  std::shared_ptr<const MovieSoundBuffer> open(std::span<const std::uint8_t> file) override {
    return file.empty() ? nullptr : std::make_shared<FuzzSoundBuffer>();
  }
  std::uint32_t start(const std::shared_ptr<const MovieSoundBuffer>&, float, const MovieStartValues&) override {
    return ++tickets;
  }
  void set_gain(std::uint32_t, float) override {}
  void stop(std::uint32_t) override {}
  std::uint32_t tickets = 0;
};

void run(std::span<const std::uint8_t> in) {
  static const kvq_formats::mad::MadTables tables = kvq_testkit::invented_mad_tables();
  auto sound = std::make_shared<FuzzSound>();
  for (const bool with_sound : {false, true}) {
    kvq_renderer::images::HeadlessImageUpload up;
    auto m = open_fe_movie_bytes(up, std::vector<std::uint8_t>(in.begin(), in.end()), tables, with_sound, sound.get());
    if (!m) continue;
    if (m->next_frame != 1 || m->chunks.empty() || m->frame_duration == 0) __builtin_trap();
    std::uint8_t level = 100;
    for (const std::uint32_t step : {16u, 0u, 1000u, 40u, 4000000000u, 7u}) {
      advance_fe_movie(*m, up, step, sound, level);
      level = static_cast<std::uint8_t>(level ^ 0x21);
      if (m->next_frame == 0 || m->next_frame > m->chunks.size()) __builtin_trap();
      if (m->rgba.size() > std::size_t{kvq_formats::mad::kMaxPictureSide} * kvq_formats::mad::kMaxPictureSide * 4)
        __builtin_trap();
    }
    kvq_fuzz::keep(movie_status_word(*m));
  }
}
}  // namespace

// A few frames of a small movie.
const kvq_fuzz::Harness kvq_fuzz_harness{65536, run};
