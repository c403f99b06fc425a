#pragma once

// What the environment-face renders leave behind for the reflection readers:
// which faces exist and are fresh, where each was drawn from, and from that
// the near-reflection state the scene draw hands to the per-frame uniforms.

#include <array>
#include <cstdint>
#include <span>

#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::near_refl {

inline constexpr std::uint8_t kAllFaces = 0x3F;

// Six-bit masks, one bit per face index.
struct FaceBookkeeping {
  std::uint8_t since_created = 0;
  std::uint8_t fresh = 0;
  std::uint8_t paired_since_created = 0;
  std::uint8_t paired_fresh = 0;
  std::uint8_t paired_without_cars = 0;
  std::array<scene::Vec3, 6> origins{};
  scene::Vec3 last_paired_origin{};
  bool cube_complete = false;
};

// The face index clamped to 5.
std::uint32_t clamp_face_index(std::uint32_t face);

// One face render: with a pair the paired masks and the origins, always the
// plain masks; the cube-complete flag whenever all six faces exist.
void record_face(FaceBookkeeping& book, std::uint32_t face, bool paired, bool cars_ran, const scene::Vec3& origin);

// Six CPU faces: every face exists and is fresh; the cube-complete flag is
// left as it was.
void record_cpu_cube(FaceBookkeeping& book);

struct NearInputs {
  bool faces_exist = false;  // the face array is there
  bool own_layers = false;   // it has the own-car layers
  std::span<const scene::CoverBox> boxes;
  scene::NearSky near_sky = scene::NearSky::None;
  std::uint8_t debug_mode = 0;  // KVQ_NEAR_DEBUG, 0..5
};

// The state once all six paired faces exist (kind 2, absent, before): the
// eyes, and the covered box holding the last paired origin with the largest
// weight above 0 (none in debug modes 2 and 4).
fill::NearFill near_state(const FaceBookkeeping& book, const NearInputs& in);

}  // namespace kvq_renderer::gpu::near_refl
