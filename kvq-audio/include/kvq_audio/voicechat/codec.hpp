#pragma once

#include <array>
#include <cstdint>
#include <span>

// The voice codec: 160 samples of 8000 Hz mono (20 ms) as one 14-byte
// linear-prediction frame (pitch period, gain, ten reflection coefficients),
// five frames to a 70-byte packet.
namespace kvq_audio::voicechat::codec {

inline constexpr std::size_t kFrameSamples = 160;
inline constexpr std::size_t kFrameBytes = 14;
inline constexpr std::size_t kFramesPerPacket = 5;
inline constexpr std::size_t kPacketBytes = kFrameBytes * kFramesPerPacket;
inline constexpr std::size_t kWindow = 240;
inline constexpr std::size_t kOrder = 10;

using VoiceFrame = std::array<std::uint8_t, kFrameBytes>;
using VoicePacket = std::array<std::uint8_t, kPacketBytes>;

struct VoiceEncoder {
  std::array<float, kWindow> s{};  // raw, 80 overlap samples then 160 new
  std::array<float, kWindow> y{};  // prefiltered
  std::array<float, kWindow> w{};  // analysis window
  float v1 = 0.0f;                 // prefilter low-pass v(n-1)
  float y1 = 0.0f;                 // resonator y(n-1), y(n-2)
  float y2 = 0.0f;
  std::uint8_t vuv = 0;            // bit 0 the last frame voiced, bit 1 the one before
};
// Zero state with the window set.
VoiceEncoder new_voice_encoder();

struct VoiceDecoder {
  std::array<double, kOrder> k{};  // the previous frame's k1..k10
  double period = 0.0;             // samples
  double amp = 0.0;
  std::array<double, kOrder> b{};  // lattice memory b0..b9
  std::uint32_t counter = 0;
  std::uint32_t seed = 1;
};

// Reflection coefficients of `r` into out[1..p] and the residual gain; where
// the error reaches 0 (or is not a number) it stops, writing 0 there.
float levinson_durbin(std::span<const float> r, std::size_t p, std::span<float> out);

// Bytes 0..12 of the frame; the pad byte is left as it is.
void voice_encode_frame(VoiceEncoder& e, std::span<const std::int16_t, kFrameSamples> samples,
                        std::span<std::uint8_t, kFrameBytes> frame);

// 160 samples within +-32767 and never a NaN, whatever the frame holds; a
// state that turned non-finite starts over. `frame` holds at least 13 bytes.
void voice_decode_frame(VoiceDecoder& d, std::span<const std::uint8_t> frame,
                        std::span<float, kFrameSamples> out);

}  // namespace kvq_audio::voicechat::codec
