// The scene shader: every mesh pipeline of the scene draws through it. The
// class constants, `Object`, `ign`, `ndc_uv`, `linear_z`, BYTE and the face
// functions are put in front of this text when it is assembled; blocks
// between //@if and //@endif lines are kept only for the pipeline set's
// feature flags.

struct Globals {
  view_proj: mat4x4<f32>,
  view: mat4x4<f32>,
  sun_dir: vec4<f32>,
  ambient: vec4<f32>,
  cam_pos: vec4<f32>,
  headlight: mat4x4<f32>,
  headlight_on: vec4<f32>,
  beacon: mat4x4<f32>,
  beacon_on: vec4<f32>,
  fog: vec4<f32>,
  sky_fog: vec4<f32>,
  refl: vec4<f32>,
  soft: vec4<f32>,
  water: vec4<f32>,
  water_zenith: vec4<f32>,
  water_horizon: vec4<f32>,
  water_sun: vec4<f32>,
  fx_sun: vec4<f32>,
  fogsun: vec4<f32>,
  rain: vec4<f32>,
  rain_zenith: vec4<f32>,
  rain_horizon: vec4<f32>,
  rain_lamp_pos: array<vec4<f32>, 12>,
  rain_lamp_col: array<vec4<f32>, 12>,
  rain_edge_pos: array<vec4<f32>, 8>,
  rain_edge_dir: array<vec4<f32>, 8>,
  rain_edge_val: array<vec4<f32>, 8>,
  temporal: vec4<f32>,
  near: vec4<f32>,
  near_box: array<vec4<f32>, 4>,
  near_eye: array<vec4<f32>, 7>,
};

@group(0) @binding(B_GLOBALS) var<uniform> globals: Globals;
@group(0) @binding(B_NIGHT_MAP) var<uniform> night_map: array<vec4<u32>, 1024>;
@group(0) @binding(B_PROJ_TEX) var t_proj: texture_2d<f32>;
@group(0) @binding(B_PROJ_SAMPLER) var s_proj: sampler;
@group(0) @binding(B_HEAD_TEX) var t_head: texture_2d<f32>;
//@if SOFT
@group(0) @binding(B_SOFT) var t_soft: texture_2d<f32>;
//@endif
//@if CSM|PROBE|CONTACT|SPOT|LAMPS|LSHAD|MOON|CARSH|FOCUS

// The shadow and local-light blocks (filled by the shadow passes' owners).
struct Csm {
  mats: array<mat4x4<f32>, 4>,
  info: array<vec4<f32>, 4>,
  dir: vec4<f32>,
  params: vec4<f32>,
  orig: vec4<f32>,
  extra: vec4<f32>,
  misc: vec4<f32>,
  bake: vec4<f32>,
  bake_k: vec4<f32>,
  cover_lo: vec4<f32>,
  cover_hi: vec4<f32>,
  cover: array<vec4<f32>, 320>,
  moon: vec4<f32>,
  moon_col: vec4<f32>,
  carsh: vec4<f32>,
  carsh_cars: array<vec4<f32>, 16>,
  carsh_k: array<vec4<f32>, 4>,
};

struct Spots {
  pos: array<vec4<f32>, 8>,
  dir: array<vec4<f32>, 8>,
  params: vec4<f32>,
  shadow: vec4<f32>,
  mat: mat4x4<f32>,
  origin: vec4<f32>,
};

struct Lamps {
  pos: array<vec4<f32>, 32>,
  col: array<vec4<f32>, 32>,
  params: vec4<f32>,
  smat: array<mat4x4<f32>, 4>,
  sinfo: array<vec4<f32>, 4>,
};

struct Contacts {
  pos: array<vec4<f32>, 16>,
  ax: array<vec4<f32>, 16>,
  ay: array<vec4<f32>, 16>,
  az: array<vec4<f32>, 16>,
  wheels: array<vec4<f32>, 32>,
  params: vec4<f32>,
};

@group(0) @binding(B_CSM_MAP) var t_shadow: texture_depth_2d_array;
@group(0) @binding(B_CSM_SAMPLER) var s_shadow: sampler_comparison;
@group(0) @binding(B_CSM) var<uniform> csm: Csm;
@group(0) @binding(B_SPOT_MAP) var t_spot: texture_depth_2d;
@group(0) @binding(B_SPOTS) var<uniform> spots: Spots;
@group(0) @binding(B_PROBE_SH) var<uniform> probe_sh: array<vec4<f32>, SH_COEFFS>;
@group(0) @binding(B_LAMPS) var<uniform> lamps: Lamps;
@group(0) @binding(B_CONTACTS) var<uniform> contacts: Contacts;
@group(0) @binding(B_LAMP_SHADOW) var t_lamp_shadow: texture_depth_2d_array;
//@endif

@group(1) @binding(0) var<storage, read> objects: array<Object>;
// Only the temporal pipeline layout has it; only the temporal entries read it.
@group(1) @binding(1) var<storage, read> reproj: array<mat4x4<f32>>;

@group(2) @binding(0) var t_diffuse: texture_2d<f32>;
@group(2) @binding(1) var s_diffuse: sampler;
@group(2) @binding(2) var t_env: texture_2d<f32>;
@group(2) @binding(3) var s_env: sampler;

@group(3) @binding(0) var t_sky: texture_2d<f32>;

// The pipeline's blend pair; 3 is the multiplying pair.
override PAIR: u32 = 0u;

// The title's headlight map and police-beacon tints.
const HEAD_ROW_SCALE: f32 = 1.28;
const HEAD_COL_SCALE: f32 = 3.62;
const HEAD_Y_SCALE: f32 = 32.0;
const HEAD_W_SCALE: f32 = 0.00390625;
const HEAD_GAIN: f32 = 128.0;
const BEACON_SCALE: f32 = 3.5;
const BEACON_Y_SCALE: f32 = 16.0;
const BEACON_W_SCALE: f32 = 0.001953125;
const UVLIGHT_Z_SHIFT: f32 = 16.0;
const UVLIGHT_I_MAX: f32 = 0.1;
const UVLIGHT_W_HELD: f32 = 10.0;
const UVLIGHT_BEHIND_U: f32 = 0.1;
// A layer texel counts above this alpha in bytes.
const LAYER_MIN_ALPHA: f32 = 10.0;

const FOGSUN_GLOW: vec3<f32> = vec3<f32>(1.0, 0.86, 0.62);
const FOGSUN_G: f32 = 0.7;
const HG_POW: f32 = 1.5;

const PART_LOBE_POWER: f32 = 6.0;
const PART_SHADE: f32 = 0.72;
const PART_SHADE_LOBE: f32 = 0.1;
const PART_SUN_LOBE: f32 = 0.3;

const THIRD: f32 = 0.3333333;
const MIN_CLIP_W: f32 = 1e-6;
// Least length divided by, least other divisor, a distance beyond any scene.
const MIN_DIST: f32 = 0.001;
const MIN_DIV: f32 = 0.0001;
const FAR_AWAY: f32 = 1e9;

struct VsIn {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) color: vec4<f32>,
};

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) normal: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) color: vec4<f32>,
  @location(3) world: vec3<f32>,
  @location(4) head_w: f32,
  @location(5) sky_uv: vec2<f32>,
  @location(6) head_uvw: vec3<f32>,
  @location(7) @interpolate(flat) obj: u32,
  @location(8) vlight: vec3<f32>,
  @location(9) env_uv: vec2<f32>,
};

struct FsOutT {
  @location(0) color: vec4<f32>,
  @location(1) mv: vec4<f32>,
  @location(2) re: vec4<f32>,
  @location(3) tc: vec4<f32>,
};

// Byte i of the 128 x 128 night map, four bytes to a u32.
fn night_byte(i: u32) -> f32 {
  let j = min(i, 16383u);
  let word = night_map[j / 16u][(j / 4u) % 4u];
  return f32((word >> (8u * (j % 4u))) & 255u);
}

fn headlight_w(world: vec3<f32>) -> f32 {
  let p = globals.headlight * vec4<f32>(world, 1.0);
  let row = round(p.z * HEAD_ROW_SCALE);
  let col = round(p.x * HEAD_COL_SCALE);
  if (!(row > 0.0 && row < 127.0 && col > -63.0 && col < 63.0)) {
    return 0.0;
  }
  let y = abs(round(p.y * HEAD_Y_SCALE));
  return max((night_byte(u32(row * 128.0 + col + 64.0)) - y) * HEAD_W_SCALE, 0.0);
}

fn headlit(world: vec3<f32>, c: vec4<f32>) -> vec4<f32> {
  let w = headlight_w(world);
  if (w <= 0.0) {
    return vec4<f32>(c.rgb, 1.0);
  }
  let add = round(HEAD_GAIN * w * (1.0 - globals.headlight_on.z));
  return vec4<f32>(min(round(c.rgb * BYTE) + add, vec3<f32>(BYTE)) / BYTE, 1.0);
}

fn beaconlit(world: vec3<f32>, c: vec4<f32>) -> vec4<f32> {
  let p = globals.beacon * vec4<f32>(world, 1.0);
  let row = round(p.z * BEACON_SCALE);
  let col = round(p.x * BEACON_SCALE);
  if (!(row > -127.0 && row < 127.0 && col > -63.0 && col < 63.0)) {
    return vec4<f32>(c.rgb, 1.0);
  }
  let w = (night_byte(u32(abs(row) * 128.0 + col + 64.0)) - round(p.y * BEACON_Y_SCALE)) * BEACON_W_SCALE;
  if (w <= 0.0) {
    return vec4<f32>(c.rgb, 1.0);
  }
  let tint = select(vec3<f32>(0.0, 0.0, BYTE), vec3<f32>(BYTE, 0.0, 0.0), p.z >= 0.0);
  return vec4<f32>(min(round(c.rgb * BYTE) + round(tint * w), vec3<f32>(BYTE)) / BYTE, 1.0);
}

// The headlight decal's projective coordinates; the fragment divides.
fn uvlight_vertex(world: vec3<f32>) -> vec3<f32> {
  let p = globals.headlight * vec4<f32>(world, 1.0);
  var w = p.z + UVLIGHT_Z_SHIFT;
  var i = 1.0 / w;
  if (i > UVLIGHT_I_MAX) {
    i = UVLIGHT_I_MAX;
    w = UVLIGHT_W_HELD;
  }
  var uv = vec2<f32>(p.x * UVLIGHT_BEHIND_U + 0.5, 0.0);
  if (i >= 0.0) {
    uv = vec2<f32>(i * p.x + 0.5, i * p.y + 0.5);
  } else {
    w = UVLIGHT_W_HELD;
  }
  return vec3<f32>(uv * w, w);
}

fn uvlight(uvw: vec3<f32>) -> vec3<f32> {
  return 2.0 * textureSampleLevel(t_head, s_proj, uvw.xy / uvw.z, 0.0).rgb;
}

fn layer_light(o: Object, n: vec3<f32>) -> vec3<f32> {
  var d = 0.0;
  if (any(o.lit_dir.xyz != vec3<f32>(0.0))) {
    d = max(dot(n, -normalize(o.lit_dir.xyz)), 0.0);
  }
  return min(floor(o.lit_a.rgb * BYTE + o.lit_d.rgb * BYTE * d + 0.5), vec3<f32>(BYTE)) / BYTE;
}

@vertex
fn vs_main(v: VsIn, @builtin(instance_index) inst: u32) -> VsOut {
  let o = objects[inst];
  let world = (o.model * vec4<f32>(v.position, 1.0)).xyz;
  var clip = o.mvp * vec4<f32>(v.position, 1.0);
  let dz = o.lit_dir.w;
  if (dz != 0.0 && clip.w > 0.0 && clip.z >= 0.0 && clip.z <= clip.w) {
    clip.z = clamp(clip.z + dz * clip.w, 0.0, clip.w);
  }
  let n = normalize((o.model * vec4<f32>(v.normal, 0.0)).xyz);
  var out: VsOut;
  out.clip = clip;
  out.normal = n;
  out.uv = v.uv + o.env_mix.zw;
  var color = v.color;
  if (o.env_mix.y > 0.5) {
    if (globals.headlight_on.x > 0.5) {
      color = headlit(world, color);
    }
    if (globals.beacon_on.x > 0.5) {
      color = beaconlit(world, color);
    }
  }
  out.color = color;
  out.world = world;
  out.sky_uv = vec2<f32>(0.0);
  if (o.sky_on.x > 0.5) {
    let p = (o.model * vec4<f32>(v.normal + 3.33 * v.position, 1.0)).xyz;
    out.sky_uv = vec2<f32>(dot(o.sky_u.xyz, p) + o.sky_u.w, dot(o.sky_v.xyz, p) + o.sky_v.w);
  }
  out.vlight = vec3<f32>(1.0);
  if (o.lit_a.w > 0.5) {
    out.vlight = layer_light(o, n);
  }
  let e = (globals.view * vec4<f32>(n, 0.0)).xyz;
  let k = 0.5 / sqrt(abs(e.z) + 1.0);
  out.env_uv = vec2<f32>(e.x * k + 0.5, e.y * k + 0.5);
  out.head_w = 0.0;
  out.head_uvw = vec3<f32>(0.0, 0.0, 1.0);
  if (o.shadow_on.y > 0.5 && globals.headlight_on.x > 0.5) {
    out.head_w = headlight_w(world);
    out.head_uvw = uvlight_vertex(world);
  }
  out.obj = inst;
  return out;
}

//@if CSM|PROBE|CONTACT|SPOT|LAMPS|LSHAD|MOON|CARSH|FOCUS

// ---- shadows and local lights ----

const TAPS_NONE: f32 = 0.001;
const TAPS_ALL: f32 = 3.999;
const GRID_TAPS: f32 = 9.0;
const CSM_OFFSET_BASE: f32 = 0.6;
const CSM_OFFSET_TURN: f32 = 1.6;
const CSM_DEPTH_BIAS: f32 = 1.2;
const MOON_TAPS: u32 = 16u;
const MOON_RIM: f32 = 0.7071;
const FOCUS_TAPS: u32 = 24u;
const FOCUS_CORE_TAPS: u32 = 12u;
const FOCUS_CORE_TURN: f32 = 1.3;
const FOCUS_NOISE_XZ: f32 = 211.0;
const FOCUS_NOISE_Y: f32 = 97.0;
const PERSP_OFFSET_TURN: f32 = 2.0;
const PERSP_BIAS_TEXELS: f32 = 1.5;
const PERSP_EDGE_FADE: f32 = 0.85;
const SPOT_BIAS_M: f32 = 0.05;
const LAMP_BIAS_M: f32 = 0.04;
const FACING_FLOOR: f32 = 0.35;
const FACING_FULL: f32 = 0.25;
const BAKED_DARK_LO: f32 = 0.3;
const BAKED_DARK_HI: f32 = 0.7;
const MOON_LIT_LO: f32 = 0.25;
const MOON_LIT_HI: f32 = 0.6;
const SUN_SAME_COS: f32 = 0.999;
const LAMP_SHADOW_MIN_LIGHT: f32 = 0.03;
const SPOT_NEAR_FLOOR: f32 = 0.15;
const SPOT_NEAR_END: f32 = 20.0;
const SPOT_MIN_DIST: f32 = 0.3;
const SPOT_FALL_DIST: f32 = 25.0;
const SPOT_TINT: vec3<f32> = vec3<f32>(1.0, 0.9, 0.7);
const SPOT_GAIN: f32 = 1.25;
const FLOOR_TRACK: f32 = 0.45;
const FLOOR_CAR: f32 = 0.1;
const LAMP_CAR_GAIN: f32 = 0.6;
const CONTACT_CORNER: f32 = 0.4;
const CONTACT_REACH: f32 = 1.5;
const CONTACT_PRESENCE_REACH: f32 = 3.5;
const CONTACT_FACING: vec2<f32> = vec2<f32>(0.5, 0.85);
const CONTACT_GAP_SCALE: f32 = 0.6;
const CONTACT_MIN_GAP: f32 = 0.03;
const CONTACT_SKIRT_FALL: f32 = 0.35;
const CONTACT_TYRE_LIFT: f32 = 0.3;
const CONTACT_TYRE_ELLIPSE: vec2<f32> = vec2<f32>(0.55, 0.95);
const CONTACT_TYRE_LOBES: vec4<f32> = vec4<f32>(0.4, 3.0, 0.6, 9.0);
const CONTACT_PRESENCE_RAMP: vec2<f32> = vec2<f32>(0.15, 0.9);
const INV_PI: f32 = 0.31830988;

// Kernels: one hardware comparison a tap, bilinear, level 0.
fn tap_corner(k: u32) -> vec2<f32> {
  return vec2<f32>(select(-1.0, 1.0, (k & 1u) != 0u), select(-1.0, 1.0, (k & 2u) != 0u));
}

fn taps_agree(sum: f32) -> bool {
  return sum < TAPS_NONE || sum > TAPS_ALL;
}

fn pcf_corners(t: texture_depth_2d_array, layer: i32, uv: vec2<f32>, depth: f32, st: f32) -> f32 {
  var sum = 0.0;
  for (var k = 0u; k < 4u; k++) {
    sum += textureSampleCompareLevel(t, s_shadow, uv + tap_corner(k) * st, layer, depth);
  }
  return sum;
}

fn pcf_cross(t: texture_depth_2d_array, layer: i32, uv: vec2<f32>, depth: f32, st: f32) -> f32 {
  return textureSampleCompareLevel(t, s_shadow, uv, layer, depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(-st, 0.0), layer, depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(st, 0.0), layer, depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(0.0, -st), layer, depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(0.0, st), layer, depth);
}

fn pcf_corners_2d(t: texture_depth_2d, uv: vec2<f32>, depth: f32, st: f32) -> f32 {
  var sum = 0.0;
  for (var k = 0u; k < 4u; k++) {
    sum += textureSampleCompareLevel(t, s_shadow, uv + tap_corner(k) * st, depth);
  }
  return sum;
}

fn pcf_cross_2d(t: texture_depth_2d, uv: vec2<f32>, depth: f32, st: f32) -> f32 {
  return textureSampleCompareLevel(t, s_shadow, uv, depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(-st, 0.0), depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(st, 0.0), depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(0.0, -st), depth) +
         textureSampleCompareLevel(t, s_shadow, uv + vec2<f32>(0.0, st), depth);
}

// A Vogel disc of `count` taps, `texels` wide.
fn pcf_disc(layer: i32, uv: vec2<f32>, depth: f32, count: u32, texels: f32, step: f32, turn: f32,
            turn2: f32) -> f32 {
  var sum = 0.0;
  for (var i = 0u; i < count; i++) {
    let r = sqrt((f32(i) + 0.5) / f32(count)) * texels * step;
    let a = f32(i) * GOLDEN_ANGLE + turn + turn2;
    sum += textureSampleCompareLevel(t_shadow, s_shadow, uv + vec2<f32>(cos(a), sin(a)) * r, layer, depth);
  }
  return sum;
}

// Sun cascades. The coordinate's w is 1 inside the cascade, 0 outside.
fn csm_coord(c: i32, world: vec3<f32>, n: vec3<f32>, ndl: f32) -> vec4<f32> {
  let info = csm.info[c];
  let off = n * info.x * (CSM_OFFSET_BASE + CSM_OFFSET_TURN * (1.0 - clamp(ndl, 0.0, 1.0)));
  let p = csm.mats[c] * vec4<f32>(world + off, 1.0);
  let uv = ndc_uv(p.xy);
  if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0)) || p.z > 1.0) {
    return vec4<f32>(0.0);
  }
  return vec4<f32>(uv, p.z - info.x * CSM_DEPTH_BIAS / info.y, 1.0);
}

fn csm_view_depth(world: vec3<f32>) -> f32 {
  return -(globals.view * vec4<f32>(world, 1.0)).z;
}

fn csm_count() -> i32 {
  return clamp(i32(csm.dir.w), 0, 4);
}

fn csm_cascade(vd: f32) -> i32 {
  var c = 0;
  for (var i = 0; i < csm_count() - 1; i++) {
    if (vd >= csm.info[i].z) {
      c = i + 1;
    }
  }
  return c;
}

// How far into the next cascade a point blends: over the last eighth of its
// own; the last cascade never blends.
fn csm_blend(c: i32, vd: f32) -> f32 {
  if (c + 1 >= csm_count()) {
    return 0.0;
  }
  let end = csm.info[c].z;
  return clamp((vd - end * CASCADE_BLEND_START) / (end * CASCADE_BLEND), 0.0, 1.0);
}

fn csm_far_fade(vd: f32) -> f32 {
  let last = csm.info[max(csm_count() - 1, 0)].z;
  return clamp((vd - csm.params.y) / max(last - csm.params.y, MIN_DIST), 0.0, 1.0);
}

fn csm_tap(c: i32, world: vec3<f32>, n: vec3<f32>, ndl: f32) -> f32 {
  let q = csm_coord(c, world, n, ndl);
  if (q.w < 0.5) {
    return 1.0;
  }
  let step = 1.0 / f32(textureDimensions(t_shadow).x);
//@if MOON
  if (is_class(csm.misc.y, SHADOW_MOON)) {
    let rim = pcf_corners(t_shadow, c, q.xy, q.z, csm.moon.z * step * MOON_RIM);
    if (taps_agree(rim)) {
      return rim / 4.0;
    }
    return pcf_disc(c, q.xy, q.z, MOON_TAPS, csm.moon.z, step, 0.0, 0.0) / f32(MOON_TAPS);
  }
//@endif
//@if FOCUS
  if (is_class(csm.misc.y, SHADOW_FOCUS)) {
    let rot = TAU * ign(world.xz * FOCUS_NOISE_XZ + world.y * FOCUS_NOISE_Y);
    var soft = pcf_disc(c, q.xy, q.z, FOCUS_TAPS, csm.extra.x, step, rot, 0.0) / f32(FOCUS_TAPS);
    if (csm.extra.y > 0.0) {
      let core = pcf_disc(c, q.xy, q.z, FOCUS_CORE_TAPS, csm.extra.y, step, rot, FOCUS_CORE_TURN) /
                 f32(FOCUS_CORE_TAPS);
      soft = min(1.0 - (1.0 - soft) * csm.extra.z, core);
    }
    return soft;
  }
//@endif
  let corners = pcf_corners(t_shadow, c, q.xy, q.z, step);
  if (taps_agree(corners) || c > 0) {
    return corners / 4.0;
  }
  return (corners + pcf_cross(t_shadow, c, q.xy, q.z, step)) / GRID_TAPS;
}

// How much the covered boxes take the sun's shadow away, 0..1.
fn cover_at(world: vec3<f32>) -> f32 {
  if (any(world < csm.cover_lo.xyz) || any(world > csm.cover_hi.xyz)) {
    return 0.0;
  }
  var w = 0.0;
  let count = min(u32(max(csm.misc.x, 0.0)), 64u);
  for (var i = 0u; i < count; i++) {
    let a = csm.cover[5u * i];
    let b = csm.cover[5u * i + 1u];
    let c = csm.cover[5u * i + 2u];
    let d = csm.cover[5u * i + 3u];
    let e = csm.cover[5u * i + 4u];
    let r = world - a.xyz;
    let l = dot(r, b.xyz);
    if (abs(l) > a.w || abs(dot(r, c.xyz)) > b.w) {
      continue;
    }
    let h = dot(r, d.xyz);
    if (h < -2.0 || h > e.x) {
      continue;
    }
    // A box of nominal length 0 would divide by zero.
    w = max(w, clamp(mix(c.w, d.w, (l + e.y) / max(2.0 * e.y, MIN_DIV)), 0.0, 1.0));
    if (w >= 1.0) {
      break;
    }
  }
  return w;
}

fn csm_share(world: vec3<f32>) -> f32 {
  if (csm.misc.x > 0.5) {
    return csm.orig.w * (1.0 - cover_at(world));
  }
  return csm.orig.w;
}

// (visibility, share) of the sun's shadow.
fn csm_split(world: vec3<f32>, n: vec3<f32>) -> vec2<f32> {
  let count = csm_count();
  if (count < 1) {
    return vec2<f32>(1.0, 0.0);
  }
  let vd = csm_view_depth(world);
  if (vd >= csm.info[count - 1].z) {
    return vec2<f32>(1.0, 0.0);
  }
  var share = csm_share(world);
  if (share <= 0.0) {
    return vec2<f32>(1.0, 0.0);
  }
  let ndl = dot(n, -csm.dir.xyz);
  let c = csm_cascade(vd);
  var v = csm_tap(c, world, n, ndl);
  let t = csm_blend(c, vd);
  if (t > 0.0) {
    v = mix(v, csm_tap(c + 1, world, n, ndl), t);
  }
  share = share * (1.0 - csm_far_fade(vd));
  return vec2<f32>(v, share);
}

fn csm_visibility(world: vec3<f32>, n: vec3<f32>) -> f32 {
  let vs = csm_split(world, n);
  return 1.0 - vs.y * (1.0 - vs.x);
}

//@if CARSH
// The share of a car's own sun shadow that the car sun-shadow fade leaves.
fn car_sun_share(world: vec3<f32>) -> f32 {
  let l = -csm.dir.xyz;
  var best = FAR_AWAY;
  var share = 1.0;
  let count = min(u32(max(csm.carsh.w, 0.0)), 16u);
  for (var i = 0u; i < count; i++) {
    let car = csm.carsh_cars[i];
    let rel = car.xyz - world;
    let along = dot(rel, l);
    if (along <= -1.0) {
      continue;
    }
    let d2 = dot(rel, rel) - along * along;
    if (d2 < car.w * car.w && d2 < best) {
      best = d2;
      share = csm.carsh_k[i / 4u][i % 4u];
    }
  }
  return share;
}

// The cars-only layers: the cars' own shadow where the gate left it out.
fn car_visibility(world: vec3<f32>, n: vec3<f32>) -> f32 {
  let count = csm_count();
  if (count < 1) {
    return 1.0;
  }
  let vd = csm_view_depth(world);
  let c = csm_cascade(vd);
  if (f32(c) >= csm.carsh.x - 0.5 || vd >= csm.info[count - 1].z) {
    return 1.0;
  }
  let q = csm_coord(c, world, n, dot(n, -csm.dir.xyz));
  if (q.w < 0.5) {
    return 1.0;
  }
  let step = 1.0 / f32(textureDimensions(t_shadow).x);
  let sum = pcf_corners(t_shadow, i32(csm.carsh.y + 0.5) + c, q.xy, q.z, step);
  let v = sum / 4.0;
  if (csm.carsh.z > 0.5 && sum < TAPS_ALL) {
    return 1.0 - car_sun_share(world) * (1.0 - v);
  }
  return v;
}
//@endif

fn sh_irradiance(n: vec3<f32>) -> vec3<f32> {
  let r = probe_sh[0].xyz * SH_Y00 + probe_sh[1].xyz * SH_Y1 * n.y + probe_sh[2].xyz * SH_Y1 * n.z +
          probe_sh[3].xyz * SH_Y1 * n.x + probe_sh[4].xyz * SH_Y2 * n.x * n.y + probe_sh[5].xyz * SH_Y2 * n.y * n.z +
          probe_sh[6].xyz * SH_Y20 * (3.0 * n.z * n.z - 1.0) + probe_sh[7].xyz * SH_Y2 * n.x * n.z +
          probe_sh[8].xyz * SH_Y22 * (n.x * n.x - n.y * n.y);
  return max(r, vec3<f32>(0.0));
}

fn moon_frame() -> bool {
  var on = false;
//@if MOON
  on = is_class(csm.misc.y, SHADOW_MOON);
//@endif
  return on;
}

// A layer-lit item's light per pixel: the sun's shadow on the car, the
// ambient probe, the moon's cold light. Otherwise the vertex light stands.
fn car_light(o: Object, n: vec3<f32>, world: vec3<f32>, vlight: vec3<f32>) -> vec3<f32> {
  var sun = false;
//@if CSM
  sun = csm.dir.w > 0.5;
//@endif
  var probe = false;
//@if PROBE
  probe = globals.refl.z > 0.0 && o.refl.z > 0.5;
//@endif
  if (!sun && !probe) {
    return vlight;
  }
  let has_dir = any(o.lit_dir.xyz != vec3<f32>(0.0));
  var ldir = vec3<f32>(0.0);
  if (has_dir) {
    ldir = normalize(o.lit_dir.xyz);
  }
  let d = max(dot(n, -ldir), 0.0);
  let car = o.lit_d.w > RECV_NONE + 0.5 && o.lit_d.w < RECV_CAR + 0.5;
  let moon = moon_frame();
  var sh = 1.0;
//@if CSM
  if (car && !moon && sun && has_dir && dot(ldir, csm.orig.xyz) > SUN_SAME_COS) {
    sh = csm.params.w + (1.0 - csm.params.w) * csm_visibility(world, n);
  }
//@endif
  var amb = o.lit_a.rgb;
  if (probe) {
    amb = amb * max(mix(vec3<f32>(1.0), sh_irradiance(n), globals.refl.z), vec3<f32>(0.0));
  }
  var light = min(amb + o.lit_d.rgb * d * sh, vec3<f32>(1.0));
//@if MOON
  if (moon && car) {
    let dm = max(dot(n, -csm.orig.xyz), 0.0);
    if (dm > 0.0) {
      light += csm.moon_col.rgb * csm.moon.y * dm * csm_visibility(world, n);
    }
  }
//@endif
  return light;
}

//@if CONTACT
// Signed distance to a rounded rectangle of half size h (negative inside).
fn contact_sdf(q: vec2<f32>, h: vec2<f32>) -> f32 {
  let rc = min(h.x, h.y) * CONTACT_CORNER;
  let p = abs(q) - (h - vec2<f32>(rc));
  return length(max(p, vec2<f32>(0.0))) + min(max(p.x, p.y), 0.0) - rc;
}

// The share of light the near cars leave a point, 0..1.
fn contact_keep(world: vec3<f32>, n: vec3<f32>) -> f32 {
  var keep = 1.0;
  let count = min(u32(max(contacts.params.x, 0.0)), MAX_CONTACTS);
  for (var i = 0u; i < count; i++) {
    let p = contacts.pos[i];
    let ax = contacts.ax[i];
    let ay = contacts.ay[i];
    let az = contacts.az[i];
    let d = world - p.xyz;
    if (length(d) > p.w + ax.w + CONTACT_REACH) {
      continue;
    }
    let facing = smoothstep(CONTACT_FACING.x, CONTACT_FACING.y, dot(n, ay.xyz));
    if (facing <= 0.0) {
      continue;
    }
    let q = vec3<f32>(dot(d, ax.xyz), dot(d, ay.xyz), dot(d, az.xyz));
    let r = ay.w;
    let gap = max(0.5 * r - q.y, CONTACT_MIN_GAP);
    let kg = 1.0 / (1.0 + (gap / CONTACT_GAP_SCALE) * (gap / CONTACT_GAP_SCALE));
    let sd = contact_sdf(q.xz, vec2<f32>(p.w, ax.w));
    let h = gap + contacts.params.z;
    let t = -sd / sqrt(sd * sd + h * h);
    let under = 0.5 + (asin(t) + t * sqrt(max(1.0 - t * t, 0.0))) * INV_PI;
    let body = 1.0 - (1.0 - under) * (1.0 - contacts.params.w * exp(-max(sd, 0.0) / CONTACT_SKIRT_FALL));
    let gw = max(-q.y, 0.0) / CONTACT_TYRE_LIFT;
    let kw = 1.0 / (1.0 + gw * gw);
    // A tyre of radius 0 would divide by zero.
    let ellipse = max(CONTACT_TYRE_ELLIPSE * r, vec2<f32>(MIN_DIST));
    var wh = 0.0;
    for (var k = 0u; k < 2u; k++) {
      let w = contacts.wheels[2u * i + k];
      let e0 = (q.xz - w.xy) / ellipse;
      let e1 = (q.xz - w.zw) / ellipse;
      let a0 = dot(e0, e0);
      let a1 = dot(e1, e1);
      wh = max(wh, CONTACT_TYRE_LOBES.x * exp(-CONTACT_TYRE_LOBES.y * a0) + CONTACT_TYRE_LOBES.z * exp(-CONTACT_TYRE_LOBES.w * a0));
      wh = max(wh, CONTACT_TYRE_LOBES.x * exp(-CONTACT_TYRE_LOBES.y * a1) + CONTACT_TYRE_LOBES.z * exp(-CONTACT_TYRE_LOBES.w * a1));
    }
    let occ = 1.0 - (1.0 - body * kg) * (1.0 - wh * kw);
    keep = keep * (1.0 - contacts.params.y * facing * occ);
  }
  return keep;
}

// 1 where a listed car's footprint stands.
fn contact_presence(world: vec3<f32>) -> f32 {
  var best = 0.0;
  let count = min(u32(max(contacts.params.x, 0.0)), MAX_CONTACTS);
  for (var i = 0u; i < count; i++) {
    let p = contacts.pos[i];
    let ax = contacts.ax[i];
    let d = world - p.xyz;
    if (length(d) > p.w + ax.w + CONTACT_PRESENCE_REACH) {
      continue;
    }
    let s = contact_sdf(vec2<f32>(dot(d, ax.xyz), dot(d, contacts.az[i].xyz)), vec2<f32>(p.w, ax.w));
    best = max(best, 1.0 - smoothstep(CONTACT_PRESENCE_RAMP.x, CONTACT_PRESENCE_RAMP.y, s));
  }
  return best;
}
//@endif

// The contact shadow and the track's sun shadow on the light.
fn ground_shadow(v: VsOut, o: Object, n: vec3<f32>, light: vec3<f32>) -> vec3<f32> {
  var ao = 1.0;
  var receiver = false;
//@if CONTACT
  receiver = contacts.params.x > 0.5 && o.sky_on.w > 0.5;
  if (receiver) {
    ao = contact_keep(v.world, n);
  }
//@endif
  var out = light;
//@if CSM
  if (csm.dir.w > 0.5 && o.lit_d.w > RECV_TRACK - 0.5) {
    let facing = mix(FACING_FLOOR, 1.0, smoothstep(0.0, FACING_FULL, dot(n, -csm.dir.xyz)));
    let luma = dot(v.color.rgb, LUMA);
    var bright = smoothstep(BAKED_DARK_LO, BAKED_DARK_HI, luma);
    var baked = 1.0;
    if (csm.params.z > 0.5) {
      var lit = csm.bake.w + csm.bake_k.x * max(dot(n, csm.bake.xyz), 0.0);
      if (fract(o.lit_d.w) > RECV_GROUND_MARK / 2.0) {
        lit = lit * csm.bake_k.y;
      }
      baked = clamp(luma / max(lit, MIN_BAKE_LIT), MIN_BAKE_LIT, 1.0);
      bright = 1.0;
    }
    let focus = is_class(csm.misc.y, SHADOW_FOCUS);
//@if FOCUS
    if (focus) {
      bright = 1.0;
    }
//@endif
    let moon = moon_frame();
    if (moon) {
      bright = 1.0 - smoothstep(MOON_LIT_LO, MOON_LIT_HI, luma);
    }
    let a0 = csm.params.x * facing;
    let s = a0 * bright;
    var cars = false;
//@if CARSH
    cars = csm.carsh.x > 0.5 && s < a0;
//@endif
    if (s > 0.0 || ao < 1.0 || cars) {
      let vs = csm_split(v.world, n);
      var keep_sun = min(1.0, (1.0 - s * vs.y * (1.0 - vs.x)) / baked);
//@if CARSH
      if (cars && vs.y > 0.0) {
        keep_sun = min(keep_sun, 1.0 - a0 * vs.y * (1.0 - car_visibility(v.world, n)));
      }
//@endif
      if (ao < 1.0) {
        if (focus) {
          ao = min(ao, keep_sun) / max(keep_sun, MIN_DIV);
        } else {
          let a = select(a0, s, moon) * vs.y;
          let sky = 1.0 - a;
          ao = (sky * ao + a * vs.x) / max(sky + a * vs.x, MIN_DIV);
        }
      }
      out = out * keep_sun;
    }
  }
//@endif
  if (receiver) {
    out = out * ao;
  }
  return out;
}

// The car shadow projector's blob gives way to the map's shadows.
fn blob_keep(world: vec3<f32>, blob: f32) -> f32 {
  var b = blob;
//@if CSM
  if (csm.dir.w > 0.5 && is_class(csm.misc.y, SHADOW_SUN)) {
    b = b * (1.0 - csm_share(world));
  }
//@if FOCUS
  if (csm.dir.w > 0.5 && is_class(csm.misc.y, SHADOW_FOCUS)) {
    b = b * (1.0 - csm.extra.w);
  }
//@endif
//@endif
//@if CONTACT
  if (contacts.params.x > 0.5 && !is_class(csm.misc.y, SHADOW_FOCUS)) {
    b = b * (1.0 - contact_presence(world));
  }
//@endif
  return b;
}

// Perspective maps: (uv, depth, edge) inside the frustum.
struct PerspCoord {
  uv: vec2<f32>,
  depth: f32,
  edge: f32,
  inside: bool,
};

fn persp_coord(p: vec4<f32>, near: f32, far: f32, texel: f32, bias_m: f32) -> PerspCoord {
  var q: PerspCoord;
  q.inside = false;
  if (p.w <= near) {
    return q;
  }
  let ndc = p.xyz / p.w;
  let uv = ndc_uv(ndc.xy);
  if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0)) || ndc.z > 1.0) {
    return q;
  }
  // Metres turned into the stored depth's units at this distance.
  let bias = (bias_m + PERSP_BIAS_TEXELS * texel) * far * near / ((far - near) * p.w * p.w);
  q.uv = uv;
  q.depth = ndc.z - bias;
  q.edge = max(abs(ndc.x), abs(ndc.y));
  q.inside = true;
  return q;
}

fn persp_visibility(sum: f32, edge: f32) -> f32 {
  return mix(sum, 1.0, smoothstep(PERSP_EDGE_FADE, 1.0, edge));
}

// The pushed point a perspective map is read at.
fn persp_point(world: vec3<f32>, n: vec3<f32>, light: vec3<f32>, texel: f32) -> vec4<f32> {
  let to = light - world;
  let ndl = clamp(dot(n, to / max(length(to), MIN_DIST)), 0.0, 1.0);
  return vec4<f32>(world + n * texel * (1.0 + PERSP_OFFSET_TURN * (1.0 - ndl)), 1.0);
}

//@if SPOT
fn spot_visibility(world: vec3<f32>, n: vec3<f32>) -> f32 {
  let dist = length(world - spots.origin.xyz);
  let texel = spots.shadow.y * dist;
  let q = persp_coord(spots.mat * persp_point(world, n, spots.origin.xyz, texel), spots.shadow.z, spots.shadow.w,
                      texel, SPOT_BIAS_M);
  if (!q.inside) {
    return 1.0;
  }
  let st = spots.origin.w;
  let corners = pcf_corners_2d(t_spot, q.uv, q.depth, st);
  var sum = corners / 4.0;
  if (!taps_agree(corners)) {
    sum = (corners + pcf_cross_2d(t_spot, q.uv, q.depth, st)) / GRID_TAPS;
  }
  return persp_visibility(sum, q.edge);
}

fn spot_light(world: vec3<f32>, n: vec3<f32>, floor_nl: f32) -> vec3<f32> {
  var sum = 0.0;
  var vis = -1.0;  // looked up at most once
  let count = min(u32(max(spots.params.x, 0.0)), MAX_SPOTS);
  for (var i = 0u; i < count; i++) {
    let lv = spots.pos[i].xyz - world;
    let dist = max(length(lv), SPOT_MIN_DIST);
    let l = lv / dist;
    let cone = smoothstep(spots.params.y, spots.params.z, dot(-l, spots.dir[i].xyz));
    if (cone <= 0.0) {
      continue;
    }
    let r = clamp(1.0 - dist / spots.params.w, 0.0, 1.0);
    if (r <= 0.0) {
      continue;
    }
    let fore = mix(SPOT_NEAR_FLOOR, 1.0, smoothstep(0.0, SPOT_NEAR_END, dist));
    var s = spots.pos[i].w * cone * r * r / (1.0 + (dist / SPOT_FALL_DIST) * (dist / SPOT_FALL_DIST)) * fore *
            mix(floor_nl, 1.0, clamp(dot(n, l), 0.0, 1.0));
    if (f32(i) < spots.shadow.x) {
      if (vis < 0.0) {
        vis = spot_visibility(world, n);
      }
      s = s * vis;
    }
    sum += s;
  }
  return sum * SPOT_TINT;
}
//@endif

//@if LAMPS
fn lamp_visibility(k: u32, world: vec3<f32>, n: vec3<f32>, lamp: vec3<f32>) -> f32 {
  let info = lamps.sinfo[k];
  let dist = length(world - lamp);
  let texel = info.x * dist;
  let q = persp_coord(lamps.smat[k] * persp_point(world, n, lamp, texel), info.y, info.z, texel, LAMP_BIAS_M);
  var v = 1.0;
  if (q.inside) {
    let st = lamps.params.w;
    let corners = pcf_corners(t_lamp_shadow, i32(k), q.uv, q.depth, st);
    var sum = corners / 4.0;
    if (!taps_agree(corners)) {
      sum = (corners + pcf_cross(t_lamp_shadow, i32(k), q.uv, q.depth, st)) / GRID_TAPS;
    }
    v = persp_visibility(sum, q.edge);
  }
  return mix(1.0, v, info.w);
}

// (light, baked colour lost to the lamps' shadows).
fn lamp_light(world: vec3<f32>, n: vec3<f32>, floor_nl: f32) -> vec4<f32> {
  var sum = vec3<f32>(0.0);
  var loss = 0.0;
  let count = min(u32(max(lamps.params.x, 0.0)), MAX_LAMPS);
  for (var i = 0u; i < count; i++) {
    let p = lamps.pos[i];
    let radius = abs(p.w);
    let lv = p.xyz - world;
    let dist = length(lv);
    if (dist >= radius) {
      continue;
    }
    let l = lv / max(dist, MIN_DIST);
    let cone = smoothstep(LAMP_CONE_START, LAMP_CONE_END, l.y);
    let r = 1.0 - dist / radius;
    let fall = r * r * (3.0 - 2.0 * r);
    var w = cone * fall * mix(floor_nl, 1.0, clamp(dot(n, l), 0.0, 1.0));
//@if LSHAD
    let slot = lamps.col[i].w;
    if (slot > 0.5 && w > 0.0 && cone * fall > LAMP_SHADOW_MIN_LIGHT) {
      let vis = lamp_visibility(min(u32(slot - 0.5), LAMP_SHADOW_SLOTS - 1u), world, n, p.xyz);
      w = w * vis;
      if (p.w < 0.0) {
        loss += lamps.params.y * cone * fall * (1.0 - vis);
      }
    }
//@endif
    sum += lamps.col[i].rgb * w;
  }
  return vec4<f32>(sum * lamps.params.z, min(loss, BAKED_SHADOW_MAX));
}
//@endif

// Headlight spots and street lamps on a receiver.
fn local_lights(v: VsOut, o: Object, n: vec3<f32>, tex: vec3<f32>, lit: vec3<f32>, tcov: f32) -> vec3<f32> {
  var out = lit;
  if (o.soft.z <= RECV_NONE + 0.5) {
    return out;
  }
  let car = o.soft.z < RECV_CAR + 0.5;
  let floor_nl = select(FLOOR_TRACK, FLOOR_CAR, car);
  var lamp_add = vec3<f32>(0.0);
//@if LAMPS
  if (lamps.params.x > 0.5) {
    let ll = lamp_light(v.world, n, floor_nl);
    lamp_add = tex * ll.rgb * select(1.0, LAMP_CAR_GAIN, car) * tcov;
    if (o.soft.z > RECV_CAR + 0.5) {
      out = out * (1.0 - ll.w);
    }
  }
//@endif
//@if SPOT
  if (spots.params.x > 0.5) {
    out += tex * spot_light(v.world, n, floor_nl) * SPOT_GAIN * tcov;
  }
//@endif
  return out + lamp_add;
}
//@endif

// A layer o of weight a over (lit, cov); layered colours stay premultiplied.
fn over(lit: vec3<f32>, cov: f32, o: vec3<f32>, light: vec3<f32>, a: f32, layered: bool) -> vec4<f32> {
  if (layered) {
    return vec4<f32>(lit * (1.0 - a) + o * light * a, cov * (1.0 - a) + a);
  }
  return vec4<f32>(mix(lit, o * light, a), cov);
}

fn shade(v: VsOut, o: Object, layered: bool) -> vec4<f32> {
  // Derivatives and implicit-level samples first, where control flow is
  // uniform (the shadow and reflection steps read dwx and dwy).
  let dwx = dpdx(v.world);
  let dwy = dpdy(v.world);
  let tex = textureSampleBias(t_diffuse, s_diffuse, v.uv, o.shadow_on.z);
  let proj_uv = vec2<f32>(dot(o.shadow_u.xyz, v.world) + o.shadow_u.w, dot(o.shadow_v.xyz, v.world) + o.shadow_v.w);
  let proj = textureSampleBias(t_proj, s_proj, proj_uv, -1.0);

  let n = normalize(v.normal);
  let diffuse = max(dot(n, normalize(globals.sun_dir.xyz)), 0.0);
  var light = globals.ambient.x * o.light.rgb + (1.0 - globals.ambient.x) * diffuse;
  if (o.lit_a.w > 0.5) {
    light = v.vlight;
//@if CSM|PROBE
    light = car_light(o, n, v.world, light);
//@endif
  }
//@if CONTACT|CSM
  light = ground_shadow(v, o, n, light);
//@endif
  let base = tex * v.color;

  let base_a = base.a * o.light.a;
  var lit = base.rgb * light;
  var cov = base_a;
  if (layered) {
    if (o.shadow_on.w > 0.0 && o.shadow_on.w > base_a * BYTE) {
      cov = 0.0;
    }
    lit = lit * cov;
  }

  // Sphere-map highlight, outside the mirror's view.
  if (o.env_mix.x > 0.0 && globals.ambient.z < 0.5) {
    let e = textureSampleLevel(t_env, s_env, v.env_uv, 0.0);
//@if COAT
    // the player's car may take the clear coat's reflection here
//@endif
    if (e.a * BYTE > LAYER_MIN_ALPHA) {
      let r = over(lit, cov, e.rgb, light, e.a, layered);
      lit = r.rgb;
      cov = r.a;
    }
  }

  // Sky map.
  if (o.sky_on.x > 0.5) {
    let s = textureSampleLevel(t_sky, s_proj, v.sky_uv, 0.0);
    if (s.a * BYTE > LAYER_MIN_ALPHA) {
      let r = over(lit, cov, s.rgb, light, s.a, layered);
      lit = r.rgb;
      cov = r.a;
    }
  }

  // Headlight decal.
  if (o.shadow_on.y > 0.5 && globals.headlight_on.y > 0.5 && v.head_w > 0.0) {
    var h = uvlight(v.head_uvw);
    if (globals.headlight_on.z > 0.0) {
      h = mix(vec3<f32>(1.0), h, 1.0 - globals.headlight_on.z);
    }
    lit = lit * h;
  }
//@if SPOT|LAMPS
  var spots_on = false;
//@if SPOT
  spots_on = spots.params.x > 0.5;
//@endif
//@if LAMPS
  spots_on = spots_on || lamps.params.x > 0.5;
//@endif
  if (spots_on) {
    lit = local_lights(v, o, n, tex.rgb, lit, select(1.0, cov, layered));
  }
//@endif

  // Car shadow projector.
  if (o.shadow_on.x > 0.5 && proj.a * BYTE > LAYER_MIN_ALPHA) {
    var blob = proj.a;
//@if CSM|CONTACT
    blob = blob_keep(v.world, blob);
//@endif
    let r = over(lit, cov, proj.rgb, light, blob, layered);
    lit = r.rgb;
    cov = r.a;
  }

  var alpha = base_a;
  if (layered) {
    alpha = cov;
  }
//@if CSM|CARSH
//@if CSM
  // The track's painted shadow gives way where the cascades draw one.
  if (csm.dir.w > 0.5 && o.lit_d.w > RECV_DECAL - 0.5) {
    let k = 1.0 - csm_share(v.world) * (1.0 - csm_far_fade(csm_view_depth(v.world)));
    alpha = alpha * k;
    if (layered) {
      lit = lit * k;
    }
  }
//@endif
//@endif
//@if COAT|WATER|RAIN
  // clear coat and glass, water and the wet road go here
//@endif
  return vec4<f32>(lit, alpha);
}

// The title's alpha test: at or below the reference a fragment is dropped.
fn shade_tested(v: VsOut, o: Object) -> vec4<f32> {
//@if CSM
  let tex = textureSampleBias(t_diffuse, s_diffuse, v.uv, o.shadow_on.z);
  if (o.shadow_on.w > 0.0 && o.refl.x < REFL_GLASS - 0.5 && o.lit_d.w < RECV_DECAL - 0.5 &&
      tex.a * v.color.a * o.light.a * BYTE < o.shadow_on.w) {
    discard;
  }
//@endif
  let c = shade(v, o, false);
  if (o.shadow_on.w > 0.0 && c.a * BYTE < o.shadow_on.w) {
    discard;
  }
  return c;
}

fn held(o: Object, c: vec4<f32>) -> vec4<f32> {
  var r = c;
//@if HDRB
  if (o.hdr.x > 1.0) {
    let m = clamp(max(r.r, max(r.g, r.b)), 0.0, 1.0);
    let m2 = m * m;
    let m4 = m2 * m2;
    r = vec4<f32>(r.rgb * (1.0 + (o.hdr.x - 1.0) * m4 * m4), r.a);
  }
//@endif
  if (globals.ambient.w > 0.5) {
    return r;
  }
  return clamp(r, vec4<f32>(0.0), vec4<f32>(1.0));
}

fn hg(x: f32) -> f32 {
  let g2 = FOGSUN_G * FOGSUN_G;
  return (1.0 - g2) / pow(1.0 + g2 - 2.0 * FOGSUN_G * x, HG_POW);
}

// The fog colour (rgb) and the share of the surface (w); none: density 0.
fn fog_of(v: VsOut, o: Object) -> vec4<f32> {
  var fog = globals.fog;
  if (o.sky_on.y > 0.5) {
    fog = globals.sky_fog;
  }
  if (fog.w <= 0.0) {
    return vec4<f32>(fog.rgb, 1.0);
  }
  var d = max(-(globals.view * vec4<f32>(v.world, 1.0)).z, 0.0);
  if (o.sky_on.z > 0.0) {
    d = o.sky_on.z;
  }
  var color = fog.rgb;
//@if FOGSUN
  if (globals.fogsun.w > 0.0 && o.sky_on.z <= 0.0) {
    let cs = dot(normalize(v.world - globals.cam_pos.xyz), globals.fogsun.xyz);
    let ph = clamp((hg(cs) - hg(0.0)) / (hg(1.0) - hg(0.0)), 0.0, 1.0);
    color = mix(fog.rgb, FOGSUN_GLOW, globals.fogsun.w * ph);
  }
//@endif
  return vec4<f32>(color, exp(-fog.w * d));
}

fn fog_density(o: Object) -> f32 {
  return select(globals.fog.w, globals.sky_fog.w, o.sky_on.y > 0.5);
}

fn fogged(v: VsOut, o: Object, c: vec4<f32>) -> vec4<f32> {
  if (fog_density(o) <= 0.0) {
    return c;
  }
  let f = fog_of(v, o);
  return vec4<f32>(mix(f.rgb, c.rgb, f.w), c.a);
}

fn layers_color(v: VsOut, o: Object) -> vec4<f32> {
  let c = shade(v, o, true);
  if (fog_density(o) <= 0.0) {
    return c;
  }
  let f = fog_of(v, o);
  return vec4<f32>(c.rgb * f.w + f.rgb * (1.0 - f.w) * c.a, c.a);
}

fn particle_fx(v: VsOut, o: Object, c: vec4<f32>) -> vec4<f32> {
//@if PFX
  if (o.hdr.y > 0.0) {
    return vec4<f32>(c.rgb * o.hdr.y, c.a);
  }
  if (o.hdr.z >= 1.5 && globals.fx_sun.w > 0.5) {
    let lobe = pow(max(dot(normalize(v.world - globals.cam_pos.xyz), globals.fx_sun.xyz), 0.0), PART_LOBE_POWER);
    var vis = 1.0;
//@if CSM
    if (csm.dir.w > 0.5) {
      vis = csm_visibility(v.world, -csm.dir.xyz);
    }
//@endif
    return vec4<f32>(c.rgb * mix(PART_SHADE + PART_SHADE_LOBE * lobe, 1.0 + PART_SUN_LOBE * lobe, vis), c.a);
  }
//@endif
  return c;
}

fn soften(v: VsOut, o: Object, c: vec4<f32>) -> vec4<f32> {
//@if SOFT
  if (o.soft.x > 0.0 && globals.soft.z >= 0.5) {
    let raw = textureLoad(t_soft, vec2<i32>(v.clip.xy), 0).r;
    let scene = linear_z(raw, globals.soft.x, globals.soft.y);
    let own = 1.0 / v.clip.w;
    let f = clamp((scene - own) / o.soft.x, 0.0, 1.0);
    if (o.soft.y >= 1.5) {
      return vec4<f32>(mix(vec3<f32>(1.0), c.rgb, f), c.a);
    }
    if (o.soft.y >= 0.5) {
      return vec4<f32>(c.rgb * f, c.a * f);
    }
    return vec4<f32>(c.rgb, c.a * f);
  }
//@endif
  return c;
}

fn velocity(v: VsOut, o: Object) -> vec2<f32> {
  let size = globals.temporal.zw;
  let w = 1.0 / v.clip.w;
  let ndc = vec2<f32>(v.clip.x / size.x * 2.0 - 1.0, 1.0 - v.clip.y / size.y * 2.0) - globals.temporal.xy;
  let p = reproj[u32(o.hdr.w)] * vec4<f32>(ndc * w, v.clip.z * w, w);
  if (p.w <= MIN_CLIP_W) {
    return vec2<f32>(0.0);
  }
  let q = p.xy / p.w;
  return vec2<f32>((q.x - ndc.x) * 0.5 * size.x, (ndc.y - q.y) * 0.5 * size.y);
}

fn coverage(c: vec4<f32>) -> f32 {
  if (PAIR == 3u) {
    return clamp(1.0 - (c.r + c.g + c.b) * THIRD, 0.0, 1.0);
  }
  return clamp(c.a, 0.0, 1.0);
}

fn is_class(value: f32, expected: f32) -> bool {
  return abs(value - expected) < 0.5;
}

fn composition(o: Object, a: f32) -> f32 {
  if (is_class(o.refl.x, REFL_WATER) || is_class(o.refl.x, REFL_GLASS)) {
    return a;
  }
  if (is_class(o.refl.x, REFL_WET_ROAD) || is_class(o.refl.x, REFL_SKID)) {
    return 0.5 * clamp(o.refl.w, 0.0, 1.0);
  }
  return 0.0;
}

fn temporal_out(v: VsOut, o: Object, col: vec4<f32>) -> FsOutT {
  var out: FsOutT;
  out.color = col;
  out.mv = vec4<f32>(velocity(v, o), 0.0, select(0.0, 1.0, o.soft.w >= 1.5));
  out.re = vec4<f32>(0.0);
  out.tc = vec4<f32>(0.0);
  if (is_class(o.soft.w, ROLE_EFFECT)) {
    out.re.x = coverage(col);
    out.tc.x = composition(o, col.a);
  }
  return out;
}

fn opaque_color(v: VsOut, o: Object) -> vec4<f32> {
  return held(o, vec4<f32>(fogged(v, o, shade_tested(v, o)).rgb, 1.0));
}

fn main_color(v: VsOut, o: Object) -> vec4<f32> {
  return held(o, soften(v, o, particle_fx(v, o, fogged(v, o, shade_tested(v, o)))));
}

@fragment
fn fs_opaque(v: VsOut) -> @location(0) vec4<f32> {
  let o = objects[v.obj];
  return opaque_color(v, o);
}

@fragment
fn fs_opaque_a2c(v: VsOut) -> @location(0) vec4<f32> {
  let o = objects[v.obj];
  let c = shade(v, o, false);
  let a = c.a * BYTE;
  let width = fwidth(a);
  var alpha = 1.0;
  let r = o.shadow_on.w;
  if (r > 0.0) {
    alpha = clamp((a - r) / max(width, 0.0001) + 0.5, 0.0, 1.0);
  }
  return held(o, vec4<f32>(fogged(v, o, c).rgb, alpha));
}

@fragment
fn fs_opaque_solid(v: VsOut) -> @location(0) vec4<f32> {
  let o = objects[v.obj];
  return held(o, vec4<f32>(fogged(v, o, shade(v, o, false)).rgb, 1.0));
}

@fragment
fn fs_main(v: VsOut) -> @location(0) vec4<f32> {
  let o = objects[v.obj];
  return main_color(v, o);
}

@fragment
fn fs_layers(v: VsOut) -> @location(0) vec4<f32> {
  let o = objects[v.obj];
  return held(o, layers_color(v, o));
}

@fragment
fn fs_opaque_t(v: VsOut) -> FsOutT {
  let o = objects[v.obj];
  var out: FsOutT;
  out.color = opaque_color(v, o);
  out.mv = vec4<f32>(velocity(v, o), 0.0, 1.0);
  out.re = vec4<f32>(0.0);
  out.tc = vec4<f32>(composition(o, 1.0), 0.0, 0.0, 0.0);
  return out;
}

@fragment
fn fs_main_t(v: VsOut) -> FsOutT {
  let o = objects[v.obj];
  return temporal_out(v, o, main_color(v, o));
}

@fragment
fn fs_layers_t(v: VsOut) -> FsOutT {
  let o = objects[v.obj];
  return temporal_out(v, o, held(o, layers_color(v, o)));
}
