/*
 * Assembles short test movies from MAD key frames, with an optional sound track placed right after
 * the first frame. The pictures are either moving colour bars or flat frames whose brightness
 * changes. The menu movie is one fixed plan passed through the same assembly, with its sound
 * length worked out from its running time.
 */
#include "kvq_testkit/movie.hpp"

#include <algorithm>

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

namespace {

std::vector<std::uint8_t> bars_frame(const MoviePlan& plan, std::uint32_t frame) {
  // Red, green, blue and white, as luma and chroma DC values.
  static constexpr MadBlockColour kBars[4] = {{-26, -10, 56}, {6, -34, -40}, {-34, 56, -8}, {46, 0, 0}};
  const int across = (std::max<int>(plan.width, 0) + 15) / 16, down = (std::max<int>(plan.height, 0) + 15) / 16;
  std::vector<MadBlockColour> colours;
  for (int y = 0; y < down; ++y)
    for (int x = 0; x < across; ++x)
      colours.push_back(kBars[(static_cast<std::uint32_t>(x * 4 / std::max(across, 1)) + frame) % 4]);
  // The shift puts whole milliseconds in the upper 16 bits, so a frame time above 65535 would lose
  // its top bits.
  return mad_colour_key_frame(plan.width, plan.height, plan.frame_ms << 16, colours);
}

}  // namespace

std::vector<std::uint8_t> startup_movie(const MoviePlan& plan) {
  std::vector<std::uint8_t> out;
  auto append = [&](const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
  const auto sound = plan.with_sound ? movie_sound(plan.sound_frames) : std::vector<std::uint8_t>{};
  for (std::uint32_t i = 0; i < plan.frames; ++i) {
    if (plan.colour_bars)
      append(bars_frame(plan, i));
    else
      append(mad_flat_key_frame(plan.width, plan.height, plan.frame_ms << 16,
                                static_cast<std::int8_t>(static_cast<int>(i * 13 % 100) - 50)));
    // The sound goes in after the first frame, as its own chunks.
    if (i == 0) append(sound);
  }
  return out;
}

MoviePlan menu_movie_plan() {
  constexpr std::uint32_t kFrames = 8, kFrameMs = 100;
  // QZ-XA frames of 28 samples covering the loop, rounded up.
  constexpr std::uint32_t kSoundFrames = (kFrames * kFrameMs * 22050 / 1000 + 27) / 28;
  return {.width = 64, .height = 32, .frame_ms = kFrameMs, .frames = kFrames, .with_sound = true,
          .sound_frames = kSoundFrames, .colour_bars = true};
}

std::vector<std::uint8_t> menu_movie() { return startup_movie(menu_movie_plan()); }

}  // namespace kvq_testkit::movie
