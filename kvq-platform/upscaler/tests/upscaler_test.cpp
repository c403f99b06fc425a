/*
 * Runs the real passes on a Vulkan device and judges them by reading the output back. A procedural
 * scene is sampled at render size with a per-frame jitter, uploaded as half floats and upscaled,
 * then compared with the same scene sampled directly at output size. Rig owns the device, inputs
 * and output, and its helpers are used in the order upload, run, read_output. The tests cover
 * quality over many frames, the effect of a reset, and refusal of bad arguments.
 */
#include "kvq_platform/upscaler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "kvq_platform/upscaler/testing.hpp"

namespace kvq_platform::upscaler {
namespace {

using testing::upscaler_device;

// Output is twice the render size on each axis, and both have the aspect 1.6 that scene_at uses.
constexpr std::uint32_t kRenderW = 128, kRenderH = 80, kOutW = 256, kOutH = 160;

std::uint16_t to_half(float f) {
  // Values here are finite and small: round to nearest through the bits.
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  // Moves the exponent from bias 127 to bias 15. For 1.0f this gives 15, and the result is 0x3C00.
  const std::int32_t e = static_cast<std::int32_t>((x >> 23) & 0xFF) - 127 + 15;
  // Magnitudes below 2^-14 become a signed zero; half subnormals are not produced.
  if (e <= 0) return static_cast<std::uint16_t>(sign);
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  std::uint32_t h = sign | (static_cast<std::uint32_t>(e) << 10) | ((x >> 13) & 0x3FFu);
  // Rounds on the 13 dropped bits, with ties going to the even result. A carry out of the mantissa
  // runs into the exponent, which is correct: 0x3FFF plus one is 0x4000, exactly 2.0.
  if ((x & 0x1FFFu) > 0x1000u || ((x & 0x1FFFu) == 0x1000u && (h & 1u))) ++h;
  return static_cast<std::uint16_t>(h);
}

// The inverse of to_half, but it also reads subnormals, which the shaders may write. Those are m *
// 2^-24, with the sign applied separately.
float from_half(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  const std::uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FFu;
  if (e == 0) return std::bit_cast<float>(sign) + (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return std::bit_cast<float>(sign | 0x7F800000u | (m << 13));
  // 112 is 127 - 15, the difference of the two biases: 0x3C00 has e = 15, which becomes 127 and
  // gives 1.0.
  return std::bit_cast<float>(sign | ((e + 112) << 23) | (m << 13));
}

// A still synthetic scene over [0, 1]^2: a gradient, soft-edged discs and
// fine stripes, detail near and above the half-size image's limit.
std::array<float, 3> scene_at(float u, float v) {
  // A logistic edge: near 1 inside the radius, 0.5 on it and near 0 outside, with a smaller edge
  // value giving a sharper step.
  auto soft_disc = [](float du, float dv, float r, float edge) {
    const float d = std::sqrt(du * du + dv * dv) - r;
    return 1.0f / (1.0f + std::exp(d / edge));
  };
  // Scaling u by the aspect ratio keeps the discs round on the image.
  const float a = soft_disc((u - 0.3f) * 1.6f, v - 0.45f, 0.22f, 0.003f);
  const float b = soft_disc((u - 0.72f) * 1.6f, v - 0.6f, 0.15f, 0.002f);
  // Along u a stripe period is 2 pi / (1.6 * 170), about 0.023, or roughly 3 render pixels. One
  // frame can hardly resolve that, so the gain from accumulating shows here.
  const float stripes = 0.5f + 0.5f * std::sin((u * 1.6f + v) * 170.0f) * std::sin(v * 60.0f);
  const float band = v > 0.55f ? stripes : 0.0f;
  return {0.15f + 0.5f * u * (1.0f - a) + 0.7f * a, 0.2f + 0.3f * v + 0.5f * b + 0.3f * band,
          0.35f + 0.45f * (1.0f - b) * (1.0f - u) - 0.2f * band};
}

// Mirrors the digits of i in the given base about the point. For i = 6 in base 2, binary 110
// becomes 0.011, which is 0.375. The result lies in [0, 1), with 0 for i = 0.
float radical_inverse(std::uint32_t i, std::uint32_t base) {
  float f = 1.0f, r = 0.0f;
  while (i > 0) {
    f /= static_cast<float>(base);
    r += f * static_cast<float>(i % base);
    i /= base;
  }
  return r;
}

std::array<float, 2> jitter_of(std::uint32_t frame) {
  // Counting from 1 skips index 0, which would give the corner (-0.5, -0.5). Frame 0 gets (0,
  // -1/6), and the sequence repeats after 32 frames. Offsets are in render pixels, within half a
  // pixel of the centre.
  const std::uint32_t i = frame % 32 + 1;
  return {radical_inverse(i, 2) - 0.5f, radical_inverse(i, 3) - 0.5f};
}

// The scene at render size with the jitter: a point at p shows at p + jitter.
std::vector<float> render_frame(std::array<float, 2> jitter) {
  std::vector<float> rgb(std::size_t{kRenderW} * kRenderH * 3);
  for (std::uint32_t y = 0; y < kRenderH; ++y) {
    for (std::uint32_t x = 0; x < kRenderW; ++x) {
      // Subtracting the jitter is what moves the image by plus jitter. With 0.25, pixel x samples
      // the scene at x + 0.25 instead of its centre x + 0.5.
      const float u = (static_cast<float>(x) + 0.5f - jitter[0]) / kRenderW;
      const float v = (static_cast<float>(y) + 0.5f - jitter[1]) / kRenderH;
      const auto c = scene_at(u, v);
      std::copy(c.begin(), c.end(), rgb.begin() + (std::size_t{y} * kRenderW + x) * 3);
    }
  }
  return rgb;
}

// The ideal result: the scene sampled at each output pixel centre, without jitter.
std::vector<float> reference() {
  std::vector<float> rgb(std::size_t{kOutW} * kOutH * 3);
  for (std::uint32_t y = 0; y < kOutH; ++y) {
    for (std::uint32_t x = 0; x < kOutW; ++x) {
      const auto c = scene_at((x + 0.5f) / kOutW, (y + 0.5f) / kOutH);
      std::copy(c.begin(), c.end(), rgb.begin() + (std::size_t{y} * kOutW + x) * 3);
    }
  }
  return rgb;
}

// The baseline the upscaler has to beat: one frame enlarged with its jitter undone.
std::vector<float> bilinear(const std::vector<float>& frame, std::array<float, 2> jitter) {
  std::vector<float> rgb(std::size_t{kOutW} * kOutH * 3);
  auto at = [&](int x, int y, int c) {
    x = std::clamp(x, 0, static_cast<int>(kRenderW) - 1);
    y = std::clamp(y, 0, static_cast<int>(kRenderH) - 1);
    return frame[(static_cast<std::size_t>(y) * kRenderW + x) * 3 + c];
  };
  for (std::uint32_t y = 0; y < kOutH; ++y) {
    for (std::uint32_t x = 0; x < kOutW; ++x) {
      // Maps an output centre to render pixels, adds the jitter because the scene was shifted by
      // it, and takes off the half-pixel centre. Without jitter, x = 0 gives -0.25.
      const float fx = (x + 0.5f) * kRenderW / kOutW + jitter[0] - 0.5f;
      const float fy = (y + 0.5f) * kRenderH / kOutH + jitter[1] - 0.5f;
      // Floor, not a cast, keeps the weights in [0, 1) for negative positions: -0.25 gives x0 = -1
      // and tx = 0.75, and the clamp in at() then repeats the edge pixel.
      const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
      const float tx = fx - x0, ty = fy - y0;
      for (int c = 0; c < 3; ++c) {
        const float top = at(x0, y0, c) * (1 - tx) + at(x0 + 1, y0, c) * tx;
        const float bottom = at(x0, y0 + 1, c) * (1 - tx) + at(x0 + 1, y0 + 1, c) * tx;
        rgb[(std::size_t{y} * kOutW + x) * 3 + c] = top * (1 - ty) + bottom * ty;
      }
    }
  }
  return rgb;
}

// Decibels against a peak of 1.0, so a mean squared error of 0.001 gives 30. The floor of 1e-12
// caps identical images at 120 instead of dividing by zero. b must be at least as long as a.
double psnr(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double{a[i]} - b[i]) * (double{a[i]} - b[i]);
  return 10.0 * std::log10(1.0 / std::max(sum / static_cast<double>(a.size()), 1e-12));
}

gpu::Texture texture(const gpu::Device& d, const char* label, std::uint32_t w, std::uint32_t h,
                     gpu::TextureFormat format, std::uint64_t usage) {
  gpu::TextureDesc td;
  td.label = label;
  td.width = w;
  td.height = h;
  td.format = format;
  td.usage = usage;
  return d.create_texture(td);
}

// The inputs of a still scene: depth 0.5, no motion, empty masks.
struct Rig {
  // The device comes from the shared cache, so rigs with the same limit use one device.
  gpu::Device device = upscaler_device();
  std::unique_ptr<Platform> platform = own_passes();
  gpu::Texture colour, depth, motion, reactive, composition, dil_depth, dil_motion, output;
  gpu::Buffer prev_depth;

  Rig() {
    namespace tu = gpu::texture_usage;
    colour = texture(device, "colour", kRenderW, kRenderH, gpu::TextureFormat::Rgba16Float,
                     tu::kTextureBinding | tu::kCopyDst);
    depth = texture(device, "depth", kRenderW, kRenderH, gpu::TextureFormat::Depth32Float,
                    tu::kTextureBinding | tu::kRenderAttachment);
    // Neither this texture nor the two masks below are ever written, so the still scene relies on
    // new textures reading as zero.
    motion = texture(device, "motion", kRenderW, kRenderH, gpu::TextureFormat::Rg16Float,
                     tu::kTextureBinding | tu::kCopyDst);
    reactive = texture(device, "reactive", kRenderW, kRenderH, gpu::TextureFormat::R8Unorm,
                       tu::kTextureBinding | tu::kCopyDst);
    composition = texture(device, "composition", kRenderW, kRenderH, gpu::TextureFormat::R8Unorm,
                          tu::kTextureBinding | tu::kCopyDst);
    dil_depth = texture(device, "dilated depth", kRenderW, kRenderH, gpu::TextureFormat::R32Float,
                        tu::kTextureBinding | tu::kStorageBinding);
    dil_motion = texture(device, "dilated motion", kRenderW, kRenderH, gpu::TextureFormat::Rg16Float,
                         tu::kTextureBinding | tu::kStorageBinding);
    output = texture(device, "output", kOutW, kOutH, gpu::TextureFormat::Rgba16Float,
                     tu::kTextureBinding | tu::kStorageBinding | tu::kCopySrc);
    // Exactly the minimum that dispatch accepts for this render size.
    prev_depth = device.create_buffer({"previous depth", std::uint64_t{kRenderW} * kRenderH * 4,
                                       gpu::buffer_usage::kStorage | gpu::buffer_usage::kCopyDst, false});
    // An empty render pass sets the depth through its clear value; the texture has no copy usage
    // for an upload.
    auto enc = device.create_command_encoder("depth clear");
    enc.begin_render_pass("depth clear", {}, gpu::DepthAttachment{depth.create_view(), 0.5f}).end();
    device.submit(*enc.finish());
  }

  // Packs RGB into four half floats per pixel, 8 bytes, with alpha 1. Rows are tightly packed at
  // 1024 bytes.
  void upload(const std::vector<float>& rgb) {
    std::vector<std::uint8_t> bytes(std::size_t{kRenderW} * kRenderH * 8);
    for (std::size_t i = 0; i < std::size_t{kRenderW} * kRenderH; ++i) {
      const std::uint16_t h[4] = {to_half(rgb[i * 3]), to_half(rgb[i * 3 + 1]), to_half(rgb[i * 3 + 2]),
                                  to_half(1.0f)};
      std::memcpy(bytes.data() + i * 8, h, 8);
    }
    device.write_texture(colour, 0, bytes, kRenderW * 8, kRenderW, kRenderH);
  }

  // The jitter must be the one the uploaded frame was rendered with. Fields not set here keep
  // their defaults, and the default pre-exposure has to be positive or dispatch refuses.
  DispatchDescription description(std::array<float, 2> jitter, bool reset, bool sharpen) const {
    DispatchDescription d;
    d.colour = colour.create_view();
    d.depth = depth.create_view();
    d.motion_vectors = motion.create_view();
    d.reactive = reactive.create_view();
    d.composition = composition.create_view();
    d.dilated_depth = dil_depth.create_view();
    d.dilated_motion_vectors = dil_motion.create_view();
    d.reconstructed_previous_depth = prev_depth;
    d.output = output.create_view();
    d.jitter = jitter;
    d.render_size = {kRenderW, kRenderH};
    d.output_size = {kOutW, kOutH};
    d.sharpness = 0.3f;
    d.camera_near = 0.5f;
    d.camera_far = 700.0f;
    d.sharpening = sharpen;
    d.reset = reset;
    return d;
  }

  // Waits for the GPU, so a following upload or read sees finished work. The fatal assertions
  // leave this function but not the calling test.
  void run(Context& context, const DispatchDescription& d) {
    auto enc = device.create_command_encoder("upscale");
    auto ok = platform->dispatch(context, d, enc);
    ASSERT_TRUE(ok) << ok.error().text;
    auto buffer = enc.finish();
    ASSERT_TRUE(buffer) << buffer.error().text;
    ASSERT_TRUE(device.wait_for(device.submit(*buffer)));
  }

  // Copies the output to a mappable buffer and drops alpha. Expectations stand in for assertions
  // because a fatal assertion cannot be used in a function that returns a value; if mapping yields
  // nothing, the image is all zeros.
  std::vector<float> read_output() const {
    const auto buffer = device.create_buffer(
        {"read", std::uint64_t{kOutW} * kOutH * 8, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst, false});
    auto enc = device.create_command_encoder("read");
    enc.copy_texture_to_buffer(output, buffer, kOutW * 8, kOutW, kOutH);
    EXPECT_TRUE(device.wait_for(device.submit(*enc.finish())));
    EXPECT_TRUE(buffer.map_read(0, buffer.size()));
    const auto bytes = buffer.mapped_range(0, buffer.size());
    std::vector<float> rgb(std::size_t{kOutW} * kOutH * 3);
    if (!bytes) return rgb;
    for (std::size_t i = 0; i < std::size_t{kOutW} * kOutH; ++i) {
      std::uint16_t h[4];
      std::memcpy(h, bytes->data() + i * 8, 8);
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = from_half(h[c]);
    }
    buffer.unmap();
    return rgb;
  }

  // On failure returns an empty context, whose null state makes a later dispatch report an error.
  Context context(const PipelineSet& set) {
    auto c = platform->create_context(set, device, {kRenderW, kRenderH}, {kOutW, kOutH});
    EXPECT_TRUE(c) << c.error().text;
    return c ? *c : Context{};
  }
};

TEST(Upscaler, SixteenJitteredFramesComeCloseToTheSceneAtOutputSize) {
  Rig rig;
  ASSERT_TRUE(rig.device);
  auto set = rig.platform->build_pipeline_set(rig.device, kHighDynamicRange | kAutoExposure);
  ASSERT_TRUE(set) << set.error().text;
  Context context = rig.context(*set);
  for (std::uint32_t frame = 0; frame < 16; ++frame) {
    rig.upload(render_frame(jitter_of(frame)));
    // Only the first frame resets, so the other fifteen build on the history before them.
    rig.run(context, rig.description(jitter_of(frame), frame == 0, false));
  }
  const auto ref = reference();
  const double upscaled = psnr(rig.read_output(), ref);
  // The last of the sixteen frames, so both images come from the newest input.
  const double one_frame = psnr(bilinear(render_frame(jitter_of(15)), jitter_of(15)), ref);
  EXPECT_GE(upscaled, 30.0);
  // Two decibels mean the error of the single frame is about 1.6 times as large.
  EXPECT_GE(upscaled, one_frame + 2.0) << "bilinear " << one_frame;
}

TEST(Upscaler, AResetFrameIsThatFrameAlone) {
  Rig rig;
  ASSERT_TRUE(rig.device);
  auto set = rig.platform->build_pipeline_set(rig.device, kHighDynamicRange);
  ASSERT_TRUE(set) << set.error().text;
  Context warm = rig.context(*set);
  // No reset in any of these six, so the history holds other jitters by the time the reset frame
  // arrives.
  for (std::uint32_t frame = 0; frame < 6; ++frame) {
    rig.upload(render_frame(jitter_of(frame)));
    rig.run(warm, rig.description(jitter_of(frame), false, true));
  }
  rig.upload(render_frame(jitter_of(9)));
  rig.run(warm, rig.description(jitter_of(9), true, true));
  // Read before the second run, which writes the same output texture.
  const auto after_history = rig.read_output();
  Context fresh = rig.context(*set);
  // The frame uploaded for the reset is still in place, so both contexts see identical input.
  // Equality is exact: any trace of the old history would show.
  rig.run(fresh, rig.description(jitter_of(9), true, true));
  EXPECT_EQ(after_history, rig.read_output());
}

TEST(Upscaler, RefusesWhatItCannotDispatch) {
  Rig rig;
  ASSERT_TRUE(rig.device);
  auto set = rig.platform->build_pipeline_set(rig.device, 0);
  ASSERT_TRUE(set) << set.error().text;
  Context context = rig.context(*set);

  struct Case {
    const char* name;
    // Damages one thing in an otherwise valid dispatch, so the refusal can be put down to that.
    void (*spoil)(DispatchDescription&, Context&);
    const char* text;
  };
  const Case cases[] = {
      {"no output", [](DispatchDescription& d, Context&) { d.output = {}; }, "lacks an image"},
      {"above the context",
       [](DispatchDescription& d, Context&) { d.output_size = {kOutW + 1, kOutH}; }, "above the context"},
      {"empty render", [](DispatchDescription& d, Context&) { d.render_size = {0, kRenderH}; }, "empty size"},
      {"another platform's context", [](DispatchDescription&, Context& c) { c.state.reset(); }, "not made by"},
  };
  for (const auto& c : cases) {
    // A copy, so resetting its state pointer leaves the original context intact for the other
    // cases.
    Context ctx = context;
    auto d = rig.description({0, 0}, true, false);
    c.spoil(d, ctx);
    auto enc = rig.device.create_command_encoder("refused");
    auto result = rig.platform->dispatch(ctx, d, enc);
    ASSERT_FALSE(result) << c.name;
    // Matching a fragment of the message shows that the intended check refused, not an earlier
    // one.
    EXPECT_NE(result.error().text.find(c.text), std::string::npos) << c.name << ": " << result.error().text;
  }
  EXPECT_FALSE(rig.platform->create_context(*set, rig.device, {0, 4}, {8, 8}));
  // A default set has no passes, which is refused before any size is looked at.
  EXPECT_FALSE(rig.platform->create_context(PipelineSet{}, rig.device, {4, 4}, {8, 8}));
}

}  // namespace
}  // namespace kvq_platform::upscaler
