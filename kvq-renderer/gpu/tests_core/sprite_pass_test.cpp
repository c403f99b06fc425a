/*
 * Draws sprite lists through the batch builder and the sprite pass into small off-screen targets,
 * then compares the pixels read back with pictures computed on the CPU. draw_sprites is the common
 * path: it records into the core's frame encoder, hands the batch's count to the pass, submits and
 * reads the target. Other tests call sprite_runs directly to check how a list is split by texture
 * and depth kind. The core is shared between tests, so texture entries and counters changed here
 * are put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/prof_counters.hpp"
#include "kvq_testkit/image_compare.hpp"
#include "render_fixtures.hpp"

namespace sprite_pass_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace frame = kvq_renderer::gpu::frame;
namespace ic = kvq_testkit::image_compare;
using kvq_renderer::sprite::Sprite;
using kvq_renderer::sprite::SpriteDepth;
using Rgba8 = render_fixtures::Rgba8;

struct Drawn {
  std::uint32_t count = 0;
  std::vector<std::uint8_t> pixels;
};

// The scene's sprites through the batch and the pass into a cleared target.
Drawn draw_sprites(const kvq_renderer::scene::Scene& scene, std::uint32_t w, std::uint32_t h, bool with_depth = true) {
  auto& core = core_env::core();
  const auto target = draw_support::make_target(core, w, h);
  std::vector<frame::SpriteVertex> scratch;
  // The batch and the pass both record into this encoder, so it has to exist before either is
  // called.
  core.frame_encoder = core.device.create_command_encoder("frame");
  Drawn out;
  out.count = frame::build_sprite_batch(core, *core.frame_encoder, scene.sprites, true,
                                        static_cast<float>(w) / static_cast<float>(h), scratch);
  // The pass gets the count the batch returned, not the list's length, because a list over the
  // budget is cut. Without depth it receives an empty view.
  frame::sprite_pass(core, *core.frame_encoder, scene, out.count, target.colour.create_view(),
                     with_depth ? target.depth.create_view() : layer::TextureView{});
  draw_support::submit_frame(core);
  out.pixels = draw_support::read_target(core, target);
  return out;
}

// A picture of the size filled with `outside`, `inside` where the predicate
// holds at the pixel's centre (in screen units).
template <class F>
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, F colour_at) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pixel 12 of 32 is sampled at 12.5 / 32 = 0.390625, so shapes are described independently
      // of the target's size.
      const Rgba8 c = colour_at((x + 0.5f) / static_cast<float>(w), (y + 0.5f) / static_cast<float>(h));
      out.insert(out.end(), c.begin(), c.end());
    }
  }
  return out;
}

// `skip` holds one byte per pixel, non-zero where the pixel is left out of the comparison; by
// default nothing is skipped.
void expect_picture(std::string_view name, const Drawn& d, std::uint32_t w, std::uint32_t h,
                    const std::vector<std::uint8_t>& expected, std::span<const std::uint8_t> skip = {}) {
  const auto outcome = ic::compare_images(name, {w, h, d.pixels}, {w, h, expected}, 2, skip);
  EXPECT_TRUE(outcome.same) << outcome.message;
}

// `pos` is the top-left corner even though the anchor is the middle: in the budget test, pos {0,
// 0} with size 0.25 fills x and y below 0.25. The anchor matters once the sprite is rotated.
Sprite rectangle(gpu::Core&, front::TextureId texture, std::array<float, 2> pos, std::array<float, 2> size) {
  Sprite s;
  s.texture = texture;
  s.pos = pos;
  s.size = size;
  s.uv = {0, 0, 1, 1};
  s.anchor = {0.5f, 0.5f};
  return s;
}

constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

TEST_F(GpuCoreTest, SpritesRotatedQuarterTurnAtAspectTwo) {
  auto& core = core_env::core();
  // Four different texels make the direction of the turn visible, which a plain square would hide.
  const std::vector<std::uint8_t> corners{255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255};
  const auto texture = draw_support::add_texture(core, 2, 2, corners);  // red green / white blue
  auto scene = kvq_renderer::scene::default_scene();
  // Sizes are in units of the target's height. At aspect 2 a width of 0.5 covers 0.25 of the
  // screen, from x = 0.375 to 0.625, while the height covers y = 0.25 to 0.75.
  auto s = rectangle(core, texture, {0.375f, 0.25f}, {0.5f, 0.5f});
  // Rotation is counted in whole turns, clockwise on screen.
  s.rotation = 0.25f;
  scene.sprites = {s};
  const auto d = draw_sprites(scene, 32, 16);
  EXPECT_EQ(d.count, 1u);
  // A quarter of the width and half the height about the centre, the
  // top-left texel turned to the top-right.
  const auto expected = picture(32, 16, [](float x, float y) -> Rgba8 {
    if (x < 0.375f || x > 0.625f || y < 0.25f || y > 0.75f) return kBlack;
    const bool right = x > 0.5f, low = y > 0.5f;
    if (!low) return right ? Rgba8{255, 0, 0, 255} : Rgba8{255, 255, 255, 255};
    return right ? Rgba8{0, 255, 0, 255} : Rgba8{0, 0, 255, 255};
  });
  // Pixels next to the quadrant seams mix texels (the sampler is linear).
  const auto skip = picture(32, 16, [](float x, float y) -> Rgba8 {
    // Both limits are 2.24 pixels (0.07 * 32 and 0.14 * 16), so two pixels on either side of each
    // seam are masked.
    const bool seam = std::fabs(x - 0.5f) < 0.07f || std::fabs(y - 0.5f) < 0.14f;
    return seam ? Rgba8{1, 1, 1, 1} : Rgba8{0, 0, 0, 0};
  });
  std::vector<std::uint8_t> mask;
  // The picture has four bytes per pixel and the mask needs one, so every fourth byte is taken.
  for (std::size_t i = 0; i < skip.size(); i += 4) mask.push_back(skip[i]);
  expect_picture("sprite_quarter_turn", d, 32, 16, expected, mask);
}

TEST_F(GpuCoreTest, SpritesTriangleAndPillarbox) {
  auto& core = core_env::core();
  auto scene = kvq_renderer::scene::default_scene();
  Sprite t;
  t.kind = 1;
  t.texture = core.default_texture_id;
  // Triangle corners are given directly in screen units, and size, anchor and rotation are left
  // alone.
  t.corners = {{{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}}};
  t.corner_colours = {{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}};
  scene.sprites = {t};
  const auto tri = draw_sprites(scene, 16, 16);
  const auto expected = picture(16, 16, [](float x, float y) {
    return x > 0.25f && y > 0.25f && x + y < 1.0f ? kWhite : kBlack;
  });
  std::vector<std::uint8_t> diagonal;
  for (std::uint32_t y = 0; y < 16; ++y) {
    // The slanted edge x + y = 1 runs through the centres of pixels with x + y == 15, as (15 + 1)
    // / 16 = 1. Coverage there depends on the fill rule, so that diagonal and its two neighbours
    // are skipped.
    for (std::uint32_t x = 0; x < 16; ++x) diagonal.push_back(x + y == 15 || x + y == 14 || x + y == 16 ? 1 : 0);
  }
  expect_picture("sprite_triangle", tri, 16, 16, expected, diagonal);

  // The whole 640 x 480 layout on a 16:9 target sits between two bars.
  const auto tl = frame::layout_to_screen(0, 0, 16.0f / 9.0f);
  // A width of 4/3 heights on a 16:9 target covers 0.75 of it, which leaves 0.125 on each side, or
  // 4 of the 32 columns.
  Sprite full = rectangle(core, core.default_texture_id, tl, {4.0f / 3.0f, 1.0f});
  full.anchor = {0, 0};
  scene.sprites = {full};
  const auto wide = draw_sprites(scene, 32, 18);
  expect_picture("sprite_pillarbox", wide, 32, 18,
                 picture(32, 18, [](float x, float) { return x > 0.125f && x < 0.875f ? kWhite : kBlack; }));
}

TEST_F(GpuCoreTest, SpritesOverBudgetDrawTheFirst8192) {
  auto& core = core_env::core();
  kvq_testkit::LogCapture log;
  auto scene = kvq_renderer::scene::default_scene();
  scene.sprites.assign(8192, rectangle(core, core.default_texture_id, {0, 0}, {0.25f, 0.25f}));
  // The sprite past the budget is red and covers the whole target, so drawing it by mistake would
  // colour every pixel.
  Sprite red = rectangle(core, core.default_texture_id, {0, 0}, {1, 1});
  red.colour = {1, 0, 0, 1};
  scene.sprites.push_back(red);
  const auto d = draw_sprites(scene, 8, 8);
  EXPECT_EQ(d.count, 8192u);
  EXPECT_EQ(log.count("sprite budget exceeded"), 1u);
  // Checks the numbers in the same single message: 8192 white sprites plus the red one make 8193
  // wanted.
  EXPECT_EQ(log.count({"sprite budget exceeded", "wanted=8193", "drawn=8192"}), 1u);
  expect_picture("sprite_budget", d, 8, 8,
                 picture(8, 8, [](float x, float y) { return x < 0.25f && y < 0.25f ? kWhite : kBlack; }));
}

TEST_F(GpuCoreTest, SpriteRunsAndSkippedTextures) {
  auto& core = core_env::core();
  // Two textures with identical pixels but different ids, so runs can only be told apart by id.
  const auto a = draw_support::add_texture(core, 1, 1, {255, 255, 255, 255});
  const auto b = draw_support::add_texture(core, 1, 1, {255, 255, 255, 255});
  const Sprite sa = rectangle(core, a, {0, 0}, {0.1f, 0.1f});
  const Sprite sb = rectangle(core, b, {0, 0}, {0.1f, 0.1f});
  std::vector<frame::SpriteRun> runs;
  frame::sprite_runs(core, std::vector<Sprite>{sa, sb, sa}, 3, false, runs);
  // Sprites a, b, a give three runs: equal textures that are not adjacent are not merged, as that
  // would change the drawing order.
  EXPECT_EQ(runs.size(), 3u);
  frame::sprite_runs(core, std::vector<Sprite>{sa, sa}, 2, false, runs);
  ASSERT_EQ(runs.size(), 1u);
  // The fields read as first sprite, sprite count, pipeline and texture.
  EXPECT_EQ(runs[0], (frame::SpriteRun{0, 2, gpu::sprites::kNoDepth, a}));
  // Depth kinds 0 and 1 stay apart; without a depth state the plain pipeline.
  Sprite le = sa, ge = sa;
  // The last field is the depth kind: 0 selects kLessEqual and 1 kGreaterEqual.
  le.depth = SpriteDepth{0.5f, 0, 0, 0};
  ge.depth = SpriteDepth{0.5f, 0, 0, 1};
  frame::sprite_runs(core, std::vector<Sprite>{sa, le, le, ge}, 4, true, runs);
  ASSERT_EQ(runs.size(), 3u);
  // A sprite without depth values in a pass that has a depth attachment gets the kDepthAlways
  // pipeline, not kNoDepth.
  EXPECT_EQ(runs[0].pipeline, gpu::sprites::kDepthAlways);
  EXPECT_EQ(runs[1], (frame::SpriteRun{1, 2, gpu::sprites::kLessEqual, a}));
  EXPECT_EQ(runs[2].pipeline, gpu::sprites::kGreaterEqual);
  // A texture without a sprite group ends the run and is not drawn; an id
  // past the table likewise, with one warning.
  auto& entry = core.textures[b];
  const auto group = entry.sprite_bind_group;
  entry.sprite_bind_group.reset();
  kvq_testkit::LogCapture log;
  Sprite stray = sa;
  stray.texture = 4000000u;
  frame::sprite_runs(core, std::vector<Sprite>{sa, sb, sa, stray, stray, sa}, 6, false, runs);
  // Of the six sprites, numbers 1, 3 and 4 are skipped. The rest start runs at 0, 2 and 5, so
  // `first` still counts positions in the full list and matches the vertices.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].count, 1u);
  EXPECT_EQ(runs[1].first, 2u);
  EXPECT_EQ(runs[2].first, 5u);
  EXPECT_EQ(log.count("sprite texture outside the texture table"), 1u);
  entry.sprite_bind_group = group;

  // Through the pass: a draw a run, two triangles a sprite.
  auto& counters = gpu::prof::counters();
  // exchange switches counting on and returns the former setting, which is restored at the end.
  const bool profiling = counters.profiling.exchange(true);
  auto scene = kvq_renderer::scene::default_scene();
  for (const auto& [list, draws] : std::vector<std::pair<std::vector<Sprite>, std::uint32_t>>{{{sa, sb, sa}, 3},
                                                                                              {{sa, sa}, 1}}) {
    scene.sprites = list;
    // The counters keep adding up over draws, so the test compares differences, not totals.
    const auto d0 = counters.draws.load();
    const auto t0 = counters.triangles.load();
    (void)draw_sprites(scene, 4, 4);
    EXPECT_EQ(counters.draws.load() - d0, draws);
    EXPECT_EQ(counters.triangles.load() - t0, 2 * list.size());
  }
  counters.profiling = profiling;
}

TEST_F(GpuCoreTest, SpritesWithoutDepthUseNoDepthAttachment) {
  auto& core = core_env::core();
  auto scene = kvq_renderer::scene::default_scene();
  scene.sprites = {rectangle(core, core.default_texture_id, {0, 0}, {1, 1})};
  EXPECT_FALSE(frame::sprites_need_depth(scene.sprites, 1));
  // No depth view at all: a pass asking for one would fail validation.
  const auto d = draw_sprites(scene, 4, 4, false);
  EXPECT_EQ(d.pixels, render_fixtures::flat_texture(4, 4, kWhite));
  // Nothing for an empty list or a clear flag.
  std::vector<frame::SpriteVertex> scratch;
  auto encoder = core.device.create_command_encoder("unused");
  // This encoder is never submitted; both calls must return 0 before there is anything to draw.
  EXPECT_EQ(frame::build_sprite_batch(core, encoder, scene.sprites, false, 1.0f, scratch), 0u);
  EXPECT_EQ(frame::build_sprite_batch(core, encoder, {}, true, 1.0f, scratch), 0u);
}

TEST_F(GpuCoreTest, SpritesDepthReferenceMinusOneKeepsEveryPixel) {
  auto& core = core_env::core();
  // Left half opaque red, right half transparent.
  std::vector<std::uint8_t> half{255, 0, 0, 255, 255, 0, 0, 0};
  const auto texture = draw_support::add_texture(core, 2, 1, half);
  auto scene = kvq_renderer::scene::default_scene();
  Sprite front_card = rectangle(core, texture, {0, 0}, {1, 1});
  front_card.anchor = {0, 0};
  front_card.uv = {0, 0, 1, 1};  // texel centres at the pixel centres
  // The nearer card is drawn first. Wherever it writes depth 0.25, the later card at 0.75 fails
  // the less-or-equal test.
  front_card.depth = SpriteDepth{0.25f, 0, 0, 0};
  Sprite behind = rectangle(core, core.default_texture_id, {0, 0}, {1, 1});
  behind.anchor = {0, 0};
  behind.depth = SpriteDepth{0.75f, 0, 0, 0};
  scene.sprites = {front_card, behind};
  // Test off (reference -1): the transparent half writes depth too, so the
  // white card behind it is hidden everywhere.
  const auto kept = draw_sprites(scene, 2, 2);
  // The right half is black, not red: with alpha 0 the colour blends to nothing, yet the depth it
  // wrote still hides the white card.
  EXPECT_EQ(kept.pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255}));
  // Test on with reference 0: the transparent texels are discarded.
  scene.sprites[0].depth->alpha_test_on = 1;
  const auto tested = draw_sprites(scene, 2, 2);
  EXPECT_EQ(tested.pixels,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 255}));
}

}  // namespace sprite_pass_tests
