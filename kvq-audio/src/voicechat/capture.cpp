/*
 * Records the default input device as mono 16-bit samples at kVoiceRate. open_voice_capture
 * applies the environment switches and connects a device callback to a CaptureRing; the callback
 * averages the channels and reduces the rate, and take_capture_frame removes finished frames at
 * the other end. The ring's lock covers both the samples and the running state of the rate
 * reduction.
 */
#include "kvq_audio/voicechat/capture.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kvq_base/log.hpp"

KVQ_LOG_TARGET("kvq_audio::voicechat::capture");

namespace kvq_audio::voicechat::capture {

namespace pa = kvq_platform::audio;

namespace {

bool switch_set(const kvq_platform::env::Environment& env, std::string_view name) {
  const auto v = env.get(name);
  // Unset, empty and "0" count as off; any other text, even "false", counts as on.
  return v && !v->empty() && *v != "0";
}

// Averages the inputs that fall into one output sample, and carries the remainder of phase over so
// that uneven ratios hold in the long run. At 44100 Hz a fresh ring emits after 6, 6 and then 5
// inputs, with phase left at 3900, 7800 and 3700. The caller must hold the ring's lock.
void decimate(CaptureRing& r, double x) {
  r.sum += x;
  r.count += 1;
  r.phase += kVoiceRate;
  if (r.phase < r.device_rate) return;
  r.phase -= r.device_rate;
  const double v = std::round(r.sum / r.count * 32767.0);
  const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, -32768.0, 32767.0);
  r.samples.push_back(static_cast<std::int16_t>(clamped));
  // If nobody takes frames, the oldest samples are lost and the ring stays bounded.
  if (r.samples.size() > kRingCapacity) r.samples.pop_front();
  r.sum = 0.0;
  r.count = 0;
}

template <class T>
void capture(CaptureRing& ring, std::span<const T> buffer, double scale) {
  auto guard = ring.lock.lock();
  const std::size_t ch = ring.channels;
  for (std::size_t at = 0; at < buffer.size(); at += ch) {
    const std::size_t end = std::min(buffer.size(), at + ch);
    double sum = 0.0;
    for (std::size_t i = at; i < end; ++i) sum += static_cast<double>(buffer[i]) * scale;
    // Division is by the full channel count even for a short group at the end, so absent channels
    // count as silence.
    decimate(ring, sum / static_cast<double>(ch));
  }
}

std::optional<VoiceCapture> no_capture(const std::string& error) {
  KVQ_WARN("voice chat: no capture", field("error", error));
  return std::nullopt;
}

}  // namespace

std::shared_ptr<CaptureRing> new_capture_ring(std::uint32_t device_rate, std::uint32_t channels) {
  auto r = std::make_shared<CaptureRing>();
  r->device_rate = std::max<std::uint32_t>(device_rate, 1);
  // With zero channels the loop in capture would not advance.
  r->channels = std::max<std::uint32_t>(channels, 1);
  return r;
}

void capture_f32(CaptureRing& ring, std::span<const float> buffer) { capture(ring, buffer, 1.0); }
// Scaling by 1/32768 brings samples into -1 to 1, the range decimate expects. It multiplies by
// 32767, so -32768 comes out as -32767.
void capture_i16(CaptureRing& ring, std::span<const std::int16_t> buffer) { capture(ring, buffer, 1.0 / 32768.0); }

bool take_capture_frame(CaptureRing& ring, std::span<std::int16_t, 160> out) {
  auto guard = ring.lock.lock();
  // All or nothing: a shorter remainder stays in the ring for a later call.
  if (ring.samples.size() < out.size()) return false;
  std::copy_n(ring.samples.begin(), out.size(), out.begin());
  ring.samples.erase(ring.samples.begin(), ring.samples.begin() + static_cast<std::ptrdiff_t>(out.size()));
  return true;
}

std::optional<VoiceCapture> open_voice_capture(pa::AudioHost& host, const kvq_platform::env::Environment& env,
                                               bool no_focus) {
  // KVQ_SOUND overrides all the muting conditions. KVQ_MIC=1 with KVQ_MUTE=1 gives no capture;
  // adding KVQ_SOUND=1 allows it.
  const bool muted = !switch_set(env, "KVQ_SOUND") &&
                     (switch_set(env, "KVQ_MUTE") || switch_set(env, "KVQ_NO_FOCUS") || no_focus);
  if (!switch_set(env, "KVQ_MIC") || muted) {
    KVQ_INFO("voice chat: no capture (off unless KVQ_MIC=1, PORT-DEVIATION D39; or a muted run)");
    return std::nullopt;
  }
  auto device = host.default_input_device();
  if (!device) return no_capture("no input device");
  auto config = device->default_input_config();
  if (!config) return no_capture("Device does not support input");
  // Below 8000 Hz the decimator would have to repeat samples.
  if (config->sample_rate < kVoiceRate) {
    return no_capture("capture rate " + std::to_string(config->sample_rate) + " Hz below 8000 Hz");
  }
  auto ring = new_capture_ring(config->sample_rate, config->channels);
  pa::InputCallback data;
  switch (config->format) {
    case pa::SampleFormat::F32:
      // The callback holds its own reference to the ring, so the ring lives at least as long as
      // the callback.
      data = pa::InputDataF32([ring](std::span<const float> b) { capture_f32(*ring, b); });
      break;
    case pa::SampleFormat::I16:
      data = pa::InputDataI16([ring](std::span<const std::int16_t> b) { capture_i16(*ring, b); });
      break;
    default:
      return no_capture("unsupported sample format U8");
  }
  auto stream = device->build_input_stream(
      *config, std::move(data), [](std::string_view error) { KVQ_ERROR("voice chat capture", field("error", std::string(error))); });
  if (!stream) return no_capture(stream.error());
  if (auto played = (*stream)->play(); !played) return no_capture(played.error());
  KVQ_INFO("voice chat: capture open");
  // The stream travels with the ring, so the holder of the VoiceCapture decides how long both are
  // kept.
  return VoiceCapture{std::move(ring), std::move(*stream)};
}

}  // namespace kvq_audio::voicechat::capture
