#pragma once

// Commands 23 to 25: an offscreen render (the rear-view mirror, the front
// end's 3-D car), one environment face (alone or with the cars over it), and
// the whole environment cube from six faces computed on the CPU.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::resources {

// Command 23. Same-size reuse of a named target; another size makes a new
// one, and the replaced target is released once a later request names its
// successor.
void offscreen_render(Core& core, const front::OffscreenRender& render);

// Command 24.
void env_faces_render(Core& core, const front::EnvFacesRender& render);

// Command 25: six faces of exactly size x size x 4 floats, else nothing.
void env_cube_from_faces(Core& core, std::uint32_t face_size, std::span<const std::vector<float>> faces);

// Whether an offscreen render would take the HDR path (E7 "contrasty", an
// HDR-capable core and at least one draw item).
bool offscreen_wants_hdr(std::uint8_t e7, bool hdr_capable, std::size_t draw_items);

// A CPU face's floats as binary16 (8 bytes a pixel) or as bytes (4 a pixel:
// clamped to 0..1, x 255 + 0.5 truncated, NaN 0; red and blue swapped for a
// BGRA surface). `out` holds the face's bytes.
void face_to_halves(std::span<const float> face, std::span<std::uint8_t> out);
void face_to_unorm8(std::span<const float> face, bool bgra, std::span<std::uint8_t> out);
std::uint8_t unorm8_of(float v);

// The far plane of an offscreen request (700 when it names none).
inline constexpr float kDefaultFarPlane = 700.0f;

}  // namespace kvq_renderer::gpu::resources
