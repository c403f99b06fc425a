/*
 * Runs the scene shader's shadow and light functions in small compute probes and checks the
 * numbers they return. The first test fills the uniform blocks, evaluates a table of points on the
 * GPU and compares every lane with C++ twins of the same formulas. The second runs the receiving
 * functions with zeroed blocks, then with a sun cascade, then with a contact car, and compares
 * against expected values. Both append a probe entry point to the built scene shader and use one
 * storage buffer for input and output. A formula changed in the shader has to be changed in its
 * twin as well.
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
#include "kvq_renderer/gpu/contacts.hpp"
#include "kvq_renderer/gpu/csm.hpp"
#include "kvq_renderer/gpu/lamps.hpp"
#include "kvq_renderer/gpu/spot.hpp"

namespace shadow_function_tests {

namespace gpu = kvq_platform::gpu;
namespace bu = gpu::buffer_usage;
using namespace kvq_renderer::gpu;
using V3 = kvq_base::geometry::Vec3;

// Lavapipe may build the whole-flag shader at its first dispatch; on a loaded
// machine that takes longer than the device's default wait.
constexpr std::chrono::seconds kProbeWait{120};

// ---- CPU twins of the shader's pure functions ----

float sdot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 ssub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float slen(const V3& v) { return std::sqrt(sdot(v, v)); }
V3 xyz(const Vec4& v) { return {v[0], v[1], v[2]}; }
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
float mixf(float a, float b, float t) { return a + (b - a) * t; }

// dir[3] holds the cascade count and info[i][2] the distance where cascade i ends. The comparison
// includes the end itself, so with ends 40, 140 and 400 a distance of 40 gives cascade 1.
// Distances past the last end stay in the last cascade.
int twin_cascade(const csm::Csm& c, float vd) {
  int k = 0;
  for (int i = 0; i < static_cast<int>(c.dir[3]) - 1; ++i) {
    if (vd >= c.info[static_cast<std::size_t>(i)][2]) k = i + 1;
  }
  return k;
}
// Blends over the last eighth of a cascade: with an end of 40 the band runs from 35 to 40, and
// 37.5 gives 0.5. The last cascade has no successor and returns 0.
float twin_blend(const csm::Csm& c, int k, float vd) {
  if (k + 1 >= static_cast<int>(c.dir[3])) return 0.0f;
  const float end = c.info[static_cast<std::size_t>(k)][2];
  return std::clamp((vd - end * 0.875f) / (end * 0.125f), 0.0f, 1.0f);
}
// Rises from 0 at params[1] to 1 at the last cascade's end: with 240 and 400, a distance of 300
// gives 60 / 160 = 0.375. Needs at least one cascade, because the count minus one is the index.
// The 0.001 floor keeps the divisor positive when both distances meet.
float twin_far_fade(const csm::Csm& c, float vd) {
  const float last = c.info[static_cast<std::size_t>(c.dir[3]) - 1][2];
  return std::clamp((vd - c.params[1]) / std::max(last - c.params[1], 0.001f), 0.0f, 1.0f);
}

// Sums the spots at point w with normal n and tints the sum 1 : 0.9 : 0.7. No shadow map is read
// here, so the blocks in the test must leave the spot's shadow out of the result too.
V3 twin_spot(const spot::Spots& s, const V3& w, const V3& n, float floor_nl) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(s.params[0]); ++i) {
    const V3 lv = ssub(xyz(s.pos[i]), w);
    // The 0.3 floor avoids dividing by zero at the lamp itself; closer than that, l is shorter
    // than a unit vector, which lowers both dot products below.
    const float dist = std::max(slen(lv), 0.3f);
    const V3 l{lv[0] / dist, lv[1] / dist, lv[2] / dist};
    // l points from the surface to the lamp and dir away from the lamp, hence the minus sign.
    // params[1] and params[2] are cosines, the outer edge first, because the cosine grows towards
    // the axis.
    const float cone = smoothstep(s.params[1], s.params[2], -sdot(l, xyz(s.dir[i])));
    if (cone <= 0.0f) continue;
    const float r = std::clamp(1.0f - dist / s.params[3], 0.0f, 1.0f);
    if (r <= 0.0f) continue;
    // Dims the near field: 0.15 at the lamp, 0.575 at distance 10 and full from 20 on.
    const float fore = mixf(0.15f, 1.0f, smoothstep(0.0f, 20.0f, dist));
    sum += s.pos[i][3] * cone * r * r / (1.0f + (dist / 25.0f) * (dist / 25.0f)) * fore *
           mixf(floor_nl, 1.0f, std::clamp(sdot(n, l), 0.0f, 1.0f));
  }
  return {sum, sum * 0.9f, sum * 0.7f};
}

// Adds up the lamps whose radius reaches w. In case 0 lamp 0 hangs 6 above with radius 12, so r is
// 0.5, the weight is 0.5, and red becomes 1.0 * 0.5 * 1.3 = 0.65.
Vec4 twin_lamp(const lamps::Lamps& l, const V3& w, const V3& n, float floor_nl) {
  V3 sum{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(l.params[0]); ++i) {
    // The radius may carry a negative sign, as lamp 1 does in the test; only its size counts for
    // the light.
    const float radius = std::fabs(l.pos[i][3]);
    const V3 lv = ssub(xyz(l.pos[i]), w);
    const float dist = slen(lv);
    if (dist >= radius) continue;
    const float m = std::max(dist, 0.001f);
    const V3 d{lv[0] / m, lv[1] / m, lv[2] / m};
    // d[1] is the upward part of the direction to the lamp, so a lamp level with the point or
    // below it adds nothing.
    const float cone = smoothstep(0.1f, 0.55f, d[1]);
    const float r = 1.0f - dist / radius;
    const float wt = cone * r * r * (3.0f - 2.0f * r) * mixf(floor_nl, 1.0f, std::clamp(sdot(n, d), 0.0f, 1.0f));
    for (std::size_t a = 0; a < 3; ++a) sum[a] += l.col[i][a] * wt;
  }
  return {sum[0] * l.params[2], sum[1] * l.params[2], sum[2] * l.params[2], 0.0f};
}

// Signed distance to a rounded rectangle with half sizes hx and hy, negative inside. The corner
// radius is 0.4 of the smaller half size. With 0.9 and 2.2 the centre gives -0.54 - 0.36 = -0.9,
// the distance to the nearer side.
float twin_sdf(float qx, float qy, float hx, float hy) {
  const float rc = std::min(hx, hy) * 0.4f;
  const float px = std::fabs(qx) - (hx - rc), py = std::fabs(qy) - (hy - rc);
  return std::sqrt(std::max(px, 0.0f) * std::max(px, 0.0f) + std::max(py, 0.0f) * std::max(py, 0.0f)) +
         std::min(std::max(px, py), 0.0f) - rc;
}

// Returns the share of light that is left after the contact cars, 1 when none is near. Each car
// multiplies the result, so the order of the cars doesn't matter beyond rounding.
float twin_keep(const contacts::Contacts& c, const V3& w, const V3& n) {
  float keep = 1.0f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(c.params[0]); ++i) {
    const V3 d = ssub(w, xyz(c.pos[i]));
    // Skips cars out of reach by a cheap sphere test. The cut is part of the formula, so the
    // margin has to match the shader's: half sizes 0.9 and 2.2 give a limit of 4.6.
    if (slen(d) > c.pos[i][3] + c.ax[i][3] + 1.5f) continue;
    const float facing = smoothstep(0.5f, 0.85f, sdot(n, xyz(c.ay[i])));
    if (facing <= 0.0f) continue;
    // Moves the offset into the car's own axes: q[0] and q[2] lie in the footprint plane and q[1]
    // is the height along ay.
    const V3 q{sdot(d, xyz(c.ax[i])), sdot(d, xyz(c.ay[i])), sdot(d, xyz(c.az[i]))};
    const float r = c.ay[i][3];
    const float gap = std::max(0.5f * r - q[1], 0.03f);
    const float kg = 1.0f / (1.0f + (gap / 0.6f) * (gap / 0.6f));
    const float sd = twin_sdf(q[0], q[2], c.pos[i][3], c.ax[i][3]);
    const float h = gap + c.params[2];
    // t runs from -1 far outside the footprint to 1 deep inside it. On the outline sd is 0, so t
    // is 0 and under is exactly 0.5.
    const float t = -sd / std::sqrt(sd * sd + h * h);
    // The factor is 1 / pi, which brings under into 0 to 1. The inner max keeps rounding of t * t
    // just above 1 from giving the root a negative argument.
    const float under = 0.5f + (std::asin(t) + t * std::sqrt(std::max(1.0f - t * t, 0.0f))) * 0.31830988f;
    // Joins two coverages as 1 - (1 - a)(1 - b), so the sum can't pass 1 as plain addition could.
    // The same form joins body and wheels below.
    const float body = 1.0f - (1.0f - under) * (1.0f - c.params[3] * std::exp(-std::max(sd, 0.0f) / 0.35f));
    const float gw = std::max(-q[1], 0.0f) / 0.3f;
    const float kw = 1.0f / (1.0f + gw * gw);
    float wh = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
      // Two wheels share one Vec4 as x, z pairs. For car 0, k = 3 reads lanes 2 and 3 of
      // wheels[1].
      const auto& wv = c.wheels[2 * i + k / 2];
      const float cx = wv[(k % 2) * 2], cz = wv[(k % 2) * 2 + 1];
      const float ex = (q[0] - cx) / std::max(0.55f * r, 0.001f), ez = (q[2] - cz) / std::max(0.95f * r, 0.001f);
      const float a = ex * ex + ez * ez;
      // Takes the strongest wheel instead of a sum, so wh stays at most 1, reached at a wheel's
      // centre.
      wh = std::max(wh, 0.4f * std::exp(-3.0f * a) + 0.6f * std::exp(-9.0f * a));
    }
    const float occ = 1.0f - (1.0f - body * kg) * (1.0f - wh * kw);
    keep *= 1.0f - c.params[1] * facing * occ;
  }
  return keep;
}

float twin_presence(const contacts::Contacts& c, const V3& w) {
  float best = 0.0f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(c.params[0]); ++i) {
    const V3 d = ssub(w, xyz(c.pos[i]));
    if (slen(d) > c.pos[i][3] + c.ax[i][3] + 3.5f) continue;
    const float s = twin_sdf(sdot(d, xyz(c.ax[i])), sdot(d, xyz(c.az[i])), c.pos[i][3], c.ax[i][3]);
    best = std::max(best, 1.0f - smoothstep(0.15f, 0.9f, s));
  }
  return best;
}

// (uv, depth, edge), or all -1 outside.
Vec4 twin_persp(const Mat4& m, const V3& w, float near, float far, float texel, float bias_m) {
  Vec4 p{};
  // The matrix is stored column by column, so row r takes elements r, 4 + r, 8 + r and 12 + r.
  for (std::size_t r = 0; r < 4; ++r) p[r] = m[r] * w[0] + m[4 + r] * w[1] + m[8 + r] * w[2] + m[12 + r];
  const Vec4 out{-1, -1, -1, -1};
  // Leaving before the division keeps points behind the light, where p[3] is negative or zero,
  // from being mirrored into the map.
  if (p[3] <= near) return out;
  const float x = p[0] / p[3], y = p[1] / p[3], z = p[2] / p[3];
  // v is flipped because clip space y points up while texture rows run down.
  const float u = x * 0.5f + 0.5f, v = 0.5f - y * 0.5f;
  if (u < 0 || u > 1 || v < 0 || v > 1 || z > 1) return out;
  // Turns a bias in world units into depth units with the slope of perspective depth, far * near /
  // ((far - near) * w * w). At w = 10 with planes 0.8 and 80, a total bias of 0.065 becomes about
  // 0.0005.
  const float bias = (bias_m + 1.5f * texel) * far * near / ((far - near) * p[3] * p[3]);
  return {u, v, z - bias, std::max(std::fabs(x), std::fabs(y))};
}

constexpr std::string_view kProbe = R"(
@group(0) @binding(30) var<storage, read_write> probe_io: array<vec4<f32>>;
@compute @workgroup_size(1)
fn shadow_probe(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x * 6u;
  let world = probe_io[i].xyz;
  let vd = probe_io[i].w;
  let n = probe_io[i + 1u].xyz;
  let c = csm_cascade(vd);
  probe_io[i + 2u] = vec4<f32>(f32(c), csm_blend(c, vd), csm_far_fade(vd), contact_presence(world));
  probe_io[i + 3u] = vec4<f32>(spot_light(world, n, FLOOR_TRACK), contact_keep(world, n));
  probe_io[i + 4u] = lamp_light(world, n, FLOOR_TRACK);
  let q = persp_coord(spots.mat * vec4<f32>(world, 1.0), spots.shadow.z, spots.shadow.w, 0.01, SPOT_BIAS_M);
  probe_io[i + 5u] = select(vec4<f32>(-1.0), vec4<f32>(q.uv, q.depth, q.edge), q.inside);
}
)";

// Uploads the bytes of T as they stand, so T needs the layout of the WGSL uniform block and must
// hold no pointers.
template <typename T>
gpu::Buffer uniform_of(const gpu::Device& device, const T& value) {
  auto b = device.create_buffer({"probe block", sizeof(T), bu::kUniform | bu::kCopyDst});
  device.write_buffer(b, 0, std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
  return b;
}

TEST(ShadowShaderFunctions, MatchTheirCpuTwins) {
  const auto& device = gpu::testing::test_device();
  ASSERT_TRUE(device);
  const std::uint32_t mask = classes::scene_shader_flags("CSM") | classes::scene_shader_flags("SPOT") |
                             classes::scene_shader_flags("LAMPS") | classes::scene_shader_flags("CONTACT");
  auto module = gpu::testing::compile_wgsl("shadow probe", classes::build_scene_shader(mask) + std::string(kProbe));
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = device.create_compute_pipeline({"shadow probe", *module, "shadow_probe"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;

  csm::Csm c{};
  c.dir = {0.0f, -1.0f, 0.0f, 3.0f};
  // Lane 2 holds the cascade ends 40, 140 and 400, which the view distances in the case table are
  // chosen around.
  c.info = {Vec4{0.1f, 300.0f, 40.0f, 0.0f}, Vec4{0.3f, 400.0f, 140.0f, 0.0f}, Vec4{0.8f, 900.0f, 400.0f, 0.0f}};
  c.params = {0.6f, 240.0f, 0.0f, 0.25f};
  spot::Spots s{};
  s.pos[0] = {0.0f, 1.0f, 0.0f, 1.0f};
  s.dir[0] = {0.0f, 0.0f, 1.0f, 0.0f};
  s.pos[1] = {1.5f, 1.0f, 0.0f, 0.8f};
  // Tilted 15 degrees down: the lanes are -sin 15 and cos 15, so the direction keeps unit length
  // as the cone test needs.
  s.dir[1] = {0.0f, -0.2588190f, 0.9659258f, 0.0f};
  // Two spots, cone cosines of 17 and 6 degrees, and a range of 70.
  s.params = {2.0f, 0.9563048f, 0.9945219f, 70.0f};
  s.shadow = {0.0f, 0.00078911f, 0.8f, 80.0f};
  // The planes 0.8 and 80 appear again in s.shadow and in the twin_persp call; all three must
  // agree for the depth bias to match.
  s.mat = spot::headlight_light_matrix({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.8f, 80.0f);
  lamps::Lamps l{};
  l.pos[0] = {0.0f, 6.0f, 10.0f, 12.0f};
  l.col[0] = {1.0f, 0.8f, 0.5f, 0.0f};
  // The negative radius checks that the shader drops the sign as twin_lamp does.
  l.pos[1] = {4.0f, 5.0f, 20.0f, -8.0f};
  l.col[1] = {0.5f, 0.5f, 1.0f, 0.0f};
  l.params = {2.0f, 0.65f, 1.3f, 1.0f / 512.0f};
  contacts::Contacts k{};
  k.pos[0] = {0.0f, 0.0f, 10.0f, 0.9f};
  k.ax[0] = {1.0f, 0.0f, 0.0f, 2.2f};
  k.ay[0] = {0.0f, 1.0f, 0.0f, 0.33f};
  k.az[0] = {0.0f, 0.0f, 1.0f, 0.0f};
  k.wheels[0] = {-0.8f, 1.4f, 0.8f, 1.4f};
  k.wheels[1] = {-0.8f, -1.4f, 0.8f, -1.4f};
  k.params = {1.0f, 0.85f, 0.2f, 0.35f};

  struct Case {
    V3 world;
    float vd;
    V3 n;
  };
  const V3 up{0.0f, 1.0f, 0.0f};
  const std::vector<Case> cases{
      {{0.0f, 0.0f, 10.0f}, 10.0f, up},         // under the car body, lamp 0 above
      {{0.8f, 0.0f, 11.4f}, 34.0f, up},         // a tyre patch, cascade 0 at 0.85 of its end
      {{1.2f, 0.0f, 10.0f}, 35.0f, up},         // beside the body, blending 0.875 -> at the start
      {{0.0f, 0.0f, 20.0f}, 37.5f, up},         // in the spot pool, half blended
      {{0.0f, 0.9f, 0.2f}, 40.0f, {0, 0, -1}},  // next to the lamp, exactly at the first split
      {{3.0f, 0.0f, 18.0f}, 139.9f, up},        // baked lamp, cascade 1 near its end
      {{0.0f, 0.0f, -5.0f}, 300.0f, up},        // behind the spot, in the far fade
      {{20.0f, 0.0f, 30.0f}, 399.0f, up},       // outside the spot cone, the last cascade
      {{0.0f, 1.0f, 85.0f}, 500.0f, up},        // past the spot's far plane and the last split
      {{0.5f, 0.0f, 0.5f}, 0.2f, {0.6f, 0.8f, 0.0f}},
  };
  std::vector<Vec4> io(cases.size() * 6);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    io[i * 6] = {cases[i].world[0], cases[i].world[1], cases[i].world[2], cases[i].vd};
    io[i * 6 + 1] = {cases[i].n[0], cases[i].n[1], cases[i].n[2], 0.0f};
  }
  const std::uint64_t bytes = io.size() * sizeof(Vec4);
  auto data = device.create_buffer({"probe io", bytes, bu::kStorage | bu::kCopyDst | bu::kCopySrc});
  device.write_buffer(data, 0, std::span(reinterpret_cast<const std::uint8_t*>(io.data()), bytes));
  gpu::TextureDesc td;
  td.label = "probe spot map";
  td.format = gpu::TextureFormat::Depth32Float;
  td.usage = gpu::texture_usage::kTextureBinding;
  // The map is never drawn to. It is here because the bind group needs an entry for it.
  const auto spot_map = device.create_texture(td);
  gpu::SamplerDesc sd;
  sd.label = "probe compare";
  sd.compare_less_equal = true;
  const auto compare = device.create_sampler(sd);
  const auto csm_b = uniform_of(device, c);
  const auto spots_b = uniform_of(device, s);
  const auto lamps_b = uniform_of(device, l);
  const auto contacts_b = uniform_of(device, k);
  // The layout is taken from the pipeline, so this list has to fit the bindings that the probe's
  // entry point reaches. A probe that calls a function with another resource needs another entry.
  const gpu::BindGroupEntry entries[] = {
      {8, csm_b, 0, 0, {}, {}},        {11, spots_b, 0, 0, {}, {}},
      {20, lamps_b, 0, 0, {}, {}},     {24, contacts_b, 0, 0, {}, {}},
      {10, {}, 0, 0, spot_map.create_view(), {}}, {7, {}, 0, 0, {}, compare},
      {30, data, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("probe", pipeline->bind_group_layout(0), entries);
  auto readback = device.create_buffer({"probe readback", bytes, bu::kMapRead | bu::kCopyDst});
  auto encoder = device.create_command_encoder("probe");
  auto pass = encoder.begin_compute_pass("probe pass");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch(static_cast<std::uint32_t>(cases.size()));
  pass.end();
  encoder.copy_buffer_to_buffer(data, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << commands.error().text;
  ASSERT_TRUE(device.wait_for(device.submit(std::move(*commands)), kProbeWait));
  ASSERT_TRUE(readback.map_read(0, bytes, kProbeWait));
  const auto range = readback.mapped_range(0, bytes);
  ASSERT_TRUE(range);
  std::vector<Vec4> out(io.size());
  // The results are copied out first, since the mapped range is no longer valid after unmap.
  std::memcpy(out.data(), range->data(), bytes);
  readback.unmap();

  // The tolerance has a fixed and a relative part, because GPU and CPU round differently: an
  // expected 1 may be off by 0.0004, an expected 0 by 0.0002.
  const auto near = [](const Vec4& got, const Vec4& want, const char* what, std::size_t i) {
    for (std::size_t a = 0; a < 4; ++a) {
      EXPECT_NEAR(got[a], want[a], 2e-4f + 2e-4f * std::fabs(want[a])) << what << " case " << i << " lane " << a;
    }
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& w = cases[i].world;
    const auto& n = cases[i].n;
    const int cascade = twin_cascade(c, cases[i].vd);
    near(out[i * 6 + 2],
         {static_cast<float>(cascade), twin_blend(c, cascade, cases[i].vd), twin_far_fade(c, cases[i].vd),
          twin_presence(k, w)},
         "cascade, blend, fade, presence", i);
    const V3 sp = twin_spot(s, w, n, 0.45f);
    near(out[i * 6 + 3], {sp[0], sp[1], sp[2], twin_keep(k, w, n)}, "spot, contact", i);
    near(out[i * 6 + 4], twin_lamp(l, w, n, 0.45f), "lamp", i);
    near(out[i * 6 + 5], twin_persp(s.mat, w, 0.8f, 80.0f, 0.01f, 0.05f), "persp", i);
  }
  // The table reaches what it means to: a split end belongs to the next
  // cascade, blending starts at 0.875, the contact darkens under the body.
  EXPECT_EQ(out[4 * 6 + 2][0], 1.0f);
  // Case 2 sits at 35, exactly 0.875 of 40, so the blend must still be zero.
  EXPECT_EQ(out[2 * 6 + 2][1], 0.0f);
  EXPECT_NEAR(out[3 * 6 + 2][1], 0.5f, 1e-5f);
  // At 399 the point is almost at the last cascade's end, yet there is nothing to blend into.
  EXPECT_EQ(out[7 * 6 + 2][1], 0.0f);
  EXPECT_LT(out[0 * 6 + 3][3], 0.5f);
  EXPECT_GT(out[3 * 6 + 3][0], 0.0f);
  // Case 8 lies 85 in front of the spot, past the far plane at 80, so the probe writes its outside
  // marker.
  EXPECT_EQ(out[8 * 6 + 5][0], -1.0f);
}

}  // namespace shadow_function_tests

namespace shadow_function_tests {

// The receiving functions over a few items, with the blocks as the test
// fills them; zeroed blocks must leave every value exactly as it came.
constexpr std::string_view kPlainProbe = R"(
@group(0) @binding(30) var<storage, read_write> plain_io: array<vec4<f32>>;
@compute @workgroup_size(1)
fn plain_probe(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x;
  var o: Object;
  o.lit_a = vec4<f32>(0.3, 0.25, 0.2, 1.0);
  o.lit_d = vec4<f32>(0.6, 0.6, 0.5, select(RECV_CAR, RECV_TRACK + RECV_GROUND_MARK, i % 2u == 1u));
  // Item 2 is lit by the sun itself, the others by a light 17 degrees off it.
  o.lit_dir = select(vec4<f32>(0.0, -1.0, 0.3, 0.0), vec4<f32>(0.0, -1.0, 0.0, 0.0), i == 2u);
  o.sky_on = vec4<f32>(0.0, 0.0, 0.0, 1.0);
  o.soft = vec4<f32>(0.0, 0.0, select(RECV_CAR, RECV_TRACK, i % 2u == 1u), 0.0);
  o.refl = vec4<f32>(0.0, 0.0, 1.0, 0.0);
  var v: VsOut;
  v.world = plain_io[i * 4u].xyz;
  v.color = vec4<f32>(0.6, 0.6, 0.6, 1.0);
  let n = vec3<f32>(0.0, 1.0, 0.0);
  let light = vec3<f32>(0.7, 0.6, 0.5);
  let share = csm_share(v.world);
  let vs = receiver_split(o, v.world, n, share);
  plain_io[i * 4u + 1u] = vec4<f32>(car_light(o, n, light, vs), blob_keep(v.world, 0.8, share));
  plain_io[i * 4u + 2u] = vec4<f32>(ground_shadow(v, o, n, light, vs), 0.0);
  plain_io[i * 4u + 3u] = vec4<f32>(local_lights(v, o, n, vec3<f32>(0.5), light, 1.0), 0.0);
}
)";

// Every block starts zeroed, so a test sets just the lanes it is about. Zero counts switch off the
// loops over spots, lamps and contacts.
struct PlainBlocks {
  csm::Csm c{};
  spot::Spots s{};
  lamps::Lamps l{};
  contacts::Contacts k{};
  std::array<Vec4, 9> probe{};
  Globals g{};
};

// Returns four vec4 per point, the input followed by three results, or an empty vector after
// recording a failure. ASSERT can't be used in a function that returns a value, so callers must
// check the size before indexing.
std::vector<Vec4> run_plain(const gpu::Device& device, const gpu::ComputePipeline& pipeline, const PlainBlocks& b,
                            const std::vector<V3>& points) {
  std::vector<Vec4> io;
  for (const auto& p : points) io.insert(io.end(), {Vec4{p[0], p[1], p[2], 0}, Vec4{}, Vec4{}, Vec4{}});
  const std::uint64_t bytes = io.size() * sizeof(Vec4);
  auto data = device.create_buffer({"plain io", bytes, bu::kStorage | bu::kCopyDst | bu::kCopySrc});
  device.write_buffer(data, 0, std::span(reinterpret_cast<const std::uint8_t*>(io.data()), bytes));
  gpu::TextureDesc td;
  td.label = "plain map";
  td.format = gpu::TextureFormat::Depth32Float;
  td.usage = gpu::texture_usage::kTextureBinding;
  const auto map = device.create_texture(td);
  gpu::SamplerDesc sd;
  sd.label = "plain compare";
  sd.compare_less_equal = true;
  const auto compare = device.create_sampler(sd);
  // One depth texture serves three bindings. Bindings 6 and 25 take an array view and binding 10 a
  // plain one, because the view dimension must match the shader's declaration.
  const gpu::BindGroupEntry entries[] = {
      {0, uniform_of(device, b.g), 0, 0, {}, {}},
      {8, uniform_of(device, b.c), 0, 0, {}, {}},
      {6, {}, 0, 0, map.create_view(gpu::ViewDimension::D2Array), {}},
      {7, {}, 0, 0, {}, compare},
      {11, uniform_of(device, b.s), 0, 0, {}, {}},
      {10, {}, 0, 0, map.create_view(), {}},
      {16, uniform_of(device, b.probe), 0, 0, {}, {}},
      {20, uniform_of(device, b.l), 0, 0, {}, {}},
      {24, uniform_of(device, b.k), 0, 0, {}, {}},
      {25, {}, 0, 0, map.create_view(gpu::ViewDimension::D2Array), {}},
      {30, data, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("plain", pipeline.bind_group_layout(0), entries);
  auto readback = device.create_buffer({"plain readback", bytes, bu::kMapRead | bu::kCopyDst});
  auto encoder = device.create_command_encoder("plain");
  auto pass = encoder.begin_compute_pass("plain pass");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch(static_cast<std::uint32_t>(points.size()));
  pass.end();
  encoder.copy_buffer_to_buffer(data, 0, readback, 0, bytes);
  auto commands = encoder.finish();
  // The order matters: commands is checked before it is dereferenced, and the buffer is mapped
  // only after the submitted work has finished.
  if (!commands || !device.wait_for(device.submit(std::move(*commands)), kProbeWait) ||
      !readback.map_read(0, bytes, kProbeWait)) {
    ADD_FAILURE() << "plain probe did not run";
    return {};
  }
  std::vector<Vec4> out(points.size() * 4);
  std::memcpy(out.data(), readback.mapped_range(0, bytes)->data(), bytes);
  readback.unmap();
  return out;
}

TEST(ShadowShaderFunctions, ZeroBlocksKeepTheTitlesLookAndTheBlobGivesWay) {
  const auto& device = gpu::testing::test_device();
  ASSERT_TRUE(device);
  auto module = gpu::testing::compile_wgsl(
      "plain probe", classes::build_scene_shader(classes::kAllSceneShaderFlags) + std::string(kPlainProbe));
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = device.create_compute_pipeline({"plain probe", *module, "plain_probe"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  // The probe picks the receiver by index: points 0 and 2 are cars, 1 and 3 are track. Moving a
  // point to another index changes what it tests.
  const std::vector<V3> points{{0, 0, 0}, {0, 0, 1}, {3, 0.2f, 10}, {-40, 1, 60}};
  PlainBlocks zero;
  // Identity with z negated, so a point at world z 60 gets view z -60, in front of a camera that
  // looks down the negative axis.
  zero.g.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const auto out = run_plain(device, *pipeline, zero, points);
  ASSERT_EQ(out.size(), points.size() * 4);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(out[i * 4 + 1], (Vec4{0.7f, 0.6f, 0.5f, 0.8f})) << "car light and blob, point " << i;
    EXPECT_EQ(out[i * 4 + 2], (Vec4{0.7f, 0.6f, 0.5f, 0.0f})) << "ground shadow, point " << i;
    EXPECT_EQ(out[i * 4 + 3], (Vec4{0.7f, 0.6f, 0.5f, 0.0f})) << "local lights, point " << i;
  }
  // With the sun's shadow on and no covered box the blob gives way
  // entirely; a contact car's footprint takes it too.
  PlainBlocks sun = zero;
  sun.c.dir = {0.0f, -1.0f, 0.0f, 1.0f};
  sun.c.info[0] = {0.1f, 300.0f, 100.0f, 0.0f};
  sun.c.orig = {0.0f, -1.0f, 0.0f, 1.0f};
  sun.c.params = {0.6f, 60.0f, 0.0f, 0.25f};
  // Stored by columns, this gives u = 0.5 + 0.01x, v = 0.5 + 0.01z and depth = 0.5 - 0.01y. Point
  // 3 at z = 60 gets v = 1.1 and falls outside the map; the other points land inside.
  sun.c.mats[0] = {0.01f, 0, 0, 0, 0, 0, -0.01f, 0, 0, 0.01f, 0, 0, 0.5f, 0.5f, 0.5f, 1};
  const auto s = run_plain(device, *pipeline, sun, points);
  ASSERT_EQ(s.size(), points.size() * 4);
  EXPECT_NEAR(s[1][3], 0.0f, 1e-6f) << "the blob gives way in the open";
  // The map (never drawn, all depth 0) shadows everything inside the
  // cascade: a car lit by the sun keeps the cars' floor of its direct term,
  // a car lit from 17 degrees off is not darkened, and a track face loses
  // the strength times its baked brightness.
  EXPECT_NEAR(s[2 * 4 + 1][0], 0.3f + 0.6f * 0.25f, 1e-5f);
  // The light direction (0, -1, 0.3) has length sqrt(1.09), so the upward normal receives 1 /
  // sqrt(1.09) of the direct 0.6, about 0.875 with the ambient 0.3.
  EXPECT_NEAR(s[0 * 4 + 1][0], 0.3f + 0.6f / std::sqrt(1.09f), 1e-5f);
  // The 0.6 is the strength in sun.c.params[0]; the expected value comes to about 0.346.
  EXPECT_NEAR(s[1 * 4 + 2][0], 0.7f * (1.0f - 0.6f * 0.84375f), 1e-5f);
  EXPECT_FLOAT_EQ(s[3 * 4 + 2][0], 0.7f) << "outside the cascade: lit";
  PlainBlocks contact = zero;
  // The car stands on the origin with half sizes 0.9 and 2.2, so points 0 and 1 are under it and
  // point 3 is far out of reach.
  contact.k.pos[0] = {0.0f, 0.0f, 0.0f, 0.9f};
  contact.k.ax[0] = {1.0f, 0.0f, 0.0f, 2.2f};
  contact.k.ay[0] = {0.0f, 1.0f, 0.0f, 0.33f};
  contact.k.az[0] = {0.0f, 0.0f, 1.0f, 0.0f};
  contact.k.params = {1.0f, 0.85f, 0.2f, 0.35f};
  const auto k = run_plain(device, *pipeline, contact, points);
  ASSERT_EQ(k.size(), points.size() * 4);
  EXPECT_NEAR(k[1][3], 0.0f, 1e-6f) << "the blob gives way to the contact shadow under the car";
  EXPECT_FLOAT_EQ(k[3 * 4 + 1][3], 0.8f) << "far from the car the blob stays";
  // Index 2 is point 0's ground shadow result; less than 0.42 of the incoming 0.7 may remain.
  EXPECT_LT(k[2][0], 0.7f * 0.6f) << "the contact shadow darkens a receiver under the car";
  EXPECT_FLOAT_EQ(k[3 * 4 + 2][0], 0.7f);
}

}  // namespace shadow_function_tests
