/*
 * Tracks which reflection cube faces have been rendered and turns that record into the input of
 * the near reflection fill. record_face and record_cpu_cube set one bit per face in a
 * FaceBookkeeping; near_state reads the paired bits and origins and returns a default fill until
 * all six faces have been paired.
 */
#include "kvq_renderer/gpu/near_refl.hpp"

#include <algorithm>

#include "kvq_renderer/gpu/csm/cover.hpp"
#include "kvq_renderer/gpu/debug.hpp"

namespace kvq_renderer::gpu::near_refl {

std::uint32_t clamp_face_index(std::uint32_t face) { return std::min<std::uint32_t>(face, 5); }

// Face 2 sets bit 4 in the masks. An unpaired render leaves the origins alone, so these keep
// describing the last paired image of each face.
void record_face(FaceBookkeeping& book, std::uint32_t face, bool paired, bool cars_ran, const scene::Vec3& origin) {
  face = clamp_face_index(face);
  const auto bit = static_cast<std::uint8_t>(1u << face);
  if (paired) {
    book.paired_since_created |= bit;
    book.paired_fresh |= bit;
    if (cars_ran) {
      book.paired_without_cars = static_cast<std::uint8_t>(book.paired_without_cars & ~bit);
    } else {
      book.paired_without_cars |= bit;
    }
    book.origins[face] = origin;
    book.last_paired_origin = origin;
  }
  book.since_created |= bit;
  book.fresh |= bit;
  // Latched: nothing in these functions clears it again.
  if (book.since_created == kAllFaces) book.cube_complete = true;
}

// Marks the whole cube as drawn but leaves the paired masks alone, so near_state is not affected.
void record_cpu_cube(FaceBookkeeping& book) {
  book.since_created = kAllFaces;
  book.fresh = kAllFaces;
}

fill::NearFill near_state(const FaceBookkeeping& book, const NearInputs& in) {
  fill::NearFill n;
  if (!in.faces_exist || book.paired_since_created != kAllFaces) return n;
  n.kind = 0;
  for (std::size_t i = 0; i < 6; ++i) n.eyes[i] = {book.origins[i][0], book.origins[i][1], book.origins[i][2], 0.0f};
  const auto& eye = book.last_paired_origin;
  // The seventh eye is the newest paired origin, which also serves as the test point for the boxes
  // below.
  n.eyes[6] = {eye[0], eye[1], eye[2], 0.0f};
  n.own_faces = in.own_layers ? 1 : 0;
  n.near_sky = static_cast<std::uint8_t>(in.near_sky);
  n.debug_mode = static_cast<std::uint8_t>(debug::near_debug_weight(in.debug_mode));
  if (debug::near_debug_skips_proxy(in.debug_mode)) return n;
  const scene::CoverBox* best = nullptr;
  float weight = 0.0f;
  for (const auto& b : in.boxes) {
    const float w = csm::cover::box_fade_weight(b, eye);
    // Strictly greater, so a box of weight 0 is not chosen and the first of equals wins: 0.2, 0.7,
    // 0.7 picks the second.
    if (w > weight) {
      weight = w;
      best = &b;
    }
  }
  if (best != nullptr) {
    // The box's own frame; its floor lies 2 m under the centre, as the
    // cover test's does.
    n.box = {Vec4{best->centre[0], best->centre[1], best->centre[2], best->half_length},
             Vec4{best->forward[0], best->forward[1], best->forward[2], best->half_width},
             Vec4{best->lateral[0], best->lateral[1], best->lateral[2], -2.0f},
             Vec4{best->up[0], best->up[1], best->up[2], best->ceiling}};
    n.box_weight = weight;
  }
  return n;
}

}  // namespace kvq_renderer::gpu::near_refl
