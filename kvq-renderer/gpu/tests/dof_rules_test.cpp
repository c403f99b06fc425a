/*
 * Checks the depth of field numbers by plain function calls: how a requested focus, stop and
 * picture height turn into uniforms for one fixed camera, and whether the Vogel directions printed
 * as WGSL read back as the same floats that the array holds.
 */
#include "kvq_renderer/camfx/dof.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <cmath>
#include <numbers>
#include <string_view>

namespace dof_rules_tests {

namespace dof = kvq_renderer::camfx::dof;

const kvq_renderer::camera::Camera kCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, 0.1f, 2000.0f};

TEST(DofRules, RequestIsHeldToItsRange) {
  // A focus below 0.05, a NaN and both infinities all end at 0.05, so an infinite focus is not
  // held to some far limit. The stop is held between 1.2 and 16, and the tap count grows with the
  // height up to 128.
  const struct {
    float focus, f_number;
    std::uint32_t height;
    float want_focus, want_stop, taps;
  } cases[] = {
      {0.0f, 2.8f, 360, 0.05f, 2.8f, 48},    {-3.0f, 2.8f, 999, 0.05f, 2.8f, 48},
      {12.0f, 0.5f, 1080, 12.0f, 1.2f, 72},  {12.0f, 22.0f, 2000, 12.0f, 16.0f, 96},
      {12.0f, 16.0f, 4000, 12.0f, 16.0f, 128}, {12.0f, 4.0f, 9000, 12.0f, 4.0f, 128},
      {std::numeric_limits<float>::quiet_NaN(), 2.8f, 360, 0.05f, 2.8f, 48},
      {std::numeric_limits<float>::infinity(), 2.8f, 360, 0.05f, 2.8f, 48},
      {-std::numeric_limits<float>::infinity(), 2.8f, 360, 0.05f, 2.8f, 48},
  };
  for (const auto& c : cases) {
    const auto u = dof::dof_uniforms(kCamera, c.focus, c.f_number, 640, c.height);
    const auto h = static_cast<float>(c.height);
    EXPECT_EQ(u.a[0], c.want_focus) << c.focus;
    // The held stop counts, not the requested one: height 1080 with stop 0.5 gives 0.035 * 1080 /
    // 1.2 = 31.5.
    EXPECT_EQ(u.a[1], 0.035f * h / c.want_stop) << c.f_number;
    EXPECT_EQ(u.a[2], 0.04f * h);
    EXPECT_EQ(u.a[3], c.taps) << c.height;
    EXPECT_EQ(u.b, (std::array<float, 4>{2000.0f / (0.1f - 2000.0f), 0.1f, 640.0f, h}));
  }
}

TEST(DofRules, VogelTableReadsBackExactly) {
  const auto dirs = dof::vogel_directions();
  EXPECT_FLOAT_EQ(dirs[0][0], static_cast<float>(std::cos(0.5 * 2.399963229728653)));
  const std::string text = dof::vogel_table_wgsl();
  std::string_view rest = text;
  std::size_t entries = 0;
  for (std::size_t pos = rest.find("vec2<f32>("); pos != std::string_view::npos;
       pos = rest.find("vec2<f32>(")) {
    // Skips the ten characters of the searched text. The array's own type has a comma after
    // vec2<f32>, so it is not taken for an entry.
    rest.remove_prefix(pos + 10);
    ASSERT_LT(entries, dof::kVogelTaps);
    float x = 0, y = 0;
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), x);
    ASSERT_EQ(std::string_view(r.ptr, 2), ", ");
    r = std::from_chars(r.ptr + 2, rest.data() + rest.size(), y);
    ASSERT_EQ(*r.ptr, ')');
    // Exact equality needs enough printed digits to restore the float bit for bit.
    EXPECT_EQ(x, dirs[entries][0]) << entries;
    EXPECT_EQ(y, dirs[entries][1]) << entries;
    EXPECT_NEAR(std::hypot(x, y), 1.0f, 1e-6f);
    ++entries;
  }
  EXPECT_EQ(entries, dof::kVogelTaps);
  EXPECT_NE(text.find("array<vec2<f32>, 128>("), std::string::npos);
}

}  // namespace dof_rules_tests
