/*
 * Follows voice chat from the microphone to packets and from received frames to the mixer. Capture
 * reduces device audio to 8000 samples a second in a ring, and each tick takes whole frames from
 * it and returns full packets. Received frames wait in a queue until a tick has enough of them to
 * open a stream. Except in the last test, the device is faked and the tests call ticks, capture
 * and reception by hand, so their order is fixed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kvq_audio/voicechat.hpp"
#include "kvq_testkit/audio_device.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace voicechat_tests {

namespace vchat = kvq_audio::voicechat;
namespace cap = kvq_audio::voicechat::capture;
namespace vc = kvq_audio::voicechat::codec;
namespace rc = kvq_audio::mixer::rt_cmd;
namespace pa = kvq_platform::audio;
using kvq_platform::env::Environment;

std::shared_ptr<kvq_testkit::FakeAudioDevice> mic(std::uint32_t rate = 8000, std::uint16_t channels = 1,
                                                  pa::SampleFormat format = pa::SampleFormat::F32) {
  auto s = std::make_shared<kvq_testkit::FakeAudioDevice>();
  s->has_input = true;
  s->input_config = {channels, rate, format};
  return s;
}

TEST(VoiceCapture, SwitchesAndRefusals) {
  kvq_testkit::LogCapture log;
  struct Case {
    Environment::Map env;
    bool no_focus;
    bool opens;
  };
  // The microphone is off when the variable is missing, empty or exactly "0"; "00" already turns
  // it on. KVQ_SOUND overrides both the mute and the missing focus.
  const Case cases[] = {
      {{}, false, false},
      {{{"KVQ_MIC", "0"}}, false, false},
      {{{"KVQ_MIC", ""}}, false, false},
      {{{"KVQ_MIC", "1"}}, false, true},
      {{{"KVQ_MIC", "yes"}}, false, true},
      {{{"KVQ_MIC", "00"}}, false, true},
      {{{"KVQ_MIC", "1"}, {"KVQ_MUTE", "1"}}, false, false},
      {{{"KVQ_MIC", "1"}, {"KVQ_MUTE", "1"}, {"KVQ_SOUND", "1"}}, false, true},
      {{{"KVQ_MIC", "1"}, {"KVQ_NO_FOCUS", "1"}}, false, false},
      {{{"KVQ_MIC", "1"}}, true, false},
      {{{"KVQ_MIC", "1"}, {"KVQ_SOUND", "1"}}, true, true},
  };
  for (const Case& c : cases) {
    auto script = mic();
    kvq_testkit::FakeAudioHost host(script);
    const auto opened = cap::open_voice_capture(host, Environment::from_map(c.env), c.no_focus);
    EXPECT_EQ(opened.has_value(), c.opens) << c.env.size() << " " << c.no_focus;
    // A refusal must also leave no input stream open on the device.
    EXPECT_EQ(script->live_input != nullptr, c.opens);
  }
  const Environment on = Environment::from_map({{"KVQ_MIC", "1"}});
  auto none = std::make_shared<kvq_testkit::FakeAudioDevice>();
  kvq_testkit::FakeAudioHost no_input(none);
  EXPECT_FALSE(cap::open_voice_capture(no_input, on, false));
  EXPECT_EQ(log.count({"voice chat: no capture", "no input device"}), 1u);
  // One below the codec's 8000 samples a second, so no whole decimation factor exists.
  auto slow = mic(7999);
  kvq_testkit::FakeAudioHost slow_host(slow);
  EXPECT_FALSE(cap::open_voice_capture(slow_host, on, false));
  EXPECT_EQ(log.count({"voice chat: no capture", "7999"}), 1u);
  auto bytes = mic(8000, 1, pa::SampleFormat::U8);
  kvq_testkit::FakeAudioHost bytes_host(bytes);
  EXPECT_FALSE(cap::open_voice_capture(bytes_host, on, false));
  auto broken = mic();
  broken->input_config_error = "nope";
  kvq_testkit::FakeAudioHost broken_host(broken);
  EXPECT_FALSE(cap::open_voice_capture(broken_host, on, false));
  // The log carries a general text here and not the device's own "nope".
  EXPECT_EQ(log.count({"voice chat: no capture", "Device does not support input"}), 1u);
}

TEST(VoiceCapture, SixToOneDecimationOfStereoAndTheSixteenBitCallback) {
  auto ring = cap::new_capture_ring(48000, 2);
  std::vector<float> buffer;
  // 48000 / 8000 = 6 frames go into one sample, and with two channels that is 12 floats.
  for (int i = 0; i < 24; ++i) buffer.push_back(static_cast<float>(i) / 100.0f);  // 12 frames
  cap::capture_f32(*ring, buffer);
  ASSERT_EQ(ring->samples.size(), 2u);
  // The mean of samples 0..11, then of 12..23.
  EXPECT_EQ(ring->samples[0], static_cast<std::int16_t>(std::lround(0.055 * 32767.0)));
  EXPECT_EQ(ring->samples[1], static_cast<std::int16_t>(std::lround(0.175 * 32767.0)));

  auto script = mic(8000, 1, pa::SampleFormat::I16);
  kvq_testkit::FakeAudioHost host(script);
  auto c = cap::open_voice_capture(host, Environment::from_map({{"KVQ_MIC", "1"}}), false);
  ASSERT_TRUE(c);
  const std::vector<std::int16_t> pcm = {16384, -32768, 32767};
  EXPECT_TRUE(kvq_testkit::fake_capture(*script, std::span<const std::int16_t>(pcm)));
  ASSERT_EQ(c->ring->samples.size(), 3u);
  EXPECT_EQ(c->ring->samples[0], 16384);  // round(0.5 * 32767)
  // Samples are divided by 32768 and multiplied by 32767, so the lowest value becomes -32767 and
  // 32767 becomes 32766.
  EXPECT_EQ(c->ring->samples[1], -32767);
  EXPECT_EQ(c->ring->samples[2], 32766);
  // A full ring keeps the newest two seconds.
  std::vector<float> loud(20000, 0.5f);
  kvq_testkit::fake_capture(*script, std::span<const std::int16_t>());
  cap::capture_f32(*c->ring, loud);
  // Two seconds are 16000 samples, so the 20003 pushed here overflow the ring.
  EXPECT_EQ(c->ring->samples.size(), cap::kRingCapacity);
}

// The order of the members matters: the host is built from the script, and the chat, whose opener
// uses the host, is declared last and so destroyed first. The opener holds this, so a rig must
// stay where it was built.
struct ChatRig {
  std::shared_ptr<kvq_testkit::FakeAudioDevice> script = mic();
  kvq_testkit::FakeAudioHost host{script};
  kvq_audio::mixer::output::AudioOutput out;
  std::unique_ptr<kvq_audio::rt::MixerRt> rt;
  vchat::VoiceChat chat;
  ChatRig() {
    // The mixer comes in two halves. The output gets the handle, and the rig keeps the real-time
    // half so that a test can pop the commands an audio thread would take.
    auto [h, m] = rc::new_mixer(44100, false);
    out.handle = std::move(h);
    rt = std::move(m);
    chat = vchat::new_voice_codec(
        [this] { return cap::open_voice_capture(host, Environment::from_map({{"KVQ_MIC", "1"}}), false); });
  }
  void speak(std::size_t samples) {
    std::vector<float> b(samples);
    for (std::size_t i = 0; i < samples; ++i) b[i] = 0.3f * std::sin(static_cast<float>(i) * 0.2f);
    ASSERT_TRUE(kvq_testkit::fake_capture(*script, std::span<const float>(b)));
  }
  void receive(std::size_t n, std::uint8_t k = 0x10) {
    std::vector<vc::VoiceFrame> frames(n);
    for (auto& f : frames) {
      f[2] = 200;
      for (std::size_t i = 3; i < 13; ++i) f[i] = k;
    }
    // This only queues the frames; decoding waits for a tick.
    vchat::receive_voice_frames(chat, frames);
  }
};

TEST(VoiceChat, PacketsOfFiveFrames) {
  ChatRig r;
  EXPECT_TRUE(vchat::voicechat_tick(r.chat, true, &r.out).empty());  // opens the capture
  ASSERT_TRUE(r.chat.capture);
  r.speak(799);
  EXPECT_TRUE(vchat::voicechat_tick(r.chat, true, &r.out).empty());
  // 799 samples are four frames of 160 and 159 left over. The next sample completes the fifth
  // frame, and with it the packet.
  EXPECT_EQ(r.chat.packet_frames, 4u);
  EXPECT_EQ(r.chat.capture->ring->samples.size(), 159u);
  r.speak(1);
  const auto packets = vchat::voicechat_tick(r.chat, true, &r.out);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(r.chat.packet_frames, 0u);
  // A frame takes 14 bytes in the packet, and its last one is the pad.
  for (std::size_t f = 0; f < 5; ++f) EXPECT_EQ(packets[0][f * 14 + 13], 0);
  // Disabled: the capture closes; enabled again: it reopens.
  vchat::voicechat_tick(r.chat, false, &r.out);
  EXPECT_FALSE(r.chat.capture);
  EXPECT_FALSE(r.script->live_input);
  vchat::voicechat_tick(r.chat, true, &r.out);
  EXPECT_TRUE(r.chat.capture);
}

TEST(VoiceChat, PlaybackStartsAtTheTenthFrameAndTheQueueIsBounded) {
  ChatRig r;
  r.receive(9);
  vchat::voicechat_tick(r.chat, true, &r.out);
  EXPECT_FALSE(r.chat.playback);
  EXPECT_EQ(r.chat.received.size(), 9u);
  r.receive(1);
  vchat::voicechat_tick(r.chat, true, &r.out);
  ASSERT_TRUE(r.chat.playback);
  EXPECT_TRUE(r.chat.received.empty());
  EXPECT_EQ(r.chat.playback->queue->write.load(), 1600u);  // all ten decoded
  auto cmd = r.rt->commands.pop();
  ASSERT_TRUE(cmd);
  // This throws if the first command is anything other than the start of a stream.
  const auto& start = std::get<rc::StartStream>(*cmd);
  EXPECT_EQ(start.gain_left, 1.0f);
  EXPECT_EQ(start.gain_right, 0.0f);
  EXPECT_EQ(start.queue->rate, 8000u);

  // A flood from a peer: at most 100 frames, the oldest dropped.
  r.receive(101, 0x80);
  EXPECT_EQ(r.chat.received.size(), 100u);
  vchat::voicechat_tick(r.chat, true, &r.out);
  const auto& q = *r.chat.playback->queue;
  // The counters only grow and the mask turns them into a slot. Counting from 1600 skips the first
  // ten frames.
  for (std::uint64_t i = 1600; i < q.write.load(); ++i) ASSERT_LE(std::abs(int{q.samples[i & q.mask]}), 32767);
  // Drained: the stream stops and the next frames wait for ten again.
  r.chat.playback->queue->read.store(r.chat.playback->queue->write.load());
  // No mixer runs here, so the test has moved the read counter up to the write counter itself.
  vchat::voicechat_tick(r.chat, true, &r.out);
  EXPECT_FALSE(r.chat.playback);
  // Disabled: nothing received stays.
  r.receive(5);
  vchat::voicechat_tick(r.chat, false, &r.out);
  EXPECT_TRUE(r.chat.received.empty());
}

TEST(VoiceChat, WithoutAnOutputReceivedFramesAreDropped) {
  ChatRig r;
  r.receive(9);
  vchat::voicechat_tick(r.chat, true, nullptr);
  EXPECT_EQ(r.chat.received.size(), 9u);
  r.receive(1);
  vchat::voicechat_tick(r.chat, true, nullptr);
  // Nine frames wait as usual. At the tenth, playback is due but has nowhere to go, so the queue
  // is emptied and does not build up.
  EXPECT_TRUE(r.chat.received.empty());
  EXPECT_FALSE(r.chat.playback);
}

TEST(VoiceChatSdl, EndToEndDiskDriverCapturesAFloatSineIntoAPacket) {
  // The process id keeps test runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("kvq_mic_" + std::to_string(::getpid()) + ".raw");
  {
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 48000 * 4; ++i) {
      const float s = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
      f.write(reinterpret_cast<const char*>(&s), sizeof s);
    }
  }
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
  {
    // The driver variables are set before the host exists. The inner block closes the chat and the
    // host before the file is removed.
    pa::SdlAudioHost host;
    vchat::VoiceChat chat = vchat::new_voice_codec(
        [&] { return cap::open_voice_capture(host, Environment::from_map({{"KVQ_MIC", "1"}}), false); });
    std::vector<vc::VoicePacket> packets;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // SDL delivers audio in its own time, so the test polls until a packet comes or five seconds
    // pass.
    while (packets.empty() && std::chrono::steady_clock::now() < until) {
      packets = vchat::voicechat_tick(chat, true, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(chat.capture);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_GT(packets[0][2], 0);  // a gain: the sine came through
  }
  std::filesystem::remove(path);
}

}  // namespace voicechat_tests
