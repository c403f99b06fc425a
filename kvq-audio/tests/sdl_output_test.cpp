/*
 * Runs the audio output on SDL's dummy and disk drivers, so the mixing is driven by SDL's own
 * thread and no sound card is needed. Each test names its driver in SDL_AUDIODRIVER before it
 * opens the output, starts a constant patch through the output's handle and polls until the effect
 * shows. The dummy test reads ticket state and the timing stamp, the disk test the float samples
 * left in a temporary file. Both reset the stream before their last readings, so that output has
 * ended by then.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "mixer_fixture.hpp"

// SDL2's own audio thread with its dummy and disk drivers.
namespace sdl_output_tests {

namespace out = kvq_audio::mixer::output;
namespace rc = kvq_audio::mixer::rt_cmd;
using kvq_platform::env::Environment;
using namespace std::chrono_literals;

template <class F>
bool wait_for(F&& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // Asks once more after the deadline, so a condition that came true during the last sleep still
  // counts.
  return done();
}

TEST(SdlOutput, DummyDriverPlaysAPatchToItsEndAndStopsWhenDropped) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  kvq_platform::audio::SdlAudioHost host;
  auto o = out::start_audio_output(host, Environment::from_map({}), false, false);
  ASSERT_TRUE(o) << o.error().full_message();
  ASSERT_TRUE(o->stream);
  rc::PatchStart start;
  start.patch = mixer_fixture::constant_patch(1000, 2205, 22050);  // 0.1 s
  const rc::SoundTicket t = rc::audio_start_patch(*o->handle, start);
  EXPECT_TRUE(rc::audio_is_playing(*o->handle, t));
  EXPECT_TRUE(wait_for([&] { return !rc::audio_is_playing(*o->handle, t); }, 3000ms));
  EXPECT_GT(o->handle->timing->stamp.load(), 0u);

  o->stream.reset();
  // Read only once the stream is gone: the same stamp 100 ms later shows that the callback no
  // longer runs.
  const std::uint64_t stamp = o->handle->timing->stamp.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(o->handle->timing->stamp.load(), stamp);
}

TEST(SdlOutput, DiskDriverWritesACentredConstantAt95Of127) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kvq_sdl_disk_" + std::to_string(::getpid()) + ".raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  {
    kvq_platform::audio::SdlAudioHost host;
    auto o = out::start_audio_output(host, Environment::from_map({}), false, false);
    ASSERT_TRUE(o) << o.error().full_message();
    rc::PatchStart start;
    start.patch = mixer_fixture::constant_patch(16384, 22050, 22050);
    start.looping = true;
    start.angle = 0;
    rc::audio_start_patch(*o->handle, start);
    EXPECT_TRUE(wait_for(
        [&] {
          // On failure file_size returns the largest value, which would pass the size test, so ec
          // has to be checked as well.
          std::error_code ec;
          return std::filesystem::file_size(path, ec) >= 96000 && !ec;
        },
        5000ms));
    o->stream.reset();
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  // Half of full scale times 95/127, about 0.374.
  const float expected = 16384.0f / 32768.0f * 95.0f / 127.0f;
  // Past the buffers of silence before the start and the start's ramp.
  std::size_t first = 0;
  while (first < samples.size() && samples[first] == 0.0f) ++first;
  std::size_t checked = 0;
  for (std::size_t i = first + 256; i < samples.size(); ++i) {
    ASSERT_NEAR(samples[i], expected, 1.0f / 32768.0f) << i;
    ++checked;
  }
  // Keeps the loop above from passing on a file with too few samples.
  EXPECT_GT(checked, 8000u);
}

}  // namespace sdl_output_tests
