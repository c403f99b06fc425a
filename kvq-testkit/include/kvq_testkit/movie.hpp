#pragma once

#include <cstdint>
#include <vector>

// Start-up and menu movies: MAD key frames with an SCHl sound track between
// them, as the movie players read them.
namespace kvq_testkit::movie {

struct MoviePlan {
  std::int16_t width = 32;
  std::int16_t height = 16;
  std::uint32_t frame_ms = 66;   // whole ms a frame
  std::uint32_t frames = 4;      // key frames, each a flat shade
  bool with_sound = true;        // an SCHl stream of QZ-XA noise
  std::uint32_t sound_frames = 8;  // QZ-XA frames of 28 samples
  // Each frame four colour bars across, one bar further along than in the
  // frame before, in place of a flat shade: a picture that is seen to move.
  bool colour_bars = false;
};

std::vector<std::uint8_t> startup_movie(const MoviePlan& plan = {});
// The demo's menu movie: 64 x 32 colour bars, eight frames of 100 ms, and a
// sound track at 22050 Hz that lasts the whole loop.
MoviePlan menu_movie_plan();
std::vector<std::uint8_t> menu_movie();
// The SCHl stream alone.
std::vector<std::uint8_t> movie_sound(std::uint32_t qzxa_frames);

}  // namespace kvq_testkit::movie
