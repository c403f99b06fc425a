/*
 * Paints a greyscale picture of lens dirt on the CPU and uploads it as a half-float texture.
 * generate_lens_dirt lays haze, blobs, spots and arcs over one another and then weights the result
 * towards the edges. Blobs, spots and arcs share one random chain with a fixed seed, so the same
 * size gives the same picture, but adding, dropping or reordering a draw changes everything
 * painted after it.
 */
#include "kvq_renderer/camfx/dirt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/half.hpp"

namespace kvq_renderer::camfx::dirt {

namespace {

constexpr float kUnit = 1.0f / 16777216.0f;  // 2^-24

// Only the top 24 bits are used: a float holds them exactly, so the result stays below 1. All 32
// bits could round up to 1.
float unit(std::uint32_t s) noexcept { return static_cast<float>(s >> 8) * kUnit; }

// The one random chain all stages draw from, in order.
struct Chain {
  std::uint32_t s = 0x1D17C0DEu;
  float next() noexcept {
    // The constant is added before hashing because lowbias32 maps 0 to 0, and a zero state would
    // otherwise repeat for ever.
    s = lowbias32(s + 0x9E3779B9u);
    return unit(s);
  }
};

float smoothstep(float e0, float e1, float d) noexcept {
  const float t = std::clamp((d - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// floor to i32 with saturation (NaN gives 0), as unsigned bits.
std::uint32_t lattice_index(float f) noexcept {
  const float v = std::floor(f);
  if (!(v == v)) return 0;
  // The limits are tested before the cast, since converting an out-of-range float to an integer is
  // undefined. 2147483647.0f is really 2^31, so >= is needed to catch that value too.
  if (v <= -2147483648.0f) return 0x80000000u;
  if (v >= 2147483647.0f) return 0x7FFFFFFFu;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

float lattice(std::uint32_t i, std::uint32_t j, std::uint32_t seed) noexcept {
  // The factor 31 makes the order count, so cells (1, 2) and (2, 1) get different values. What
  // follows is lowbias32 again with the seed mixed in after its first shift.
  const std::uint32_t k = lowbias32(i) + 31u * lowbias32(j);
  std::uint32_t x = k ^ (k >> 16) ^ seed;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return unit(x);
}

float value_noise(float fx, float fy, std::uint32_t seed) noexcept {
  const std::uint32_t ix = lattice_index(fx), iy = lattice_index(fy);
  const float tx = fx - std::floor(fx), ty = fy - std::floor(fy);
  // Smoothing the fractions makes the slope 0 at cell borders, which hides the grid that plain
  // linear blending would show.
  const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float top = lerp(lattice(ix, iy, seed), lattice(ix + 1, iy, seed), sx);
  const float low = lerp(lattice(ix, iy + 1, seed), lattice(ix + 1, iy + 1, seed), sx);
  return lerp(top, low, sy);
}

// [floor(lo), ceil(hi)] held inside 0 ..= n - 1; empty when lo > hi after it.
struct Span {
  std::int64_t first = 0;
  std::int64_t last = -1;
};
// Clamping to 1e15 keeps the cast to int64 defined. With n = 100, lo = -3.2 and hi = 4.1 give 0 to
// 5. A spot wholly left of the image ends with last below first, so the callers' loops do not run.
Span clipped(float lo, float hi, std::uint32_t n) noexcept {
  const auto to_int = [](double v) -> std::int64_t {
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -1.0e15, 1.0e15));
  };
  Span s;
  s.first = std::max<std::int64_t>(to_int(std::floor(lo)), 0);
  s.last = std::min<std::int64_t>(to_int(std::ceil(hi)), static_cast<std::int64_t>(n) - 1);
  return s;
}

// Assigns pixels instead of blending, so it must be the first layer. It draws nothing from the
// chain; its four octaves use the fixed seeds 11 to 14.
void paint_haze(std::span<float> image, std::uint32_t w, std::uint32_t h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      float n = 0.0f;
      for (std::uint32_t o = 0; o < 4; ++o) {
        const float scale = static_cast<float>(1u << o);
        const float amp = 1.0f / static_cast<float>(2u << o);
        n += amp * value_noise(static_cast<float>(x) / fw * 4.0f * scale, static_cast<float>(y) / fh * 2.0f * scale,
                               11u + o);
      }
      // The amplitudes 1/2, 1/4, 1/8 and 1/16 add up to 0.9375, so the division brings the noise
      // back to 0 to 1. Values up to 0.42 become clear glass and 0.78 or more full haze; 0.6 gives
      // t = 0.5, s = 0.5 and a pixel of 0.1875.
      const float t = std::clamp((n / 0.9375f - 0.42f) / 0.36f, 0.0f, 1.0f);
      const float s = t * t * (3.0f - 2.0f * t);
      image[std::size_t{y} * w + x] = 0.75f * s * s;
    }
  }
}

void paint_blobs(std::span<float> image, std::uint32_t w, std::uint32_t h, Chain& chain) {
  for (int b = 0; b < 14; ++b) {
    const float cx = chain.next() * static_cast<float>(w);
    const float cy = chain.next() * static_cast<float>(h);
    const float v = chain.next() * 70.0f + 40.0f;
    const float p = chain.next() * 0.2f + 0.12f;
    // At two radii the falloff is exp(-12), about 0.000006, so cutting the box there leaves no
    // visible edge.
    const Span xs = clipped(cx - 2.0f * v, cx + 2.0f * v, w), ys = clipped(cy - 2.0f * v, cy + 2.0f * v, h);
    for (std::int64_t y = ys.first; y <= ys.last; ++y) {
      for (std::int64_t x = xs.first; x <= xs.last; ++x) {
        const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
        const float q = std::sqrt(dx * dx + dy * dy) / v;
        float& px = image[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
        px = std::min(px + p * std::exp(-3.0f * q * q), 1.0f);
      }
    }
  }
}

void paint_spots(std::span<float> image, std::uint32_t w, std::uint32_t h, Chain& chain) {
  for (int i = 0; i < 420; ++i) {
    const float cx = chain.next() * static_cast<float>(w);
    const float cy = chain.next() * static_cast<float>(h);
    const float u = chain.next();
    // Cubing favours small specks: u = 0.5 gives a radius of 2.175, while the full range is 1.3 to
    // 8.3. Only those above 3.5, roughly a third, get a ring.
    const float radius = u * u * u * 7.0f + 1.3f;
    const float strength = chain.next() * 0.75f + 0.25f;
    stamp_dirt_spot(image, w, h, cx, cy, radius, strength, speck_ring_share(radius));
  }
  // Six large, fainter spots of radius 14 to 26, drawn mostly as rings.
  for (int i = 0; i < 6; ++i) {
    const float cx = chain.next() * static_cast<float>(w);
    const float cy = chain.next() * static_cast<float>(h);
    const float radius = chain.next() * 12.0f + 14.0f;
    const float strength = chain.next() * 0.25f + 0.3f;
    stamp_dirt_spot(image, w, h, cx, cy, radius, strength, 0.8f);
  }
}

void paint_arcs(std::span<float> image, std::uint32_t w, std::uint32_t h, Chain& chain) {
  for (int a = 0; a < 5; ++a) {
    const float cx = chain.next() * static_cast<float>(w);
    const float cy = chain.next() * static_cast<float>(h);
    const float r = chain.next() * 300.0f + 150.0f;
    const float a0 = chain.next() * 6.2831855f;
    const float z = chain.next() * 0.7f + 0.4f;
    const float t = chain.next() * 4.0f + 2.0f;
    const float s = chain.next() * 0.2f + 0.15f;
    // r * z is the arc's length in pixels, so stamps sit about one pixel apart: r = 300 and z =
    // 0.5 give 150. The smallest arc still has about 60, so fn is never 0.
    const auto n = static_cast<std::int32_t>(r * z);
    for (std::int32_t i = 0; i < n; ++i) {
      const float fi = static_cast<float>(i), fn = static_cast<float>(n);
      const float angle = a0 + fi * z / fn;
      // The sine fades the strength to nothing at both ends of the arc.
      stamp_dirt_spot(image, w, h, cx + r * std::cos(angle), cy + r * std::sin(angle), t,
                      s * std::sin(std::numbers::pi_v<float> * fi / fn), 0.0f);
    }
  }
}

void weight_centre(std::span<float> image, std::uint32_t w, std::uint32_t h) {
  for (std::uint32_t y = 0; y < h; ++y) {
    const float yn = static_cast<float>(y) / static_cast<float>(h) * 2.0f - 1.0f;
    for (std::uint32_t x = 0; x < w; ++x) {
      const float xn = static_cast<float>(x) / static_cast<float>(w) * 2.0f - 1.0f;
      float& px = image[std::size_t{y} * w + x];
      // Scales by 0.6 in the middle and up to 1.5 in the corners, so the view stays clearer at the
      // centre. It has to run after all painting, and the clamp brings brightened pixels back to
      // 1.
      px = std::clamp(px * (std::min((xn * xn + yn * yn) * 0.5f, 1.0f) * 0.9f + 0.6f), 0.0f, 1.0f);
    }
  }
}

}  // namespace

// Unsigned arithmetic wraps, which the mixing depends on. Each step can be undone, so different
// inputs give different outputs.
std::uint32_t lowbias32(std::uint32_t x) noexcept {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

float speck_ring_share(float radius) noexcept { return radius > 3.5f ? 0.6f : 0.0f; }

// Keeps the larger of old and new value instead of adding, so the closely spaced stamps of an arc
// do not build up to white. An image too small for the given size is left untouched.
void stamp_dirt_spot(std::span<float> image, std::uint32_t width, std::uint32_t height, float cx, float cy,
                     float radius, float strength, float ring) {
  if (image.size() < std::size_t{width} * height) return;
  const Span xs = clipped(cx - radius - 1.0f, cx + radius + 1.0f, width);
  const Span ys = clipped(cy - radius - 1.0f, cy + radius + 1.0f, height);
  for (std::int64_t y = ys.first; y <= ys.last; ++y) {
    for (std::int64_t x = xs.first; x <= xs.last; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      const float d = std::sqrt(dx * dx + dy * dy) / radius;
      const float disc = 1.0f - smoothstep(0.85f, 1.0f, d);
      const float rim = smoothstep(0.55f, 0.9f, d) * (1.0f - smoothstep(0.9f, 1.05f, d));
      // Blends a filled disc with a rim that peaks at 0.9 of the radius. With ring 0.6 and
      // strength 0.5 the centre gets 0.2 and the rim about 0.45.
      const float value = (ring * rim + (1.0f - ring) * disc) * strength;
      float& px = image[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      if (value > px) px = value;  // a NaN value leaves the pixel
    }
  }
}

std::vector<float> generate_lens_dirt(std::uint32_t width, std::uint32_t height) {
  std::vector<float> image(std::size_t{width} * height, 0.0f);
  if (image.empty()) return image;
  Chain chain;
  paint_haze(image, width, height);
  paint_blobs(image, width, height, chain);
  paint_spots(image, width, height, chain);
  paint_arcs(image, width, height, chain);
  weight_centre(image, width, height);
  return image;
}

LensDirt upload_lens_dirt(const layer::Device& device, std::span<const float> image) {
  constexpr std::size_t kCount = std::size_t{kDirtWidth} * kDirtHeight;
  // The texture size is fixed, so only an image generated at kDirtWidth x kDirtHeight is accepted.
  if (image.size() != kCount) kvq_base::panic("lens dirt image size");
  std::vector<std::uint16_t> halves(kCount);
  gpu::half::floats_to_halves(image, halves);
  LensDirt dirt;
  layer::TextureDesc desc;
  desc.label = "lens dirt";
  desc.width = kDirtWidth;
  desc.height = kDirtHeight;
  desc.format = layer::TextureFormat::R16Float;
  desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kCopyDst;
  dirt.texture = device.create_texture(desc);
  dirt.view = dirt.texture.create_view();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(halves.data());
  // Two bytes a texel, with rows packed tightly, as the halves lie in the vector.
  device.write_texture(dirt.texture, 0, std::span(bytes, kCount * 2), kDirtWidth * 2, kDirtWidth, kDirtHeight);
  return dirt;
}

}  // namespace kvq_renderer::camfx::dirt
