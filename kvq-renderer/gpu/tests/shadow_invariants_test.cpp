/*
 * Checks that the shadow code stops with a panic of a known text when one of its invariants is
 * broken, and that a frame's inverse view-projection matrix is computed once and then kept. Each
 * broken call runs inside stop_of, which turns the panic into its message for comparison. NoPasses
 * takes the place of the drawing side, so a check that fires too late is noticed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/csm.hpp"
#include "kvq_renderer/gpu/lamps.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/gpu/spot.hpp"

namespace shadow_invariant_tests {

using namespace kvq_renderer::gpu;
namespace layer = kvq_platform::gpu;

// Swaps in a silent panic hook for each test and puts the previous one back afterwards, so that
// expected panics print nothing and later tests keep their hook.
class ShadowInvariants : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {}); }
  void TearDown() override { kvq_base::set_panic_hook(previous_); }

  // Only a Panic is caught. Any other exception, such as the one from NoPasses, passes through and
  // fails the test.
  template <typename F>
  static std::string stop_of(F&& f) {
    try {
      f();
    } catch (const kvq_base::Panic& p) {
      return p.what();
    }
    return "no stop";
  }

 private:
  kvq_base::PanicHook previous_;
};

// Opening a pass throws something stop_of does not catch, so an invariant must be checked before
// the first pass begins.
struct NoPasses final : shadowmap::DepthPasses, shadowmap::CasterDraw {
  shadow_casters::ShadowPass& begin(std::string_view, std::string_view, const layer::TextureView&) override {
    throw std::logic_error("no pass expected");
  }
  void end() override {}
  void draw(shadow_casters::ShadowPass&, std::span<const std::uint32_t>) override {}
};

TEST_F(ShadowInvariants, BrokenInvariantsStop) {
  NoPasses none;
  shadowmap::CsmState sun;
  csm::SunFrame frame;
  csm::CascadePlan plan;
  EXPECT_EQ(stop_of([&] { csm::record_sun_passes(sun, frame, plan, none, none); }), "shadow map made");
  shadowmap::SpotState spot;
  EXPECT_EQ(stop_of([&] { spot::record_headlight_pass(spot, {}, {}, none, none); }), "spot map made");
  shadowmap::LampShadowState lamps;
  lamps.slots.resize(1);
  EXPECT_EQ(stop_of([&] { lamps::record_lamp_passes(lamps, none, none); }), "lamp map made");
  // The map is still missing here, yet the message is about the slots: their count is checked
  // before the map.
  lamps.slots.resize(5);
  EXPECT_EQ(stop_of([&] { lamps::record_lamp_passes(lamps, none, none); }), "a fifth lamp slot");
  // With no slots made, index 0 is already out of range.
  const shadowmap::MatrixSlots slots;
  EXPECT_EQ(stop_of([&] { shadowmap::write_matrix_slot(slots, layer::Device{}, 0, Mat4{}); }),
            "light-matrix slot index past its slots");
  frame.source.mode = csm::ShadowMode::Moon;
  frame.source.level = 3;
  EXPECT_EQ(stop_of([&] { (void)csm::fill_csm_uniform(frame, plan, {}); }), "a moon level above 2");
  const float five[] = {10, 20, 30, 40, 50};
  const shadowmap::CascadeCamera cam{{0, 1, 0}, {0, 1, 1}, 1.0f, 0.5f, 700.0f};
  EXPECT_EQ(stop_of([&] { (void)shadowmap::cascade_matrices(cam, 1.5f, {0, -1, 0}, five, 5, 1024, 120.0f); }),
            "a fifth cascade");
  shadowmap::LazyCell<Mat4> cell;
  // The inner call arrives while the outer one is still filling the cell, when there is no value
  // to return yet.
  EXPECT_EQ(stop_of([&] { (void)cell.get_or_init([&] { return cell.get_or_init([] { return Mat4{}; }); }); }),
            "reentrant init");
}

TEST_F(ShadowInvariants, InverseViewProjectionOnceAFrame) {
  const Mat4 vp = spot::headlight_light_matrix({1, 2, 3}, {0.6f, -0.8f, 0.0f}, 0.8f, 80.0f);
  shadowmap::LazyCell<Mat4> cell;
  const Mat4& inv = shadowmap::inverse_view_proj(cell, vp);
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      float v = 0.0f;
      // Matrices are column-major: row r of column c is at c * 4 + r. The sum is one element of vp
      // times inv, which must be the identity.
      for (std::size_t k = 0; k < 4; ++k) v += vp[k * 4 + r] * inv[c * 4 + k];
      EXPECT_NEAR(v, r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;
    }
  }
  // Kept for the rest of the draw: a second matrix does not replace it.
  EXPECT_EQ(&shadowmap::inverse_view_proj(cell, Mat4{}), &inv);
  EXPECT_EQ(shadowmap::invert_matrix(Mat4{}), Mat4{});
}

}  // namespace shadow_invariant_tests
