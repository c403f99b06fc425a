/*
 * Runs bloom and eye adaptation directly, then a whole post chain, and checks the texels, averages
 * and resources they leave. A rig supplies what they share: a source layout, a sampler, a staging
 * belt, and the upload and submit steps. Bloom is compared with the same passes computed on the
 * CPU, and the eye state with its formula. Recorded work reaches the GPU only when the rig submits
 * the encoder, so texels are read back after that, while checks on which resources exist can come
 * earlier.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bloom_reference.hpp"
#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/adapt.hpp"
#include "kvq_renderer/bloom.hpp"
#include "kvq_renderer/camfx/dirt.hpp"
#include "kvq_renderer/camfx/post_chain.hpp"
#include "kvq_renderer/gpu/half.hpp"

namespace post_chain_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gfx = kvq_renderer::gfx;
namespace pc = kvq_renderer::camfx::post_chain;
namespace bloom = kvq_renderer::bloom;
namespace adapt = kvq_renderer::adapt;
namespace dirt = kvq_renderer::camfx::dirt;

using namespace bloom_reference;

// The shared pieces a chain needs on the test core.
struct Rig {
  kvq_renderer::gpu::Core& core = core_env::core();
  layer::BindGroupLayout layout;
  layer::Sampler sampler;
  // Members are initialised in the order they are declared, so the belt has to stay below core,
  // whose device it is built from.
  kvq_renderer::gpu::belt::StagingBelt belt{core.device};
  Rig() {
    const std::array<layer::BindGroupLayoutEntry, 2> entries{{
        {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
        {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
    }};
    layout = core.device.create_bind_group_layout("test source", entries);
    sampler = core.device.create_linear_clamp_sampler("test source");
  }
  // An Rgba16Float image of the colours (alpha 1).
  gfx::RenderTarget image(const Image& img) {
    namespace tu = layer::texture_usage;
    auto t = gfx::create_render_target(core.device, "test image", layout, sampler, img.w, img.h,
                                       layer::TextureFormat::Rgba16Float,
                                       tu::kTextureBinding | tu::kRenderAttachment | tu::kCopyDst);
    std::vector<float> f;
    // Colours have three channels and the texture four, so alpha is added for each pixel before
    // the conversion to half floats.
    for (const auto& c : img.px) f.insert(f.end(), {c[0], c[1], c[2], 1.0f});
    std::vector<std::uint16_t> halves(f.size());
    kvq_renderer::gpu::half::floats_to_halves(f, halves);
    // The rows are packed without padding at 8 bytes a texel: an image 32 wide has a pitch of 256.
    core.device.write_texture(t.texture, 0,
                              std::span(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2),
                              img.w * 8, img.w, img.h);
    return t;
  }
  // The context holds pointers to the rig's members and to the encoder, so both must outlive it,
  // and a new encoder needs a new context.
  pc::PostContext context(layer::CommandEncoder& encoder, std::uint32_t w, std::uint32_t h) {
    pc::PostContext ctx;
    ctx.width = w;
    ctx.height = h;
    ctx.device = &core.device;
    ctx.encoder = &encoder;
    ctx.belt = &belt;
    ctx.source_layout = &layout;
    ctx.sampler = &sampler;
    return ctx;
  }
  // The order matters: the belt is finished before the submission that copies from its buffers,
  // and recalled only after the wait, when the GPU no longer reads them. A failed ASSERT here
  // leaves only this method, not the calling test.
  void submit(layer::CommandEncoder& encoder) {
    belt.finish();
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << commands.error().text;
    (void)core.device.wait_for(core.device.submit(*commands));
    belt.recall();
  }
};

Image field(std::uint32_t w, std::uint32_t h, float v) { return {w, h, std::vector<Rgb>(std::size_t{w} * h, {v, v, v})}; }

TEST_F(GpuCoreTest, BloomMipZeroMatchesTheReferenceOfItsPasses) {
  Rig rig;
  Image src = field(32, 32, 0.5f);
  const auto calm = rig.image(src);
  // Texel x = 13, y = 17, away from the centre, so that a flipped or shifted pass would not match
  // the reference. The calm image was uploaded before this change and stays flat at 0.5.
  src.px[17 * 32 + 13] = {100.0f, 100.0f, 100.0f};  // held at 8 by the bright pass
  const auto hot = rig.image(src);
  auto b = bloom::create_bloom(rig.core.device, rig.layout);
  // A template without an encoder: each run copies it and sets its own encoder first.
  const bloom::BloomFrame frame{32, 32, &rig.core.device, &rig.sampler, nullptr};

  // Knee 0 (level 0): nothing at or below 1 passes.
  {
    auto enc = rig.core.device.create_command_encoder("bloom test");
    auto f = frame;
    f.encoder = &enc;
    (void)bloom::run_bloom(b, f, 0, calm.bind_group, nullptr);
    rig.submit(enc);
    const auto mip0 = gpu_core_support::read_float_texels(rig.core.device, b.mips[0].view, 16, 16);
    ASSERT_EQ(mip0.size(), 16u * 16u * 4u);
    for (std::size_t i = 0; i < mip0.size(); i += 4) ASSERT_EQ(mip0[i] + mip0[i + 1] + mip0[i + 2], 0.0f) << i / 4;
  }
  auto enc = rig.core.device.create_command_encoder("bloom test");
  auto f = frame;
  f.encoder = &enc;
  const auto& group = bloom::run_bloom(b, f, 0, hot.bind_group, nullptr);
  rig.submit(enc);
  // Each level halves the size of the one before: 32 gives 16, 8 and 4.
  ASSERT_EQ(b.mips.size(), 3u);
  EXPECT_TRUE(group);
  // The reference goes down to the smallest level, with the bright pass in the first step only,
  // and then adds back up. m2 must go into m1 before m1 goes into m0, or the widest glow would be
  // lost from the result.
  Image m0 = down(src, 16, 16, true), m1 = down(m0, 8, 8, false);
  const Image m2 = down(m1, 4, 4, false);
  add_tent(m1, m2);
  add_tent(m0, m1);
  const auto got = gpu_core_support::read_float_texels(rig.core.device, b.mips[0].view, 16, 16);
  ASSERT_EQ(got.size(), 16u * 16u * 4u);
  float peak = 0;
  for (std::size_t i = 0; i < m0.px.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const float want = m0.px[i][c];
      peak = std::max(peak, want);
      // One per cent of the value plus a small constant for texels near zero: at 0.05 the allowed
      // difference is 0.0006.
      ASSERT_NEAR(got[i * 4 + c], want, 0.01f * want + 1e-4f) << "texel " << i << " channel " << c;
    }
    ASSERT_EQ(got[i * 4 + 3], 1.0f);  // the up pass keeps the alpha
  }
  // Without this, two black images would pass the comparison above.
  EXPECT_GT(peak, 0.05f);
  // The same views give the same group.
  auto again = rig.core.device.create_command_encoder("bloom test");
  f.encoder = &again;
  // Addresses are compared, so the group must be the stored one and not an equal new one.
  EXPECT_EQ(&bloom::run_bloom(b, f, 0, hot.bind_group, nullptr), &group);
  rig.submit(again);
}

// eye.index picks the view that holds the current state; its first two channels are the fast and
// the slow average. A short read gives a default colour.
Rgb state_of(Rig& rig, const adapt::EyeAdaptation& eye) {
  const auto t = gpu_core_support::read_float_texels(rig.core.device, eye.views[eye.index], 1, 1);
  return t.size() >= 3 ? Rgb{t[0], t[1], t[2]} : Rgb{};
}

TEST_F(GpuCoreTest, EyeStateFromTheMeasuredImage) {
  Rig rig;
  // A fixed time step of 0.016 makes the expected averages computable, whatever time really passes
  // between the runs.
  const auto switches = kvq_renderer::gpu::debug::read_gpu_debug_switches(
      kvq_platform::env::Environment::from_map({{"KVQ_EYE_DT", "0.016"}}));
  auto eye = adapt::create_eye_adaptation(rig.core.device, rig.layout, switches.eye_dt);
  const auto black = rig.image(field(8, 8, 0.0f));
  const auto grey = rig.image(field(8, 8, 0.25f));
  // The width is given apart from the image, so a run can report a new size while it measures the
  // same 8 x 8 image.
  const auto run = [&](const gfx::RenderTarget& img, std::uint32_t w) {
    auto enc = rig.core.device.create_command_encoder("eye test");
    adapt::run_eye_adaptation(eye, {w, 8, &rig.core.device, &rig.belt, &enc}, img.bind_group, std::nullopt);
    rig.submit(enc);
    return state_of(rig, eye);
  };
  // Black is log2(1/128) at every tap; the first frame sets both averages.
  const Rgb first = run(black, 8);
  EXPECT_EQ(first[0], -7.0f);
  EXPECT_EQ(first[1], -7.0f);
  // Equal averages mean that the eye has settled, and then the exposure changes nothing.
  EXPECT_EQ(adapt::eye_exposure(first[0], first[1]), 1.0f);
  // The jump to grey moves the fast average first.
  const Rgb jump = run(grey, 8);
  const float m = std::log2(luma({0.25f, 0.25f, 0.25f}));
  // Each average moves by a fraction of its distance to the target: old + (target - old) * rate.
  // The two lines differ only in the time constant.
  EXPECT_NEAR(jump[0], -7.0f + (m + 7.0f) * adapt::eye_rate(0.016f, adapt::kFastTau), 1e-4f);
  EXPECT_NEAR(jump[1], -7.0f + (m + 7.0f) * adapt::eye_rate(0.016f, adapt::kSlowTau), 1e-4f);
  // The limit is 2 to the power 0.5, about 1.414, with a small allowance for rounding.
  EXPECT_LT(adapt::eye_exposure(jump[0], jump[1]), std::exp2(0.5f) + 1e-6f);
  // A new size starts again; a steady scene then keeps both averages equal.
  const Rgb reset = run(grey, 9);
  // The width of 9 sets the average straight to the measured value, where a normal step would have
  // moved it only part of the way from the last state.
  EXPECT_NEAR(reset[0], m, 1e-5f);
  const Rgb steady = run(grey, 9);
  EXPECT_EQ(steady[0], steady[1]);
  EXPECT_EQ(adapt::eye_exposure(steady[0], steady[1]), 1.0f);
  EXPECT_TRUE(eye.bloom_variants.entries.empty());
}

// A stand-in drawing step: copies nothing, only takes the free image.
pc::ChainStep taking_step(std::vector<const layer::Texture*>& log) {
  // The step keeps a reference to the log, so the log must live as long as the chain that runs it.
  return [&log](pc::PostChain& chain, const pc::PostContext& ctx, const pc::PostChainInput&, pc::CurrentImage& cur) {
    const auto& free = pc::free_chain_image(chain, ctx, cur);
    EXPECT_FALSE(cur && gfx::same_resource(free.texture, cur->texture)) << "drawn into its own source";
    log.push_back(&free.texture);
    // Making the drawn image current is what leaves the other one free for the next step.
    pc::set_current_image(cur, free);
  };
}

// Plays the part of a worker that could not be started, so the chain has no thread to wait for.
std::optional<pc::DirtWorker> no_worker() { return std::nullopt; }

TEST_F(GpuCoreTest, ChainStepsAlternateTheTwoImagesAndEffectsOffChangeNothing) {
  Rig rig;
  const auto scene_image = rig.image(field(8, 8, 0.5f));
  pc::PostChain chain;
  chain.spawn_worker = no_worker;
  auto enc = rig.core.device.create_command_encoder("chain test");
  const auto ctx = rig.context(enc, 8, 8);
  pc::CurrentImage cur = scene_image;
  pc::run_post_chain(chain, ctx, {}, cur);
  EXPECT_TRUE(gfx::same_resource(cur->texture, scene_image.texture));
  // With no effect on, the chain leaves the scene as the current image and does not even create
  // its own two.
  EXPECT_FALSE(chain.images[0] || chain.images[1]);
  EXPECT_FALSE(chain.bloom || chain.lens_dirt);

  std::vector<const layer::Texture*> log;
  chain.motion_blur = taking_step(log);
  chain.depth_of_field = taking_step(log);
  pc::PostChainInput in;
  in.motion_blur = 1;
  in.dof = 1;
  for (int frame = 0; frame < 2; ++frame) {
    // Starting from the scene again makes both frames take image 0 and then image 1, so the log
    // reads 0, 1, 0, 1 and the result is in image 1 each time.
    cur = scene_image;  // each frame starts from the scene
    pc::run_post_chain(chain, ctx, in, cur);
    ASSERT_TRUE(chain.images[0] && chain.images[1]);
    EXPECT_TRUE(gfx::same_resource(cur->texture, chain.images[1]->texture)) << frame;
  }
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], &chain.images[0]->texture);
  EXPECT_EQ(log[1], &chain.images[1]->texture);
  EXPECT_EQ(log[2], &chain.images[0]->texture);
  rig.submit(enc);
}

TEST_F(GpuCoreTest, LensDirtOnlyThroughTheBloom) {
  Rig rig;
  const auto scene_image = rig.image(field(16, 16, 2.0f));
  using namespace std::chrono_literals;
  // A worker that paints a flat image at once, so the join below finds it finished.
  pc::PostChain chain;
  chain.spawn_worker = [] {
    return std::optional<pc::DirtWorker>(kvq_base::spawn_joinable("lens dirt", [] {
      return pc::DirtImage(std::size_t{dirt::kDirtWidth} * dirt::kDirtHeight, 0.25f);
    }));
  };
  auto enc = rig.core.device.create_command_encoder("chain test");
  const auto ctx = rig.context(enc, 16, 16);
  pc::PostChainInput in;
  in.lens_dirt = true;
  in.eye = true;
  chain.eye = adapt::create_eye_adaptation(rig.core.device, rig.layout, 0.016f);
  pc::CurrentImage cur = scene_image;
  pc::run_post_chain(chain, ctx, in, cur);
  EXPECT_FALSE(chain.lens_dirt) << "E28 without E10 makes no dirt texture";
  EXPECT_TRUE(chain.dirt_worker);
  EXPECT_TRUE(chain.eye->bloom_variants.entries.empty()) << "measured without bloom";

  // Gives the thread time to finish painting, as the next run is expected to collect its image.
  std::this_thread::sleep_for(20ms);
  in.bloom_level = 2;
  const auto before = std::chrono::steady_clock::now();
  pc::run_post_chain(chain, ctx, in, cur);
  // A wide limit: it only catches a run that blocks for long while collecting the image.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  ASSERT_TRUE(chain.lens_dirt);
  EXPECT_FALSE(chain.dirt_worker);
  EXPECT_NE(chain.bloom_group, nullptr);
  EXPECT_EQ(chain.eye->bloom_variants.entries.size(), 1u);
  rig.submit(enc);
  const auto texels = gpu_core_support::read_float_texels(rig.core.device, chain.lens_dirt->view, 4, 1);
  ASSERT_EQ(texels.size(), 16u);
  // 0.25 is exact as a half float, so no tolerance is needed.
  EXPECT_EQ(texels[0], 0.25f);  // the worker's image

  // No worker (a failed start): painted here, the same image as the painter's.
  pc::PostChain inline_chain;
  inline_chain.spawn_worker = no_worker;
  auto enc2 = rig.core.device.create_command_encoder("chain test");
  const auto ctx2 = rig.context(enc2, 16, 16);
  pc::run_post_chain(inline_chain, ctx2, in, cur);
  rig.submit(enc2);
  ASSERT_TRUE(inline_chain.lens_dirt);
  // Painted a second time on the CPU as the reference. Its first 64 values are the start of the
  // top row, which is the part read back below.
  const auto painted = dirt::generate_lens_dirt(dirt::kDirtWidth, dirt::kDirtHeight);
  const auto row = gpu_core_support::read_float_texels(rig.core.device, inline_chain.lens_dirt->view, 64, 1);
  ASSERT_EQ(row.size(), 256u);
  for (std::size_t x = 0; x < 64; ++x) {
    // The texture stores half floats, so the reference takes the same rounding before the exact
    // comparison.
    EXPECT_EQ(row[x * 4], kvq_renderer::gpu::half::half_to_float(kvq_renderer::gpu::half::float_to_half(painted[x])))
        << x;
  }
}

}  // namespace post_chain_tests
