#pragma once

// Pixels back from the GPU: the lens probes (queued in the frame, mapped
// after its submission, collected later without waiting), the size rules of
// offscreen pictures and photo stills.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_renderer::gpu::readback {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kProbeBytes = 1024;
inline constexpr std::size_t kPoolSize = 4;
inline constexpr std::size_t kMaxPending = 8;

struct Request {
  layer::Buffer buffer;
  std::uint8_t reference = 0;
  bool is_float = false;  // the target was Rgba16Float
};

struct ReadbackState {
  std::vector<Request> queued;   // this frame's, until its submission
  std::deque<Request> pending;   // mapping, in queue order
  std::vector<layer::Buffer> pool;
};

// The 4 x 4 block's origin for a probe at (x, y) in 640 x 480 units; none on
// a target of 4 texels or less on a side.
std::optional<std::array<std::uint32_t, 2>> probe_origin(std::uint32_t width, std::uint32_t height, float x, float y);

// Queues a probe of the target's block (nothing for a small target or one
// that cannot be copied from).
void lens_readback(ReadbackState& state, const layer::Device& device, layer::CommandEncoder& encoder,
                   const layer::Texture& target, float x, float y, std::uint8_t reference);

// After a submission: every queued request starts mapping and joins the
// pending list.
void hand_over(ReadbackState& state);

// One probe's texels from its mapping (rows every 256 bytes).
front::LensSample lens_sample(std::span<const std::uint8_t> mapping, bool is_float, bool bgra_surface,
                              std::uint8_t reference, std::uint32_t elapsed_ms);

// Collects every finished probe into `out`; never waits. Afterwards at most
// the newest 8 stay pending.
void finish_readbacks(ReadbackState& state, const layer::Device& device, bool bgra_surface,
                      std::vector<front::LensSample>& out);

// True for the two BGRA surface formats.
bool is_bgra(layer::TextureFormat format);

// Bytes per row of a read-back buffer: width x 4 rounded up to 256.
std::uint32_t row_pitch(std::uint32_t width);

// The refusal of an offscreen size: zero sides, a side above the 2-D limit,
// or pitch x height above the largest buffer.
std::optional<kvq_base::Error> offscreen_size_error(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_dimension, std::uint64_t max_buffer);

// Tightly packed RGBA rows out of a padded mapping (BGRA swapped).
std::vector<std::uint8_t> unpad_rows(std::span<const std::uint8_t> mapping, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t pitch, bool bgra);

// The fitted size of a photo still.
std::array<std::uint32_t, 2> fit_still_dimensions(std::uint32_t width, std::uint32_t height,
                                                  std::uint64_t max_buffer, std::uint32_t max_dimension);
// The levels a still of that size draws with (E1 limited, E3 and E37 off).
front::LevelBytes still_levels(const front::LevelBytes& levels, std::uint32_t width, std::uint32_t height);

}  // namespace kvq_renderer::gpu::readback
