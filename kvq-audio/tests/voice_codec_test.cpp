/*
 * Runs the voice codec from its coefficient solver up to whole encoded and decoded frames. The
 * encoder and the decoder are objects that keep state from frame to frame, so each test feeds its
 * frames in order to one object. The signal helpers take a frame index for the same reason:
 * successive calls continue one waveform instead of starting it again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_audio/voicechat/codec.hpp"

namespace voice_codec_tests {

namespace vc = kvq_audio::voicechat::codec;
using Samples = std::array<std::int16_t, vc::kFrameSamples>;
using Decoded = std::array<float, vc::kFrameSamples>;

// The frame starts zeroed, so a byte that the encoder does not write reads as 0; the check of the
// pad byte rests on this.
vc::VoiceFrame encode(vc::VoiceEncoder& e, const Samples& x) {
  vc::VoiceFrame f{};
  vc::voice_encode_frame(e, x, f);
  return f;
}

Samples tone(double hz, double amplitude, std::size_t frame) {
  Samples x{};
  for (std::size_t n = 0; n < x.size(); ++n) {
    // Time counts from frame 0, so there is no phase jump between frames: with 160 samples a
    // frame, frame 2 starts at sample 320, or 0.04 s.
    const double t = static_cast<double>(frame * vc::kFrameSamples + n) / 8000.0;
    x[n] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * t)));
  }
  return x;
}

TEST(LevinsonDurbin, CoefficientsGainAndTheStop) {
  struct Case {
    std::vector<float> r;
    std::size_t p;
    std::vector<float> k;  // out[1..p]
    float gain;
  };
  // First row by hand: k1 = -0.5/1, the error falls to 1 * (1 - 0.25) = 0.75, and the gain is its
  // square root.
  const Case cases[] = {
      {{1.0f, 0.5f}, 1, {-0.5f}, std::sqrt(0.75f)},
      {{2.0f, 0.0f, 0.0f}, 2, {0.0f, 0.0f}, std::sqrt(2.0f)},
      {{0.0f, 1.0f, 1.0f}, 2, {0.0f, 9.0f}, 0.0f},  // stops at once: 0 there, the rest untouched
      {{1.0f, 1.0f, 0.5f}, 2, {-1.0f, 0.0f}, 0.0f},  // the error reaches 0 after k1 = -1
  };
  for (const Case& c : cases) {
    // The fill of 9 shows which slots the solver leaves alone. Slot 0 is not checked.
    std::vector<float> out(c.p + 1, 9.0f);
    const float g = vc::levinson_durbin(c.r, c.p, out);
    EXPECT_FLOAT_EQ(g, c.gain);
    for (std::size_t i = 0; i < c.p; ++i) EXPECT_FLOAT_EQ(out[i + 1], c.k[i]) << i;
  }
}

TEST(VoiceCodec, SilenceCodesToZeroFramesThatCountAsVoiced) {
  vc::VoiceEncoder e = vc::new_voice_encoder();
  const Samples zero{};
  for (int i = 0; i < 3; ++i) {
    const vc::VoiceFrame f = encode(e, zero);
    EXPECT_EQ(f, vc::VoiceFrame{});
  }
  EXPECT_EQ(e.vuv, 3);
  vc::VoiceDecoder d;
  Decoded out{};
  for (int i = 0; i < 3; ++i) {
    vc::voice_decode_frame(d, vc::VoiceFrame{}, out);
    for (float s : out) EXPECT_EQ(s, 0.0f);
  }
}

// A glottal-like pulse train: one pulse every `period` samples.
Samples pulses(std::size_t period, std::size_t frame) {
  Samples x{};
  for (std::size_t n = 0; n < x.size(); ++n) {
    const std::size_t t = frame * vc::kFrameSamples + n;
    const std::size_t phase = t % period;
    x[n] = static_cast<std::int16_t>(phase < 4 ? 12000 - 3000 * static_cast<int>(phase) : 0);
  }
  return x;
}

TEST(VoiceCodec, APulseTrainIsVoicedNearItsPeriodAndALoudOneSaturatesTheGain) {
  vc::VoiceEncoder e = vc::new_voice_encoder();
  vc::VoiceFrame f{};
  for (std::size_t i = 0; i < 6; ++i) f = encode(e, pulses(80, i));
  // The period is little-endian with 8 fraction bits: bytes 0 and 80 give 20480 / 256 = 80
  // samples.
  const double period = static_cast<double>(f[0] | (f[1] << 8)) / 256.0;
  EXPECT_NEAR(period, 80.0, 5.0);
  EXPECT_EQ(e.vuv & 1, 1);
  EXPECT_GT(f[2], 0);
  EXPECT_EQ(f[13], 0);  // the pad is never written

  vc::VoiceEncoder loud = vc::new_voice_encoder();
  Samples square{};
  for (std::size_t n = 0; n < square.size(); ++n) square[n] = (n / 20) % 2 == 0 ? 32767 : -32768;
  for (int i = 0; i < 3; ++i) f = encode(loud, square);
  EXPECT_EQ(f[2], 255);  // G >= 1 stores 255, not its low byte
}

TEST(VoiceCodec, AVoicedPeriodOf80PulsesEvery81Samples) {
  vc::VoiceFrame f{};
  f[0] = 20480 & 0xFF;
  f[1] = 20480 >> 8;
  f[2] = 128;
  vc::VoiceDecoder d;
  Decoded out{};
  vc::voice_decode_frame(d, f, out);  // after an unvoiced start: noise of amplitude 0
  for (float s : out) EXPECT_EQ(s, 0.0f);
  std::vector<std::size_t> pulses;
  // Frame 0 was the silent one, so positions count from its start and the first pulse falls on
  // sample 160.
  for (std::size_t frame = 1; frame < 4; ++frame) {
    vc::voice_decode_frame(d, f, out);
    for (std::size_t n = 0; n < out.size(); ++n) {
      if (out[n] != 0.0f) pulses.push_back(frame * 160 + n);
    }
  }
  ASSERT_GE(pulses.size(), 4u);
  EXPECT_EQ(pulses[0], 160u);
  for (std::size_t i = 1; i < pulses.size(); ++i) EXPECT_EQ(pulses[i] - pulses[i - 1], 81u);
  const double amp = 0.5 / std::sqrt(240.0 / 80.0);
  // Frame 3 starts at 480, so the last pulse, at 160 + 5 * 81 = 565, is out[85]. Its height is 0.5
  // / sqrt(3) of full scale, about 9459.
  EXPECT_FLOAT_EQ(out[pulses.back() - 480], static_cast<float>(amp * 32767.0));
}

TEST(VoiceCodec, HostilePeerFramesDecodeFiniteAndInRange) {
  vc::VoiceDecoder d;
  Decoded out{};
  for (int i = 0; i < 400; ++i) {
    vc::VoiceFrame f{};
    // The largest value is 256 + 97 * 398 = 38862, so the cast never wraps.
    const std::uint16_t period = i % 3 == 0 ? 0 : static_cast<std::uint16_t>(256 + 97 * i);
    f[0] = static_cast<std::uint8_t>(period & 0xFF);
    f[1] = static_cast<std::uint8_t>(period >> 8);
    f[2] = 255;
    for (std::size_t k = 3; k < 13; ++k) f[k] = i % 2 == 0 ? 0x80 : 0x7F;  // -128 and 127
    vc::voice_decode_frame(d, f, out);
    for (float s : out) {
      ASSERT_TRUE(std::isfinite(s)) << i;
      ASSERT_LE(std::fabs(s), 32767.0f) << i;
    }
  }
}

TEST(VoiceCodec, EncodedSpeechDecodesWithinRange) {
  vc::VoiceEncoder e = vc::new_voice_encoder();
  vc::VoiceDecoder d;
  Decoded out{};
  double energy = 0.0;
  for (std::size_t i = 0; i < 20; ++i) {
    Samples x = tone(150.0 + 10.0 * static_cast<double>(i), 6000.0, i);
    const Samples y = tone(900.0, 2000.0, i);
    // The peaks add up to at most 8000, well inside 16 bits.
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = static_cast<std::int16_t>(x[n] + y[n]);
    vc::voice_decode_frame(d, encode(e, x), out);
    for (float s : out) {
      ASSERT_TRUE(std::isfinite(s));
      ASSERT_LE(std::fabs(s), 32767.0f);
      energy += double{s} * s;
    }
  }
  // Without this, a decoder that gives only silence would pass the range checks.
  EXPECT_GT(energy, 0.0);
}

}  // namespace voice_codec_tests
