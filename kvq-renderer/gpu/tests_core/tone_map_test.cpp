/*
 * Draws small 16 x 16 images through the tone map pass on the shared test core and compares the
 * bytes read back with a reference worked out on the CPU. A Run holds the pipeline key and a grey
 * value per pixel; run() uploads that image, draws it once, waits for the GPU and returns the
 * tightly packed pixels as a Result. The bind group test records its passes directly instead, to
 * see which group lists are accepted. The last two tests need no GPU work and look at key
 * comparison and the generated shader text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/tone_map.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace tone_map_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace post = kvq_renderer::gpu::post;
namespace half = kvq_renderer::gpu::half;
namespace tu = layer::texture_usage;
constexpr auto kFs = layer::shader_stage::kFragment;
constexpr std::uint32_t kSide = 16;

layer::BindGroupLayout make_layout(std::vector<layer::BindGroupLayoutEntry> entries) {
  return core_env::core().device.create_bind_group_layout("test tone layout", entries);
}
layer::BindGroupLayoutEntry tex(std::uint32_t b) { return {b, kFs, layer::BindingType::Texture, 0, layer::SampleType::Float}; }
layer::BindGroupLayoutEntry smp(std::uint32_t b) { return {b, kFs, layer::BindingType::Sampler}; }

// Bindings 0 and 1 here have to agree with the entries that source_group fills in.
layer::BindGroupLayout source_layout() { return make_layout({tex(0), smp(1)}); }

// A 16 x 16 Rgba16Float image of the value per pixel (grey, alpha 1).
layer::Texture float_image(const std::function<float(std::uint32_t, std::uint32_t)>& value) {
  const auto& device = core_env::core().device;
  layer::TextureDesc desc;
  desc.label = "test tone source";
  desc.width = kSide;
  desc.height = kSide;
  desc.format = layer::TextureFormat::Rgba16Float;
  desc.usage = tu::kTextureBinding | tu::kCopyDst;
  const auto texture = device.create_texture(desc);
  // A row holds 16 * 8 = 128 bytes of pixels; the other 128 are padding that the pitch makes the
  // upload step over.
  const std::uint32_t pitch = 256;
  std::vector<std::uint8_t> bytes(pitch * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const float v = value(x, y);
      const std::array<std::uint16_t, 4> h{half::float_to_half(v), half::float_to_half(v), half::float_to_half(v),
                                           half::float_to_half(1.0f)};
      std::memcpy(bytes.data() + y * pitch + x * 8, h.data(), 8);
    }
  }
  device.write_texture(texture, 0, bytes, pitch, kSide, kSide);
  return texture;
}

layer::BindGroup source_group(const layer::BindGroupLayout& layout, const layer::Texture& texture) {
  const auto& device = core_env::core().device;
  std::array<layer::BindGroupEntry, 2> e;
  e[0].binding = 0;
  e[0].view = texture.create_view();
  e[1].binding = 1;
  e[1].sampler = device.create_linear_clamp_sampler("test tone sampler");
  return device.create_bind_group("test tone source", layout, e);
}

layer::Texture target_of(layer::TextureFormat format) {
  layer::TextureDesc desc;
  desc.label = "test tone target";
  desc.width = kSide;
  desc.height = kSide;
  desc.format = format;
  desc.usage = tu::kRenderAttachment | tu::kCopySrc;
  return core_env::core().device.create_texture(desc);
}

// Rows of the target, `bpp` bytes a pixel.
std::vector<std::uint8_t> read(const layer::Texture& texture, std::uint32_t bpp) {
  const auto& device = core_env::core().device;
  // WebGPU wants the rows of a texture-to-buffer copy at multiples of 256 bytes. Both target
  // formats fit in one such row: 64 bytes at 4 bytes a pixel, 128 at 8.
  const std::uint32_t pitch = 256;
  const auto buffer = device.create_buffer(
      {"test tone read", pitch * kSide, layer::buffer_usage::kMapRead | layer::buffer_usage::kCopyDst});
  auto encoder = device.create_command_encoder("test tone read");
  encoder.copy_texture_to_buffer(texture, buffer, pitch, kSide, kSide);
  auto commands = encoder.finish();
  EXPECT_TRUE(commands);
  // Callers that check the size of the result stop on this empty one before they index it.
  if (!commands) return {};
  EXPECT_TRUE(device.wait_for(device.submit(*commands)));
  EXPECT_TRUE(buffer.map_read(0, pitch * kSide));
  const auto range = buffer.mapped_range(0, pitch * kSide);
  std::vector<std::uint8_t> out;
  // Copies just the pixel bytes of each row and drops the padding, so pixel i starts at i * bpp in
  // the result.
  for (std::uint32_t y = 0; y < kSide; ++y) out.insert(out.end(), range->data() + y * pitch, range->data() + y * pitch + kSide * bpp);
  buffer.unmap();
  return out;
}

struct Run {
  post::ToneMapKey key;
  std::function<float(std::uint32_t, std::uint32_t)> value;
  bool gain = false;
};
// Pixels come row by row from the top left; gain stays empty unless the Run asked for it.
struct Result {
  std::vector<std::uint8_t> colour;
  std::vector<std::uint8_t> gain;
};

Result run(const Run& r) {
  const auto& device = core_env::core().device;
  const auto layout = source_layout();
  const auto tm = post::create_tone_map_pipeline(device, layer::TextureFormat::Rgba8Unorm, layout, r.key, nullptr, nullptr);
  const auto group = source_group(layout, float_image(r.value));
  const auto colour = target_of(layer::TextureFormat::Rgba8Unorm);
  const auto gain = target_of(layer::TextureFormat::Rgba16Float);
  const auto gain_view = gain.create_view();
  auto encoder = device.create_command_encoder("test tone");
  // The gain target is made for each run but attached only on request; a null view leaves the pass
  // with the colour target alone.
  post::blit_to_target(tm, encoder, colour.create_view(), {}, &group, r.gain ? &gain_view : nullptr);
  auto commands = encoder.finish();
  EXPECT_TRUE(commands) << (commands ? "" : commands.error().text);
  if (commands) {
    EXPECT_TRUE(device.wait_for(device.submit(*commands)));
  }
  Result out{read(colour, 4), {}};
  if (r.gain) out.gain = read(gain, 8);
  return out;
}

// The reference for the curve that the shader text calls aces. It gives about 0.736 at 0.75, and
// ref_byte divides by that value.
float ref_aces(float x) { return x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f); }
// Gives the expected byte for one channel. Mode 1 goes to linear light, scales by 0.75, applies
// the curve and returns to display gamma. Input 1.0 becomes 0.75, the curve ratio is then exactly
// 1, and the byte is 255, so white is kept. Mode 0 only clamps and rounds: 0.5 gives 127.5, which
// rounds to 128.
int ref_byte(float v, std::uint32_t mode) {
  if (mode == 1) {
    const float lin = std::pow(std::max(v, 0.0f), 2.2f) * 0.75f;
    v = std::pow(std::clamp(ref_aces(lin) / ref_aces(0.75f), 0.0f, 1.0f), 1.0f / 2.2f);
  }
  return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

float ramp(std::uint32_t x, std::uint32_t y) { return static_cast<float>(y * kSide + x) / 200.0f; }  // 0 .. 1.275

TEST_F(GpuCoreTest, ToneCurvesMatchTheirReference) {
  for (const std::uint32_t mode : {0u, 1u}) {
    post::ToneMapKey key;
    key.hdr = true;
    key.mode = mode;
    const auto out = run({key, [](std::uint32_t x, std::uint32_t y) {
                            // Pixels 0 and 1 are pinned to black and white for the exact checks
                            // below, in place of the ramp's 0 and 0.005. The comparison with the
                            // reference therefore starts at pixel 2.
                            if (x == 0 && y == 0) return 0.0f;
                            if (x == 1 && y == 0) return 1.0f;
                            return ramp(x, y);
                          }});
    ASSERT_EQ(out.colour.size(), kSide * kSide * 4u);
    EXPECT_EQ(out.colour[0], 0);
    EXPECT_EQ(out.colour[4], 255) << "white stays white, mode " << mode;
    for (std::uint32_t i = 2; i < kSide * kSide; ++i) {
      // The source texture holds half floats, so the reference has to start from the same rounded
      // value. One byte of difference is allowed for the shader's own arithmetic.
      const float v = half::half_to_float(half::float_to_half(ramp(i % kSide, i / kSide)));
      EXPECT_NEAR(out.colour[i * 4], ref_byte(v, mode), 1) << "mode " << mode << " pixel " << i;
      EXPECT_EQ(out.colour[i * 4 + 3], 255);
    }
  }
}

TEST_F(GpuCoreTest, DitherKeepsValuesOnAByteStep) {
  post::ToneMapKey key;
  key.hdr = true;
  key.dither = true;
  // The 256 pixels hold each byte value once, as k / 255. Storing them as half floats moves them
  // by at most about 0.06 of a byte step, so pixel 37 has to come out as 37 unless the dither
  // pushes it over a rounding edge.
  const auto step = [](std::uint32_t x, std::uint32_t y) { return static_cast<float>((y * kSide + x) % 256) / 255.0f; };
  const auto out = run({key, step});
  for (std::uint32_t i = 0; i < kSide * kSide; ++i) EXPECT_EQ(out.colour[i * 4], i % 256) << i;
}

TEST_F(GpuCoreTest, ExtendedRangeGainIsOneUpToWhiteAndAtMostEight) {
  post::ToneMapKey key;
  key.hdr = true;
  key.edr = true;
  // Steps of 1/32 up to 255 / 32 are exact in half precision, so the gain can be compared with 1.0
  // without a tolerance. Pixel 32 is exactly white.
  const auto value = [](std::uint32_t x, std::uint32_t y) { return static_cast<float>(y * kSide + x) / 32.0f; };  // 0 .. 8
  const auto out = run({key, value, true});
  ASSERT_EQ(out.gain.size(), kSide * kSide * 8u);
  // Without this, a gain stuck at 1 would pass both range checks below.
  bool some_above_one = false;
  for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
    std::uint16_t h = 0;
    std::memcpy(&h, out.gain.data() + i * 8, 2);
    const float g = half::half_to_float(h);
    if (value(i % kSide, i / kSide) <= 1.0f) {
      EXPECT_EQ(g, 1.0f) << i;
    }
    EXPECT_LE(g, 8.0f) << i;
    EXPECT_GE(g, 1.0f) << i;
    some_above_one = some_above_one || g > 1.0f;
  }
  EXPECT_TRUE(some_above_one);
  // Pixel 40 holds 40 / 32 = 1.25; the 8-bit colour target stops at 255 while the gain target
  // carries the extended range.
  EXPECT_EQ(out.colour[4 * 40], 255);  // above white, held by the target
}

TEST_F(GpuCoreTest, ExtraGroupsFollowBloomAndEye) {
  const auto& device = core_env::core().device;
  const auto layout = source_layout();
  const auto eye_layout = make_layout({tex(0), {1, kFs, layer::BindingType::UniformBuffer}});
  const auto bloom_layout = make_layout({tex(0), smp(1), tex(2), tex(3)});
  const auto image = float_image([](std::uint32_t, std::uint32_t) { return 0.5f; });
  const auto source = source_group(layout, image);
  // The buffer is never written and the target never read back, because this test is about which
  // groups a pass accepts and not about colours.
  const auto eye_buffer = device.create_buffer({"test eye", 32, layer::buffer_usage::kUniform});
  std::array<layer::BindGroupEntry, 2> eye_entries;
  eye_entries[0].binding = 0;
  eye_entries[0].view = image.create_view();
  eye_entries[1].binding = 1;
  eye_entries[1].buffer = eye_buffer;
  const auto eye_group = device.create_bind_group("test eye", eye_layout, eye_entries);
  std::array<layer::BindGroupEntry, 4> bloom_entries;
  for (std::uint32_t b = 0; b < 4; ++b) {
    bloom_entries[b].binding = b;
    // Binding 1 is the sampler in bloom_layout; the other three are textures and can share one
    // image.
    if (b == 1) {
      bloom_entries[b].sampler = device.create_linear_clamp_sampler("test bloom");
    } else {
      bloom_entries[b].view = image.create_view();
    }
  }
  const auto bloom_group = device.create_bind_group("test bloom", bloom_layout, bloom_entries);
  const auto target = target_of(layer::TextureFormat::Rgba8Unorm);

  struct Case {
    bool bloom, eye;
    std::vector<layer::BindGroup> extra;
  };
  // The extra groups follow the source in group 0, the eye before the bloom. With both present the
  // eye is group 1 and the bloom group 2, which is also the number the shader text test looks for.
  const std::vector<Case> cases{
      {false, false, {}},
      {false, true, {eye_group}},
      {true, false, {bloom_group}},
      {true, true, {eye_group, bloom_group}},
  };
  // Capturing starts before the loop, so the count at the end covers the eight refused calls of
  // all four cases.
  kvq_testkit::LogCapture log;
  for (const auto& c : cases) {
    post::ToneMapKey key;
    key.hdr = true;
    key.mode = 1;
    key.eye = c.eye;
    key.bloom_level = c.bloom ? 2 : 0;
    key.bloom_dirt = c.bloom ? 1 : post::kNoBloom;
    const auto tm = post::create_tone_map_pipeline(device, layer::TextureFormat::Rgba8Unorm, layout, key,
                                                   c.eye ? &eye_layout : nullptr, c.bloom ? &bloom_layout : nullptr);
    EXPECT_EQ(post::expected_extra_groups(key), c.extra.size());
    auto encoder = device.create_command_encoder("test tone groups");
    EXPECT_TRUE(post::record_tone_map_pass(tm, encoder, target.create_view(), c.extra, &source, nullptr, {}));
    // One group more than the key expects has to be refused, even though the added group is valid
    // by itself.
    auto too_many = c.extra;
    too_many.push_back(eye_group);
    EXPECT_FALSE(post::record_tone_map_pass(tm, encoder, target.create_view(), too_many, &source, nullptr, {}));
    // In the first case an empty list is the right one, so there the refusal comes from the null
    // source alone.
    EXPECT_FALSE(post::record_tone_map_pass(tm, encoder, target.create_view(), {}, nullptr, nullptr, {}));
    // A successful finish shows that the refused calls left nothing invalid in the encoder that
    // the accepted pass shares.
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << commands.error().text;
    EXPECT_TRUE(device.wait_for(device.submit(*commands)));
  }
  EXPECT_LE(log.count("tone map skipped: "), 1u);  // once a run
}

// With hdr off, two keys that differ only in mode match, so one pipeline can serve both; with hdr
// on they do not. Bloom on against bloom off is tried in both directions, since a comparison that
// looks at only one key's bloom fields would pass one of them. At an equal bloom level, a
// different bloom_dirt still separates the keys.
TEST(ToneMapKeys, CurveAndBloomCountOnlyWhereTheyApply) {
  post::ToneMapKey plain;
  post::ToneMapKey curve = plain;
  curve.mode = 1;
  EXPECT_TRUE(post::tone_map_key_matches(plain, curve));  // not on the HDR path
  plain.hdr = curve.hdr = true;
  EXPECT_FALSE(post::tone_map_key_matches(plain, curve));
  post::ToneMapKey bloom = plain;
  bloom.bloom_level = 1;
  bloom.bloom_dirt = 0;
  EXPECT_FALSE(post::tone_map_key_matches(plain, bloom));
  EXPECT_FALSE(post::tone_map_key_matches(bloom, plain));
  post::ToneMapKey dirt = bloom;
  dirt.bloom_dirt = 1;
  EXPECT_FALSE(post::tone_map_key_matches(bloom, dirt));
  EXPECT_TRUE(post::tone_map_key_matches(dirt, dirt));
}

TEST(ToneMapText, MarkersAreReplaced) {
  post::ToneMapKey key;
  key.hdr = true;
  key.eye = true;
  key.edr = true;
  const auto text = post::tone_map_wgsl(key, true, true);
  EXPECT_EQ(text.find("//EYE_BINDINGS"), std::string::npos);
  EXPECT_EQ(text.find("//EYE_APPLY"), std::string::npos);
  EXPECT_EQ(text.find("//TONE"), std::string::npos);
  EXPECT_EQ(text.find("EDR_CAP"), std::string::npos);
  EXPECT_NE(text.find("  let lin = pow(max(c.rgb, vec3<f32>(0.0)), vec3<f32>(DISPLAY_GAMMA)) * 0.75;\n"
                      "  let mapped = aces(lin) / aces(vec3<f32>(0.75));\n"),
            std::string::npos);
  // Bloom is added before the exposure, in group 2 after the eye's.
  EXPECT_LT(text.find("c.rgb + bloom_add(in.uv)"), text.find("c.rgb * eye_exposure()"));
  EXPECT_NE(text.find("@group(2) @binding(0) var bloom_t"), std::string::npos);
  // With a default key the marker stays in the text, where it is an ordinary WGSL line comment and
  // does not affect the shader.
  EXPECT_NE(post::tone_map_wgsl({}, false, false).find("//EYE_APPLY"), std::string::npos);
  const auto constants = post::tone_map_constants({true, 1, 2, post::kNoBloom, true, false, false}, true);
  ASSERT_EQ(constants.size(), 2u);  // no bloom overrides without bloom
  EXPECT_EQ(constants[0].value, 1.0);
  EXPECT_EQ(constants[1].value, 1.0);
}

}  // namespace tone_map_tests
