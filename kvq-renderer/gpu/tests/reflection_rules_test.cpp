/*
 * Covers the reflection rules that can be decided on the CPU: choice of HDR, clamped sizes,
 * conversion of face pixels, and the record of which cube faces have been drawn. That record feeds
 * the near state, which stays off (kind 2) until all six faces have been drawn as pairs. It then
 * picks a covering box around the latest capture point, so the order of record_face calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvq_renderer/gpu/near_refl.hpp"
#include "kvq_renderer/gpu/refl.hpp"
#include "kvq_renderer/gpu/resources_renders.hpp"

namespace reflection_rule_tests {

namespace res = kvq_renderer::gpu::resources;
namespace near = kvq_renderer::gpu::near_refl;
namespace refl = kvq_renderer::gpu::refl;
namespace scn = kvq_renderer::scene;

TEST(ReflectionRules, OffscreenHdrOnlyForContrastyWithItems) {
  struct Case {
    std::uint8_t e7;
    bool capable;
    std::size_t items;
    bool hdr;
  };
  // HDR needs all three at once: level 2 exactly, a capable device and at least one item. Level 3
  // does not count as more than 2.
  for (const Case& c : {Case{2, true, 1, true}, Case{2, true, 0, false}, Case{1, true, 5, false},
                        Case{2, false, 5, false}, Case{3, true, 5, false}}) {
    EXPECT_EQ(res::offscreen_wants_hdr(c.e7, c.capable, c.items), c.hdr) << int{c.e7} << " " << c.items;
  }
}

TEST(ReflectionRules, SizesAndIndicesClamp) {
  EXPECT_EQ(refl::clamp_face_size(8), 16u);
  EXPECT_EQ(refl::clamp_face_size(4096), 1024u);
  EXPECT_EQ(refl::clamp_face_size(256), 256u);
  EXPECT_EQ(near::clamp_face_index(9), 5u);
  EXPECT_EQ(near::clamp_face_index(3), 3u);
}

TEST(ReflectionRules, CpuFaceBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    std::uint8_t byte;
  };
  // Values are clamped, then rounded to the nearest byte: 0.5 x 255 = 127.5 gives 128. NaN has to
  // be caught as well and becomes 0.
  for (const Case& c : {Case{1.5f, 255}, Case{-0.2f, 0}, Case{0.5f, 128}, Case{nan, 0}, Case{1.0f, 255},
                        Case{0.0f, 0}, Case{1.0f / 255.0f, 1}, Case{-std::numeric_limits<float>::infinity(), 0}}) {
    EXPECT_EQ(res::unorm8_of(c.v), c.byte) << c.v;
  }
  const std::vector<float> red{1, 0, 0, 1, 0.5f, 0.25f, 0, 0};
  std::vector<std::uint8_t> out(8);
  // With true, red and blue change places while alpha stays: the second texel (128, 64, 0, 0) is
  // written as 0, 64, 128, 0.
  res::face_to_unorm8(red, true, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 64, 128, 0}));
  res::face_to_unorm8(red, false, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 0, 255, 128, 64, 0, 0}));
  std::vector<std::uint8_t> halves(16);
  res::face_to_halves(red, halves);
  EXPECT_EQ(halves[0], 0x00);
  EXPECT_EQ(halves[1], 0x3C);  // 1.0 is 0x3C00, little-endian
  // The second texel starts at byte 8, so byte 9 is the high half of 0x3800.
  EXPECT_EQ(halves[9], 0x38);  // 0.5
}

TEST(ReflectionRules, FaceBookkeeping) {
  near::FaceBookkeeping b;
  // Face f sets bit f in the masks, so face 2 gives 0x04.
  near::record_face(b, 2, false, false, {1, 2, 3});
  EXPECT_EQ(b.since_created, 0x04);
  EXPECT_EQ(b.fresh, 0x04);
  EXPECT_EQ(b.paired_since_created, 0);
  EXPECT_EQ(b.origins[2], (scn::Vec3{0, 0, 0}));  // single faces keep no origin
  // Index 9 is clamped to face 5, which is bit 0x20.
  near::record_face(b, 9, true, false, {4, 5, 6});
  EXPECT_EQ(b.paired_since_created, 0x20);
  EXPECT_EQ(b.paired_without_cars, 0x20);
  EXPECT_EQ(b.origins[5], (scn::Vec3{4, 5, 6}));
  // Drawing the same face again with cars takes its bit out of paired_without_cars, so that mask
  // describes the latest drawing.
  near::record_face(b, 5, true, true, {7, 8, 9});
  EXPECT_EQ(b.paired_without_cars, 0);
  EXPECT_EQ(b.last_paired_origin, (scn::Vec3{7, 8, 9}));
  EXPECT_FALSE(b.cube_complete);
  for (std::uint32_t f = 0; f < 6; ++f) near::record_face(b, f, false, false, {});
  EXPECT_TRUE(b.cube_complete);

  near::FaceBookkeeping cpu;
  // A cube filled on the CPU marks all six faces (63) but does not count as a complete cube.
  near::record_cpu_cube(cpu);
  EXPECT_EQ(cpu.since_created, 63);
  EXPECT_EQ(cpu.fresh, 63);
  EXPECT_FALSE(cpu.cube_complete);
}

// An upright box around the origin, 100 long on z, 16 wide on x and with its ceiling at 6, of
// equal weight at both ends. The floor is left at its default.
scn::CoverBox tunnel(float weight) {
  scn::CoverBox c;
  c.centre = {0, 0, 0};
  c.forward = {0, 0, 1};
  c.lateral = {1, 0, 0};
  c.up = {0, 1, 0};
  c.half_length = 50;
  c.nominal_half_length = 50;
  c.half_width = 8;
  c.ceiling = 6;
  c.weight_back = c.weight_front = weight;
  return c;
}

TEST(ReflectionRules, NearStateNeedsAllPairedFacesAndPicksTheHeaviestBox) {
  near::FaceBookkeeping b;
  for (std::uint32_t f = 0; f < 5; ++f) near::record_face(b, f, true, true, {float(f), 1, 0});
  const std::vector<scn::CoverBox> boxes{tunnel(0.4f), tunnel(0.9f), tunnel(0.0f)};
  near::NearInputs in;
  in.faces_exist = true;
  in.boxes = boxes;
  EXPECT_EQ(near::near_state(b, in).kind, 2u);  // five paired faces
  // The sixth paired face completes the set, and its origin (0, 1, 2) is now the latest capture
  // point, which lies inside the boxes.
  near::record_face(b, 5, true, true, {0, 1, 2});
  in.faces_exist = false;
  EXPECT_EQ(near::near_state(b, in).kind, 2u);
  in.faces_exist = true;
  in.own_layers = true;
  in.near_sky = scn::NearSky::Hue;
  const auto n = near::near_state(b, in);
  ASSERT_NE(n.kind, 2u);
  EXPECT_EQ(n.eyes[3][0], 3.0f);
  // Entries 0 to 5 hold the origins of the faces; entry 6 holds the latest paired origin.
  EXPECT_EQ(n.eyes[6][2], 2.0f);
  EXPECT_EQ(n.own_faces, 1);
  EXPECT_EQ(n.near_sky, 2);
  EXPECT_FLOAT_EQ(n.box_weight, 0.9f);
  EXPECT_EQ(n.box[1][3], 8.0f);   // half width
  EXPECT_EQ(n.box[2][3], -2.0f);  // floor
  EXPECT_EQ(n.box[3][3], 6.0f);   // ceiling
  // Debug modes 2 and 4 read the faces along plain directions.
  for (const std::uint8_t mode : {2, 4}) {
    in.debug_mode = mode;
    const auto plain = near::near_state(b, in);
    EXPECT_EQ(plain.box_weight, 0.0f) << int{mode};
    EXPECT_EQ(plain.debug_mode, mode == 2 ? 1 : 2);
  }
  // No box holds the capture point.
  in.debug_mode = 0;
  const std::vector<scn::CoverBox> far_boxes{tunnel(1.0f)};
  in.boxes = far_boxes;
  // At height 30 the new capture point is above the ceiling of 6, so even a box of full weight is
  // not chosen.
  near::record_face(b, 0, true, true, {0, 30, 0});
  EXPECT_EQ(near::near_state(b, in).box_weight, 0.0f);
}

}  // namespace reflection_rule_tests
