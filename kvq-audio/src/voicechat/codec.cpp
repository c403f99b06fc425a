/*
 * A linear-prediction speech codec that turns 160 samples into a short frame of pitch period, gain
 * and filter coefficients. The encoder measures pitch on a filtered, decimated copy of the signal
 * and the spectrum on the raw one, using levinson_durbin for both. The decoder drives a lattice
 * filter with pulses or noise. Both sides carry state from frame to frame, so each stream needs
 * its own object and its frames in order.
 */
#include "kvq_audio/voicechat/codec.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"

namespace kvq_audio::voicechat::codec {

namespace {

// Samples kept from the previous frame: 80 old and 160 new ones make the 240-sample window.
constexpr std::size_t kOverlap = 80;
constexpr std::size_t kPitchSamples = 48;  // the window decimated by 5
constexpr std::size_t kMaxLag = 32;

// trunc toward zero into 64 bits; 0 for NaN or beyond the range.
std::int64_t trunc64(double v) {
  // Written as a negated range test so that NaN, which fails both comparisons, also returns 0.
  if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return 0;
  return static_cast<std::int64_t>(v);
}

bool finite_state(const VoiceDecoder& d) {
  if (!std::isfinite(d.period) || !std::isfinite(d.amp)) return false;
  for (double v : d.b) {
    if (!std::isfinite(v)) return false;
  }
  for (double v : d.k) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

VoiceEncoder new_voice_encoder() {
  VoiceEncoder e;
  for (std::size_t i = 0; i < kWindow; ++i) {
    // A Hamming window scaled by 1.5863: about 0.127 at the edges and nearly 1.586 in the middle.
    e.w[i] = (0.54f - 0.46f * std::cos(0.02628948f * static_cast<float>(i))) * 1.5863f;
  }
  return e;
}

float levinson_durbin(std::span<const float> r, std::size_t p, std::span<float> out) {
  float e = r[0];
  std::array<float, kOrder + 1> a{};
  std::array<float, kOrder + 1> old{};
  for (std::size_t i = 1; i <= p; ++i) {
    float acc = -r[i];
    for (std::size_t j = 1; j < i; ++j) acc -= a[j] * r[i - j];
    if (e == 0.0f || std::isnan(e)) {
      out[i] = 0.0f;
      return 0.0f;
    }
    const float k = acc / e;
    out[i] = k;
    // The update reads coefficients from both ends of the list, so it needs the values from before
    // this step.
    old = a;
    a[i] = k;
    for (std::size_t j = 1; j < i; ++j) a[j] = old[j] + k * old[i - j];
    e = e * (1.0f - k * k);
  }
  return std::sqrt(std::max(e, 0.0f));
}

void voice_encode_frame(VoiceEncoder& e, std::span<const std::int16_t, kFrameSamples> x,
                        std::span<std::uint8_t, kFrameBytes> frame) {
  // 1. The new samples and the pitch prefilter.
  for (std::size_t n = 0; n < kFrameSamples; ++n) {
    const float s = static_cast<float>(x[n]) / 32768.0f;
    e.s[kOverlap + n] = s;
    // Uses v1 from the previous sample, so it has to come before v1 is updated. Both low-pass
    // stages leave a constant level unchanged; they limit aliasing when every fifth sample is
    // taken below.
    const float y = 0.17767645f * e.v1 + 1.6627506f * e.y1 - 0.84042704f * e.y2;
    e.v1 = 0.15957294f * s + 0.84042704f * e.v1;
    e.y2 = e.y1;
    e.y1 = y;
    e.y[kOverlap + n] = y;
  }

  // 2. Pitch: the decimated signal whitened by an order-4 lattice.
  std::array<float, kPitchSamples> d{};
  for (std::size_t i = 0; i < kPitchSamples; ++i) d[i] = e.y[5 * i];
  std::array<float, 5> rp{};
  for (std::size_t k = 0; k < 5; ++k) {
    for (std::size_t i = 0; i + k < kPitchSamples; ++i) rp[k] += d[i] * d[i + k];
  }
  std::array<float, 5> kp{};
  levinson_durbin(rp, 4, kp);
  std::array<float, 4> bprev{};
  for (std::size_t n = 0; n < kPitchSamples; ++n) {
    float f = d[n];
    std::array<float, 4> b{};
    b[0] = d[n];
    for (std::size_t j = 1; j <= 4; ++j) {
      const float fj = f + kp[j] * bprev[j - 1];
      // Needs f from before this stage, which is why the new value waits in fj.
      if (j < 4) b[j] = bprev[j - 1] + kp[j] * f;
      f = fj;
    }
    bprev = b;
    d[n] = f;
  }

  // 3. The residual's autocorrelation and its peak lag.
  std::array<float, kMaxLag + 2> R{};
  for (std::size_t k = 0; k <= kMaxLag; ++k) {
    for (std::size_t i = 0; i + k < kPitchSamples; ++i) R[k] += d[i] * d[i + k];
  }
  // Lag 33 is not a candidate for the peak; it only serves as the right neighbour of lag 32.
  for (std::size_t i = 1; i + 33 < kPitchSamples; ++i) R[33] += d[i] * d[i + 33];
  std::size_t lag = 0;
  float best = 0.0f;
  // Lags 5 to 32 stand for periods of 25 to 160 samples, or 320 down to 50 Hz at 8000 Hz.
  for (std::size_t k = 5; k <= kMaxLag; ++k) {
    if (R[k] > best) {
      best = R[k];
      lag = k;
    }
  }

  // 4. The parabola through the peak and its neighbours.
  const float L = static_cast<float>(lag);
  const float left = lag == 0 ? kp[4] : R[lag - 1];
  const float mid = R[lag];
  const float right = R[lag + 1];
  // With L = 10 and values 1, 2, 1.5 around it, A is -0.75, B is 15.25 and the vertex lies at
  // 10.167, a period of 50.83 samples.
  const float A = (left + right) / 2.0f - mid;
  const float B = 2.0f * L * mid + (1.0f - 2.0f * L) * right / 2.0f - (2.0f * L + 1.0f) * left / 2.0f;
  const float C = (1.0f - L * L) * mid + (L * (L + 1.0f) * left + L * (L - 1.0f) * right) / 2.0f;
  float vertex = -B / (2.0f * A);
  if (!std::isnan(vertex)) vertex = std::clamp(vertex, L - 1.0f, L + 1.0f);
  float strength = ((A * vertex + B) * vertex + C) / R[0];
  // Without a positive lag there is no pitch: only the silent case (NaN) stays voiced.
  if (lag == 0 && !std::isnan(strength)) strength = 0.0f;

  // 5. Voicing.
  float period = 0.0f;
  // A weaker peak is enough if the last two frames were voiced, which avoids flicker between the
  // modes. vuv holds those two decisions, the latest in bit 0: voiced, voiced, unvoiced from 0
  // gives 1, 3, 2.
  const bool voiced = std::isnan(strength) || strength >= 0.4f || (strength >= 0.3f && e.vuv == 3);
  if (voiced) {
    period = 5.0f * vertex;
    e.vuv = static_cast<std::uint8_t>((e.vuv & 1u) * 2u + 1u);
  } else {
    e.vuv = static_cast<std::uint8_t>((e.vuv & 1u) * 2u);
  }

  // 6. The spectrum of the windowed raw span.
  std::array<float, kWindow> z{};
  for (std::size_t i = 0; i < kWindow; ++i) z[i] = e.w[i] * e.s[i];
  std::array<float, kOrder + 1> r{};
  for (std::size_t k = 0; k <= kOrder; ++k) {
    for (std::size_t i = 0; i + k < kWindow; ++i) r[k] += z[i] * z[i + k];
  }
  std::array<float, kOrder + 1> kc{};
  const float gain = levinson_durbin(r, kOrder, kc);

  // 7. The frame. The gain saturates at 255 instead of wrapping.
  const auto p = static_cast<std::uint16_t>(static_cast<std::uint64_t>(trunc64(double{period} * 256.0)) & 0xFFFF);
  frame[0] = static_cast<std::uint8_t>(p & 0xFF);
  frame[1] = static_cast<std::uint8_t>(p >> 8);
  frame[2] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(trunc64(double{gain} * 256.0), 0, 255));
  // Coefficients are signed bytes in steps of 1/128: -0.5 is stored as 192 and read back as
  // -64/128.
  for (std::size_t i = 1; i <= kOrder; ++i) {
    frame[2 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(trunc64(double{kc[i]} * 128.0)) & 0xFF);
  }

  // 8. The overlap for the next window.
  std::copy(e.s.begin() + kFrameSamples, e.s.end(), e.s.begin());
  std::copy(e.y.begin() + kFrameSamples, e.y.end(), e.y.begin());
}

void voice_decode_frame(VoiceDecoder& d, std::span<const std::uint8_t> frame, std::span<float, kFrameSamples> out) {
  if (frame.size() < 13) kvq_base::panic("voice frame shorter than 13 bytes");
  const double period = static_cast<double>(std::uint32_t{frame[0]} | (std::uint32_t{frame[1]} << 8)) / 256.0;
  const double g = static_cast<double>(frame[2]) / 256.0;
  std::array<double, kOrder> k{};
  for (std::size_t i = 0; i < kOrder; ++i) k[i] = static_cast<double>(static_cast<std::int8_t>(frame[3 + i])) / 128.0;
  // Spreads the gain over the pulses in a 240-sample window: a period of 60 means 4 pulses, so amp
  // is g / 2. The unvoiced divisor is the root of 80, as noise between 0 and 1 has a mean square
  // of 1/3. The test also avoids dividing by a zero period.
  const double amp = period != 0.0 ? g / std::sqrt(240.0 / period) : g / 8.94427190999916;

  // Only between two voiced frames do the parameters move towards the new ones, by 1/160 of the
  // difference per sample. Otherwise all 160 samples use the previous frame's values and the new
  // ones take effect a frame later, so the first frame after a reset is silent.
  const bool glide = d.period != 0.0 && period != 0.0;
  double cur_period = d.period;
  double cur_amp = d.amp;
  std::array<double, kOrder> cur_k = d.k;
  const double step_period = (period - d.period) * 0.00625;
  const double step_amp = (amp - d.amp) * 0.00625;
  std::array<double, kOrder> step_k{};
  for (std::size_t i = 0; i < kOrder; ++i) step_k[i] = (k[i] - d.k[i]) * 0.00625;
  // After an unvoiced frame, voiced sound begins with a pulse at once.
  if (d.period == 0.0) d.counter = 0;

  for (std::size_t n = 0; n < kFrameSamples; ++n) {
    double u = 0.0;
    if (cur_period == 0.0) {
      d.seed = d.seed * 214013u + 2531011u;
      u = cur_amp * static_cast<double>((d.seed >> 16) & 0x7FFFu) / 32767.0;
    } else if (d.counter == 0) {
      u = cur_amp;
      // The countdown lives in the decoder, so pulse spacing carries on across frame borders.
      d.counter = static_cast<std::uint32_t>(std::clamp(cur_period, 0.0, 65536.0));
    } else {
      --d.counter;
    }
    double f = u;
    // Runs from the highest stage down, because each stage needs d.b[j - 1] as the previous sample
    // left it.
    for (std::size_t j = kOrder; j >= 1; --j) {
      f = f - cur_k[j - 1] * d.b[j - 1];
      if (j < kOrder) d.b[j] = d.b[j - 1] + cur_k[j - 1] * f;
    }
    d.b[0] = f;
    const double sample = std::isnan(f) ? 0.0 : std::clamp(f, -1.0, 1.0);
    // Scaled to the 16-bit range but still float; voice_sample does the rounding.
    out[n] = static_cast<float>(sample * 32767.0);
    if (glide) {
      cur_period += step_period;
      cur_amp += step_amp;
      for (std::size_t i = 0; i < kOrder; ++i) cur_k[i] += step_k[i];
    }
  }
  // Stores the exact targets, not the stepped values, so rounding errors do not build up.
  d.period = period;
  d.amp = amp;
  d.k = k;
  // Peers send the frames: a filter that blew up starts over.
  if (!finite_state(d)) d = VoiceDecoder{};
}

}  // namespace kvq_audio::voicechat::codec
