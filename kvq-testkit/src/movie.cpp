#include "kvq_testkit/movie.hpp"

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/sound.hpp"

namespace kvq_testkit::movie {

std::vector<std::uint8_t> movie_sound(std::uint32_t qzxa_frames) {
  ByteBuilder h;
  pt_start(h);
  pt_value(h, 0x83, 7, 1);  // QZ-XA
  pt_value(h, 0x84, 22050, 4);
  pt_value(h, 0x85, qzxa_frames * 28, 4);
  pt_mark(h, 0xFF);
  const auto header = h.take();
  const std::vector<std::vector<std::uint8_t>> chans{scdl_channel(0, 0, qzxa_noise(qzxa_frames, 61))};
  const auto head = schl_block(header);
  const auto data = scdl_block(qzxa_frames * 28, chans);
  const auto end = scel_block();
  return concat({head, data, end});
}

std::vector<std::uint8_t> startup_movie(const MoviePlan& plan) {
  std::vector<std::uint8_t> out;
  auto append = [&](const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
  const auto sound = plan.with_sound ? movie_sound(plan.sound_frames) : std::vector<std::uint8_t>{};
  for (std::uint32_t i = 0; i < plan.frames; ++i) {
    append(mad_flat_key_frame(plan.width, plan.height, plan.frame_ms << 16,
                              static_cast<std::int8_t>(static_cast<int>(i * 13 % 100) - 50)));
    // The sound goes in after the first frame, as its own chunks.
    if (i == 0) append(sound);
  }
  return out;
}

}  // namespace kvq_testkit::movie
