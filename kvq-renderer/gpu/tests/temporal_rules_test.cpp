/*
 * Checks the bookkeeping behind temporal rendering: the subpixel jitter, when the history must be
 * reset, and which motion matrix each drawn item gets. A frame begins, gives its items motion ids
 * by pairing them with the previous frame's items, and is then committed, which makes it the
 * previous frame for the next one. Id 0 means the item did not move by itself, id 1 is the
 * rotation-only camera matrix, and ids from 2 on are matrices for single moved items.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kvq_renderer/temporal.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace temporal_rules_tests {

namespace temporal = kvq_renderer::temporal;
using kvq_renderer::camera::Camera;
using kvq_renderer::camera::Mat4;
using kvq_renderer::scene::DrawItem;

Camera base_camera() { return {{0, 2, -10}, {0, 2, 0}, {0, 1, 0}, 1.0f, 0.1f, 1000.0f}; }

// Element 12 of the column-major model matrix is its x translation. A key of 0 leaves the item
// unkeyed, to be paired by its mesh instead.
DrawItem item_at(float x, std::uint32_t key, std::uint32_t mesh = 1) {
  DrawItem d;
  d.model[12] = x;
  d.draw_id = key;
  d.mesh = mesh;
  return d;
}

// Runs whole frames on one state in the order the code needs: begin, ids, commit. Without the
// commit the next frame would have nothing to pair with.
struct Frames {
  temporal::TemporalState state;
  std::vector<Mat4> matrices;
  std::vector<std::uint32_t> ids;
  void frame(const std::vector<DrawItem>& items, const Camera& c = base_camera()) {
    (void)temporal::begin_temporal_frame(state, c, 1.5f, false, 64, 48, 64);
    temporal::temporal_motion_ids(state, items, {}, c, 1.5f, false, matrices, ids);
    temporal::commit_temporal_frame(state);
  }
};

// There is no divide by w, so results are compared as clip coordinates.
std::array<double, 4> map_point(const Mat4& m, std::array<double, 4> p) {
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) r[i] += double(m[k * 4 + i]) * p[k];
  }
  return r;
}

TEST(TemporalRules, HaltonJitterCyclesThroughItsPhases) {
  temporal::TemporalState s;
  std::vector<std::array<float, 2>> seen;
  for (int i = 0; i < 9; ++i) seen.push_back(temporal::begin_temporal_frame(s, base_camera(), 1.5f, false, 64, 48, 64).jitter_px);
  // Each point is the Halton pair in bases 2 and 3 minus 0.5. Point 1 is (1/2, 1/3), giving (0,
  // -0.16667); point 2 is (1/4, 2/3); point 3 is (3/4, 1/9).
  EXPECT_NEAR(seen[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(seen[0][1], -0.16667f, 1e-4f);
  EXPECT_NEAR(seen[1][0], -0.25f, 1e-6f);
  EXPECT_NEAR(seen[1][1], 0.16667f, 1e-4f);
  EXPECT_NEAR(seen[2][0], 0.25f, 1e-6f);
  EXPECT_NEAR(seen[2][1], -0.38889f, 1e-4f);
  EXPECT_EQ(seen[8], seen[0]);  // frame 8 is point 1 again
  const auto f = temporal::begin_temporal_frame(s, base_camera(), 1.5f, false, 64, 48, 64);
  EXPECT_EQ(f.index, 9u);
  EXPECT_FLOAT_EQ(f.jitter_clip[0], 2.0f * f.jitter_px[0] / 64.0f);
  // Pixel y runs down and clip y runs up, hence the minus sign.
  EXPECT_FLOAT_EQ(f.jitter_clip[1], -2.0f * f.jitter_px[1] / 48.0f);

  // The count is 8 times the squared ratio of output to render width: 8 * 1.5 * 1.5 = 18.
  EXPECT_EQ(temporal::phase_count(1280, 1920), 18u);
  EXPECT_EQ(temporal::phase_count(1920, 1920), 8u);
  EXPECT_EQ(temporal::phase_count(1920, 1280), 8u);  // at least 8
  EXPECT_EQ(temporal::phase_count(0, 2), 32u);       // a zero width counts as 1
}

TEST(TemporalRules, ResetOnCutsSizesAndViewChanges) {
  struct Case {
    const char* name;
    float dx;     // eye moved along x
    float turn;   // view turned about y, radians
    std::uint32_t width;
    bool mirror;
    bool reset;
  };
  // Both limits are tested from each side: a move of exactly 40 keeps the history and 40.01 drops
  // it, and a turn of 0.5 keeps it while 0.6 does not.
  const Case cases[] = {
      {"unchanged", 0, 0, 64, false, false},      {"moved 40", 40.0f, 0, 64, false, false},
      {"moved 40.01", 40.01f, 0, 64, false, true}, {"turned 0.5", 0, 0.5f, 64, false, false},
      {"turned 0.6", 0, 0.6f, 64, false, true},    {"resized", 0, 0, 32, false, true},
      {"mirrored", 0, 0, 64, true, true},
  };
  for (const auto& c : cases) {
    temporal::TemporalState s;
    Camera cam = base_camera();
    EXPECT_TRUE(temporal::begin_temporal_frame(s, cam, 1.5f, false, 64, 48, 64).reset) << "first frame";
    temporal::commit_temporal_frame(s);
    cam.eye[0] += c.dx;
    // The target moves along with the eye, so a pure move does not also turn the view. With turn 0
    // this is the base view direction.
    cam.target = {cam.eye[0] + 10.0f * std::sin(c.turn), cam.eye[1], cam.eye[2] + 10.0f * std::cos(c.turn)};
    EXPECT_EQ(temporal::begin_temporal_frame(s, cam, 1.5f, c.mirror, c.width, 48, 64).reset, c.reset) << c.name;
  }
}

TEST(TemporalRules, KeyedItemsGetAMatrixOnlyForSmallMoves) {
  Frames r;
  r.frame({item_at(0, 11), item_at(0, 12), item_at(0, 13), item_at(0, 0x10000001)});
  EXPECT_EQ(r.ids, (std::vector<std::uint32_t>{0, 0, 0, 0}));
  // Just the two camera matrices, as nothing has a previous place yet.
  EXPECT_EQ(r.matrices.size(), 2u);
  // Unchanged, moved 12.5, moved 1; the last swaps order in the list.
  r.frame({item_at(0, 0x10000001), item_at(0, 11), item_at(12.5f, 12), item_at(1.0f, 13)});
  // Items pair by key, so the new list order does not matter. The move of 12.5 is too large to
  // count as motion and gets 0; the move of 1 gets the first item matrix, at index 2.
  EXPECT_EQ(r.ids, (std::vector<std::uint32_t>{0, 0, 0, 2}));
  ASSERT_EQ(r.matrices.size(), 3u);
  // The moved item's point now maps to where the previous frame drew it.
  const auto v = kvq_renderer::camera::camera_view_proj_f64(base_camera(), 1.5f, false, false);
  Mat4 vf{};
  for (int k = 0; k < 16; ++k) vf[k] = static_cast<float>(v[k]);
  const auto now = map_point(vf, {1.0 + 0.3, 0.2, 0.5, 1});
  const auto before = map_point(vf, {0.3, 0.2, 0.5, 1});
  const auto mapped = map_point(r.matrices[2], now);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mapped[i], before[i], 1e-3) << i;
  // A still camera: both camera matrices are the identity.
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(r.matrices[0][k], k % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << k;

  // One byte per item; a nonzero one asks for the rotation-only matrix.
  std::vector<std::uint8_t> sky{0, 1};
  temporal::temporal_motion_ids(r.state, std::vector{item_at(0, 11), item_at(0, 12)}, sky, base_camera(), 1.5f,
                                false, r.matrices, r.ids);
  EXPECT_EQ(r.ids[1], 1u);  // rotation-only
}

TEST(TemporalRules, UnkeyedCopiesPairExactMatchesFirst) {
  Frames r;
  r.frame({item_at(0, 0), item_at(5, 0), item_at(9, 0, 2)});
  // The two copies of mesh 1 swap places: each equals a previous one.
  r.frame({item_at(5, 0), item_at(0, 0), item_at(9, 0, 2)});
  EXPECT_EQ(r.ids, (std::vector<std::uint32_t>{0, 0, 0}));
  // One copy moves 1: it takes the one previous copy left.
  r.frame({item_at(5, 0), item_at(1, 0), item_at(9, 0, 2)});
  // The exact match at 5 is taken out first, so the copy at 1 pairs with the previous 0 and not
  // with the 5.
  EXPECT_EQ(r.ids, (std::vector<std::uint32_t>{0, 2, 0}));
  // Without a previous copy to pair with an item stays unmoved.
  r.frame({item_at(5, 0), item_at(1, 0), item_at(2, 0), item_at(8, 0, 3)});
  EXPECT_EQ(r.ids, (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

TEST(TemporalRules, RepeatedKeysHighKeyBytesAndSignedZeros) {
  Frames r;
  r.frame({item_at(0, 0x10000005), item_at(3, 0x10000005), item_at(0, 0x20000005), item_at(0, 0, 0x10000),
           item_at(0, 0, 0x20000)});
  // A repeated key pairs with its first previous item; keys and meshes that
  // differ only in their high bytes keep apart; -0 is the same place as 0.
  r.frame({item_at(1, 0x20000005), item_at(0.5f, 0x10000005), item_at(3, 0x10000005), item_at(1, 0, 0x20000),
           item_at(-0.0f, 0, 0x10000)});
  // Matrices are handed out by key, not list order: the two items of 0x10000005 take 2 and 3,
  // 0x20000005 takes 4, and the unkeyed mesh comes last with 5. The item at 3 gets a matrix
  // although it stands still, because it pairs with the first previous item, at 0.
  EXPECT_EQ(r.ids, (std::vector<std::uint32_t>{4, 2, 3, 5, 0}));
  EXPECT_EQ(r.matrices.size(), 6u);
}

TEST(TemporalRules, MovingItemsPastTheCapStayUnmovedWithOneWarning) {
  std::vector<DrawItem> items;
  // Keys start at 1, since 0 would make the first item unkeyed.
  for (std::uint32_t i = 0; i < 8200; ++i) items.push_back(item_at(0, i + 1));
  Frames r;
  r.frame(items);
  for (auto& d : items) d.model[12] = 0.5f;
  kvq_testkit::LogCapture log;
  r.frame(items);
  EXPECT_EQ(r.matrices.size(), temporal::kCameraMatrices + temporal::kMaxObjectMatrices);
  // The last item within the cap: 2 camera matrices + 8191 = 8193.
  EXPECT_EQ(r.ids[8191], 8193u);
  EXPECT_EQ(r.ids[8192], 0u);
  EXPECT_EQ(r.ids[8199], 0u);
  for (auto& d : items) d.model[12] = 1.0f;
  r.frame(items);
  // Two frames went past the cap, but the state remembers that it has warned.
  EXPECT_EQ(log.count("more moving items than motion matrices"), 1u);
}

}  // namespace temporal_rules_tests
