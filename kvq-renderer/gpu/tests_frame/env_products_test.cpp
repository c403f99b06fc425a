// The environment cube's products on lavapipe: the coat's mip chain, the
// car probe against a processor reference, and the per-frame work that
// reads the face renders' marks.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/coat.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/env_work.hpp"
#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/near_refl.hpp"
#include "kvq_renderer/gpu/refl.hpp"
#include "kvq_renderer/gpu/resources_renders.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/probe.hpp"
#include "render_fixtures.hpp"

namespace env_products_tests {

using gpu_core_support::GpuCoreTest;
using gpu_core_support::read_layer_floats;
namespace layer = kvq_platform::gpu;
namespace gpu = kvq_renderer::gpu;
namespace coat = kvq_renderer::coat;
namespace probe = kvq_renderer::probe;
using Rgba = std::array<float, 4>;
using TexelFn = std::function<Rgba(std::uint32_t face, std::uint32_t x, std::uint32_t y)>;

// One step of an 8 bit channel, the tolerance for colours that pass through byte textures.
constexpr float kByteStep = 1.0f / 255.0f;

// The default of 12 layers is two sets of six faces, layers 0 to 5 and 6 to 11. Tests that need
// one set ask for 6.
layer::Texture make_cube(const gpu::Core& core, std::uint32_t size, layer::TextureFormat format,
                         std::uint32_t layers = 12) {
  namespace tu = layer::texture_usage;
  layer::TextureDesc d;
  d.label = "test cube";
  d.width = d.height = size;
  d.layers = layers;
  // At size 16 the mips are 16, 8, 4, 2 and 1: the source and four filtered levels.
  d.mip_levels = 5;
  d.format = format;
  d.usage = tu::kRenderAttachment | tu::kTextureBinding | tu::kCopyDst | tu::kCopySrc;
  return core.device.create_texture(d);
}

// Mip 0 of one layer from a texel function (face index = layer % 6).
void fill_layer(const gpu::Core& core, const layer::Texture& cube, std::uint32_t layer_index, const TexelFn& texel) {
  // Writes mip 0 only. The smaller mips keep what they held, which the mask test relies on to tell
  // old mips from new ones.
  const std::uint32_t n = cube.desc().width;
  const bool half = cube.desc().format == layer::TextureFormat::Rgba16Float;
  const std::uint32_t bpp = half ? 8 : 4;
  std::vector<std::uint8_t> bytes(std::size_t{n} * n * bpp);
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      // The second set gets the same face numbers as the first: layer 8 asks for face 2.
      const Rgba c = texel(layer_index % 6, x, y);
      std::uint8_t* o = bytes.data() + (std::size_t{y} * n + x) * bpp;
      for (std::size_t k = 0; k < 4; ++k) {
        if (half) {
          // Halves are stored low byte first.
          const std::uint16_t h = gpu::half::float_to_half(c[k]);
          o[2 * k] = static_cast<std::uint8_t>(h & 0xFF);
          o[2 * k + 1] = static_cast<std::uint8_t>(h >> 8);
        } else {
          o[k] = gpu::resources::unorm8_of(c[k]);
        }
      }
    }
  }
  core.device.write_texture_layer(cube, layer_index, bytes, n * bpp, n, n);
}

void fill_cube(const gpu::Core& core, const layer::Texture& cube, const TexelFn& texel) {
  for (std::uint32_t l = 0; l < cube.desc().layers; ++l) fill_layer(core, cube, l, texel);
}

// The colour is captured by value, so the function stays valid after this call returns.
TexelFn flat(Rgba c) {
  return [c](std::uint32_t, std::uint32_t, std::uint32_t) { return c; };
}

// Opens the frame's encoder on first use, so passes recorded before one submit share it and run in
// the order recorded.
layer::CommandEncoder& encoder_of(gpu::Core& core) {
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  return *core.frame_encoder;
}

// base is the first layer of the set and bit f of the mask stands for face f. The submit is part
// of the helper, so a test can read the mips straight afterwards.
void run_coat(gpu::Core& core, coat::CoatPrefilter& c, const layer::Texture& cube, std::uint32_t base,
              std::uint8_t mask) {
  coat::CubeInputs in{cube, cube.desc().format, cube.desc().width, coat::kFaceProjection, base, mask};
  coat::coat_prefilter_pass(c, core.device, core.staging_belt, encoder_of(core), in);
  draw_support::submit_frame(core);
}

// Every texel of a layer's mip within `tol` of the colour (rgb, and alpha).
void expect_layer(const gpu::Core& core, const layer::Texture& cube, std::uint32_t layer_index, std::uint32_t mip,
                  Rgba want, float tol) {
  const auto texels = read_layer_floats(core.device, cube, layer_index, mip);
  const std::uint32_t n = coat::mip_size(cube.desc().width, mip);
  // Stops here on a failed or short read; otherwise an empty list would pass the loop below
  // unchecked.
  ASSERT_EQ(texels.size(), std::size_t{n} * n) << "layer " << layer_index << " mip " << mip;
  for (const auto& t : texels) {
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_NEAR(t[k], want[k], tol) << "layer " << layer_index << " mip " << mip << " channel " << k;
    }
  }
}

// ---- the coat's prefilter ----

TEST(CoatPrefilterTables, MipSizesNeverZeroAndLobesAddUp) {
  EXPECT_EQ(coat::mip_size(8, 1), 4u);
  EXPECT_EQ(coat::mip_size(8, 2), 2u);
  EXPECT_EQ(coat::mip_size(8, 3), 1u);
  // 8 halved four times would be 0; the size stops at 1.
  EXPECT_EQ(coat::mip_size(8, 4), 1u);
  float sum = 0.0f;
  // Each mip is filtered from the one before, so the lobes' squares add up to the roughness of the
  // table: 0.03² + 0.0742² is about 0.0064, a roughness of 0.08. With the third it is 0.2 and with
  // the fourth 0.45.
  const float widths[4] = {0.03f, 0.0742f, 0.1833f, 0.4031f};
  for (std::uint32_t m = 1; m <= 4; ++m) {
    EXPECT_NEAR(coat::lobe_width(m), widths[m - 1], 1e-4f) << m;
    sum += coat::lobe_width(m) * coat::lobe_width(m);
    EXPECT_NEAR(std::sqrt(sum), coat::kMipFilters[m - 1].roughness, 1e-4f) << m;
  }
  EXPECT_EQ(gpu::env_work::copy_extent(8, 4), 1u);
  EXPECT_EQ(gpu::env_work::copy_extent(16, 1), 8u);
  // The stride is at least 32 bytes and grows to the device's alignment: 16 gives 32, 256 gives
  // 256.
  EXPECT_EQ(coat::param_stride(16), 32u);
  EXPECT_EQ(coat::param_stride(256), 256u);
}

// One colour stays that colour at every mip and face, the poles included
// (a tangent helper along the normal would give NaN there).
TEST_F(GpuCoreTest, CoatUniformCubeKeepsItsColour) {
  auto& core = core_env::core();
  // Both the byte and the half float format, since the prefilter is given the cube's format.
  for (const auto format : {layer::TextureFormat::Rgba8Unorm, layer::TextureFormat::Rgba16Float}) {
    auto c = coat::create_coat_prefilter(core.device);
    const auto cube = make_cube(core, 16, format, 6);
    const Rgba colour{0.6f, 0.3f, 0.1f, 1.0f};
    fill_cube(core, cube, flat(colour));
    // 0x3F has the six low bits set: all faces.
    run_coat(core, c, cube, 0, 0x3F);
    // Starts at 1 because mip 0 is the source the test wrote itself.
    for (std::uint32_t m = 1; m <= 4; ++m) {
      for (std::uint32_t f = 0; f < 6; ++f) expect_layer(core, cube, f, m, colour, kByteStep);
    }
  }
}

// Taps on a face of 100 average as on one of 60; one of 30 is darker.
TEST_F(GpuCoreTest, CoatTapsClampTheSun) {
  auto& core = core_env::core();
  // A new prefilter and a new cube for each brightness, so no result carries over.
  const auto mip1_centre = [&](float sun) {
    auto c = coat::create_coat_prefilter(core.device);
    const auto cube = make_cube(core, 16, layer::TextureFormat::Rgba16Float, 6);
    fill_cube(core, cube, [sun](std::uint32_t face, std::uint32_t, std::uint32_t) {
      return face == 2 ? Rgba{sun, sun, sun, 1.0f} : Rgba{0.1f, 0.1f, 0.1f, 1.0f};
    });
    run_coat(core, c, cube, 0, 0x04);
    // Mip 1 is 8 by 8, so this is the red of texel (3, 3), beside the centre, where the narrow
    // first lobe stays on the bright face.
    return read_layer_floats(core.device, cube, 2, 1)[3 * 8 + 3][0];
  };
  const float at100 = mip1_centre(100.0f);
  const float at60 = mip1_centre(60.0f);
  EXPECT_NEAR(at60, 60.0f, 0.1f);
  EXPECT_NEAR(at100, at60, at60 * 1e-3f);
  // Below the clamp the result follows the source; this rules out an output that is 60 whatever
  // comes in.
  EXPECT_LT(mip1_centre(30.0f), at60 * 0.9f);
}

// Only the masked face is written, at every mip (its wider lobes reach the
// neighbours' old mips).
TEST_F(GpuCoreTest, CoatMaskWritesOnlyItsFaces) {
  auto& core = core_env::core();
  auto c = coat::create_coat_prefilter(core.device);
  const auto cube = make_cube(core, 16, layer::TextureFormat::Rgba8Unorm, 6);
  const Rgba a{0.2f, 0.4f, 0.6f, 1.0f};
  const Rgba b{0.8f, 0.1f, 0.1f, 0.0f};
  fill_cube(core, cube, flat(a));
  // Gives each mip of all faces the first colour, so anything left unwritten later can be
  // recognised.
  run_coat(core, c, cube, 0, 0x3F);
  // Changes mip 0 of all faces, but the run after it may write only face 2.
  fill_cube(core, cube, flat(b));
  run_coat(core, c, cube, 0, 0x04);
  // The first lobe reads mip 0 alone, which is the new colour everywhere, so mip 1 matches it
  // exactly within a byte step.
  expect_layer(core, cube, 2, 1, b, kByteStep);
  for (std::uint32_t m = 1; m <= 4; ++m) {
    for (std::uint32_t f = 0; f < 6; ++f) {
      if (f != 2) expect_layer(core, cube, f, m, a, kByteStep);
    }
    // Deeper mips mix in neighbours that still hold the first colour, so the red lies somewhere
    // between 0.2 and 0.8. Above 0.4 shows that the face was written again.
    EXPECT_GT(read_layer_floats(core.device, cube, 2, m)[0][0], a[0] + 0.2f) << m;
  }
}

TEST_F(GpuCoreTest, CoatRecordsFollowTheCube) {
  auto& core = core_env::core();
  auto c = coat::create_coat_prefilter(core.device);
  const auto first = make_cube(core, 16, layer::TextureFormat::Rgba8Unorm);
  fill_cube(core, first, flat({0.5f, 0.5f, 0.5f, 1.0f}));
  run_coat(core, c, first, 0, 0x01);
  // The second set of the same cube gets a record of its own, told apart by its base layer.
  run_coat(core, c, first, 6, 0x01);
  ASSERT_EQ(c.cubes.size(), 2u);
  EXPECT_NE(c.cubes[0].base_layer, c.cubes[1].base_layer);
  run_coat(core, c, first, 0, 0);  // a mask of 0 touches nothing
  EXPECT_EQ(c.cubes.size(), 2u);
  const auto second = make_cube(core, 16, layer::TextureFormat::Rgba8Unorm);
  fill_cube(core, second, flat({0.5f, 0.5f, 0.5f, 1.0f}));
  run_coat(core, c, second, 0, 0x01);
  // A different cube drops both records of the first one, so the list does not keep replaced
  // textures.
  ASSERT_EQ(c.cubes.size(), 1u);
  EXPECT_EQ(c.cubes[0].cube.raw(), second.raw());
}

// ---- the car probe ----

using Coeffs = std::array<std::array<float, 3>, 9>;

// Normalisation factors of the real spherical harmonics: the constant, the linear band, and the
// three kinds of quadratic term.
constexpr float kY00 = 0.282095f, kY1 = 0.488603f, kY2 = 1.092548f, kY20 = 0.315392f, kY22 = 0.546274f;

// The value of harmonic k in direction d, which must have unit length. The order is 1, y, z, x,
// xy, yz, 3z² - 1, xz, x² - y², and it must match the order of the probe's stored entries because
// they are compared index by index.
float basis(const std::array<float, 3>& d, int k) {
  switch (k) {
    case 0: return kY00;
    case 1: return kY1 * d[1];
    case 2: return kY1 * d[2];
    case 3: return kY1 * d[0];
    case 4: return kY2 * d[0] * d[1];
    case 5: return kY2 * d[1] * d[2];
    case 6: return kY20 * (3.0f * d[2] * d[2] - 1.0f);
    case 7: return kY2 * d[0] * d[2];
    default: return kY22 * (d[0] * d[0] - d[1] * d[1]);
  }
}

// The projection, convolution and normalisation done on the processor.
Coeffs reference_probe(std::uint32_t size, const TexelFn& texel) {
  // Summed in double so that 1536 cells add little rounding of their own.
  std::array<double, 27> l{};
  // Each face plane runs from -1 to 1 and is cut into 16 by 16 cells, each 0.125 wide.
  const double cw = 2.0 / 16.0;
  // The factor between a position on the face plane and one in the face's image: a maps to (0.5 +
  // 0.5 * a * k) * size.
  const float k = probe::kFaceProjection;
  for (std::uint32_t face = 0; face < 6; ++face) {
    const auto& fwd = gpu::classes::REFL_FACES[face].forward;
    const auto& up = gpu::classes::REFL_FACES[face].up;
    // The cross product of up and forward. A swapped order would mirror each face.
    const std::array<float, 3> right{up[1] * fwd[2] - up[2] * fwd[1], up[2] * fwd[0] - up[0] * fwd[2],
                                     up[0] * fwd[1] - up[1] * fwd[0]};
    for (int cy = 0; cy < 16; ++cy) {
      for (int cx = 0; cx < 16; ++cx) {
        // The centre of the cell: the first is at 0.0625 - 1 = -0.9375.
        const float a0 = static_cast<float>((cx + 0.5) * cw - 1.0);
        const float b0 = static_cast<float>((cy + 0.5) * cw - 1.0);
        std::array<double, 3> c{};
        // Sixteen taps a cell, at 0.125 and 0.375 of a cell to either side of its centre.
        for (int ty = 0; ty < 4; ++ty) {
          for (int tx = 0; tx < 4; ++tx) {
            const float a = a0 + static_cast<float>((tx - 1.5) * cw * 0.25);
            const float b = b0 + static_cast<float>((ty - 1.5) * cw * 0.25);
            const auto px = std::clamp(static_cast<int>(std::floor((0.5f + 0.5f * a * k) * size)), 0,
                                       static_cast<int>(size) - 1);
            // Image rows run downward while b runs up, hence the minus. The clamp keeps taps at
            // the border inside the image.
            const auto py = std::clamp(static_cast<int>(std::floor((0.5f - 0.5f * b * k) * size)), 0,
                                       static_cast<int>(size) - 1);
            const Rgba t = texel(face, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
            // Each tap is limited to 1 before the average. Limiting the average instead would let
            // one bright texel outweigh the other fifteen.
            for (int ch = 0; ch < 3; ++ch) c[ch] += std::min(t[ch], 1.0f);
          }
        }
        std::array<float, 3> d{};
        for (int i = 0; i < 3; ++i) d[i] = fwd[i] + a0 * right[i] + b0 * up[i];
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (auto& v : d) v /= len;
        // The solid angle of the cell: its area shrinks with the cube of the distance from the
        // cube's centre. A middle cell counts about 0.0154 and a corner cell about 0.0034, so
        // corners do not weigh too much.
        const double w = cw * cw / std::pow(1.0 + a0 * a0 + b0 * b0, 1.5);
        for (int i = 0; i < 9; ++i) {
          // The 16 divides by the number of taps.
          for (int ch = 0; ch < 3; ++ch) l[i * 3 + ch] += c[ch] / 16.0 * basis(d, i) * w;
        }
      }
    }
  }
  Coeffs e{};
  for (int i = 0; i < 9; ++i) {
    // Turns incoming light into light received by a surface: the cosine lobe scales the three
    // bands by pi, 2 pi / 3 and pi / 4.
    const double lobe = i == 0 ? 3.14159265 : i < 4 ? 2.0943951 : 0.78539816;
    for (int ch = 0; ch < 3; ++ch) e[i][ch] = static_cast<float>(l[i * 3 + ch] * lobe);
  }
  std::array<float, 3> mean{};
  // The average over all upward normals. The mean of y over the upper half sphere is 0.5, so entry
  // 1 counts with half of kY1, and the other terms average to zero.
  for (int ch = 0; ch < 3; ++ch) mean[ch] = e[0][ch] * kY00 + e[1][ch] * 0.244301f;
  const float lum = mean[0] * 0.299f + mean[1] * 0.587f + mean[2] * 0.114f;
  Coeffs out{};
  // Dividing by this brightness keeps the colour and direction of the light but drops its level.
  // Near black there is nothing to divide by, so the result becomes a neutral 1 in all directions,
  // since kY00 / kY00 = 1.
  if (lum > 0.002f) {
    for (int i = 0; i < 9; ++i) {
      for (int ch = 0; ch < 3; ++ch) out[i][ch] = e[i][ch] / lum;
    }
  } else {
    out[0] = {1.0f / kY00, 1.0f / kY00, 1.0f / kY00};
  }
  return out;
}

// The view is taken from the cube, so the cube must stay declared before it.
struct ProbeRig {
  gpu::Core& core = core_env::core();
  probe::ProbeSh p = probe::create_probe_sh(core.device);
  layer::Texture cube = make_cube(core, 16, layer::TextureFormat::Rgba16Float, 6);
  layer::TextureView view = cube.create_array_view(0, 1);
  // Fills the cube, runs the probe once and reads its state back. The state lives in the probe, so
  // a second call on one rig blends with the first; tests that need a fresh start use another rig.
  Coeffs run(const TexelFn& texel, float blend = probe::kFrameBlend) {
    fill_cube(core, cube, texel);
    probe::run_probe_sh(p, core.device, core.staging_belt, encoder_of(core), view, 16, blend);
    draw_support::submit_frame(core);
    const auto bytes = gpu_core_support::read_buffer(core.device, p.state, 0, probe::kStateBytes);
    Coeffs c{};
    // A failed read returns zeros, which no expected set here matches.
    if (bytes.size() != probe::kStateBytes) return c;
    // Entries are 16 bytes apart and the first 12 hold the three colour channels.
    for (std::size_t i = 0; i < 9; ++i) std::memcpy(c[i].data(), bytes.data() + i * 16, 12);
    return c;
  }
};

void expect_coeffs(const Coeffs& got, const Coeffs& want, float tol, const char* what) {
  for (std::size_t i = 0; i < 9; ++i) {
    for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[i][ch], want[i][ch], tol) << what << " " << i << "/" << ch;
  }
}

// Six different colours, so a swapped or mirrored face shows in the coefficients. Only face 4
// takes the sun; with a sun of 0 it keeps its own colour.
Rgba room(std::uint32_t face, float sun) {
  constexpr std::array<Rgba, 6> faces{{{0.8f, 0.2f, 0.2f, 1}, {0.2f, 0.8f, 0.2f, 1}, {0.2f, 0.2f, 0.8f, 1},
                                       {0.5f, 0.5f, 0.1f, 1}, {0.6f, 0.7f, 0.9f, 1}, {0.3f, 0.25f, 0.2f, 1}}};
  return face == 4 && sun > 0.0f ? Rgba{sun, sun, sun, 1} : faces[face];
}

TexelFn room_with_sun(float sun) {
  return [sun](std::uint32_t face, std::uint32_t x, std::uint32_t y) {
    // The sun is the middle 4 by 4 texels of the 16 by 16 face.
    return room(face, x >= 6 && x <= 9 && y >= 6 && y <= 9 ? sun : 0.0f);
  };
}

// Distinct faces and a sun on +Y: the processor's projection, with a 50.0
// sun counted as 1.
TEST_F(GpuCoreTest, ProbeMatchesTheReferenceAndClampsTheSun) {
  ProbeRig rig;
  const Coeffs sun50 = rig.run(room_with_sun(50.0f));
  expect_coeffs(sun50, reference_probe(16, room_with_sun(50.0f)), 2e-3f, "reference");
  ProbeRig white;
  expect_coeffs(sun50, white.run(room_with_sun(1.0f)), 1e-4f, "sun at 1");
}

TEST_F(GpuCoreTest, ProbeUniformGreyAndBlack) {
  ProbeRig grey;
  const Coeffs g = grey.run(flat({0.4f, 0.4f, 0.4f, 1.0f}));
  const std::array<std::array<float, 3>, 8> dirs{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
                                                  {0.577f, 0.577f, 0.577f}, {-0.577f, 0.577f, -0.577f}}};
  for (const auto& d : dirs) {
    for (std::size_t ch = 0; ch < 3; ++ch) {
      float e = 0.0f;
      for (int i = 0; i < 9; ++i) e += g[i][ch] * basis(d, i);
      // Even light of any level normalises to 1 in all directions; the 0.4 divides out.
      EXPECT_NEAR(e, 1.0f, 2e-3f) << d[0] << " " << d[1] << " " << d[2];
    }
  }
  ProbeRig black;
  Coeffs flat_probe{};
  flat_probe[0] = {1.0f / kY00, 1.0f / kY00, 1.0f / kY00};
  // A brightness of 0 is under the 0.002 limit, so the neutral set is expected.
  expect_coeffs(black.run(flat({0, 0, 0, 1})), flat_probe, 1e-4f, "black");
}

// The first run stores its result; later runs ease toward theirs: 0.2256 a
// step reaches 90 % of a change after 9 steps.
TEST_F(GpuCoreTest, ProbeFirstRunUnblendedThenEases) {
  EXPECT_NEAR(1.0 - std::pow(1.0 - 0.2256, 9), 0.90, 0.005);
  const TexelFn warm = room_with_sun(0.0f);
  const TexelFn cool = [](std::uint32_t face, std::uint32_t, std::uint32_t) {
    // Opposite order of faces and red swapped with blue, so both the direction and the colour of
    // the light change.
    const Rgba c = room(5 - face, 0.0f);
    return Rgba{c[2], c[1], c[0], 1.0f};
  };
  ProbeRig rig;
  const Coeffs a = rig.run(warm);
  expect_coeffs(a, reference_probe(16, warm), 2e-3f, "first run");
  const Coeffs b = reference_probe(16, cool);
  Coeffs got{};
  for (int i = 0; i < 9; ++i) got = rig.run(cool);
  // Each step leaves 1 - 0.2256 = 0.7744 of the remaining difference, and nine steps leave about a
  // tenth.
  const float reach = 1.0f - std::pow(1.0f - probe::kFrameBlend, 9.0f);
  Coeffs want{};
  for (std::size_t i = 0; i < 9; ++i) {
    for (std::size_t ch = 0; ch < 3; ++ch) want[i][ch] = a[i][ch] + (b[i][ch] - a[i][ch]) * reach;
  }
  expect_coeffs(got, want, 3e-3f, "after 9");
  // The state is now close to the cool set, so getting the warm one back exactly shows that this
  // flag skips the blend.
  rig.p.first_run = true;  // new face targets
  expect_coeffs(rig.run(warm), a, 1e-4f, "renewed");
}

// ---- the per-frame work over the core's cube ----

// Puts back what a test changes on the frame program's core.
struct EnvState {
  gpu::Core& core = core_env::core();
  // Copied while the members are built, before the constructor's body changes two levels.
  kvq_renderer::front::LevelBytes levels = core.levels;
  EnvState() {
    reset();
    core.levels[gpu::levels::kE8] = 2;
    core.levels[gpu::levels::kE16] = 1;
  }
  ~EnvState() {
    core.levels = levels;
    reset();
  }
  // Forgets the recorded faces and the cube. The bind group is rebuilt last, so that it is made
  // from what the core holds after that.
  void reset() {
    core.renders.faces = {};
    core.refl_faces.reset();
    // The probe object is kept and only marked as not computed, so probe_ran tells what happened
    // since the reset.
    if (core.probe_sh) core.probe_sh->computed = false;
    gpu::materials::rebuild_frame_bind_group(core);
  }
  bool probe_ran() const { return core.probe_sh && core.probe_sh->computed; }
  // Records faces 0 to count - 1 as drawn without drawing them. Bit f of with_cars says that face
  // f had cars in it.
  void faces(std::uint32_t count, bool paired = false, std::uint8_t with_cars = 0) {
    for (std::uint32_t f = 0; f < count; ++f) {
      gpu::near_refl::record_face(core.renders.faces, f, paired, (with_cars >> f) & 1u, {0, 0, 0});
    }
  }
  void run() {
    gpu::env_work::encode_env_work(core, encoder_of(core));
    draw_support::submit_frame(core);
  }
};

TEST_F(GpuCoreTest, EnvWorkWaitsForACompleteSet) {
  EnvState s;
  gpu::refl::ensure_refl_faces(s.core, 16, false, false);
  s.faces(5);
  s.run();
  // Five faces are bits 0 to 4. An incomplete set must keep its marks, so the work can start once
  // the sixth arrives.
  EXPECT_EQ(s.core.renders.faces.fresh, 0x1F);
  EXPECT_FALSE(s.probe_ran());
  const Rgba colour{0.3f, 0.5f, 0.7f, 1.0f};
  fill_cube(s.core, s.core.refl_faces->faces, flat(colour));
  s.faces(6);
  s.run();
  // Completed work uses up the marks; if they stayed, the next frame would filter the same faces
  // again.
  EXPECT_EQ(s.core.renders.faces.fresh, 0);
  EXPECT_FALSE(s.core.renders.faces.cube_complete);
  EXPECT_TRUE(s.probe_ran());
  // Mip 4 is the end of the chain, so the right colour there needs the levels before it as well.
  for (std::uint32_t f = 0; f < 6; ++f) expect_layer(s.core, s.core.refl_faces->faces, f, 4, colour, kByteStep);
}

TEST_F(GpuCoreTest, EnvWorkProbeNeedsBodyReflections) {
  EnvState s;
  s.core.levels[gpu::levels::kE8] = 0;
  gpu::refl::ensure_refl_faces(s.core, 16, false, false);
  s.faces(6);
  ASSERT_TRUE(s.core.renders.faces.cube_complete);
  s.run();
  // The finished set is still used up with this level at 0; only the probe is left out.
  EXPECT_FALSE(s.core.renders.faces.cube_complete);
  EXPECT_FALSE(s.probe_ran());
}

// Faces drawn without cars take set 0's mips by copy; a face with cars is
// filtered from its own image.
TEST_F(GpuCoreTest, EnvWorkCopiesTheOwnSetsMips) {
  const Rgba world{0.2f, 0.6f, 0.3f, 1.0f};
  const Rgba own{0.9f, 0.1f, 0.5f, 1.0f};
  // No face with cars, all six, and face 0 alone.
  for (const std::uint8_t with_cars : {std::uint8_t{0}, std::uint8_t{0x3F}, std::uint8_t{0x01}}) {
    EnvState s;
    gpu::refl::ensure_refl_faces(s.core, 16, false, true);
    const auto& cube = s.core.refl_faces->faces;
    fill_cube(s.core, cube, flat(world));
    // The second set's mip 0 gets a colour of its own, so each mip shows where it came from:
    // copied from the first set or filtered from its own image.
    for (std::uint32_t l = 6; l < 12; ++l) fill_layer(s.core, cube, l, flat(own));
    s.faces(6, true, with_cars);
    s.run();
    EXPECT_EQ(s.core.renders.faces.paired_fresh, 0);
    for (std::uint32_t f = 0; f < 6; ++f) {
      const bool filtered = (with_cars >> f) & 1u;
      // A lone filtered face's wider lobes reach its copied neighbours.
      const std::uint32_t mips = filtered && with_cars != 0x3F ? 1 : 4;
      for (std::uint32_t m = 1; m <= mips; ++m) {
        expect_layer(s.core, cube, 6 + f, m, filtered ? own : world, kByteStep);
      }
    }
  }
}

// Six prepared faces: the probe at once, the prefilter in the next frame.
TEST_F(GpuCoreTest, PreparedCubeRunsTheProbe) {
  EnvState s;
  const std::vector<std::vector<float>> faces(6, std::vector<float>(16 * 16 * 4, 0.5f));
  gpu::resources::env_cube_from_faces(s.core, 16, faces);
  EXPECT_TRUE(s.probe_ran());
  // Preparing the cube runs the probe but leaves all six faces marked, and the next frame's work
  // clears them.
  EXPECT_EQ(s.core.renders.faces.fresh, 0x3F);
  s.run();
  EXPECT_EQ(s.core.renders.faces.fresh, 0);
}

// The frame's car light takes the probe: a layer-lit quad under a green
// environment turns greener and less red than with the probe off.
TEST_F(GpuCoreTest, CarLightTakesTheProbesColour) {
  EnvState s;
  std::vector<std::uint8_t> white(4 * 4 * 4, 200);
  const auto texture = draw_support::add_texture(s.core, 4, 4, white);
  auto desc = render_fixtures::opaque_material(texture);
  desc.cull = 0;
  auto item = draw_support::material_quad(s.core, desc);
  item.layer_light = kvq_renderer::scene::LayerLight{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, {0, 0, -1}};
  auto scene = kvq_renderer::scene::default_scene();
  scene.draws = {item};
  scene.reflection = 1.0f;
  const kvq_renderer::camera::Camera camera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1.5f, 1.0f, 100.0f};
  const std::vector<std::vector<float>> green(6, [] {
    std::vector<float> f(16 * 16 * 4, 0.0f);
    // Green and alpha at 0.8, red and blue at 0.
    for (std::size_t i = 0; i < f.size(); i += 4) f[i + 1] = f[i + 3] = 0.8f;
    return f;
  }());
  gpu::resources::env_cube_from_faces(s.core, 16, green);
  ASSERT_TRUE(s.probe_ran());
  const auto centre = [&] {
    auto pixels = gpu::frame::render_offscreen_pixels(s.core, scene, camera, 8, 8);
    EXPECT_TRUE(pixels);
    // Texel 36 is row 4, column 4 of the 8 by 8 picture, at byte 144. The size is checked first,
    // so a short result gives zeros instead of a read past the end.
    return pixels && pixels->size() >= 4 * 36 + 4 ? std::array<int, 3>{(*pixels)[4 * 36], (*pixels)[4 * 36 + 1],
                                                                        (*pixels)[4 * 36 + 2]}
                                                  : std::array<int, 3>{};
  };
  const auto with_probe = centre();
  // The only change between the two pictures, so the difference in colour comes from the probe.
  s.core.levels[gpu::levels::kE16] = 0;
  const auto without = centre();
  // Ten steps out of 255, more than rounding could cause.
  EXPECT_GT(with_probe[1], without[1] + 10);
  EXPECT_LT(with_probe[0], without[0] - 10);
}

}  // namespace env_products_tests
