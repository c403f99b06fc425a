#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "kvq_audio/rt.hpp"

namespace kvq_audio::rt {

using namespace mixer;

namespace {

void mix_into_fifo(MixerRt& m, std::uint64_t frames, std::uint32_t rate) noexcept {
  while (frames > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, kReservedFrames));
    mix_block(m, m.mix_buffer, n, rate);
    if (m.silent) {
      // Counted as the queue would take them: up to its capacity.
      m.silent_queued = std::min(m.silent_queued + n, m.resampler_frames.capacity());
    } else {
      for (const StereoFrame& f : m.mix_buffer) {
        if (!m.resampler_frames.push_back(f)) break;
      }
    }
    frames -= n;
  }
}

// The silent mixer's device block: the frames the resampler would take from
// its queue, taken in runs between two refills instead of frame by frame
// (the phase adds up in one product per run, so its last bits may differ
// from the frame-by-frame sum; nothing is heard either way).
void skip_device_block(MixerRt& m, std::size_t frames, double step) noexcept {
  double p = m.resampler_phase;
  std::size_t& q = m.silent_queued;
  std::size_t left = frames;
  while (left > 0) {
    for (int tries = 0; q < 2 && tries < 64; ++tries) render_ahead(m);
    if (q < 2 || !(step > 0.0)) break;  // a rate of 0 mixes nothing
    const double room = static_cast<double>(q - 1);  // the queue keeps one frame
    // The frames after which the run has taken all it may: the first n with
    // p + n step >= room (at least one frame).
    double n = std::ceil((room - p) / step);
    if (n < 1.0) n = 1.0;
    while (n > 1.0 && p + (n - 1.0) * step >= room) n -= 1.0;
    while (p + n * step < room) n += 1.0;
    if (n >= static_cast<double>(left)) {
      const double total = p + static_cast<double>(left) * step;
      const double taken = std::min(std::floor(total), room);
      p = total - taken;
      q -= static_cast<std::size_t>(taken);
      break;
    }
    p = p + n * step - room;
    q = 1;
    left -= static_cast<std::size_t>(n);
  }
  m.resampler_phase = p;
}

}  // namespace

void render_ahead(MixerRt& m) noexcept {
  const std::uint64_t r = m.rate_or_default();
  const std::uint64_t ms = m.block_ms.value_or(10);
  BlockClock& c = m.block_clock;
  ++c.blocks;
  c.accumulator += r * ms;
  const std::uint64_t target = (c.accumulator / 1000) & ~std::uint64_t{15};
  std::uint64_t period = (r * 400 / 1000) & ~std::uint64_t{15};
  if (period <= 16) period = 16;
  const std::uint64_t due = target > c.frames ? target - c.frames : 0;
  const std::uint64_t first = std::min(due, period - c.frames % period);
  c.frames = std::max(c.frames, target);
  if (first > 0) mix_into_fifo(m, first, static_cast<std::uint32_t>(r));
  if (due > first) mix_into_fifo(m, due - first, static_cast<std::uint32_t>(r));
}

void render_device_block(MixerRt& m, std::span<float> out, std::size_t channels,
                         double device_rate) noexcept {
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t frames = out.size() / c;
  const double r = m.rate_or_default();
  const double step = device_rate > 0.0 ? r / device_rate : 1.0;
  FrameFifo& fifo = m.resampler_frames;
  double p = m.resampler_phase;
  if (m.silent) {
    // Nothing is heard: the buffer keeps the silence it was given.
    skip_device_block(m, frames, step);
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    // A rate of 0 mixes nothing: a bounded number of tries, then silence.
    for (int tries = 0; fifo.size() < 2 && tries < 64; ++tries) render_ahead(m);
    float* frame = out.data() + i * c;
    if (fifo.size() < 2) {
      std::fill(frame, frame + c, 0.0f);
      continue;
    }
    const StereoFrame& f0 = fifo[0];
    const StereoFrame& f1 = fifo[1];
    const auto pf = static_cast<float>(p);
    frame[0] = f0.left + (f1.left - f0.left) * pf;
    const float right = f0.right + (f1.right - f0.right) * pf;
    for (std::size_t ch = 1; ch < c; ++ch) frame[ch] = right;
    p += step;
    while (p >= 1.0 && fifo.size() > 1) {
      fifo.pop_front();
      p -= 1.0;
    }
  }
  m.resampler_phase = p;
}

void retire_items(MixerRt& m) noexcept {
  for (rt_cmd::RetiredItem& item : m.staging) {
    if (!m.returns || !m.returns.push(std::move(item))) {
      // Full: the one case the real-time side frees.
      rt_cmd::RetiredItem gone(std::move(item));
    }
  }
  m.staging.clear();
  if (!m.published) return;
  auto guard = m.published->lock.try_lock();
  if (!guard) return;
  m.published->state.applied = m.applied;
  publish_voice_state(m, m.published->state);
  m.published->publishes.fetch_add(1, std::memory_order_release);
}

void device_data_callback(CallbackContext& ctx, std::span<float> buffer,
                          const kvq_platform::audio::CallbackInfo& info) noexcept {
  MixerRt& m = *ctx.mixer;
  const auto ns_of = [](const kvq_platform::audio::StreamInstant& t) -> std::uint64_t {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (t.secs > (kMax - t.nanos) / 1'000'000'000ull) return kMax;
    return t.secs * 1'000'000'000ull + t.nanos;
  };
  const std::uint64_t playback = std::max(ns_of(info.playback), ctx.last_playback);
  ctx.last_playback = playback;
  const std::uint64_t callback = ns_of(info.callback);

  mixer_render(m);

  const double latency = playback >= callback ? static_cast<double>(playback - callback) / 1e9 : 0.0;
  const std::uint64_t channels = ctx.channels == 0 ? 1 : ctx.channels;
  const double extra = std::round(latency * ctx.device_rate);
  const std::uint64_t delay = buffer.size() / channels +
                              (extra > 0.0 ? static_cast<std::uint64_t>(std::min(extra, 1e18)) : 0);
  if (m.timing) {
    m.timing->delay_frames.store(delay, std::memory_order_relaxed);
    const auto elapsed = std::chrono::steady_clock::now() - m.timing->base;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    m.timing->stamp.store(ns >= 0 ? static_cast<std::uint64_t>(ns) + 1 : 1, std::memory_order_release);
  }

  render_device_block(m, buffer, static_cast<std::size_t>(ctx.channels), ctx.device_rate);
  retire_items(m);
}

}  // namespace kvq_audio::rt
