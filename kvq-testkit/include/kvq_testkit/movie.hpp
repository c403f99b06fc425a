#pragma once

#include <cstdint>
#include <vector>

// Start-up movies: MAD frames of flat key pictures with an SCHl sound track
// between them, as the movie player reads them.
namespace kvq_testkit::movie {

struct MoviePlan {
  std::int16_t width = 32;
  std::int16_t height = 16;
  std::uint32_t frame_ms = 66;   // whole ms a frame
  std::uint32_t frames = 4;      // key frames, each a flat shade
  bool with_sound = true;        // an SCHl stream of QZ-XA noise
  std::uint32_t sound_frames = 8;  // QZ-XA frames of 28 samples
};

std::vector<std::uint8_t> startup_movie(const MoviePlan& plan = {});
// The SCHl stream alone.
std::vector<std::uint8_t> movie_sound(std::uint32_t qzxa_frames);

}  // namespace kvq_testkit::movie
