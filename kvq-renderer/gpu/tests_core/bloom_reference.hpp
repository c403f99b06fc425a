/*
 * Computes with plain arrays what the passes should write, so that a test can compare it with
 * texels read back through from_texels. Down makes each smaller mip, and its first step also
 * applies bright; add_tent then adds a smaller mip to a larger one in place, and tent_at and
 * bspline_at read a mip at one point. The filters read through Image::sample and so through
 * Image::at, which keeps the edge rule in one place. Texels are stored row by row.
 */
#pragma once

// CPU references of the bloom's passes and of what the tone map adds from
// them, over small float images sampled as the GPU's clamped linear sampler.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bloom_reference {

using Rgb = std::array<float, 3>;

// A small float image on the CPU, sampled as the GPU's clamped linear sampler does.
struct Image {
  std::uint32_t w = 0, h = 0;
  std::vector<Rgb> px;
  // Coordinates past an edge read the edge texel: with w = 4, x = -1 gives column 0 and x = 4
  // gives column 3. The image needs at least one texel, or the upper bound would fall below 0.
  Rgb at(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(w) - 1);
    y = std::clamp(y, 0, static_cast<int>(h) - 1);
    return px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  }
  Rgb sample(float u, float v) const {
    // Texel centres lie at half positions: u = 0.5 with w = 4 gives fx = 1.5, an equal mix of
    // texels 1 and 2. Floor is needed because a cast would round -0.5 up to 0 and make the weight
    // negative.
    const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    Rgb r{};
    for (int c = 0; c < 3; ++c) {
      const float top = at(x0, y0)[c] * (1 - ax) + at(x0 + 1, y0)[c] * ax;
      const float low = at(x0, y0 + 1)[c] * (1 - ax) + at(x0 + 1, y0 + 1)[c] * ax;
      r[c] = top * (1 - ay) + low * ay;
    }
    return r;
  }
};

// The weights add up to 1, so a grey colour's luma is its own value.
inline float luma(const Rgb& c) { return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f; }

// Scales a colour by the share of its luma above the threshold: (2, 2, 2) with threshold 1 and
// knee 0 has luma 2 and weight 0.5, giving (1, 1, 1). A knee above 0 lets the response start at
// threshold - knee, along a square curve.
inline Rgb bright(Rgb c, float threshold, float knee) {
  for (auto& v : c) v = std::clamp(v, 0.0f, 8.0f);
  const float l = luma(c);
  float rq = std::clamp(l - threshold + knee, 0.0f, 2.0f * knee);
  // The small term keeps this from being 0 / 0 when the knee is 0, as it is in the first down
  // step.
  rq = rq * rq / (4.0f * knee + 0.0001f);
  const float w = std::max(std::max(rq, l - threshold) / std::max(l, 0.0001f), 0.0f);
  return {c[0] * w, c[1] * w, c[2] * w};
}

inline Image down(const Image& src, std::uint32_t w, std::uint32_t h, bool first) {
  // Offsets are in texels of the source, not of the output. The 13 weights add up to 1, and half
  // of that lies on the four inner taps.
  static constexpr float kOff[13][2] = {{-2, 2}, {0, 2}, {2, 2}, {-2, 0}, {0, 0}, {2, 0}, {-2, -2},
                                        {0, -2}, {2, -2}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  static constexpr float kW[13] = {0.03125f, 0.0625f, 0.03125f, 0.0625f, 0.125f, 0.0625f, 0.03125f,
                                   0.0625f,  0.03125f, 0.125f,  0.125f,  0.125f, 0.125f};
  Image out{w, h, std::vector<Rgb>(std::size_t{w} * h)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      Rgb sum{};
      float ws = 0;
      for (int k = 0; k < 13; ++k) {
        Rgb c = src.sample(u + kOff[k][0] / src.w, v + kOff[k][1] / src.h);
        float wk = kW[k];
        if (first) {
          c = bright(c, 1.0f, 0.0f);
          // Bright taps count for less, so a single hot texel cannot dominate: white at 8 leaves
          // bright as 7 and keeps an eighth of its weight. The weights then no longer add up to 1,
          // hence the division by ws below.
          wk /= 1.0f + luma(c);
        }
        for (int i = 0; i < 3; ++i) sum[i] += c[i] * wk;
        ws += wk;
      }
      for (int i = 0; i < 3; ++i) out.px[std::size_t{y} * w + x][i] = sum[i] / std::max(ws, 0.00001f);
    }
  }
  return out;
}

// The tone map's 3 x 3 tent of a mip at uv.
inline Rgb tent_at(const Image& m, float u, float v) {
  const float dx = 1.0f / m.w, dy = 1.0f / m.h;
  Rgb sum{};
  const auto add = [&](float ou, float ov, float wk) {
    const Rgb c = m.sample(u + ou, v + ov);
    for (int i = 0; i < 3; ++i) sum[i] += c[i] * wk;
  };
  // The weights are 4 + 4 * 2 + 4 * 1 = 16, which the division below takes out again.
  add(0, 0, 4);
  add(dx, 0, 2), add(-dx, 0, 2), add(0, dy, 2), add(0, -dy, 2);
  add(dx, dy, 1), add(-dx, -dy, 1), add(dx, -dy, 1), add(-dx, dy, 1);
  for (auto& c : sum) c /= 16.0f;
  return sum;
}

// The up pass: the tent of the smaller mip added at each texel.
inline void add_tent(Image& dst, const Image& src) {
  // The source must be another image than the destination, because the texels are changed while
  // the source is still being read.
  for (std::uint32_t y = 0; y < dst.h; ++y) {
    for (std::uint32_t x = 0; x < dst.w; ++x) {
      const Rgb t = tent_at(src, (x + 0.5f) / dst.w, (y + 0.5f) / dst.h);
      for (int i = 0; i < 3; ++i) dst.px[std::size_t{y} * dst.w + x][i] += t[i];
    }
  }
}

// The cubic B-spline read of the wide mip through four bilinear taps.
inline Rgb bspline_at(const Image& m, float u, float v) {
  const float size[2] = {static_cast<float>(m.w), static_cast<float>(m.h)};
  float t0[2], t1[2], g0[2], g1[2];
  const float uv[2] = {u, v};
  for (int a = 0; a < 2; ++a) {
    // Four cubic weights become two bilinear taps an axis. At f = 0 the weights are 1/6, 4/6, 1/6
    // and 0, so g0 = 5/6 and the first tap sits 0.8 of the way from texel i - 1 to texel i.
    // Neither g0 nor g1 falls below 1/6, so the divisions hold for every f.
    const float p = uv[a] * size[a] - 0.5f, i = std::floor(p), f = p - i;
    const float w0 = (1 - f) * (1 - f) * (1 - f) / 6, w1 = (4 - 6 * f * f + 3 * f * f * f) / 6;
    const float w2 = (1 + 3 * f + 3 * f * f - 3 * f * f * f) / 6, w3 = f * f * f / 6;
    g0[a] = w0 + w1;
    g1[a] = w2 + w3;
    t0[a] = (i - 0.5f + w1 / g0[a]) / size[a];
    t1[a] = (i + 1.5f + w3 / g1[a]) / size[a];
  }
  const Rgb a = m.sample(t0[0], t0[1]), b = m.sample(t1[0], t0[1]), c = m.sample(t0[0], t1[1]),
            d = m.sample(t1[0], t1[1]);
  Rgb r{};
  for (int i = 0; i < 3; ++i) r[i] = g0[1] * (g0[0] * a[i] + g1[0] * b[i]) + g1[1] * (g0[0] * c[i] + g1[0] * d[i]);
  return r;
}

// RGBA floats read back (four a texel) as an image.
inline Image from_texels(const std::vector<float>& t, std::uint32_t w, std::uint32_t h) {
  Image m{w, h, std::vector<Rgb>(std::size_t{w} * h)};
  // Alpha is dropped, and texels that the list is too short for stay black.
  for (std::size_t i = 0; i < m.px.size() && i * 4 + 2 < t.size(); ++i) m.px[i] = {t[i * 4], t[i * 4 + 1], t[i * 4 + 2]};
  return m;
}

}  // namespace bloom_reference
