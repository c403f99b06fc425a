/*
 * Checks what the real-time half does with posted commands, and how it fills device buffers. Tests
 * post through the handle, call mixer_render on the same thread to apply the commands, then look
 * straight at the mixer's voices, streams and reverb. Objects a command carries pass to the mixer;
 * when replaced or stopped they come back through a return ring, and the next send on the handle
 * frees them. The later tests cover resampling, block sizes and the delay worked out in the device
 * callback.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "mixer_fixture.hpp"

namespace rt_apply_tests {

namespace rc = kvq_audio::mixer::rt_cmd;
namespace rt = kvq_audio::rt;
namespace km = kvq_audio::mixer;
using mixer_fixture::constant_patch;

rc::PatchStart looping(km::patch::SharedPatch p) {
  rc::PatchStart s;
  s.patch = std::move(p);
  s.looping = true;
  return s;
}

// Items waiting to be freed: those written to the return ring less those already read from it.
std::uint64_t returned(const rc::MixerHandleState& h) {
  const auto& b = h.sender.returns.block();
  return b.write_counter() - b.read_counter();
}

TEST(RtApply, ReopenStopsEverythingAndTheNextSenderFreesIt) {
  kvq_testkit::LogCapture log;
  auto [h, m] = rc::new_mixer(48000, false);
  rc::set_audio_quality(*h, 1);
  rt::mixer_render(*m);
  rt::retire_items(*m);
  // Also leaves the return ring empty, so the count of 13 further down holds nothing from this
  // first change.
  rc::audio_send_command(*h, rc::SilenceVoices{});  // frees the first reverb
  std::vector<std::weak_ptr<const km::patch::Patch>> patches;
  for (int i = 0; i < 10; ++i) {
    auto p = constant_patch(100, 22050);
    // A weak pointer watches the patch without keeping it alive; the strong one moves into the
    // command below.
    patches.push_back(p);
    rc::audio_start_patch(*h, looping(std::move(p)));
  }
  std::vector<std::weak_ptr<km::stream::StreamQueue>> queues;
  for (int i = 0; i < 2; ++i) {
    auto q = km::stream::new_stream_queue(22050, 1);
    queues.push_back(q);
    rc::audio_start_stream(*h, std::move(q), 1.0f, 1.0f, 1.0f);
  }
  rt::mixer_render(*m);
  ASSERT_EQ(m->voices.size(), 10u);
  ASSERT_EQ(m->streams.size(), 2u);

  EXPECT_TRUE(rc::set_audio_quality(*h, 2));
  // The render takes the voices and streams out of the mixer, and retire_items puts them in the
  // return ring. The order matters, as there is nothing to hand back before the render.
  rt::mixer_render(*m);
  rt::retire_items(*m);
  EXPECT_TRUE(m->voices.empty());
  EXPECT_TRUE(m->streams.empty());
  EXPECT_EQ(returned(*h), 13u);  // 10 voices, 2 streams, the replaced reverb
  // The return ring still owns the patches: the mixer side has let go of them without freeing
  // them.
  for (const auto& w : patches) EXPECT_FALSE(w.expired());
  // Any command would do. Sending empties the return ring first, so the objects are destroyed on
  // the sender's side.
  rc::audio_send_command(*h, rc::SilenceVoices{});
  EXPECT_EQ(returned(*h), 0u);
  for (const auto& w : patches) EXPECT_TRUE(w.expired());
  for (const auto& w : queues) EXPECT_TRUE(w.expired());
  // Counted over the whole test, so each of these lines must be logged exactly once although the
  // quality is set twice.
  EXPECT_EQ(log.count({"sound reopened for a new AUDIOQUALITY (0x4A6A00)", "voices=10", "streams=2"}), 1u);
  EXPECT_EQ(log.count({"mix interpolator", "interp=Linear"}), 1u);
  EXPECT_EQ(log.count({"mix rate", "mix_rate=16000", "device_rate=48000"}), 1u);
}

TEST(RtApply, ASameRateQualityHandsItsReverbBack) {
  kvq_testkit::LogCapture log;
  auto [h, m] = rc::new_mixer(48000, false);
  for (int i = 0; i < 2; ++i) {
    rc::SetQuality q;
    q.mix_rate = 22050;
    q.reverb = km::reverb::new_reverb(22050);
    rc::audio_send_command(*h, std::move(q));
    rt::mixer_render(*m);
    rt::retire_items(*m);
  }
  rc::audio_send_command(*h, rc::SilenceVoices{});
  // The second command asks for the rate already in use, so it logs no change.
  EXPECT_EQ(log.count("mix rate"), 1u);
  // The creation reverb and the second command's unused one, both through the ring.
  rc::SetQuality q;
  q.mix_rate = 22050;
  q.reverb = km::reverb::new_reverb(22050);
  // Kept for comparing addresses, because ownership leaves with the command.
  const km::reverb::Reverb* carried = q.reverb.get();
  rc::audio_send_command(*h, std::move(q));
  // No retire_items call follows: applying the command already puts the unused reverb in the
  // return ring.
  rt::mixer_render(*m);
  EXPECT_NE(m->reverb.get(), carried);
  auto item = h->sender.returns.pop();
  ASSERT_TRUE(item);
  // Alternative 1 of a retired item is the one that holds a reverb.
  ASSERT_EQ(item->index(), 1u);
  EXPECT_EQ(std::get<1>(*item).get(), carried);
}

// Starts each test with one looping voice at a mix rate of 22050. Its two commands are applied in
// one render and count towards m->applied.
struct RtApplyFixture : ::testing::Test {
  void SetUp() override {
    std::tie(h, m) = rc::new_mixer(22050, false);
    rc::SetQuality q;
    q.mix_rate = 22050;
    rc::audio_send_command(*h, std::move(q));
    ticket = rc::audio_start_patch(*h, looping(constant_patch(100, 22050)));
    rt::mixer_render(*m);
    ASSERT_EQ(m->voices.size(), 1u);
  }
  // Looks the voice up on each call. It must not be used once the voices are empty, since front()
  // would then be undefined.
  km::voice::Voice& voice() { return m->voices.front(); }
  // Posts and applies in one go, so the effect is visible on return. A fade set this way has not
  // yet moved the volume when the checks read it.
  void send(rc::MixerCommand c) {
    rc::audio_send_command(*h, std::move(c));
    rt::mixer_render(*m);
  }
  rc::MixerHandle h;
  std::unique_ptr<km::MixerRt> m;
  rc::SoundTicket ticket = 0;
};

TEST_F(RtApplyFixture, VoiceCommands) {
  // 0 steps act as 1, which avoids a division by zero: the whole volume goes in one step.
  for (std::int32_t steps : {0, 1}) {
    send(rc::FadeVoice{ticket, steps, 0});
    EXPECT_EQ(voice().fade_step, -voice().volume) << steps;
    EXPECT_EQ(voice().fade_target, 0);
  }
  send(rc::FadeVoice{ticket, 4, -1});
  // A target of -1 is -65536 in 16.16 fixed point, one level below silence, and marks a fade that
  // ends in a stop. From full volume, 127 << 16 = 8323072, the step would be -8388608 / 4 =
  // -2097152.
  EXPECT_EQ(voice().fade_step, (-65536 - voice().volume) / 4);

  // 11025 Hz is half the mix rate, where the filter has nothing to cut, so it stays off. 5512 Hz
  // turns it on with k = 5512 / 11025, about 0.49995.
  send(rc::SetLowPass{ticket, 11025});
  EXPECT_FALSE(voice().low_pass.on);
  send(rc::SetLowPass{ticket, 5512});
  EXPECT_TRUE(voice().low_pass.on);
  EXPECT_NEAR(voice().low_pass.k, 0.49995f, 1e-4f);
  EXPECT_NEAR(voice().low_pass.one_minus_k, 0.50005f, 1e-4f);

  send(rc::SetPan{ticket, 0x8000});
  EXPECT_EQ(voice().pan, 63);
  send(rc::SetPan{ticket, 0x4000});
  EXPECT_EQ(voice().pan, 127);

  // The stored send is 127 less the value given: 27 leaves 100, and 200 is held at 0 instead of
  // going negative.
  send(rc::SetReverbSend{ticket, 27});
  EXPECT_EQ(voice().reverb_send, 100);
  send(rc::SetReverbSend{ticket, 200});
  EXPECT_EQ(voice().reverb_send, 0);

  send(rc::SetVolumePitch{ticket, 0.5f, 5000, 70});
  // 0.5 * 127 = 63.5 rounds to 64, kept in the upper 16 bits.
  EXPECT_EQ(voice().volume, 64 << 16);
  EXPECT_EQ(voice().pitch, 5000);
  EXPECT_EQ(voice().bend, 70);
  // Converting NaN to an integer is undefined in C++, so it needs a case of its own, and here it
  // means silence.
  send(rc::SetVolumePitch{ticket, std::numeric_limits<float>::quiet_NaN(), 4096, 64});
  EXPECT_EQ(voice().volume, 0);

  send(rc::SetVolumePitch{ticket, 1.0f, 4096, 64});
  // Clears by hand the step left by the earlier fade to -1; otherwise SilenceVoices would pass the
  // voice over, as the next case shows.
  voice().fade_step = 0;
  send(rc::SilenceVoices{});
  EXPECT_EQ(voice().volume, 0);
  // A fade to a stop keeps going.
  send(rc::SetVolumePitch{ticket, 1.0f, 4096, 64});
  send(rc::FadeVoice{ticket, 5, -1});
  send(rc::SilenceVoices{});
  EXPECT_EQ(voice().volume, 127 << 16);

  send(rc::Stop{ticket});
  EXPECT_TRUE(m->voices.empty());
  // The fixture's 2 commands plus the 17 sent in this test.
  EXPECT_EQ(m->applied, 19u);  // every kind counts
}

TEST_F(RtApplyFixture, StreamCommands) {
  const rc::SoundTicket s = rc::audio_start_stream(*h, km::stream::new_stream_queue(22050, 2), 1.0f, 1.0f, 1.0f);
  rt::mixer_render(*m);
  ASSERT_EQ(m->streams.size(), 1u);
  // Stays valid to the end because no later command here adds or removes a stream.
  km::stream::Stream& st = m->streams.front();
  send(rc::FadeStream{s, 5, 0});
  EXPECT_TRUE(st.fading);
  // The results fit one step per 10 units of time: 1000 gives 100 steps, while 5 gives 0, which is
  // raised to 1 and takes the whole level at once.
  EXPECT_EQ(st.fade_step, -(127 << 16));
  send(rc::FadeStream{s, 1000, 0});
  EXPECT_EQ(st.fade_step, -(127 << 16) / 100);
  send(rc::SetStreamVolume{s, 127});  // the level it is at: the fade runs on
  EXPECT_TRUE(st.fading);
  // 300 is held to full volume, yet it ends the fade where 127 did not, so the test for an
  // unchanged level goes by the value as sent.
  send(rc::SetStreamVolume{s, 300});
  EXPECT_FALSE(st.fading);
  EXPECT_EQ(st.volume, 1.0f);
  send(rc::SetStreamVolume{s, 0});
  EXPECT_EQ(st.volume, 0.0f);
}

TEST(RtRender, ResamplerChannelsAndRates) {
  auto m = mixer_fixture::new_test_mixer(22050);
  const std::vector<km::StereoFrame> frames{{0.25f, -0.5f}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
  for (auto f : frames) m->resampler_frames.push_back(f);
  std::vector<float> six(6 * 2);
  // At equal rates each device frame uses up one queued frame, so the calls below carry on where
  // this one stops. Channel 0 gets left and the other five get right.
  rt::render_device_block(*m, six, 6, 22050.0);
  EXPECT_EQ(six[0], 0.25f);
  for (int c = 1; c < 6; ++c) EXPECT_EQ(six[c], -0.5f);
  EXPECT_EQ(six[6], 0.1f);
  for (int c = 7; c < 12; ++c) EXPECT_EQ(six[c], 0.2f);

  std::vector<float> mono(1 + 0);
  // 0 channels count as 1, and that single channel takes the left sample.
  rt::render_device_block(*m, mono, 0, 22050.0);
  EXPECT_EQ(mono[0], 0.3f);
  // A trailing partial frame stays untouched.
  std::vector<float> odd{9.0f, 9.0f, 9.0f};
  rt::render_device_block(*m, odd, 2, 22050.0);
  EXPECT_EQ(odd[0], 0.5f);
  EXPECT_EQ(odd[1], 0.6f);
  EXPECT_EQ(odd[2], 9.0f);

  // Half the rate on the device: every other phase halfway.
  auto m2 = mixer_fixture::new_test_mixer(22050);
  for (auto f : frames) m2->resampler_frames.push_back(f);
  std::vector<float> up(2 * 3);
  rt::render_device_block(*m2, up, 2, 44100.0);
  // Halfway between the first two left samples: (0.25 + 0.1) / 2 = 0.175. Index 4 then lands
  // exactly on the second frame.
  EXPECT_FLOAT_EQ(up[2], 0.175f);
  EXPECT_EQ(up[4], 0.1f);
}

TEST(RtRender, RenderStepsComeInMultiplesOf16) {
  auto m = mixer_fixture::new_test_mixer(22050);
  m->block_ms = 20;
  std::uint64_t total = 0;
  for (int i = 0; i < 40; ++i) {
    const std::size_t before = m->resampler_frames.size();
    rt::render_ahead(*m);
    const std::size_t added = m->resampler_frames.size() - before;
    // 20 ms at 22050 Hz is 441 frames, which is no multiple of 16, so a block comes out as 27 or
    // 28 steps of 16.
    EXPECT_TRUE(added == 432 || added == 448) << added;
    total += added;
    m->resampler_frames.clear();
  }
  EXPECT_EQ(total, m->block_clock.frames);
  EXPECT_EQ(m->block_clock.blocks, 40u);
}

TEST(RtCallback, DelayFromTheKeptPlaybackInstant) {
  auto [h, mixer] = rc::new_mixer(48000, false);
  rt::CallbackContext ctx;
  // The callback context now owns the mixer; h keeps the game half and reads the timing the
  // callback publishes.
  ctx.mixer = std::move(mixer);
  ctx.channels = 2;
  ctx.device_rate = 48000.0;
  std::vector<float> buffer(2 * 256);
  using kvq_platform::audio::CallbackInfo;
  // Playback 10 ms after the callback: 480 frames on top of the buffer's.
  rt::device_data_callback(ctx, buffer, CallbackInfo{{5, 0}, {5, 10'000'000}});
  EXPECT_EQ(h->timing->delay_frames.load(), 256u + 480u);
  EXPECT_GT(h->timing->stamp.load(), 0u);
  EXPECT_EQ(ctx.last_playback, 5'010'000'000u);
  // An earlier playback instant keeps the stored one.
  rt::device_data_callback(ctx, buffer, CallbackInfo{{5, 5'000'000}, {5, 1'000'000}});
  EXPECT_EQ(ctx.last_playback, 5'010'000'000u);
  // Measured from the stored 5.010 s and not the 5.001 s passed in: 5 ms after the callback, or
  // 240 frames at 48000 Hz.
  EXPECT_EQ(h->timing->delay_frames.load(), 256u + 240u);
  // Playback before the callback: no latency.
  rt::device_data_callback(ctx, buffer, CallbackInfo{{9, 0}, {8, 0}});
  // Playback at 8 s precedes the callback at 9 s, so the difference counts as 0 and just the
  // buffer's 256 frames remain.
  EXPECT_EQ(h->timing->delay_frames.load(), 256u);
  EXPECT_EQ(ctx.last_playback, 8'000'000'000u);
  EXPECT_LE(rc::audio_output_delay_ms(*h), 256u * 1000u / 48000u);
  // A channel count of 0 counts as 1.
  ctx.channels = 0;
  rt::device_data_callback(ctx, buffer, CallbackInfo{{9, 0}, {8, 0}});
  // The buffer's 512 samples then make 512 frames, not 256.
  EXPECT_EQ(h->timing->delay_frames.load(), 512u);
}

}  // namespace rt_apply_tests
