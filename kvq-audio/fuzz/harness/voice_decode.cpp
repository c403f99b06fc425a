// Peer voice frames, 14 bytes each, through one decoder: every sample must
// stay finite and within range whatever the bytes.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kvq_audio/voicechat/codec.hpp"
#include "kvq_fuzz.hpp"

namespace {

namespace vc = kvq_audio::voicechat::codec;

void run(std::span<const std::uint8_t> in) {
  vc::VoiceDecoder d;
  std::array<float, vc::kFrameSamples> out{};
  for (std::size_t at = 0; at + 13 <= in.size(); at += vc::kFrameBytes) {
    vc::voice_decode_frame(d, in.subspan(at, std::min<std::size_t>(vc::kFrameBytes, in.size() - at)), out);
    for (float s : out) {
      if (!std::isfinite(s) || std::fabs(s) > 32767.0f) std::abort();
    }
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
