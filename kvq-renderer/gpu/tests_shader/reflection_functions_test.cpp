/*
 * Checks shader functions by running them in small compute passes and reading the results back.
 * The first test compares the shader's pure reflection functions with CPU copies of the same
 * formulas, so a change to either side must be made to both. The second has no CPU copy: it calls
 * the glass and skid steps of the full scene shader and checks their alpha against bounds. Both
 * follow the same path: fill a storage buffer, dispatch one invocation per case, copy to a
 * mappable buffer, wait, then map and compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kvq_platform/gpu/testing.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/globals.hpp"

namespace reflection_function_tests {

namespace gpu = kvq_platform::gpu;
namespace bu = gpu::buffer_usage;
namespace classes = kvq_renderer::gpu::classes;
using F4 = kvq_base::geometry::Vec4;
using F3 = kvq_base::geometry::Vec3;
using F2 = kvq_base::geometry::Vec2;

// ---- CPU mirrors of the shader's pure reflection functions ----

float fractf(float x) { return x - std::floor(x); }
// Smoothstep: 0 up to e0, 1 from e1, and 0.5 halfway, as sstep(10, 24, 17) shows. The edges must
// differ, as their distance is the divisor.
float sstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
float dot3(const F3& a, const F3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Projects a direction onto one cube face. The face's forward axis lands on (0.5, 0.5), and a
// direction 45 degrees to the right gives u = 0.5 + 0.5 * k, about 0.95 for k = 0.900404. v falls
// as the direction rises.
F2 face_uv(const F3& d, int face, float k) {
  const auto& f = classes::REFL_FACES[static_cast<std::size_t>(face)];
  const F3 fwd{f.forward[0], f.forward[1], f.forward[2]};
  const F3 up{f.up[0], f.up[1], f.up[2]};
  // up x forward, in this order; swapping the two would mirror u.
  const F3 right{up[1] * fwd[2] - up[2] * fwd[1], up[2] * fwd[0] - up[0] * fwd[2], up[0] * fwd[1] - up[1] * fwd[0]};
  // Keeps a direction beside or behind the face from dividing by zero or flipping sign.
  const float z = std::max(dot3(d, fwd), 0.0001f);
  return {0.5f + 0.5f * dot3(d, right) / z * k, 0.5f - 0.5f * dot3(d, up) / z * k};
}

// Piecewise linear from roughness to mip level, with knots at 0.03, 0.08, 0.2 and 0.45 for levels
// 1 to 4. The pieces meet at the knots; 0.055 gives 1.5 and 0.14 gives 2.5. Above 0.45 the level
// stays at 4.
float coat_lod(float a) {
  if (a <= 0.03f) return a / 0.03f;
  if (a <= 0.08f) return 1.0f + (a - 0.03f) / 0.05f;
  if (a <= 0.2f) return 2.0f + (a - 0.08f) / 0.12f;
  return std::min(3.0f + (a - 0.2f) / 0.25f, 4.0f);
}

// Returns the scale and bias for a specular colour from a fitted curve. Whatever nv is, the two
// add up to 1 - 0.55 * rough, because the term in a cancels. Nothing is clamped: at rough = 1 the
// bias is about -0.0024.
F2 env_brdf(float rough, float nv) {
  const F4 r{rough * -1.0f + 1.0f, rough * -0.0275f + 0.0425f, rough * -0.572f + 1.04f, rough * 0.022f - 0.04f};
  const float a = std::min(r[0] * r[0], std::exp2(-9.28f * nv)) * r[0] + r[1];
  return {-1.04f * a + r[2], 1.04f * a + r[3]};
}

// Repeatable pseudo-random value in [0, 1) for a point; (0, 0) gives exactly 0.
float rain_hash(F2 p) {
  F2 q{fractf(p[0] * 0.1031f), fractf(p[1] * 0.1030f)};
  // s is taken from both components before either is shifted, so the order of these two steps
  // matters.
  const float s = q[0] * (q[1] + 33.33f) + q[1] * (q[0] + 33.33f);
  q = {q[0] + s, q[1] + s};
  return fractf((q[0] + q[1]) * q[0]);
}

// Blends the hashes of the four surrounding grid corners. Neighbouring cells share corners, so the
// result is continuous, and at a whole-numbered point it equals that point's hash.
float rain_noise(F2 p) {
  const F2 i{std::floor(p[0]), std::floor(p[1])};
  const F2 f{fractf(p[0]), fractf(p[1])};
  const F2 u{f[0] * f[0] * (3 - 2 * f[0]), f[1] * f[1] * (3 - 2 * f[1])};
  const float a = rain_hash(i), b = rain_hash({i[0] + 1, i[1]}), c = rain_hash({i[0], i[1] + 1}),
              d = rain_hash({i[0] + 1, i[1] + 1});
  const float ab = a + (b - a) * u[0], cd = c + (d - c) * u[0];
  return ab + (cd - ab) * u[1];
}

// Sums the slopes of four travelling waves. Each entry holds a direction in x and y, a slope
// amplitude and a spatial frequency. The amplitudes add up to 0.032, and the directions are about
// unit length, which bounds the result.
F2 water_slope(F2 p, float ph) {
  constexpr F4 waves[4] = {{0.80f, 0.60f, 0.011f, 1.9f}, {-0.55f, 0.83f, 0.009f, 2.7f},
                           {0.20f, -0.98f, 0.007f, 1.1f}, {-0.95f, -0.31f, 0.005f, 3.4f}};
  // Whole turns per cycle, so the pattern at ph = 1 equals the one at ph = 0; a fractional value
  // would make the loop jump.
  constexpr float turns[4] = {1, -2, 1, 3};
  const float t = ph * 6.2831853f;
  F2 s{0, 0};
  for (int i = 0; i < 4; ++i) {
    const auto& w = waves[i];
    const float c = std::cos((p[0] * w[0] + p[1] * w[1]) * w[3] + turns[i] * t);
    s[0] += w[0] * w[2] * c;
    s[1] += w[1] * w[2] * c;
  }
  return s;
}

// Returns the surface tilt in x and y and the ring strength. The ground is split into 1.4 wide
// cells with at most one ring each, so only the point's own cell is looked up.
F3 rain_rings(F2 p, float t, float density, float dist) {
  const float fade = 1.0f - sstep(10, 24, dist);
  if (fade <= 0 || density <= 0) return {0, 0, 0};
  const F2 cell{std::floor(p[0] / 1.4f), std::floor(p[1] / 1.4f)};
  // The cell's hash decides once whether it has a ring, so density is roughly the share of cells
  // that do.
  if (rain_hash(cell) > density) return {0, 0, 0};
  const float h2 = rain_hash({cell[0] + 7.1f, cell[1] + 3.7f});
  const float h3 = rain_hash({cell[0] + 1.9f, cell[1] + 9.3f});
  // The centre stays between 0.3 and 0.7 of the cell, at least 0.42 from its border. The crest
  // grows to 0.34 at most, so it does not reach the next cell.
  const F2 centre{(cell[0] + 0.3f + 0.4f * h2) * 1.4f, (cell[1] + 0.3f + 0.4f * h3) * 1.4f};
  // The hashes shift the phase, so cells do not start their rings together; each repeats after 1 /
  // 0.9 time units.
  const float age = fractf(t * 0.9f + h2 * 5.3f + h3);
  const F2 d{p[0] - centre[0], p[1] - centre[1]};
  const float r = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  const float x = (r - 0.34f * age) / (0.03f + 0.03f * age);
  // At age 0.5 the crest is at radius 0.17, 0.045 wide and at a quarter strength. The squared
  // factor reaches 0 as age nears 1, so the restart does not pop.
  const float ring = std::exp(-(x * x)) * (1 - age) * (1 - age);
  // Avoids 0 / 0 at the exact centre.
  const float m = std::max(r, 0.001f);
  return {d[0] / m * ring * 0.35f * fade, d[1] / m * ring * 0.35f * fade, ring * fade};
}

// The pure section of the scene shader, between its two marker lines.
std::string reflection_maths() {
  const std::string_view src = classes::kSceneShaderSource;
  const auto from = src.find("// -- reflection maths (no bindings) --");
  const auto to = src.find("// -- end of reflection maths --");
  // A renamed marker yields an empty string, which the test turns into a failure.
  if (from == std::string_view::npos || to == std::string_view::npos) return {};
  return std::string(src.substr(from, to - from));
}

// Each case owns four vec4 slots. The first two hold the inputs and are overwritten by results, so
// a and b are read before any write. The constants stand here because the extracted section does
// not declare them.
constexpr std::string_view kProbe = R"(
const MIN_DIV: f32 = 0.0001;
const MIN_DIST: f32 = 0.001;
const TAU: f32 = 6.2831853;
@group(0) @binding(0) var<storage, read_write> io: array<vec4<f32>>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let a = io[id.x * 4u];
  let b = io[id.x * 4u + 1u];
  io[id.x * 4u] = vec4<f32>(face_uv_k(b.xyz, i32(b.w), 0.900404), coat_lod(a.w), rain_hash(a.xy));
  io[id.x * 4u + 1u] = vec4<f32>(env_brdf(a.z, fract(a.w * 7.0)), rain_noise(a.xy), 0.0);
  io[id.x * 4u + 2u] = vec4<f32>(water_slope(a.xy, a.z), 0.0, 0.0);
  io[id.x * 4u + 3u] = vec4<f32>(rain_rings(a.xy, a.z * 3.0, 0.9, a.w * 30.0), 0.0);
}
)";

TEST(ReflectionShaderFunctions, CpuMirrorsMatchTheShader) {
  const auto& device = gpu::testing::test_device();
  ASSERT_TRUE(device);
  const std::string maths = reflection_maths();
  ASSERT_FALSE(maths.empty());
  auto module = gpu::testing::compile_wgsl("reflection maths",
                                           classes::constants_wgsl() + classes::faces_wgsl() + maths + std::string(kProbe));
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = device.create_compute_pipeline({"reflection maths", *module, "main"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  // (p.xy, phase or time, alpha or distance share), (direction, face)
  const std::vector<std::pair<F4, F4>> cases{
      {{0.3f, 0.7f, 0.25f, 0.0f}, {1.0f, 0.2f, -0.1f, 0}},    {{12.5f, -3.25f, 0.5f, 0.03f}, {-1.0f, 0.5f, 0.3f, 1}},
      {{-40.1f, 8.8f, 0.9f, 0.45f}, {0.2f, 0.1f, 1.0f, 2}},   {{101.7f, 55.3f, 0.1f, 0.6f}, {0.3f, -0.2f, -1.0f, 3}},
      {{-7.7f, -9.9f, 0.75f, 0.1f}, {0.1f, 1.0f, 0.4f, 4}},   {{3.3f, 2.2f, 0.0f, 0.2f}, {-0.3f, -1.0f, 0.2f, 5}},
      {{0.05f, 0.95f, 0.33f, 0.055f}, {1.0f, 1.0f, 0.0f, 0}}, {{250.0f, -130.0f, 0.6f, 0.7f}, {0.5f, 0.5f, 0.5f, 4}},
  };
  std::vector<F4> io(cases.size() * 4);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    io[i * 4] = cases[i].first;
    io[i * 4 + 1] = cases[i].second;
  }
  // Eight cases of four 16-byte vectors make 512 bytes. F4 must stay tightly packed to match the
  // shader's vec4<f32>.
  const std::uint64_t bytes = io.size() * sizeof(F4);
  const auto data = device.create_buffer({"reflection io", bytes, bu::kStorage | bu::kCopyDst | bu::kCopySrc});
  device.write_buffer(data, 0, std::span(reinterpret_cast<const std::uint8_t*>(io.data()), bytes));
  const gpu::BindGroupEntry entry{0, data, 0, 0, {}, {}};
  const auto group = device.create_bind_group("reflection io", pipeline->bind_group_layout(0), std::span(&entry, 1));
  // A buffer mapped for reading can otherwise only be a copy target, so the storage buffer's
  // results go through this second one.
  const auto readback = device.create_buffer({"reflection readback", bytes, bu::kMapRead | bu::kCopyDst});
  auto encoder = device.create_command_encoder("reflection maths");
  auto pass = encoder.begin_compute_pass("reflection maths");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // With a workgroup size of 1, each invocation's id.x is its case index.
  pass.dispatch(static_cast<std::uint32_t>(cases.size()));
  pass.end();
  encoder.copy_buffer_to_buffer(data, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands))));
  ASSERT_TRUE(readback.map_read(0, bytes));
  std::vector<F4> out(io.size());
  // Copied out before unmap, which ends the life of the mapped range.
  std::memcpy(out.data(), readback.mapped_range(0, bytes)->data(), bytes);
  readback.unmap();

  // The bound has an absolute and a relative part: tol = 1e-5 at a wanted value of 4 allows 5e-5.
  const auto near = [](float got, float want, float tol, const char* what, std::size_t i) {
    EXPECT_NEAR(got, want, tol + tol * std::fabs(want)) << what << " case " << i;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& a = cases[i].first;
    const auto& b = cases[i].second;
    const F2 uv = face_uv({b[0], b[1], b[2]}, static_cast<int>(b[3]), 0.900404f);
    near(out[i * 4][0], uv[0], 1e-5f, "face_uv u", i);
    near(out[i * 4][1], uv[1], 1e-5f, "face_uv v", i);
    near(out[i * 4][2], coat_lod(a[3]), 1e-5f, "coat_lod", i);
    // The hash amplifies the last bit of its products: a looser bound.
    near(out[i * 4][3], rain_hash({a[0], a[1]}), 2e-3f, "rain_hash", i);
    const F2 brdf = env_brdf(a[2], fractf(a[3] * 7.0f));
    near(out[i * 4 + 1][0], brdf[0], 1e-5f, "env_brdf scale", i);
    near(out[i * 4 + 1][1], brdf[1], 1e-5f, "env_brdf bias", i);
    near(out[i * 4 + 1][2], rain_noise({a[0], a[1]}), 2e-3f, "rain_noise", i);
    const F2 ws = water_slope({a[0], a[1]}, a[2]);
    near(out[i * 4 + 2][0], ws[0], 1e-5f, "water_slope x", i);
    near(out[i * 4 + 2][1], ws[1], 1e-5f, "water_slope y", i);
    // The factors 3.0, 0.9 and 30.0 repeat those in kProbe and must change together. A share of
    // 0.6 gives a distance of 18, inside the fade.
    const F3 rr = rain_rings({a[0], a[1]}, a[2] * 3.0f, 0.9f, a[3] * 30.0f);
    for (std::size_t k = 0; k < 3; ++k) near(out[i * 4 + 3][k], rr[k], 5e-3f, "rain_rings", i);
  }
  // The lod of the mips' own widths, and its top.
  EXPECT_EQ(coat_lod(0.0f), 0.0f);
  // Knots reached by division get a few units of rounding; the values at 0 and above the top are
  // exact.
  EXPECT_FLOAT_EQ(coat_lod(0.03f), 1.0f);
  EXPECT_FLOAT_EQ(coat_lod(0.45f), 4.0f);
  EXPECT_EQ(coat_lod(0.9f), 4.0f);
  // Water slopes stay under about 0.03; rings vanish past 24 m.
  EXPECT_LT(std::hypot(water_slope({3, 4}, 0.2f)[0], water_slope({3, 4}, 0.2f)[1]), 0.035f);
  // Point (1, 1) lies in cell (0, 0), whose hash is 0, so density cannot reject it and the
  // distance alone gives the zero.
  EXPECT_EQ(rain_rings({1, 1}, 0.5f, 1.0f, 24.0f)[2], 0.0f);
}

// The glass and skid steps through the whole shader (every flag), called
// from a compute entry with their inputs: glass coverage stays within
// alpha + 0.95 (1 - alpha), and a wet skid's alpha above its alpha test's
// reference plus 0.004.
constexpr std::string_view kCoverageProbe = R"(
@group(0) @binding(30) var<storage, read_write> cov_io: array<vec4<f32>>;
@compute @workgroup_size(1)
fn coverage_probe(@builtin(global_invocation_id) id: vec3<u32>) {
  let q = cov_io[id.x];
  let alpha = q.x;
  let n = vec3<f32>(0.0, 0.0, 1.0);
  let world = vec3<f32>(0.3, 0.2, -5.0);
  let dwx = vec3<f32>(0.01, 0.0, 0.0);
  let dwy = vec3<f32>(0.0, -0.01, 0.0);
  let plain = coat(world, n, dwx, dwy, vec3<f32>(0.5), vec3<f32>(0.4) * alpha, alpha, false, true, false);
  let layered = coat(world, n, dwx, dwy, vec3<f32>(0.5), vec3<f32>(0.4) * alpha, alpha, true, true, false);
  var o: Object;
  o.refl = vec4<f32>(REFL_SKID, 0.0, 0.0, q.y);
  o.shadow_on = vec4<f32>(0.0, 0.0, 0.0, q.z);
  let skid = wet_road(vec3<f32>(1.0, 0.0, -4.0), o, vec3<f32>(0.2), vec3<f32>(0.2), alpha, true);
  cov_io[id.x] = vec4<f32>(plain.a, layered.a, skid.a, 0.0);
}
)";

TEST(ReflectionShaderFunctions, GlassCoverageAndSkidAlphaFloor) {
  const auto& device = gpu::testing::test_device();
  ASSERT_TRUE(device);
  auto module = gpu::testing::compile_wgsl(
      "coverage probe", classes::build_scene_shader(classes::kAllSceneShaderFlags) + std::string(kCoverageProbe));
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = device.create_compute_pipeline({"coverage probe", *module, "coverage_probe"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  kvq_renderer::gpu::Globals g;
  g.refl = {100.0f, 0.9004040f, 0.0f, 0.03f};  // a strength that drives glass to its most
  g.cam_pos = {0.0f, 0.0f, 0.0f, 1.0f};
  g.rain = {1.5f, 2.0f, 0.0f, 0.0f};
  g.rain_zenith = {0.3f, 0.4f, 0.6f, 0.0f};
  g.rain_horizon = {0.7f, 0.7f, 0.7f, 0.0f};
  namespace bu = gpu::buffer_usage;
  const auto globals = device.create_buffer({"probe globals", sizeof g, bu::kUniform | bu::kCopyDst});
  device.write_buffer(globals, 0, std::span(reinterpret_cast<const std::uint8_t*>(&g), sizeof g));
  gpu::TextureDesc td;
  td.label = "probe faces";
  td.width = td.height = 16;
  td.layers = 6;
  // The full chain for 16 texels, 16 down to 1, whose last level is the 4 that coat_lod tops out
  // at.
  td.mip_levels = 5;
  td.usage = gpu::texture_usage::kTextureBinding | gpu::texture_usage::kCopyDst;
  const auto faces = device.create_texture(td);
  const std::vector<std::uint8_t> white(16 * 16 * 4, 255);
  for (std::uint32_t l = 0; l < 6; ++l) device.write_texture_layer(faces, l, white, 64, 16, 16);
  const auto sampler = device.create_linear_clamp_sampler("probe sampler");
  // (alpha, wetness, alpha test reference in bytes)
  const std::vector<F4> cases{{0.0f, 1.0f, 0.0f, 0}, {0.3f, 1.0f, 60.0f, 0}, {0.6f, 1.0f, 128.0f, 0},
                              {0.55f, 0.9f, 140.0f, 0}, {1.0f, 0.5f, 250.0f, 0}, {0.9f, 1.0f, 200.0f, 0}};
  // One vector per case here: the probe reads its input and writes the three alphas over it.
  const std::uint64_t bytes = cases.size() * sizeof(F4);
  const auto data = device.create_buffer({"coverage io", bytes, bu::kStorage | bu::kCopyDst | bu::kCopySrc});
  device.write_buffer(data, 0, std::span(reinterpret_cast<const std::uint8_t*>(cases.data()), bytes));
  // The layout comes from the pipeline, so these entries must match the bindings that
  // coverage_probe reaches; a new one used by coat or wet_road needs an entry here.
  const gpu::BindGroupEntry entries[] = {{0, globals, 0, 0, {}, {}},
                                         {5, {}, 0, 0, faces.create_view(gpu::ViewDimension::D2Array), {}},
                                         {3, {}, 0, 0, {}, sampler},
                                         {30, data, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("coverage probe", pipeline->bind_group_layout(0), entries);
  const auto readback = device.create_buffer({"coverage readback", bytes, bu::kMapRead | bu::kCopyDst});
  auto encoder = device.create_command_encoder("coverage probe");
  auto pass = encoder.begin_compute_pass("coverage probe");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch(static_cast<std::uint32_t>(cases.size()));
  pass.end();
  encoder.copy_buffer_to_buffer(data, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands))));
  ASSERT_TRUE(readback.map_read(0, bytes));
  std::vector<F4> out(cases.size());
  std::memcpy(out.data(), readback.mapped_range(0, bytes)->data(), bytes);
  readback.unmap();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const float a = cases[i][0];
    // The highest coverage allowed: alpha 0.3 gives 0.3 + 0.95 * 0.7 = 0.965, and alpha 1 stays 1.
    const float most = a + 0.95f * (1.0f - a);
    EXPECT_LE(out[i][0], most + 1e-6f) << "glass case " << i;
    // The upper bound alone would also pass for glass that adds no coverage, so the plain pane
    // must actually reach it.
    EXPECT_NEAR(out[i][0], most, 1e-5f) << "glass at its most, case " << i;
    EXPECT_LE(out[i][1], most + 1e-6f) << "layered glass case " << i;
    // The reference comes in bytes. For alpha 0.3 and reference 60 the floor is 60 / 255 + 0.004,
    // about 0.239. For alpha 0.55 and reference 140 that sum is about 0.553, above the alpha
    // itself, so min takes 0.55.
    const float floor = std::min(a, cases[i][2] / 255.0f + 0.004f);
    EXPECT_GE(out[i][2], floor - 1e-6f) << "skid case " << i;
    EXPECT_LE(out[i][2], 1.0f) << "skid case " << i;
  }
}

}  // namespace reflection_function_tests
