/*
 * Renders one sprite over a half-size scene in two ways and requires matching pictures. A cleared
 * 16 x 12 target stands for the scene; each way then builds the sprite batch, draws into its own
 * 32 x 24 target, submits and reads back. Final checks on single pixels make sure that both sprite
 * and scene are really visible, so two equally blank pictures can't pass.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame_sprites.hpp"
#include "kvq_renderer/gpu/scale_blit.hpp"

namespace scale_blit_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace post = kvq_renderer::gpu::post;
namespace frame = kvq_renderer::gpu::frame;
namespace tu = layer::texture_usage;

// The overlay in the tone map's pass equals the tone map followed by the
// separate sprite pass.
TEST_F(GpuCoreTest, ScaleBlitDrawsTheOverlayAsTheSpritePassDoes) {
  auto& core = core_env::core();
  constexpr std::uint32_t kW = 32, kH = 24;
  // Red, green, blue and a white texel of alpha 128; with the sprite's own alpha of 0.75 the
  // blending is exercised too.
  const std::vector<std::uint8_t> texels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  const auto texture = draw_support::add_texture(core, 2, 2, texels);
  auto scene = kvq_renderer::scene::default_scene();
  kvq_renderer::sprite::Sprite s;
  s.texture = texture;
  s.pos = {0.2f, 0.25f};
  s.size = {0.6f, 0.5f};
  s.uv = {0, 0, 1, 1};
  s.colour = {1.0f, 1.0f, 1.0f, 0.75f};
  scene.sprites = {s};

  const std::array<layer::BindGroupLayoutEntry, 2> entries{{
      {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
  }};
  const auto layout = core.device.create_bind_group_layout("test scale blit", entries);
  const auto sampler = core.device.create_linear_clamp_sampler("test scale blit");
  const layer::TextureFormat format = core.surface_config.format;
  post::ToneMapKey key;
  auto tm = post::create_tone_map_pipeline(core.device, format, layout, key, nullptr, nullptr);
  const auto scaled = post::ensure_scaled_3d_target(tm, core.device, layout, sampler, kW / 2, kH / 2);
  {  // a grey "scene" at half size
    auto encoder = core.device.create_command_encoder("test scene");
    const layer::ColourAttachment colour{scaled.view, layer::Colour{0.25, 0.5, 0.75, 1}};
    // The pass draws nothing: beginning it clears the target to the colour, which is all the scene
    // needs.
    encoder.begin_render_pass("test scene", std::span(&colour, 1)).end();
    auto commands = encoder.finish();
    ASSERT_TRUE(commands);
    ASSERT_TRUE(core.device.wait_for(core.device.submit(*commands)));
  }

  std::array<std::vector<std::uint8_t>, 2> pictures;
  for (int way = 0; way < 2; ++way) {
    const auto target = draw_support::make_target(core, kW, kH);
    const auto view = target.colour.create_view();
    std::vector<frame::SpriteVertex> scratch;
    // The encoder lives in the core because submit_frame takes it from there; the local reference
    // is for recording before that call only.
    core.frame_encoder = core.device.create_command_encoder("frame");
    auto& encoder = *core.frame_encoder;
    const auto count = frame::build_sprite_batch(core, encoder, scene.sprites, true, 4.0f / 3.0f, scratch);
    // Both ways must have a sprite to draw, otherwise the comparison would say nothing about the
    // overlay.
    ASSERT_EQ(count, 1u);
    if (way == 0) {
      post::blit_to_target(tm, encoder, view, {});
      frame::sprite_pass(core, encoder, scene, count, view, layer::TextureView{});
    } else {
      EXPECT_TRUE(post::scale_blit_with_overlay(core, tm, encoder, view, {}, nullptr, nullptr, scene, count));
    }
    draw_support::submit_frame(core);
    pictures[way] = draw_support::read_target(core, target);
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  int worst = 0;
  // The bytes are promoted to int before subtracting, so a negative difference is handled; the
  // worst channel may be off by one step.
  for (std::size_t i = 0; i < pictures[0].size(); ++i) worst = std::max(worst, std::abs(pictures[0][i] - pictures[1][i]));
  EXPECT_LE(worst, 1);
  // The sprite covers the centre, the scene shows at the corner.
  const std::size_t centre = ((kH / 2) * kW + kW / 2) * 4, corner = 0;
  // The centre pixel is (12 x 32 + 16) x 4 = byte 1600.
  EXPECT_NE(pictures[1][centre + 2], pictures[1][corner + 2]);
  // The scene's green of 0.5 is 127.5 in bytes, hence 128 give or take one.
  EXPECT_NEAR(pictures[1][corner + 1], 128, 1);
}

}  // namespace scale_blit_tests
