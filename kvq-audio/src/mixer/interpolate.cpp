/*
 * Reads one channel of interleaved samples at whole positions, wrapping inside a loop, and passes
 * the neighbours of a position to interpolate with a 16-bit fraction.
 */
#include "kvq_audio/mixer/interpolate.hpp"

namespace kvq_audio::mixer {

double sample_at(const SampleView& view, std::int64_t i) noexcept {
  if (i < 0) return 0.0;
  if (i >= view.end) {
    if (!view.looping || view.loop_start >= view.end || view.loop_start < 0) return 0.0;
    // The end is exclusive: with loop_start 100 and end 300, position 305 becomes 100 + 5 % 200 =
    // 105.
    i = view.loop_start + (i - view.end) % (view.end - view.loop_start);
  }
  const std::uint64_t at = static_cast<std::uint64_t>(i) * view.stride + view.channel;
  if (at >= view.samples.size()) return 0.0;  // a region past the samples reads silence
  return static_cast<double>(view.samples[at]);
}

float fetch_interpolated(std::uint8_t mode, std::uint32_t fraction, std::int64_t position,
                         const SampleView& view) noexcept {
  const std::uint32_t f = fraction & 0xFFFFu;
  if (mode == 0) {
    // Mode 0 reads two neighbours and fills the outer pair with zeros.
    return interpolate(0, 0.0, sample_at(view, position), sample_at(view, position + 1), 0.0, f);
  }
  return interpolate(mode, sample_at(view, position - 1), sample_at(view, position),
                     sample_at(view, position + 1), sample_at(view, position + 2), f);
}

}  // namespace kvq_audio::mixer
