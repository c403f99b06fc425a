/*
 * Copies a 4 x 4 texel block around a screen point back to the CPU without waiting for the GPU,
 * and holds the size arithmetic for offscreen and still pictures. A probe moves through
 * ReadbackState: lens_readback records the copy and queues it, hand_over asks for the mapping once
 * the copy is submitted, and finish_readbacks polls and turns mapped buffers into samples. Their
 * buffers then go back to a pool for later probes. The picture helpers share no state.
 */
#include "kvq_renderer/gpu/readback.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"

namespace kvq_renderer::gpu::readback {

namespace {

// Nearest, ties to even; NaN counts as 0; saturated to i32.
std::int64_t round_probe(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::nearbyint(v);
  // As a float this literal is 2147483648, so every value that gets past both tests fits an i32
  // and the final cast is defined.
  if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(r);
}

// First texel of a 4 wide block that starts two texels before the point. With size 640, point 320
// gives 318, and point 639 gives 637, which is pulled back to 635. The size must be above 4, or
// the pull back could go negative and wrap in the cast; probe_origin checks that.
std::uint32_t origin_axis(std::uint32_t size, float point) {
  std::int64_t o = std::max<std::int64_t>(round_probe(point) - 2, 0);
  if (o + 4 >= static_cast<std::int64_t>(size)) o = static_cast<std::int64_t>(size) - 5;
  return static_cast<std::uint32_t>(o);
}

}  // namespace

std::optional<std::array<std::uint32_t, 2>> probe_origin(std::uint32_t width, std::uint32_t height, float x,
                                                         float y) {
  if (width <= 4 || height <= 4) return std::nullopt;
  // The point is given on a 640 x 480 screen and scaled to the target: x = 320 on a 1280 wide
  // target is texel 640.
  const float px = static_cast<float>(width) * (x / 640.0f);
  const float py = static_cast<float>(height) * (y / 480.0f);
  return std::array<std::uint32_t, 2>{origin_axis(width, px), origin_axis(height, py)};
}

void lens_readback(ReadbackState& state, const layer::Device& device, layer::CommandEncoder& encoder,
                   const layer::Texture& target, float x, float y, std::uint8_t reference) {
  const auto& desc = target.desc();
  // A copy from a target without copy-source use would fail the encoder.
  if ((desc.usage & layer::texture_usage::kCopySrc) == 0) return;
  const auto origin = probe_origin(desc.width, desc.height, x, y);
  if (!origin) return;
  layer::Buffer buffer;
  // Pooled buffers were created below with the same size and usage, so any of them fits any probe.
  if (!state.pool.empty()) {
    buffer = std::move(state.pool.back());
    state.pool.pop_back();
  } else {
    layer::BufferDesc b;
    b.label = "lens read-back";
    b.size = kProbeBytes;
    b.usage = layer::buffer_usage::kMapRead | layer::buffer_usage::kCopyDst;
    buffer = device.create_buffer(b);
  }
  // Rows are 256 bytes apart in the buffer whatever the texel size; lens_sample steps by the same
  // 256.
  encoder.copy_texture_region_to_buffer(target, (*origin)[0], (*origin)[1], 4, 4, buffer, 256);
  state.queued.push_back(Request{std::move(buffer), reference, desc.format == layer::TextureFormat::Rgba16Float});
}

// Must run after the submission that holds the copies, because a buffer that is mapped or being
// mapped may not be used by a submission. flush_staged_writes calls it last.
void hand_over(ReadbackState& state) {
  for (auto& r : state.queued) {
    if (!r.buffer.map_read_async(0, kProbeBytes)) continue;  // dropped: the game sees no sample
    state.pending.push_back(std::move(r));
  }
  state.queued.clear();
}

// Decodes the block that lens_readback copied: 8 bytes a texel for half floats, 4 otherwise. The
// mapping must reach the end of the fourth row, 3 * 256 + 32 = 800 bytes for the float case.
front::LensSample lens_sample(std::span<const std::uint8_t> mapping, bool is_float, bool bgra_surface,
                              std::uint8_t reference, std::uint32_t elapsed_ms) {
  front::LensSample s;
  s.reference = reference;
  s.elapsed_ms = elapsed_ms;
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t col = 0; col < 4; ++col) {
      auto& t = s.texels[row * 4 + col];
      if (is_float) {
        const std::size_t at = row * 256 + col * 8;
        for (std::size_t c = 0; c < 4; ++c) {
          const auto h = static_cast<std::uint16_t>(mapping[at + 2 * c] | (mapping[at + 2 * c + 1] << 8));
          t[c] = half::half_to_unorm8(h);
        }
        // Half-float texels decode red first, while 8-bit texels keep the byte order of their
        // target. The swap gives float probes the blue-first order of a BGRA surface.
        if (bgra_surface) std::swap(t[0], t[2]);
      } else {
        const std::size_t at = row * 256 + col * 4;
        for (std::size_t c = 0; c < 4; ++c) t[c] = mapping[at + c];
      }
    }
  }
  return s;
}

void finish_readbacks(ReadbackState& state, const layer::Device& device, bool bgra_surface,
                      std::vector<front::LensSample>& out) {
  if (state.pending.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  device.poll();
  // Requests still pending stay for a later call. One that ended neither pending nor mapped is
  // erased without a sample.
  for (auto it = state.pending.begin(); it != state.pending.end();) {
    const auto map = it->buffer.map_state();
    if (map == layer::MapState::Pending) {
      ++it;
      continue;
    }
    if (map == layer::MapState::Mapped) {
      const auto bytes = it->buffer.mapped_range(0, kProbeBytes);
      if (!bytes) kvq_base::panic("mapped range");
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      const auto ms = static_cast<std::uint32_t>(ns.count() / 1000000);
      out.push_back(lens_sample(*bytes, it->is_float, bgra_surface, it->reference, ms));
      // A buffer must be unmapped before it is pooled, since its next use is as a copy
      // destination. When the pool is full it is let go with its request.
      it->buffer.unmap();
      if (state.pool.size() < kPoolSize) state.pool.push_back(std::move(it->buffer));
    }
    it = state.pending.erase(it);
  }
  while (state.pending.size() > kMaxPending) state.pending.pop_front();
}

bool is_bgra(layer::TextureFormat format) {
  return format == layer::TextureFormat::Bgra8Unorm || format == layer::TextureFormat::Bgra8UnormSrgb;
}

// Bytes of a row of 4-byte texels rounded up to a multiple of 256: width 64 gives 256, width 100
// gives 400 and so 512.
std::uint32_t row_pitch(std::uint32_t width) { return (width * 4u + 255u) / 256u * 256u; }

std::optional<kvq_base::Error> offscreen_size_error(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_dimension, std::uint64_t max_buffer) {
  if (width == 0 || height == 0) return kvq_base::Error("offscreen picture of size 0");
  if (width > max_dimension || height > max_dimension) {
    return kvq_base::Error("offscreen picture larger than the device's largest texture");
  }
  // The same rounding as row_pitch, done in 64 bits so that the product with the height cannot
  // wrap.
  const std::uint64_t pitch = (std::uint64_t{width} * 4 + 255) / 256 * 256;
  if (pitch * height > max_buffer) return kvq_base::Error("offscreen picture larger than the device's largest buffer");
  return std::nullopt;
}

// Drops the padding at the end of each row and, for BGRA input, returns RGBA. The mapping must
// hold every row at the given pitch, the last one at least up to its final texel.
std::vector<std::uint8_t> unpad_rows(std::span<const std::uint8_t> mapping, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t pitch, bool bgra) {
  if (pitch == 0) kvq_base::panic("chunk size must be non-zero");
  std::vector<std::uint8_t> out(std::size_t{width} * 4 * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::copy_n(mapping.data() + std::size_t{y} * pitch, std::size_t{width} * 4, out.data() + std::size_t{y} * width * 4);
  }
  if (bgra) {
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  }
  return out;
}

std::array<std::uint32_t, 2> fit_still_dimensions(std::uint32_t width, std::uint32_t height,
                                                  std::uint64_t max_buffer, std::uint32_t max_dimension) {
  const double w = std::max<std::uint32_t>(width, 1);
  const double h = std::max<std::uint32_t>(height, 1);
  // The budget is in pixels: a quarter of the buffer size at 4 bytes each, 85 percent of that, and
  // at most 40 million. An 8000 x 8000 picture has 64 million, so with a large enough buffer s is
  // sqrt(40 / 64), about 0.79, and the result is 6324 x 6324.
  const double budget = std::min(static_cast<double>(max_buffer) * 0.25 * 0.85, 40000000.0);
  double s = std::sqrt(budget / (w * h));
  const double side = static_cast<double>(max_dimension) / std::max(w, h);
  if (side < s || std::isnan(s)) s = side;
  // Pictures are only ever shrunk; one that fits both limits keeps its size.
  s = std::min(s, 1.0);
  if (!(s < 1.0)) return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  // Both sides take the same factor, which keeps the aspect ratio up to rounding down. A thin side
  // is held at 1.
  const auto fit = [&](double v) { return static_cast<std::uint32_t>(std::max(std::floor(v * s), 1.0)); };
  return {fit(w), fit(h)};
}

front::LevelBytes still_levels(const front::LevelBytes& levels, std::uint32_t width, std::uint32_t height) {
  front::LevelBytes out = levels;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The bounds are strict: 4000 x 4000 is exactly 16 million and keeps its level, while 6324 x
  // 6324 is above 32 million and gets 0.
  if (pixels > 32000000) {
    out[levels::kE1] = 0;
  } else if (pixels > 16000000) {
    out[levels::kE1] = std::min<std::uint8_t>(out[levels::kE1], 1);
  }
  out[levels::kE3] = 0;
  out[levels::kE37] = 0;
  return out;
}

}  // namespace kvq_renderer::gpu::readback
