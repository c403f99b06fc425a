#pragma once

// The lens dirt: a procedural coverage image in [0, 1] (smudges, specks,
// round spots, wiping streaks), always the same, that the bloom lights
// where it is bright; and its half-float texture "lens dirt".

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::camfx::dirt {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint32_t kDirtWidth = 1024;
inline constexpr std::uint32_t kDirtHeight = 512;

// The painter's hash step (wrapping arithmetic).
std::uint32_t lowbias32(std::uint32_t x) noexcept;

// Row by row (index = row x width + column); a pure function of the size.
std::vector<float> generate_lens_dirt(std::uint32_t width, std::uint32_t height);

// One spot: a disc with a soft edge mixed with a bright rim by `ring`; each
// pixel inside the padded bounds keeps the larger of its value and the spot's.
void stamp_dirt_spot(std::span<float> image, std::uint32_t width, std::uint32_t height, float cx, float cy,
                     float radius, float strength, float ring);

// The rim share of a speck: only specks larger than 3.5 pixels have one.
float speck_ring_share(float radius) noexcept;

struct LensDirt {
  layer::Texture texture;
  layer::TextureView view;
};

// "lens dirt": R16Float, 1024 x 512; `image` holds exactly that many values.
LensDirt upload_lens_dirt(const layer::Device& device, std::span<const float> image);

}  // namespace kvq_renderer::camfx::dirt
