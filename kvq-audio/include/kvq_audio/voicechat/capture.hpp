#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "kvq_audio/mixer/lock.hpp"
#include "kvq_platform/audio.hpp"
#include "kvq_platform/env.hpp"

// The microphone: captured at the device's rate, mixed to mono and decimated
// to 8000 Hz into a ring of two seconds that the game thread takes frames from.
namespace kvq_audio::voicechat::capture {

inline constexpr std::uint32_t kVoiceRate = 8000;
inline constexpr std::size_t kRingCapacity = 16000;  // 2 s

struct CaptureRing {
  mixer::PoisonLock lock;
  std::deque<std::int16_t> samples;  // oldest first
  std::uint32_t device_rate = 1;     // at least 1
  std::uint32_t channels = 1;        // at least 1
  std::uint32_t phase = 0;
  double sum = 0.0;
  std::uint32_t count = 0;
};

struct VoiceCapture {
  std::shared_ptr<CaptureRing> ring;
  std::unique_ptr<kvq_platform::audio::InputStream> stream;  // dropping it stops the callbacks
};

std::shared_ptr<CaptureRing> new_capture_ring(std::uint32_t device_rate, std::uint32_t channels);

// The capture callbacks: interleaved frames of the ring's channel count (a
// final partial frame counts as one), 16-bit samples scaled by 1/32768.
void capture_f32(CaptureRing& ring, std::span<const float> buffer);
void capture_i16(CaptureRing& ring, std::span<const std::int16_t> buffer);

// The 160 oldest samples when the ring holds that many.
bool take_capture_frame(CaptureRing& ring, std::span<std::int16_t, 160> out);

// Off unless KVQ_MIC is set; off in a muted run (KVQ_MUTE or the no-focus
// mode, unless KVQ_SOUND). A device below 8000 Hz is refused.
std::optional<VoiceCapture> open_voice_capture(kvq_platform::audio::AudioHost& host,
                                               const kvq_platform::env::Environment& env, bool no_focus);

}  // namespace kvq_audio::voicechat::capture
