#pragma once

// One submitted frame on the GPU: the surface's next texture, the enhanced
// frame into it, the present and the finished read-backs; the throttle of
// submissions in flight, the gamma pass and the offscreen pictures.

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::frame {

// What the enhanced frame draws into.
struct FrameTarget {
  layer::Texture texture;
  layer::TextureView view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float aspect = 1.0f;
  std::uint8_t lens_allowed = 0;  // 1: the target can be copied from
};

std::optional<kvq_base::Error> encode_frame(Core& core, const scene::Scene& scene, const camera::Camera& camera);

void throttle_frames_in_flight(Core& core);
// The same over the caller's ring, finishing read-backs after each wait.
void wait_for_device(Core& core, std::deque<layer::SubmissionIndex>& ring, std::size_t keep);

// Where the frame draws: the gamma source while the factor is not 1.0,
// else the target itself.
struct GammaPass {
  std::shared_ptr<post::GammaSource> source;
  layer::Texture texture;
  layer::TextureView view;
  std::uint8_t flag = 0;
};
GammaPass prepare_gamma_pass(Core& core, const FrameTarget& target);
void gamma_pass(Core& core, const GammaPass& gamma, const layer::TextureView& output);

// The device's 2-D texture and buffer limits (the defaults it was made with).
inline constexpr std::uint32_t kMaxTexture2d = 8192;
inline constexpr std::uint64_t kMaxBufferBytes = 256ull << 20;

std::expected<std::vector<std::uint8_t>, kvq_base::Error> render_offscreen_pixels(Core& core,
                                                                                  const scene::Scene& scene,
                                                                                  const camera::Camera& camera,
                                                                                  std::uint32_t width,
                                                                                  std::uint32_t height);
struct Still {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::expected<Still, kvq_base::Error> fit_still_size(Core& core, const scene::Scene& scene,
                                                     const camera::Camera& camera, std::uint32_t width,
                                                     std::uint32_t height);
void encode_bench_frame(Core& core, const scene::Scene& scene, const camera::Camera& camera, std::uint32_t width,
                        std::uint32_t height);

}  // namespace kvq_renderer::gpu::frame
