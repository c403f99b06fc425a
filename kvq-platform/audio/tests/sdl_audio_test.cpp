/*
 * Runs the output path on SDL's dummy driver, so no sound hardware is needed, and checks the text
 * form of buffer sizes. The playback test follows a stream through its life: silent before play,
 * called back after it, and silent again once destroyed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kvq_platform/audio.hpp"

namespace sdl_audio_tests {

namespace pa = kvq_platform::audio;
using namespace std::chrono_literals;

TEST(SdlAudio, DummyDriverCallsBackWithPlaybackAfterTheCallbackUntilDropped) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  // SDL reads the driver variable when audio starts, so it is set before the host opens a device.
  pa::SdlAudioHost host;
  auto device = host.default_output_device();
  ASSERT_TRUE(device);
  auto config = device->default_output_config();
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->buffer_range);
  EXPECT_EQ(config->buffer_range->min, pa::kMinBufferFrames);
  EXPECT_EQ(config->buffer_range->max, pa::kMaxBufferFrames);

  // Written on SDL's audio thread and read here, hence atomic. Declared before the stream so that
  // they outlive it, even when an assertion returns early.
  std::atomic<int> calls{0};
  std::atomic<bool> ordered{true};
  std::atomic<std::size_t> samples{0};
  auto stream = device->build_output_stream(
      {config->channels, config->sample_rate, {512}},
      [&](std::span<float> buffer, const pa::CallbackInfo& info) {
        const auto ns = [](pa::StreamInstant t) { return t.secs * 1'000'000'000ull + t.nanos; };
        if (ns(info.playback) <= ns(info.callback)) ordered = false;
        samples = buffer.size();
        for (float& s : buffer) s = 0.0f;
        ++calls;
      },
      [](std::string_view) {});
  ASSERT_TRUE(stream) << stream.error();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 0);  // not before play
  ASSERT_TRUE((*stream)->play());
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (calls.load() < 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_GE(calls.load(), 3);
  EXPECT_TRUE(ordered.load());
  EXPECT_GT(samples.load(), 0u);
  // Destroys the stream, which waits for a running callback, so the count read next is final.
  stream->reset();
  const int after = calls.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.load(), after);
  EXPECT_FALSE(pa::report_device_removed(123456));
}

TEST(SdlAudio, BufferSizeText) {
  EXPECT_EQ(pa::buffer_size_text({}), "Default");
  EXPECT_EQ(pa::buffer_size_text({256}), "Fixed(256)");
}

}  // namespace sdl_audio_tests
