/*
 * Drives start_audio_output with a scripted device and a made-up environment, and checks which
 * kind of run results: a device stream, a dump to a file, or a muted run. With a device, posted
 * commands are taken up when the test calls the audio callback. Without one, the handle carries an
 * offline mixer that moves on as commands are posted or, for a dump on the tick clock, with
 * dump_audio_tick. The fake device is shared between test and host, so one object both sets the
 * behaviour and records the requests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/audio_device.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "mixer_fixture.hpp"

namespace output_tests {

namespace out = kvq_audio::mixer::output;
namespace rc = kvq_audio::mixer::rt_cmd;
namespace pa = kvq_platform::audio;
using kvq_platform::env::Environment;

// A working stereo device at 48000 Hz, which tests then change before the start. The buffer range
// is what requested sizes are clamped to.
std::shared_ptr<kvq_testkit::FakeAudioDevice> device_script() {
  auto s = std::make_shared<kvq_testkit::FakeAudioDevice>();
  s->config.channels = 2;
  s->config.sample_rate = 48000;
  s->config.buffer_range = pa::BufferRange{128, 4096};
  return s;
}

// The one dump file of this test process.
const std::filesystem::path& dump_path() {
  // The process id keeps test processes that run side by side out of one another's file.
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("kvq_audio_dump_" + std::to_string(::getpid()) + ".raw");
  return p;
}

TEST(AudioOutput, TheSwitchesChooseTheRun) {
  struct Case {
    Environment::Map env;
    bool no_focus;
    bool device;  // a stream was asked for
  };
  // The rows pin the precedence as well as the switches: a dump wins over KVQ_SOUND, and KVQ_SOUND
  // wins over both KVQ_MUTE and a missing focus. A value of "0" for KVQ_MUTE does not mute.
  const std::vector<Case> cases{
      {{{"KVQ_AUDIO_DUMP", dump_path().string()}, {"KVQ_SOUND", "1"}}, false, false},
      {{{"KVQ_MUTE", "0"}}, false, true},
      {{{"KVQ_MUTE", ""}}, false, true},
      {{{"KVQ_MUTE", "1"}}, false, false},
      {{{"KVQ_NO_FOCUS", "yes"}}, false, false},
      {{}, true, false},
      {{{"KVQ_MUTE", "1"}, {"KVQ_SOUND", "1"}}, true, true},
      {{}, false, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A fresh script for each row, since requests and the live stream stay recorded in it.
    auto script = device_script();
    kvq_testkit::FakeAudioHost host(script);
    auto o = out::start_audio_output(host, Environment::from_map(cases[i].env), cases[i].no_focus, false);
    ASSERT_TRUE(o) << i;
    EXPECT_EQ(!script->requests.empty(), cases[i].device) << i;
    EXPECT_EQ(o->stream != nullptr, cases[i].device) << i;
    // Stream and offline mixer exclude each other: a run has exactly one of them to move its
    // voices on.
    EXPECT_EQ(o->handle->offline.has_value(), !cases[i].device) << i;
    // The device's own rate is taken over; without a device the mix runs at 44100.
    EXPECT_EQ(o->rate, cases[i].device ? 48000u : 44100u) << i;
    if (cases[i].device) {
      EXPECT_TRUE(script->live->playing) << i;
    }
  }
}

TEST(AudioOutput, BufferCandidatesAndRefusals) {
  struct Case {
    std::optional<std::string> buffer;
    bool range;
    std::vector<pa::BufferSize> refused;
    std::vector<std::optional<std::uint32_t>> asked;
  };
  // A nullopt in the last column asks for the device's default size. Numbers are clamped to
  // 128..4096, so 64 becomes 128 and 99999 becomes 4096. Text, zero and negative numbers fall back
  // to the default, and so does a good number when the device reports no range. A refused fixed
  // size is followed by a second request for the default.
  const std::vector<Case> cases{
      {"64", true, {}, {128}},
      {"+256", true, {}, {256}},
      {"99999", true, {}, {4096}},
      {"abc", true, {}, {std::nullopt}},
      {"0", true, {}, {std::nullopt}},
      {"-5", true, {}, {std::nullopt}},
      {"512", false, {}, {std::nullopt}},
      {"512", true, {{512}}, {512, std::nullopt}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    kvq_testkit::LogCapture log;
    auto script = device_script();
    if (!cases[i].range) script->config.buffer_range.reset();
    script->refused = cases[i].refused;
    kvq_testkit::FakeAudioHost host(script);
    Environment::Map env;
    if (cases[i].buffer) env["KVQ_AUDIO_BUFFER"] = *cases[i].buffer;
    auto o = out::start_audio_output(host, Environment::from_map(env), false, false);
    ASSERT_TRUE(o) << i;
    ASSERT_EQ(script->requests.size(), cases[i].asked.size()) << i;
    for (std::size_t k = 0; k < cases[i].asked.size(); ++k) {
      EXPECT_EQ(script->requests[k].buffer.fixed, cases[i].asked[k]) << i;
    }
    if (!cases[i].refused.empty()) {
      // The refusal is logged although the start as a whole succeeds.
      EXPECT_EQ(log.count({"audio stream refused", "buffer=Fixed(512)"}), 1u);
    }
    EXPECT_EQ(log.count({"audio output started", "rate=48000", "channels=2"}), 1u);
  }
}

TEST(AudioOutput, Failures) {
  auto expect_error = [](kvq_testkit::FakeAudioDevice& s, bool resim, const std::string& text) {
    // The empty deleter lends the script to the host without giving up ownership: the caller's
    // shared_ptr still frees it, and it outlives the host made here.
    kvq_testkit::FakeAudioHost host(std::shared_ptr<kvq_testkit::FakeAudioDevice>(&s, [](auto*) {}));
    auto o = out::start_audio_output(host, Environment::from_map({}), false, resim);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().message(), text);
  };
  auto s = device_script();
  // The device would work here, so it is the re-simulation flag alone that refuses the start.
  expect_error(*s, true, "no sound in a re-simulation");
  s->has_device = false;
  expect_error(*s, false, "no audio output device");
  s = device_script();
  s->config_error = "no config";
  expect_error(*s, false, "no config");
  s = device_script();
  // No buffer size is set, so the default is the first and last candidate; refusing it leaves
  // nothing to fall back on.
  s->refused = {{}};
  expect_error(*s, false, "fake refusal Default");
  s = device_script();
  // The stream can be built and fails only when it is told to play, which must still fail the
  // whole start.
  s->play_error = "will not play";
  expect_error(*s, false, "will not play");
}

TEST(AudioOutput, DeviceRunPlaysThroughTheCallbackOnSixChannels) {
  auto script = device_script();
  script->config.channels = 6;
  script->config.sample_rate = 22050;
  kvq_testkit::FakeAudioHost host(script);
  auto o = out::start_audio_output(host, Environment::from_map({}), false, false);
  ASSERT_TRUE(o);
  rc::PatchStart start;
  start.patch = mixer_fixture::constant_patch(16384, 22050, 22050, 2);
  start.looping = true;
  const rc::SoundTicket t = rc::audio_start_patch(*o->handle, start);
  std::vector<float> buffer(6 * 512);
  // The start is only posted above; the callbacks take it up and give the voice time to sound
  // before frame 500 is examined.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(kvq_testkit::fake_audio_callback(*script, buffer, 0, 0));
  EXPECT_TRUE(rc::audio_is_playing(*o->handle, t));
  EXPECT_NE(buffer[6 * 500], 0.0f);
  // The mix is stereo. Channels 2 to 5 repeat channel 1, the right side, and do not stay silent.
  for (int c = 2; c < 6; ++c) EXPECT_EQ(buffer[6 * 500 + c], buffer[6 * 500 + 1]);
  rc::audio_stop(*o->handle, t);
  // The stop also waits for a callback, so one more has to run before the ticket reads as ended.
  ASSERT_TRUE(kvq_testkit::fake_audio_callback(*script, buffer, 0, 0));
  EXPECT_FALSE(rc::audio_is_playing(*o->handle, t));
  o->stream.reset();
  // Once the stream is gone the device has no callback left to run.
  EXPECT_FALSE(kvq_testkit::fake_audio_callback(*script, buffer, 0, 0));
}

TEST(AudioOutput, ErrorCallbackLogsAndGoesOn) {
  kvq_testkit::LogCapture log;
  auto script = device_script();
  kvq_testkit::FakeAudioHost host(script);
  auto o = out::start_audio_output(host, Environment::from_map({}), false, false);
  ASSERT_TRUE(o);
  // Stands in for the device's own error report, which must reach the log without ending the
  // output.
  script->live->error("device removed");
  EXPECT_EQ(log.count({"ERROR", "audio stream", "device removed"}), 1u);
}

TEST(AudioOutput, DumpFileByPostsAndByTicks) {
  // Full scale is 32768, so 1.0 has to be held at 32767 while -1.0 fits. Half a step rounds away
  // from zero on both sides.
  EXPECT_EQ(out::dump_sample(1.0f), 32767);
  EXPECT_EQ(out::dump_sample(-1.0f), -32768);
  EXPECT_EQ(out::dump_sample(0.5f / 32768.0f), 1);
  EXPECT_EQ(out::dump_sample(-0.5f / 32768.0f), -1);

  kvq_testkit::FakeAudioHost host(device_script());
  auto size = [] { return std::filesystem::file_size(dump_path()); };
  auto posts = out::start_audio_output(host, Environment::from_map({{"KVQ_AUDIO_DUMP", dump_path().string()}}),
                                       false, false);
  ASSERT_TRUE(posts);
  EXPECT_FALSE(posts->handle->offline->rt->silent);
  // Sizes are compared with the length right after the start, so bytes already in the file do not
  // matter.
  const auto base = size();
  for (int i = 0; i < 3; ++i) rc::audio_send_command(*posts->handle, rc::SetReverbLevel{0});
  EXPECT_EQ(size(), base);
  for (int i = 0; i < 5; ++i) rc::audio_send_command(*posts->handle, rc::SetReverbLevel{0});
  // The eighth post writes the block: 7056 bytes are 1764 frames of two 16-bit samples, 40 ms at
  // 44100 Hz.
  EXPECT_EQ(size(), base + 7056);
  out::dump_audio_tick(*posts, 0);  // not the tick clock
  EXPECT_EQ(size(), base + 7056);

  // A second dump run writes on in the same file, whatever path it names.
  kvq_testkit::LogCapture log;
  auto ticks = out::start_audio_output(
      host, Environment::from_map({{"KVQ_AUDIO_DUMP", "/nonexistent/elsewhere"}, {"KVQ_AUDIO_DUMP_TICKS", "1"}}),
      false, false);
  ASSERT_TRUE(ticks);
  for (int i = 0; i < 8; ++i) rc::audio_send_command(*ticks->handle, rc::SetReverbLevel{0});
  // On the tick clock, posts write nothing, even after the eight that filled a block in the first
  // run.
  EXPECT_EQ(size(), base + 7056);
  out::dump_audio_tick(*ticks, 77);
  EXPECT_EQ(size(), base + 7056 + 344 * 4);
  out::dump_audio_tick(*ticks, 78);
  // The first tick adds 344 frames and the second 345. A fixed 344 per tick would slowly fall
  // behind the rate.
  EXPECT_EQ(size(), base + 7056 + 689 * 4);
  EXPECT_EQ(log.count({"audio dump: the first tick of mix (KVQ_AUDIO_DUMP_TICKS)", "game_tick=77"}), 1u);
  // The second path could not be created, so the absence of a warning shows that it was not
  // opened.
  EXPECT_EQ(log.count("audio: dump file not written"), 0u);
}

TEST(AudioOutput, ADumpFileThatCannotBeCreatedIsReportedOnce) {
  // Has to be in place before the DumpFile, whose constructor already tries to create the file.
  kvq_testkit::LogCapture log;
  out::DumpFile file("/nonexistent-folder/dump.raw");
  EXPECT_FALSE(file.is_open());
  const std::vector<std::uint8_t> bytes(16, 1);
  // Appending to a file that did not open is allowed and drops the bytes; it must not repeat the
  // warning.
  file.append(bytes);
  file.append(bytes);
  EXPECT_EQ(log.count({"WARN", "audio: dump file not written", "path=/nonexistent-folder/dump.raw", "error="}), 1u);
}

TEST(AudioOutput, MutedRunMixesSoVoicesEnd) {
  kvq_testkit::FakeAudioHost host(device_script());
  auto o = out::start_audio_output(host, Environment::from_map({{"KVQ_MUTE", "1"}}), false, false);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->handle->offline->dump);
  // Nothing takes the mix: the mixer is silent (a dump run's is not).
  EXPECT_TRUE(o->handle->offline->rt->silent);
  rc::PatchStart start;
  start.patch = mixer_fixture::constant_patch(1000, 441, 22050);
  const rc::SoundTicket t = rc::audio_start_patch(*o->handle, start);
  EXPECT_TRUE(rc::audio_is_playing(*o->handle, t));
  // The patch lasts 20 ms (441 frames at 22050 Hz), so sixteen posts move the muted mixer well
  // past its end.
  for (int i = 0; i < 16; ++i) rc::audio_send_command(*o->handle, rc::SetReverbLevel{0});
  EXPECT_FALSE(rc::audio_is_playing(*o->handle, t));

  // The silent mixer ends a voice on the very post the mixing one ends it.
  auto post_of_end = [&](bool silent, std::size_t frames) {
    auto run = out::start_audio_output(host, Environment::from_map({{"KVQ_MUTE", "1"}}), false, false);
    run->handle->offline->rt->silent = silent;
    rc::PatchStart p;
    p.patch = mixer_fixture::constant_patch(1000, frames, 22050);
    const rc::SoundTicket ticket = rc::audio_start_patch(*run->handle, p);
    for (int post = 0; post < 4000; ++post) {
      if (!rc::audio_is_playing(*run->handle, ticket)) return post;
      rc::audio_send_command(*run->handle, rc::SetReverbLevel{0});
    }
    return -1;
  };
  for (const std::size_t frames : {3000u, 7777u, 44100u, 100003u}) {
    const int mixed = post_of_end(false, frames);
    // Rules out -1 and an immediate end, since two runs that both failed that way would also
    // compare equal below.
    EXPECT_GT(mixed, 4) << frames;
    EXPECT_EQ(post_of_end(true, frames), mixed) << frames;
  }
}

TEST(AudioOutput, CallbacksAllocateNothing) {
  auto script = device_script();
  kvq_testkit::FakeAudioHost host(script);
  auto o = out::start_audio_output(host, Environment::from_map({}), false, false);
  ASSERT_TRUE(o);
  rc::set_audio_quality(*o->handle, 0);
  rc::MixerHandleState& h = *o->handle;
  std::vector<kvq_audio::mixer::patch::SharedPatch> patches;
  // Patches are built ahead and shared by the starts, so the loop reuses sample data instead of
  // making it.
  for (int i = 0; i < 8; ++i) patches.push_back(mixer_fixture::constant_patch(static_cast<std::int16_t>(500 + i), 4000));
  std::vector<float> buffer(2 * 512);
  // The first callbacks may still set things up; counting begins after them.
  for (int i = 0; i < 4; ++i) kvq_testkit::fake_audio_callback(*script, buffer, 0, 0);  // warm
  std::uint64_t inside = 0;
  std::vector<rc::SoundTicket> live;
  for (int i = 0; i < 1000; ++i) {
    rc::PatchStart s;
    s.patch = patches[static_cast<std::size_t>(i) % patches.size()];
    s.looping = i % 3 == 0;
    s.low_pass = 8000;
    live.push_back(rc::audio_start_patch(h, s));
    rc::audio_send_command(h, rc::SetVolumePitch{live.back(), 0.7f, 4500, 64});
    rc::audio_send_command(h, rc::SetPan{live.back(), 0x3000});
    rc::audio_send_command(h, rc::FadeVoice{live.back(), 10, 20});
    // Once more than 20 tickets are held the oldest is stopped, so the callbacks meet starts,
    // changes, fades and stops together.
    if (live.size() > 20) {
      rc::audio_stop(h, live.front());
      live.erase(live.begin());
    }
    // The count is taken just around the callback. Posting commands and growing live may allocate,
    // and those allocations stay outside the sum.
    const std::uint64_t before = kvq_testkit::allocation_count();
    kvq_testkit::fake_audio_callback(*script, buffer, static_cast<std::uint64_t>(i) * 10'000'000,
                                     static_cast<std::uint64_t>(i) * 10'000'000 + 5'000'000);
    inside += kvq_testkit::allocation_count() - before;
  }
  EXPECT_EQ(inside, 0u);
}

}  // namespace output_tests
