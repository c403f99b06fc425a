// Seeds of the start-up movie harness: small movies from the testkit's
// writers, with and without sound, with MADe frames and a header at the
// size limits.
//   build/kvq-ui/fuzz/fuzz_make_intro_corpus kvq-ui/fuzz/corpus

#include <string>
#include <vector>

#include "kvq_formats/mad.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/movie.hpp"

namespace {

std::vector<std::uint8_t> with_end_frames() {
  auto movie = kvq_testkit::movie::startup_movie({.width = 16, .height = 16, .frames = 4, .with_sound = false});
  auto e = kvq_testkit::mad_flat_key_frame(16, 16, 40 << 16, 3);
  e[3] = 'e';
  for (int i = 0; i < 2; ++i) movie.insert(movie.end(), e.begin(), e.end());
  return movie;
}

std::vector<kvq_testkit::corpus::Seed> seeds() {
  using kvq_testkit::movie::startup_movie;
  std::vector<kvq_testkit::corpus::Seed> s;
  s.push_back({"startup_movie", "silent.mad", [] { return startup_movie({.frames = 3, .with_sound = false}); }});
  s.push_back({"startup_movie", "with_sound.mad", [] { return startup_movie({.width = 16, .height = 16}); }});
  s.push_back({"startup_movie", "end_frames.mad", with_end_frames});
  s.push_back({"startup_movie", "fast_frames.mad", [] {
                 return startup_movie({.width = 16, .height = 32, .frame_ms = 5, .frames = 12, .with_sound = false});
               }});
  s.push_back({"startup_movie", "zero_duration.mad", [] {
                 return startup_movie({.width = 16, .height = 16, .frame_ms = 0, .frames = 2, .with_sound = false});
               }});
  // 62 bytes claiming a 2048 x 2560 picture: refused by the file's size.
  s.push_back({"startup_movie", "claim-2048x2560.mad", [] { return kvq_testkit::mad_claiming_movie(2048, 2560); }, true});
  return s;
}

bool accepted(const std::string&, std::span<const std::uint8_t> b) {
  const auto chunks = kvq_formats::mad::walk_mad_chunks(b);
  return !chunks.empty() && kvq_formats::mad::is_video_frame(chunks.front());
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
