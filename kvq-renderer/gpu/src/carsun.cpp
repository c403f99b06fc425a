/*
 * Works out on the GPU how much sun each listed car gets, as a share from 0 (shaded) to 1 (lit),
 * eased over time. Per frame, car_sun_params writes the cascades and car records and returns the
 * car count, which run_car_sun then uses to dispatch one workgroup per car and copy the shares to
 * the caller's buffer. The eased shares stay in a GPU buffer indexed by car key, while two CPU
 * tables of last positions decide whether a car may ease or must start afresh.
 */
#include "kvq_renderer/gpu/carsun.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kvq_base/geometry.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gpu/prof.hpp"

namespace kvq_renderer::gpu::carsun {

namespace {

// These sizes tie the shader to the C++ side: CARS_VEC4S is 16 cars of 4 vectors each, and SAMPLES
// is 3 rings of 16 points plus a 4 x 4 body grid, 48 + 16 = 64.
constexpr std::string_view kSizes = R"(const SUN_CAR_KEYS: u32 = 256u;
const MAX_CASCADES: i32 = 4;
const CARS_VEC4S: u32 = 64u;
const SHARES: u32 = 16u;
const RING_COUNT: u32 = 3u;
const RING_POINTS: u32 = 16u;
const BODY_GRID: u32 = 4u;
const SAMPLES: u32 = 64u;
const TAU: f32 = 6.2831853;
const GOLDEN_ANGLE: f32 = 2.3999632;
)";

// Each invocation tests one point. Points 0 to 47 lie on rings on the ground round the car, 48 to
// 63 on the body at 0.8 and about 0.27 of the half sizes. A point outside its cascade has weight 0
// and drops out of the average. In cascades with a cars-only layer the reference is pulled to the
// car's own surface, so the car does not shade itself. The barrier lets invocation 0 sum what the
// others wrote. A share drops only if body and rings are both shaded: 0.8 and 0.85 give goal 0,
// while a body shade of 0.35 or less gives 1.
constexpr std::string_view kCarSunText = R"(
struct Params {
  mats: array<mat4x4<f32>, 4>,
  info: array<vec4<f32>, 4>,
  misc: vec4<f32>,
  consts: vec4<f32>,
  fade: vec4<f32>,
  rings: vec4<f32>,
  cars: array<vec4<f32>, CARS_VEC4S>,
};
@group(0) @binding(0) var t_shadow: texture_depth_2d_array;
@group(0) @binding(1) var s_shadow: sampler_comparison;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read_write> state: array<f32, SUN_CAR_KEYS>;
@group(0) @binding(4) var<storage, read_write> out_k: array<f32, SHARES>;

const BODY_INSET: f32 = 0.8;
const BODY_HEIGHT: f32 = 0.6;
const RING_STAGGER: f32 = 0.5;
const TAPS: f32 = 4.0;

var<workgroup> shades: array<vec2<f32>, SAMPLES>;

// (shade, weight) of a point in cascade c: in the scenery's shade when
// something stands more than the least distance nearer the sun than the
// point, or than the car's own surface over it.
fn shade_at(c: i32, p: vec3<f32>) -> vec2<f32> {
  let q = params.mats[c] * vec4<f32>(p, 1.0);
  let uv = vec2<f32>(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5);
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || q.z < 0.0 || q.z > 1.0) {
    return vec2<f32>(0.0);
  }
  let dims = textureDimensions(t_shadow);
  let size = f32(dims.x);
  var reference = q.z;
  if (f32(c) < params.misc.y) {
    let px = clamp(vec2<i32>(floor(uv * vec2<f32>(dims))), vec2<i32>(0), vec2<i32>(dims) - vec2<i32>(1));
    reference = min(reference, textureLoad(t_shadow, px, i32(params.misc.z + 0.5) + c, 0));
  }
  reference = reference - params.consts.x / params.info[c].y;
  let h = params.consts.z * 0.5 / params.info[c].x / size;
  var lit = 0.0;
  lit = lit + textureSampleCompareLevel(t_shadow, s_shadow, uv + vec2<f32>(h, h), c, reference);
  lit = lit + textureSampleCompareLevel(t_shadow, s_shadow, uv + vec2<f32>(-h, h), c, reference);
  lit = lit + textureSampleCompareLevel(t_shadow, s_shadow, uv + vec2<f32>(h, -h), c, reference);
  lit = lit + textureSampleCompareLevel(t_shadow, s_shadow, uv + vec2<f32>(-h, -h), c, reference);
  return vec2<f32>(1.0 - lit / TAPS, 1.0);
}

@compute @workgroup_size(SAMPLES)
fn car_sun(@builtin(workgroup_id) wg: vec3<u32>, @builtin(local_invocation_index) l: u32) {
  let i = wg.x;
  let base = params.cars[i * 4u];
  let fwd = params.cars[i * 4u + 1u];
  let right = params.cars[i * 4u + 2u];
  let sel = params.cars[i * 4u + 3u];
  let ring_samples = RING_COUNT * RING_POINTS;
  var p: vec3<f32>;
  if (l < ring_samples) {
    let r = l / RING_POINTS;
    let angle = (f32(l % RING_POINTS) + RING_STAGGER * f32(r)) * TAU / f32(RING_POINTS);
    let radius = params.rings[r];
    p = base.xyz + vec3<f32>(cos(angle) * radius, params.consts.y, sin(angle) * radius);
  } else {
    let g = l - ring_samples;
    let gx = (f32(g % BODY_GRID) - 1.5) / 1.5 * BODY_INSET;
    let gz = (floor(f32(g) / f32(BODY_GRID)) - 1.5) / 1.5 * BODY_INSET;
    p = base.xyz + right.xyz * (gx * right.w) + fwd.xyz * (gz * fwd.w) + vec3<f32>(0.0, BODY_HEIGHT, 0.0);
  }
  let c = i32(sel.x + 0.5);
  var v = shade_at(c, p);
  if (sel.y > 0.0 && c + 1 < MAX_CASCADES && params.info[c + 1].x > 0.0) {
    v = mix(v, shade_at(c + 1, p), sel.y);
  }
  shades[l] = vec2<f32>(v.x * v.y, v.y);
  workgroupBarrier();
  if (l == 0u) {
    var ring = vec2<f32>(0.0);
    var body = vec2<f32>(0.0);
    for (var k = 0u; k < SAMPLES; k = k + 1u) {
      if (k < ring_samples) {
        ring = ring + shades[k];
      } else {
        body = body + shades[k];
      }
    }
    var rs = 0.0;
    if (ring.y > 0.5) {
      rs = ring.x / ring.y;
    }
    var bs = 0.0;
    if (body.y > 0.5) {
      bs = body.x / body.y;
    }
    // The car fades only when it is in the shade and most ground round it is too.
    let goal = 1.0 - smoothstep(params.fade.x, params.fade.y, bs) * smoothstep(params.fade.z, params.fade.w, rs);
    let key = u32(base.w + 0.5) & 255u;
    var s = goal;
    if (sel.z <= 0.5) {
      s = state[key] + (goal - state[key]) * params.misc.w;
    }
    state[key] = s;
    out_k[i] = s;
  }
}
)";

using V3 = kvq_base::geometry::Vec3;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Copies without a range check; the caller makes sure that the values fit at the offset.
void put(std::span<std::uint8_t> bytes, std::size_t offset, std::span<const float> values) {
  std::memcpy(bytes.data() + offset, values.data(), values.size_bytes());
}

// Byte offsets of the fields of Params in the shader: four matrices take 4 x 64 = 256 bytes, info
// adds 64, and the four single vectors 16 each, so the cars begin at 384. Sixteen records of 64
// bytes end at 1408.
constexpr std::size_t kInfo = 256, kMisc = 320, kConsts = 336, kFade = 352, kRings = 368, kCars = 384;

}  // namespace

// Shader or pipeline errors panic here, so a returned CarSun always has a working pipeline.
CarSun create_car_sun(const layer::Device& device) {
  CarSun c;
  const std::string wgsl = std::string(kSizes) + std::string(kCarSunText);
  auto module = device.create_shader_module("car sun", wgsl);
  if (!module) kvq_base::panic("car sun shader: " + module.error().text);
  c.module = std::move(*module);
  namespace stage = layer::shader_stage;
  // Numbers and types must match the @binding declarations in kCarSunText. The sampler is a
  // comparison one because shade_at compares depths while sampling.
  layer::BindGroupLayoutEntry entries[5];
  entries[0].binding = 0;
  entries[0].type = layer::BindingType::Texture;
  entries[0].sample = layer::SampleType::Depth;
  entries[0].view = layer::ViewDimension::D2Array;
  entries[1].binding = 1;
  entries[1].type = layer::BindingType::Sampler;
  entries[1].sampler = layer::SamplerType::Comparison;
  entries[2].binding = 2;
  entries[2].type = layer::BindingType::UniformBuffer;
  entries[3].binding = 3;
  entries[3].type = layer::BindingType::StorageBuffer;
  entries[4].binding = 4;
  entries[4].type = layer::BindingType::StorageBuffer;
  for (auto& e : entries) e.visibility = stage::kCompute;
  c.layout = device.create_bind_group_layout("car sun", entries);
  c.pipeline_layout = gfx::make_pipeline_layout(device, "car sun", std::span(&c.layout, 1));
  auto pipeline = device.create_compute_pipeline({"car_sun", c.module, "car_sun"}, c.pipeline_layout);
  if (!pipeline) kvq_base::panic("car sun pipeline: " + pipeline.error().text);
  c.pipeline = std::move(*pipeline);
  namespace bu = layer::buffer_usage;
  c.params = device.create_buffer({"car sun params", kParamsBytes, bu::kUniform | bu::kCopyDst});
  // Without a copy usage the state can be neither uploaded nor read back, and only the shader
  // changes it. A car that starts afresh is therefore handled by a flag in its record rather than
  // by clearing the buffer.
  c.state = device.create_buffer({"car sun state", kStateBytes, bu::kStorage});
  c.out = device.create_buffer({"car sun out", kOutBytes, bu::kStorage | bu::kCopySrc});
  return c;
}

// Advances the clock and the position tables on each call, even when it writes no bytes, so call
// it once per frame. Car keys must differ within a block: a shared key would share one table entry
// and one eased share.
std::uint32_t fill_car_sun_params(CarSun& sun, const scene_passes::CarSunInput& in, std::span<std::uint8_t> bytes,
                                  std::span<std::array<float, 4>, kMaxCars> spheres) {
  const scene::CarSunBlock& block = *in.block;
  // The first call has no earlier clock; -1 makes eased false, so all cars start at their goal.
  const double dt = sun.has_clock ? block.clock - sun.last_clock : -1.0;
  sun.last_clock = block.clock;
  sun.has_clock = true;
  // A clock that ran backwards or jumped by more than 1 counts as a cut, and no car eases across
  // it.
  const bool eased = dt >= 0.0 && dt <= 1.0;
  const std::size_t listed = std::min<std::size_t>(block.count, block.entries.size());
  const auto n = static_cast<std::uint32_t>(std::min(listed, kMaxCars));
  KeyTable& now = sun.tables[sun.current];
  const KeyTable& before = sun.tables[sun.current ^ 1u];
  // Emptied before it is filled, so a car missing this frame is unknown in the next one.
  now.fill(Seen{});
  if (n > 0 && bytes.size() >= kParamsBytes) {
    // Zeroes also mark unused cascades: the shader blends into cascade c + 1 only if its info.x is
    // above 0.
    std::fill(bytes.begin(), bytes.begin() + kParamsBytes, std::uint8_t{0});
    const std::size_t cascades = in.cascades ? std::min<std::size_t>(in.cascades->count, 4) : 0;
    for (std::size_t c = 0; c < cascades; ++c) {
      const auto& cas = in.cascades->items[c];
      put(bytes, c * 64, cas.light_vp);
      const float info[4] = {cas.texel, cas.depth_range, cas.split_end, 0.0f};
      put(bytes, kInfo + c * 16, info);
    }
    // The fraction of the remaining gap closed this frame, independent of frame rate. A dt of 0
    // gives 0 and holds the share; a dt equal to kEaseSeconds gives 1 - 1/e, about 0.63.
    const float ease = static_cast<float>(1.0 - std::exp(-std::clamp(dt, 0.0, 1.0) / kEaseSeconds));
    const float misc[4] = {static_cast<float>(n), static_cast<float>(in.cars_only_cascades),
                           static_cast<float>(in.first_cars_only_layer), ease};
    // In shader terms: an occluder must be 1.5 nearer the sun than the point to count, ring points
    // sit 2.0 above the road point, and the four shadow taps spread over a width of 0.6.
    const float consts[4] = {1.5f, 2.0f, 0.6f, 0.0f};
    // Start and end of the fade for body shade, then for ring shade.
    const float fade[4] = {0.35f, 0.8f, 0.45f, 0.85f};
    const float rings[4] = {3.5f, 6.5f, 10.0f, 0.0f};
    put(bytes, kMisc, misc);
    put(bytes, kConsts, consts);
    put(bytes, kFade, fade);
    put(bytes, kRings, rings);
    V3 eye{}, forward{0.0f, 0.0f, 1.0f};
    if (in.camera) {
      eye = in.camera->eye;
      forward = camera::forward(*in.camera);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const scene::CarSunEntry& car = block.entries[i];
      const V3& rp = car.road_point;
      const V3 centre{rp[0] + 0.7f * car.up[0], rp[1] + 0.7f * car.up[1], rp[2] + 0.7f * car.up[2]};
      // Depth along the view direction, the measure that split_end is compared with.
      const float t = dot(sub(centre, eye), forward);
      std::uint32_t a = 0;
      // Counts the splits already passed, leaving out the last, so a stays a valid cascade. With
      // ends 10, 40, 120 and 400, a depth of 50 gives a = 2. Writing s + 1 < cascades keeps the
      // unsigned test right for zero cascades.
      for (std::size_t s = 0; s + 1 < cascades; ++s) {
        if (in.cascades->items[s].split_end <= t) ++a;
      }
      float blend = 0.0f;
      if (cascades > 0 && a + 1 < cascades) {
        const float split = in.cascades->items[a].split_end;
        // Blends over the last eighth of a cascade: for a split of 40 the blend starts at 35, and
        // a depth of 37.5 gives (37.5 - 35) / 5 = 0.5. The last cascade has nothing to blend into
        // and keeps 0.
        blend = std::clamp((t - 0.875f * split) / (0.125f * split), 0.0f, 1.0f);
      }
      const Seen& last = before[car.key];
      const V3 moved = sub(rp, last.road_point);
      // A car eases only if it was in the previous call's table and has moved no farther than
      // kNewCarMetres. Otherwise the key may stand for a new or relocated car, and the record's
      // flag of 1 makes the shader take the goal at once.
      const bool known = eased && last.seen > 0.5f && dot(moved, moved) <= kNewCarMetres * kNewCarMetres;
      now[car.key] = Seen{1.0f, rp};
      // Four vectors in the order the shader reads them: base with key, forward with half length,
      // right with half width, then cascade, blend and the start-afresh flag.
      const float rec[16] = {rp[0], rp[1], rp[2], static_cast<float>(car.key),
                             car.forward[0], car.forward[1], car.forward[2], car.half_length,
                             car.right[0], car.right[1], car.right[2], car.half_width,
                             static_cast<float>(a), blend, known ? 0.0f : 1.0f, 0.0f};
      put(bytes, kCars + i * 64, rec);
      // Half the diagonal of the footprint plus a margin: half sizes 2.0 and 1.5 give 2.5 + 0.5 =
      // 3.0.
      const float radius = std::sqrt(car.half_length * car.half_length + car.half_width * car.half_width) + 0.5f;
      spheres[i] = {centre[0], centre[1], centre[2], radius};
    }
  }
  // Swapped even with no cars, so that cars returning after an empty frame start afresh.
  sun.current ^= 1u;
  return n;
}

std::uint32_t car_sun_params(CarSun& sun, const FrameContext& frame, std::span<std::array<float, 4>, kMaxCars> spheres) {
  const scene::CarSunBlock& block = *frame.input->block;
  // No upload is needed without cars, but the call still has to move the clock and tables on.
  if (block.count == 0) return fill_car_sun_params(sun, *frame.input, {}, spheres);
  const std::span<std::uint8_t> bytes = frame.belt->write_buffer(*frame.encoder, sun.params, 0, kParamsBytes);
  return fill_car_sun_params(sun, *frame.input, bytes, spheres);
}

void run_car_sun(CarSun& sun, const layer::Device& device, layer::CommandEncoder& encoder, std::uint32_t cars,
                 const layer::TextureView& shadow, const layer::Sampler& compare, const layer::Buffer& destination,
                 std::uint64_t offset) {
  cars = std::min<std::uint32_t>(cars, kMaxCars);
  // With no cars the destination is left untouched, so it keeps whatever it held.
  if (cars == 0) return;
  // Looked up by the shadow view alone, so the comparison sampler is expected to stay the same for
  // a given view.
  const layer::BindGroup& group = sun.group.get_or_build(shadow, [&] {
    const layer::BindGroupEntry entries[5] = {{0, {}, 0, 0, shadow, {}},
                                              {1, {}, 0, 0, {}, compare},
                                              {2, sun.params, 0, 0, {}, {}},
                                              {3, sun.state, 0, 0, {}, {}},
                                              {4, sun.out, 0, 0, {}, {}}};
    return device.create_bind_group("car sun", sun.layout, entries);
  });
  auto pass = encoder.begin_compute_pass("car sun", prof::prof_mark("E51 car sun compute"));
  pass.set_bind_group(0, group);
  pass.set_pipeline(sun.pipeline);
  pass.dispatch(cars);
  pass.end();
  // A copy cannot be recorded inside an open pass, so it follows end(). All slots are copied;
  // those from cars upward still hold shares of earlier frames.
  encoder.copy_buffer_to_buffer(sun.out, 0, destination, offset, kOutBytes);
}

}  // namespace kvq_renderer::gpu::carsun
