#include <gtest/gtest.h>

#include "kvq_renderer/front.hpp"

namespace offscreen_id_tests {

namespace front = kvq_renderer::front;

front::OffscreenRequest sized(std::optional<front::TextureId> reuse, std::uint32_t w, std::uint32_t h) {
  front::OffscreenRequest r;
  r.reuse = reuse;
  r.width = w;
  r.height = h;
  return r;
}

// The front's mirror of the core's offscreen-target map: same-size reuse,
// the next id for another size, and the replaced id let go once the
// replacement is named.
TEST(OffscreenIds, ReuseReplaceAndRelease) {
  auto f = front::new_headless_front(64, 48);
  const auto scene = kvq_renderer::scene::default_scene();
  const kvq_renderer::camera::Camera camera{};
  const auto a = front::render_offscreen_texture(f, scene, camera, sized(std::nullopt, 16, 8));
  EXPECT_EQ(front::render_offscreen_texture(f, scene, camera, sized(a, 16, 8)), a);
  EXPECT_EQ(front::render_offscreen_texture(f, scene, camera, sized(a, 0, 0)), a + 1);  // 0 counts as 1
  const auto b = a + 1;
  EXPECT_TRUE(f.offscreen_sizes.contains(a));
  EXPECT_EQ(front::render_offscreen_texture(f, scene, camera, sized(b, 1, 1)), b);
  EXPECT_FALSE(f.offscreen_sizes.contains(a));
  EXPECT_EQ(front::render_offscreen_texture(f, scene, camera, sized(a, 16, 8)), b + 1);
  // A window dragged through sizes keeps one spare target at a time.
  auto last = b + 1;
  for (std::uint32_t w = 17; w < 22; ++w) last = front::render_offscreen_texture(f, scene, camera, sized(last, w, 8));
  EXPECT_LE(f.offscreen_sizes.size(), 4u);
}

}  // namespace offscreen_id_tests
