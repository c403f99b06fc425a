/*
 * Draws the lighthouse beams as one fullscreen pass that marches each view ray through soft cones
 * of light and stops at the scene's depth. lighthouse_beam_pass packs the frame with beam_block,
 * picks a pipeline for the target's depth kind and sample count, and limits the draw with
 * beam_scissor. The block's float offsets, the shader's struct and the bounds used for the scissor
 * describe the same beams, so they have to change together.
 */
#include "kvq_renderer/gpu/lbeam.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kvq_base/geometry.hpp"
#include "kvq_base/log.hpp"
#include "kvq_renderer/gfx/depth_helpers.hpp"
#include "kvq_renderer/gpu/prof.hpp"

namespace kvq_renderer::gpu::lbeam {

KVQ_LOG_TARGET("kvq_renderer::gpu::lbeam");

namespace {

// These sizes are also typed into the shader text by beam_text. The shader cuts the beam at BOUND
// * HALO * sigma, and beam_scissor builds its box from the same product; if the two differ, the
// box can slice off visible light.
constexpr float kHalo = 2.6f;
constexpr float kBound = 3.0f;
constexpr float kReach = 3.0f;

// beam_tau clips the ray to a cylinder round the axis and to the stretch from the apex to the
// reach, then sums 32 steps shifted by a per-pixel offset, which trades banding for fine noise.
// Each step multiplies the strength along the axis by the sideways profile: three quarters in a
// core of width sigma, the rest in a halo 2.6 times wider. Light nearer than 8 units is dropped
// and reaches full strength at 60, so the beam does not flash when the camera stands in it. The
// colour comes out already multiplied by alpha, plus a small added glow.
constexpr std::string_view kBeamWgsl = R"(
struct U {
  inv_vp: mat4x4<f32>,
  cam: vec4<f32>,
  fwd: vec4<f32>,
  air: vec4<f32>,
  apex: array<vec4<f32>, MAX_LBEAMS_N>,
  axis: array<vec4<f32>, MAX_LBEAMS_N>,
  shape: array<vec4<f32>, MAX_LBEAMS_N>,
};
@group(0) @binding(2) var<uniform> u: U;

const STEPS = 32;
const BEAM_COLOUR = vec3<f32>(1.0, 0.97, 0.88);
const INV_SQRT_2PI = 0.39894228;
const SKY_DEPTH = 0.99999;
const SKY_DIST = 100000.0;
const MIN_AXIS_COS = 0.05;
const PHASE_G = 0.4;
const HG_POW = 1.5;
const PHASE_NORM = 0.6724;
const PHASE_MIN = 0.7;
const PHASE_SPAN = 0.3;
const PHASE_MAX = 1.5;
const CORE_SHARE = 0.75;
const RISE_LEN = 0.4;
const FALL_RATE = 1.5;
const TAIL_START = 0.7;
const EPS_AXIAL = 1e-8;
const EPS_SLAB = 1e-6;
const NEAR_FADE = vec2<f32>(8.0, 60.0);
const CAP = 0.7;
const HALO = HALO_N;
const BOUND = BOUND_N;

fn scene_dist(d: f32, dir: vec3<f32>) -> f32 {
  if (d >= SKY_DEPTH) {
    return SKY_DIST;
  }
  return linear_z(d, u.cam.w, u.fwd.w) / max(dot(dir, u.fwd.xyz), MIN_AXIS_COS);
}

// ENH-LBEAM: a forward lobe a little brighter toward the viewer.
fn phase(c: f32) -> f32 {
  let g2 = PHASE_G * PHASE_G;
  let hg = (1.0 - g2) / pow(1.0 + g2 - 2.0 * PHASE_G * c, HG_POW);
  return clamp(PHASE_MIN + PHASE_SPAN * hg / PHASE_NORM, PHASE_MIN, PHASE_MAX);
}

// ENH-LBEAM: a narrow core and a wide faint halo, each integrating sideways
// to the along-axis opacity.
fn profile(q2: f32, sigma: f32) -> f32 {
  let w = HALO * sigma;
  return INV_SQRT_2PI * (CORE_SHARE * exp(-0.5 * q2 / (sigma * sigma)) / sigma +
                         (1.0 - CORE_SHARE) * exp(-0.5 * q2 / (w * w)) / w);
}

// ENH-LBEAM: rises from the lantern, decays toward the end, gone past the reach.
fn axial(s: f32, len: f32, reach: f32) -> f32 {
  return (1.0 - exp(-s / RISE_LEN)) * exp(-FALL_RATE * s / len) * (1.0 - smoothstep(TAIL_START * reach, reach, s));
}

fn beam_tau(b: u32, eye: vec3<f32>, dir: vec3<f32>, ts: f32, j: f32) -> f32 {
  let apex = u.apex[b].xyz;
  let len = u.apex[b].w;
  let axis = u.axis[b].xyz;
  let s0 = u.axis[b].w;
  let k = u.shape[b].x;
  let reach = u.air.w * len;
  let w = eye - apex;
  let wa = dot(w, axis);
  let da = dot(dir, axis);
  let dp = dir - axis * da;
  let wp = w - axis * wa;
  let rb = BOUND * HALO * (s0 + k * reach);
  let qa = dot(dp, dp);
  let qb = dot(wp, dp);
  let qc = dot(wp, wp) - rb * rb;
  var t0 = 0.0;
  var t1 = ts;
  if (qa < EPS_AXIAL) {
    if (qc > 0.0) {
      return 0.0;
    }
  } else {
    let disc = qb * qb - qa * qc;
    if (disc <= 0.0) {
      return 0.0;
    }
    let sq = sqrt(disc);
    t0 = max(t0, (-qb - sq) / qa);
    t1 = min(t1, (-qb + sq) / qa);
  }
  if (abs(da) > EPS_SLAB) {
    let ta = -wa / da;
    let tb = (reach - wa) / da;
    t0 = max(t0, min(ta, tb));
    t1 = min(t1, max(ta, tb));
  } else if (wa < 0.0 || wa > reach) {
    return 0.0;
  }
  if (t1 <= t0) {
    return 0.0;
  }
  let dt = (t1 - t0) / f32(STEPS);
  var sum = 0.0;
  for (var i = 0; i < STEPS; i++) {
    let t = t0 + (f32(i) + j) * dt;
    let s = wa + da * t;
    if (s <= 0.0) {
      continue;
    }
    let pw = wp + dp * t;
    let sigma = s0 + k * s;
    sum += axial(s, len, reach) * profile(dot(pw, pw), sigma) * smoothstep(NEAR_FADE.x, NEAR_FADE.y, t);
  }
  return sum * dt * phase(-da);
}

fn tau_at(d: f32, dir: vec3<f32>, eye: vec3<f32>, j: f32) -> f32 {
  let ts = scene_dist(d, dir);
  var tau = 0.0;
  // The count also hangs on a texture query: Mesa 22's lavapipe builds and
  // keeps a new shader at each draw whose loop bound rests on uniforms alone.
  let n = min(u32(max(u.air.x, 0.0)), MAX_LBEAMS_N) * u32(depth_dims().x > 0u);
  for (var b = 0u; b < n; b++) {
    tau += beam_tau(b, eye, dir, ts, j);
  }
  return tau;
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>//SAMPLE_ARG
) -> @location(0) vec4<f32> {
  let dims = vec2<f32>(depth_dims());
  let dir = view_dir(pos.xy / dims);
  let eye = u.cam.xyz;
  let j = ign(pos.xy);
  let px = vec2<i32>(floor(pos.xy));
  var tau = 0.0;
  //TAU
  if (tau <= 0.0) {
    discard;
  }
  tau *= u.air.y * u.air.z;
  // A soft cap: a beam straight in the eye glares but never turns opaque.
  let a = CAP * (1.0 - exp(-tau / CAP));
  let glow = BEAM_COLOUR * 0.25 * min(tau, 1.0);
  return vec4<f32>(BEAM_COLOUR * a + glow, a);
}
)";

// Stands in for the //TAU marker when depth has one sample. All the variants assign to the same
// tau and use the names px, dir, eye and j from fs, so renaming one of those means changing each
// variant.
constexpr std::string_view kTauSingle = "tau = tau_at(depth_at(px), dir, eye, j);";
// ENH-LBEAM2: each sample sees the beam through its own depth.
constexpr std::string_view kTauPerSample =
    "// ENH-LBEAM2: each sample's own depth.\n  tau = tau_at(textureLoad(depth_ms, px, i32(si)), dir, eye, j);";
// ENH-LBEAM2: the share of the pixel's samples that see the beam.
constexpr std::string_view kTauMean = R"(// ENH-LBEAM2: the share of the samples that see the beam.
  let ns = i32(textureNumSamples(depth_ms));
  var lo = 2.0;
  var hi = -1.0;
  for (var s = 0; s < ns; s++) {
    let d = textureLoad(depth_ms, px, s);
    lo = min(lo, d);
    hi = max(hi, d);
  }
  if (lo == hi) {
    tau = tau_at(lo, dir, eye, j);
  } else {
    for (var s = 0; s < ns; s++) {
      tau += tau_at(textureLoad(depth_ms, px, s), dir, eye, j);
    }
    tau /= f32(ns);
  })";

// Builds the shader text by swapping markers in the template. The markers are plain text, so a new
// name that contains one of them would be replaced too.
std::string beam_text(gfx::DepthKind kind, std::uint32_t samples) {
  std::string text(kBeamWgsl);
  const bool ms = kind == gfx::DepthKind::Multisampled;
  const bool per_sample = ms && samples > 1;
  // Single-sample depth is read once. Multisampled depth with a multisampled target runs the
  // shader per sample, which needs the sample index argument added below. Multisampled depth with
  // a one-sample target averages over the depth samples, and marches only once when they are all
  // equal.
  gfx::replace_all(text, "//TAU", !ms ? kTauSingle : per_sample ? kTauPerSample : kTauMean);
  gfx::replace_all(text, "//SAMPLE_ARG", per_sample ? ", @builtin(sample_index) si: u32" : "");
  // Array length of the shader's struct. beam_block spaces its groups for two beams as well, 8
  // floats each.
  gfx::replace_all(text, "MAX_LBEAMS_N", "2");
  gfx::replace_all(text, "HALO_N", "2.6");
  gfx::replace_all(text, "BOUND_N", "3.0");
  return gfx::depth_helpers_wgsl(kind, {gfx::kViewDirWgsl, text});
}

}  // namespace

// Lays the frame out in the order of the shader's struct U: the matrix in 0 to 15, three vec4 in
// 16 to 27, then apex from 28, axis from 36 and shape from 44. Two beams of four floats fill each
// array, so the block ends at float 51. Slots past the count stay zero and the shader's loop stops
// before them.
Block beam_block(const BeamFrame& f) noexcept {
  Block b{};
  std::copy(f.inv_vp.begin(), f.inv_vp.end(), b.begin());
  const std::uint8_t count = std::min(f.count, kMaxBeams);
  // The near distance rides in cam.w and the far one in fwd.w, where the shader takes them to turn
  // depth into distance.
  b[16] = f.eye[0], b[17] = f.eye[1], b[18] = f.eye[2], b[19] = f.near;
  b[20] = f.forward[0], b[21] = f.forward[1], b[22] = f.forward[2], b[23] = f.far;
  b[24] = static_cast<float>(count);
  // The shader turns this float back into its loop bound, so it has to be the clamped count, not
  // f.count.
  b[25] = 1.0f + 0.5f * std::clamp(f.dusk, 0.0f, 1.0f);
  // The shader multiplies optical depth by this and the next value: 1.5 in full day, 2.25 at dusk
  // 1. Dusk outside 0 to 1 is clamped.
  b[26] = 1.5f;
  b[27] = kReach;
  for (std::size_t i = 0; i < count; ++i) {
    const BeamRecord& r = f.beams[i];
    float* apex = &b[28 + i * 4];
    float* axis = &b[36 + i * 4];
    float* shape = &b[44 + i * 4];
    apex[0] = r.apex[0], apex[1] = r.apex[1], apex[2] = r.apex[2], apex[3] = r.length;
    axis[0] = r.axis[0], axis[1] = r.axis[1], axis[2] = r.axis[2], axis[3] = r.s0;
    shape[0] = r.k;
  }
  return b;
}

// Gives the pixel rectangle that covers every beam. The two special results differ: nullopt means
// no bound could be found and the whole target must be drawn, while an empty Scissor means there
// is nothing to draw.
std::optional<Scissor> beam_scissor(const BeamFrame& f, const std::array<float, 16>& m, std::uint32_t width,
                                    std::uint32_t height) noexcept {
  const std::uint8_t count = std::min(f.count, kMaxBeams);
  double min_x = 1e30, max_x = -1e30, min_y = 1e30, max_y = -1e30;
  for (std::size_t i = 0; i < count; ++i) {
    const BeamRecord& r = f.beams[i];
    const float reach = kReach * r.length;
    const float big_r = kBound * kHalo * (r.s0 + r.k * reach);
    std::array<float, 3> lo{}, hi{};
    for (std::size_t j = 0; j < 3; ++j) {
      const float end = r.apex[j] + r.axis[j] * reach;
      // Half-width of a disc across the axis, measured along world axis j. A beam along x pads x
      // by 0 and y and z by the full radius. This needs a unit axis; the max keeps rounding from
      // putting a negative under the root.
      const float pad = big_r * std::sqrt(std::max(0.0f, 1.0f - r.axis[j] * r.axis[j]));
      lo[j] = std::min(r.apex[j], end) - pad;
      hi[j] = std::max(r.apex[j], end) + pad;
    }
    // The bits of c choose the low or high side for x, y and z, which gives the eight corners. The
    // matrix is column-major, so a row is read with a stride of four.
    for (int c = 0; c < 8; ++c) {
      const float x = (c & 1) ? hi[0] : lo[0];
      const float y = (c & 2) ? hi[1] : lo[1];
      const float z = (c & 4) ? hi[2] : lo[2];
      const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
      const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
      const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
      // Dividing by a w near or below zero would throw the corner to a wrong place on screen, so
      // one such corner gives up the bound for all beams. The negated test catches NaN too.
      if (!(cw > 0.5f * f.near)) return std::nullopt;
      min_x = std::min<double>(min_x, cx / cw);
      max_x = std::max<double>(max_x, cx / cw);
      min_y = std::min<double>(min_y, cy / cw);
      max_y = std::max<double>(max_y, cy / cw);
    }
  }
  if (count == 0) return Scissor{};
  const double w = width, h = height;
  // Saturating: a box far off the screen gives huge ndc values.
  const auto px = [](double v, double limit) {
    // Clamping comes before the cast because converting an out-of-range double to an unsigned
    // integer is undefined.
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, limit));
  };
  // Four pixels of margin on each side. On a 1920 wide target, ndc -0.5 to 0.5 gives 476 to 1444,
  // so a width of 968.
  const std::uint32_t x0 = px(std::floor((min_x * 0.5 + 0.5) * w - 4), w);
  const std::uint32_t x1 = px(std::ceil((max_x * 0.5 + 0.5) * w + 4), w);
  // Screen y runs downward while ndc y runs up, so the top edge comes from max_y.
  const std::uint32_t y0 = px(std::floor((0.5 - max_y * 0.5) * h - 4), h);
  const std::uint32_t y1 = px(std::ceil((0.5 - min_y * 0.5) * h + 4), h);
  if (x1 <= x0 || y1 <= y0) return Scissor{};
  return Scissor{x0, y0, x1 - x0, y1 - y0};
}

// Pipelines are not made here, because they depend on the depth kind and sample count of the
// target met in the pass.
LbeamResources create_lbeam_resources(const layer::Device& device, layer::TextureFormat format) {
  LbeamResources r;
  r.uniform.buffer =
      device.create_buffer({"lbeam", kUniformBytes, layer::buffer_usage::kUniform | layer::buffer_usage::kCopyDst});
  r.device = device;
  r.format = format;
  return r;
}

// Compiles the variant for one depth kind and sample count. A shader that fails to compile is
// logged and gives an empty BeamPipeline, and the pass draws only if the raw pipeline is not null.
BeamPipeline lbeam_pipelines(const layer::Device& device, layer::TextureFormat format, gfx::DepthKind kind,
                                      std::uint32_t samples) {
  auto module = device.create_shader_module("lbeam", beam_text(kind, samples));
  if (!module) {
    KVQ_ERROR("lighthouse beam shader failed to compile (ENH-LBEAM)", field("error", module.error().text));
    return {};
  }
  const layer::BindGroupLayoutEntry e[2] = {
      gfx::depth_layout_entry(kind), {2, layer::shader_stage::kFragment, layer::BindingType::UniformBuffer}};
  BeamPipeline out;
  out.layout = device.create_bind_group_layout("lbeam", e);
  // Colour uses the premultiplied form: the shader's light is added and the scene dimmed by one
  // minus alpha. The second set of factors leaves the target's own alpha as it was.
  const layer::BlendState blend{
      {layer::BlendFactor::One, layer::BlendFactor::OneMinusSrcAlpha, layer::BlendOperation::Add},
      {layer::BlendFactor::Zero, layer::BlendFactor::One, layer::BlendOperation::Add}};
  KVQ_INFO("lighthouse beam pipeline (ENH-LBEAM shape, ENH-LBEAM2 per-sample occlusion)",
           field("depth_kind", static_cast<int>(kind)), field("samples", samples));
  out.pipeline = gfx::make_fullscreen_pipeline(device, *module, "lbeam", "fs", out.layout, format, blend, samples,
                                               layer::kColourWriteAll);
  return out;
}

void lighthouse_beam_pass(LbeamResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                          const BeamFrame& frame, const gfx::PassTarget& target, std::uint32_t width,
                          std::uint32_t height) {
  // A target that reports zero samples is treated as having one.
  const std::uint32_t samples = std::max<std::uint32_t>(target.samples, 1);
  // The key holds the two values beam_text varies with; device and format are fixed in the
  // resources.
  const auto& made = gfx::pipeline_for(res.pipelines, gfx::DepthSamplesKey{target.depth_kind, samples}, [&] {
    return lbeam_pipelines(res.device, res.format, target.depth_kind, samples);
  });
  const layer::RenderPipeline& pipeline = made.pipeline;
  // The upload goes through the encoder, so it stands before begin_render_pass: WebGPU takes no
  // buffer copies on an encoder while a pass is open.
  const Block block = beam_block(frame);
  static_assert(sizeof(block) == kUniformBytes);
  (void)gfx::write_if_changed(res.uniform, belt, encoder, block);
  // A bind group names one depth view, so the view is part of the key and a new one, as after a
  // resize, needs its own group.
  const auto& group = res.group.get_or_build(gfx::ViewKey{target.depth, static_cast<std::uint8_t>(target.depth_kind)},
                                             [&] {
                                               layer::BindGroupEntry e[2];
                                               e[0].binding = gfx::depth_binding(target.depth_kind);
                                               e[0].view = target.depth;
                                               e[1].binding = 2;
                                               e[1].buffer = res.uniform.buffer;
                                               return res.device.create_bind_group("lbeam", made.layout, e);
                                             });
  std::optional<Scissor> scissor;
  bool draw = false;
  if (std::min(frame.count, kMaxBeams) > 0) {
    // The scissor needs the forward matrix but the frame carries its inverse. If that cannot be
    // inverted, the draw covers the whole target.
    const auto vp = kvq_base::geometry::inverse(frame.inv_vp);
    scissor = vp ? beam_scissor(frame, *vp, width, height) : std::nullopt;
    draw = !scissor || (scissor->width > 0 && scissor->height > 0);
  }
  const auto marks = prof::prof_mark("lighthouse beam");
  const layer::ColourAttachment colour = gfx::composite_attachment(target);
  // The pass opens and ends even with nothing to draw, so its profiling marks are still handed
  // over.
  auto pass = encoder.begin_render_pass("lighthouse beam", std::span(&colour, 1), std::nullopt, marks);
  if (draw && pipeline.raw() != nullptr) {
    if (scissor) pass.set_scissor_rect(scissor->x, scissor->y, scissor->width, scissor->height);
    gfx::draw_fullscreen_in_pass(pass, pipeline, std::span(&group, 1));
    ++res.draws;
  }
  pass.end();
}

}  // namespace kvq_renderer::gpu::lbeam
