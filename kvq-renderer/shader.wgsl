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

// The per-draw steps a pipeline keeps. A pipeline made for draws that use
// none of a step leaves it out: a software rasteriser runs every branch it is
// given, texture samples included, even when no pixel takes it. The general
// pipelines keep them all.
override USE_ENV: bool = true;
override USE_SKY: bool = true;
override USE_HEAD: bool = true;
override USE_PROJ: bool = true;
override USE_TEST: bool = true;
override USE_FOG: bool = true;
override USE_NIGHT: bool = true;
override USE_BIAS: bool = true;
override USE_DIFFUSE: bool = true;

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

// What a fragment knows of its vertices and its object.
struct VsOut {
  clip: vec4<f32>,
  normal: vec3<f32>,
  uv: vec2<f32>,
  color: vec4<f32>,
  world: vec3<f32>,
  head_w: f32,
  sky_uv: vec2<f32>,
  head_uvw: vec3<f32>,
  obj: u32,
  vlight: vec3<f32>,
  env_uv: vec2<f32>,
};

// VsOut as it crosses to the fragments, packed into sixteen locations, with
// the object record's fields that the shading steps read, handed on flat: a
// software rasteriser reads the record's table per pixel and per lane, which
// costs more than the rest of the frame's shading. Only the soft-particle,
// particle, held-colour and temporal fields are still read from the table.
struct VsPacked {
  @builtin(position) clip: vec4<f32>,
  @location(0) color: vec4<f32>,
  @location(1) normal_head_w: vec4<f32>,
  @location(2) world_env_u: vec4<f32>,
  @location(3) head_uvw_env_v: vec4<f32>,
  @location(4) vlight: vec3<f32>,
  @location(5) uv_sky_uv: vec4<f32>,
  @location(6) @interpolate(flat) obj: u32,
  @location(7) @interpolate(flat) o_light: vec4<f32>,
  @location(8) @interpolate(flat) o_shadow_on: vec4<f32>,
  @location(9) @interpolate(flat) o_shadow_u: vec4<f32>,
  @location(10) @interpolate(flat) o_shadow_v: vec4<f32>,
  @location(11) @interpolate(flat) o_sky_on: vec4<f32>,
  @location(12) @interpolate(flat) o_lit_a: vec4<f32>,
  @location(13) @interpolate(flat) o_lit_d: vec4<f32>,
  // refl.x, refl.z, refl.w, env_mix.x
  @location(14) @interpolate(flat) o_refl_env: vec4<f32>,
  // lit_dir.xyz, env_mix.w
  @location(15) @interpolate(flat) o_lit_dir_env: vec4<f32>,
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
fn vs_main(v: VsIn, @builtin(instance_index) inst: u32) -> VsPacked {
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
  if (USE_NIGHT && o.env_mix.y > 0.5) {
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
  if (USE_SKY && o.sky_on.x > 0.5) {
    let p = (o.model * vec4<f32>(v.normal + 3.33 * v.position, 1.0)).xyz;
    out.sky_uv = vec2<f32>(dot(o.sky_u.xyz, p) + o.sky_u.w, dot(o.sky_v.xyz, p) + o.sky_v.w);
  }
  out.vlight = vec3<f32>(1.0);
  if (o.lit_a.w > 0.5) {
    out.vlight = layer_light(o, n);
  }
  // What only a left-out step would read is not worked out.
  out.env_uv = vec2<f32>(0.5);
  if (USE_ENV) {
    let e = (globals.view * vec4<f32>(n, 0.0)).xyz;
    let k = 0.5 / sqrt(abs(e.z) + 1.0);
    out.env_uv = vec2<f32>(e.x * k + 0.5, e.y * k + 0.5);
  }
  out.head_w = 0.0;
  out.head_uvw = vec3<f32>(0.0, 0.0, 1.0);
  if (USE_HEAD && o.shadow_on.y > 0.5 && globals.headlight_on.x > 0.5) {
    out.head_w = headlight_w(world);
    out.head_uvw = uvlight_vertex(world);
  }
  out.obj = inst;
  return pack(out, o);
}

fn pack(v: VsOut, o: Object) -> VsPacked {
  var p: VsPacked;
  p.clip = v.clip;
  p.color = v.color;
  p.normal_head_w = vec4<f32>(v.normal, v.head_w);
  p.world_env_u = vec4<f32>(v.world, v.env_uv.x);
  p.head_uvw_env_v = vec4<f32>(v.head_uvw, v.env_uv.y);
  p.vlight = v.vlight;
  p.uv_sky_uv = vec4<f32>(v.uv, v.sky_uv);
  p.obj = v.obj;
  p.o_light = o.light;
  p.o_shadow_on = o.shadow_on;
  // Fields no fragment step of the pipeline reads stay zero: each costs the
  // vertex stage a load from the table per vertex and lane.
  if (USE_PROJ) {
    p.o_shadow_u = o.shadow_u;
    p.o_shadow_v = o.shadow_v;
  }
  if (USE_SKY || USE_FOG) {
    p.o_sky_on = o.sky_on;
  }
//@if CONTACT
  p.o_sky_on = o.sky_on;
//@endif
  p.o_lit_a = o.lit_a;
//@if CSM|MOON|PROBE|CONTACT
  p.o_lit_d = o.lit_d;
//@endif
  p.o_refl_env = vec4<f32>(o.refl.x, o.refl.z, o.refl.w, o.env_mix.x);
//@if CSM|PROBE
  p.o_lit_dir_env = vec4<f32>(o.lit_dir.xyz, p.o_lit_dir_env.w);
//@endif
//@if WATER
  p.o_lit_dir_env.w = o.env_mix.w;
//@endif
  return p;
}

fn unpack(p: VsPacked) -> VsOut {
  var v: VsOut;
  v.clip = p.clip;
  v.normal = p.normal_head_w.xyz;
  v.head_w = p.normal_head_w.w;
  v.uv = p.uv_sky_uv.xy;
  v.sky_uv = p.uv_sky_uv.zw;
  v.color = p.color;
  v.world = p.world_env_u.xyz;
  v.env_uv = vec2<f32>(p.world_env_u.w, p.head_uvw_env_v.w);
  v.head_uvw = p.head_uvw_env_v.xyz;
  v.vlight = p.vlight;
  v.obj = p.obj;
  return v;
}

// The draw's record in a fragment: the fields the vertex stage handed on are
// taken from it, so that only the steps that read others read the table.
fn frag_object(p: VsPacked) -> Object {
  var o = objects[p.obj];
  o.light = p.o_light;
  o.shadow_on = p.o_shadow_on;
  o.shadow_u = p.o_shadow_u;
  o.shadow_v = p.o_shadow_v;
  o.sky_on = p.o_sky_on;
  o.lit_a = p.o_lit_a;
  o.lit_d = p.o_lit_d;
  o.refl.x = p.o_refl_env.x;
  o.refl.z = p.o_refl_env.y;
  o.refl.w = p.o_refl_env.z;
  o.env_mix.x = p.o_refl_env.w;
  o.lit_dir = vec4<f32>(p.o_lit_dir_env.xyz, o.lit_dir.w);
  o.env_mix.w = p.o_lit_dir_env.w;
  return o;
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

// A run of taps of one kernel: the four corners or the cross (`st` apart,
// the cross's centre first), or a Vogel disc of `count` taps `texels` wide.
const RUN_CORNERS: u32 = 0u;
const RUN_CROSS: u32 = 1u;
const RUN_DISC: u32 = 2u;

struct TapRun {
  kind: u32,
  count: u32,
  st: f32,
  texels: f32,
  turn: f32,
  turn2: f32,
};

fn corner_run(st: f32) -> TapRun {
  return TapRun(RUN_CORNERS, 4u, st, 0.0, 0.0, 0.0);
}

fn disc_run(count: u32, texels: f32, step: f32, turn: f32, turn2: f32) -> TapRun {
  return TapRun(RUN_DISC, count, step, texels, turn, turn2);
}

fn run_offset(r: TapRun, i: u32) -> vec2<f32> {
  if (r.kind == RUN_DISC) {
    let d = sqrt((f32(i) + 0.5) / f32(r.count)) * r.texels * r.st;
    let a = f32(i) * GOLDEN_ANGLE + r.turn + r.turn2;
    return vec2<f32>(cos(a), sin(a)) * d;
  }
  if (r.kind == RUN_CROSS) {
    let s = select(-r.st, r.st, (i & 1u) == 0u);
    if (i == 0u) {
      return vec2<f32>(0.0);
    }
    if (i <= 2u) {
      return vec2<f32>(s, 0.0);
    }
    return vec2<f32>(0.0, s);
  }
  return tap_corner(i) * r.st;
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

// The cascade map's kernels. Every tap of them goes through the one
// comparison in the loop below: unrolled, the moon's and the focus light's
// discs put some sixty comparisons into each of the several places the
// shadow is inlined, and a software rasteriser's compile of that shader takes
// minutes and gigabytes. The sums keep the order of the taps.
const CSM_KERNEL_GRID: u32 = 0u;
const CSM_KERNEL_MOON: u32 = 1u;
const CSM_KERNEL_FOCUS: u32 = 2u;

// Whether the kernel's second run is taken after the first one's sum.
fn csm_second_run(kernel: u32, first: f32, c: i32) -> bool {
  if (kernel == CSM_KERNEL_MOON) {
    return !taps_agree(first);
  }
  if (kernel == CSM_KERNEL_FOCUS) {
    return csm.extra.y > 0.0;
  }
  return !(taps_agree(first) || c > 0);
}

fn csm_tap(c: i32, world: vec3<f32>, n: vec3<f32>, ndl: f32) -> f32 {
  let q = csm_coord(c, world, n, ndl);
  if (q.w < 0.5) {
    return 1.0;
  }
  let step = 1.0 / f32(textureDimensions(t_shadow).x);
  var kernel = CSM_KERNEL_GRID;
  var first = corner_run(step);
  var second = TapRun(RUN_CROSS, 5u, step, 0.0, 0.0, 0.0);
//@if MOON
  if (is_class(csm.misc.y, SHADOW_MOON)) {
    kernel = CSM_KERNEL_MOON;
    first = corner_run(csm.moon.z * step * MOON_RIM);
    second = disc_run(MOON_TAPS, csm.moon.z, step, 0.0, 0.0);
  }
//@endif
//@if FOCUS
  if (kernel == CSM_KERNEL_GRID && is_class(csm.misc.y, SHADOW_FOCUS)) {
    kernel = CSM_KERNEL_FOCUS;
    let rot = TAU * ign(world.xz * FOCUS_NOISE_XZ + world.y * FOCUS_NOISE_Y);
    first = disc_run(FOCUS_TAPS, csm.extra.x, step, rot, 0.0);
    second = disc_run(FOCUS_CORE_TAPS, csm.extra.y, step, rot, FOCUS_CORE_TURN);
  }
//@endif
  var sums = vec2<f32>(0.0);
  var run = first;
  var on_second = false;
  var i = 0u;
  loop {
    if (i >= run.count) {
      if (on_second || !csm_second_run(kernel, sums.x, c)) {
        break;
      }
      on_second = true;
      run = second;
      i = 0u;
      continue;
    }
    let s = textureSampleCompareLevel(t_shadow, s_shadow, q.xy + run_offset(run, i), c, q.z);
    if (on_second) {
      sums.y += s;
    } else {
      sums.x += s;
    }
    i++;
  }
  if (kernel == CSM_KERNEL_MOON) {
    if (!on_second) {
      return sums.x / 4.0;
    }
    return sums.y / f32(MOON_TAPS);
  }
  if (kernel == CSM_KERNEL_FOCUS) {
    var soft = sums.x / f32(FOCUS_TAPS);
    if (on_second) {
      let core = sums.y / f32(FOCUS_CORE_TAPS);
      soft = min(1.0 - (1.0 - soft) * csm.extra.z, core);
    }
    return soft;
  }
  if (!on_second) {
    return sums.x / 4.0;
  }
  return (sums.x + sums.y) / GRID_TAPS;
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

// (visibility, share) of the sun's shadow; `point_share` is csm_share at the
// point (the covered boxes' loop is costly to compile: callers that need the
// share several times look it up once).
fn csm_split(world: vec3<f32>, n: vec3<f32>, point_share: f32) -> vec2<f32> {
  let count = csm_count();
  if (count < 1) {
    return vec2<f32>(1.0, 0.0);
  }
  let vd = csm_view_depth(world);
  if (vd >= csm.info[count - 1].z) {
    return vec2<f32>(1.0, 0.0);
  }
  var share = point_share;
  if (share <= 0.0) {
    return vec2<f32>(1.0, 0.0);
  }
  let ndl = dot(n, -csm.dir.xyz);
  let c = csm_cascade(vd);
  let t = csm_blend(c, vd);
  // The cascade, then the next one mixed in while blending: one csm_tap in
  // the text.
  var v = 0.0;
  let last = select(c, c + 1, t > 0.0);
  for (var k = c; k <= last; k++) {
    let tv = csm_tap(k, world, n, ndl);
    if (k == c) {
      v = tv;
    } else {
      v = mix(v, tv, t);
    }
  }
  share = share * (1.0 - csm_far_fade(vd));
  return vec2<f32>(v, share);
}

fn csm_visibility(world: vec3<f32>, n: vec3<f32>) -> f32 {
  let vs = csm_split(world, n, csm_share(world));
  return 1.0 - vs.y * (1.0 - vs.x);
}

// The sun's shadow at a receiver's point, looked up once for both its car
// light and its ground shadow (each inlined lookup is a large part of the
// shader's compile); (1, 0) where neither reads it.
fn receiver_split(o: Object, world: vec3<f32>, n: vec3<f32>, point_share: f32) -> vec2<f32> {
  if (csm.dir.w > 0.5 && (o.lit_a.w > 0.5 || o.lit_d.w > RECV_TRACK - 0.5)) {
    return csm_split(world, n, point_share);
  }
  return vec2<f32>(1.0, 0.0);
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
// `vs` is receiver_split's lookup at the point.
fn car_light(o: Object, n: vec3<f32>, vlight: vec3<f32>, vs: vec2<f32>) -> vec3<f32> {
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
    sh = csm.params.w + (1.0 - csm.params.w) * (1.0 - vs.y * (1.0 - vs.x));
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
      light += csm.moon_col.rgb * csm.moon.y * dm * (1.0 - vs.y * (1.0 - vs.x));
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

// The contact shadow and the track's sun shadow on the light; `vs` is
// receiver_split's lookup at the point.
fn ground_shadow(v: VsOut, o: Object, n: vec3<f32>, light: vec3<f32>, vs: vec2<f32>) -> vec3<f32> {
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
// `point_share` is csm_share at the point.
fn blob_keep(world: vec3<f32>, blob: f32, point_share: f32) -> f32 {
  var b = blob;
//@if CSM
  if (csm.dir.w > 0.5 && is_class(csm.misc.y, SHADOW_SUN)) {
    b = b * (1.0 - point_share);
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

//@if COAT|NEAR|WATER|RAIN
// ---- reflections, water and the wet road ----
@group(0) @binding(B_REFL) var t_refl: texture_2d_array<f32>;

// -- reflection maths (no bindings) --
const MIN_RAY: f32 = 1e-5;
const RAY_NUDGE: f32 = 1e-4;
const MIN_LOD_STEP: f32 = 0.001;
const ENV_BRDF_C0: vec4<f32> = vec4<f32>(-1.0, -0.0275, -0.572, 0.022);
const ENV_BRDF_C1: vec4<f32> = vec4<f32>(1.0, 0.0425, 1.04, -0.04);
const ENV_BRDF_EXP2: f32 = 9.28;
const ENV_BRDF_AB: vec2<f32> = vec2<f32>(-1.04, 1.04);
const COAT_GAMMA: f32 = 2.2;
const COAT_MIN_NV: f32 = 0.001;
const COAT_GLASS_ALPHA: f32 = 0.03;
const COAT_GLASS_MAX: f32 = 0.95;
const COAT_F0: f32 = 0.04;
const COAT_GRILLE: vec2<f32> = vec2<f32>(0.03, 0.15);
const COAT_HORIZON: f32 = 1.3;
const COAT_OCC_N_END: f32 = -0.6;
const COAT_OCC_R: vec2<f32> = vec2<f32>(0.05, -0.5);
const COAT_OCC_R_SHARE: f32 = 0.4;
const COAT_OCC_MAX: f32 = 0.8;
const COAT_ENV_MAX: f32 = 64.0;
const NEAR_OVER_LOD: f32 = 1.0;
const NEAR_OVER_UP_MIP: f32 = 4.0;
const NEAR_UP_FACE: i32 = 4;
const NEAR_SPC_HUE: vec2<f32> = vec2<f32>(-0.9135, -0.4069);
const NEAR_HUE_COS: vec2<f32> = vec2<f32>(0.7071, 0.9397);
const NEAR_SAT_GATE: vec2<f32> = vec2<f32>(0.05, 0.15);
const NEAR_MIN_LUM: f32 = 0.004;
const NEAR_LUM_FADE_END: f32 = 0.02;
const HALF_SQRT3: f32 = 0.8660254;
const WATER_WAVE_0: vec4<f32> = vec4<f32>(0.80, 0.60, 0.011, 1.9);
const WATER_WAVE_1: vec4<f32> = vec4<f32>(-0.55, 0.83, 0.009, 2.7);
const WATER_WAVE_2: vec4<f32> = vec4<f32>(0.20, -0.98, 0.007, 1.1);
const WATER_WAVE_3: vec4<f32> = vec4<f32>(-0.95, -0.31, 0.005, 3.4);
const WATER_LEVEL: f32 = 0.8;
const WATER_RIPPLE_FADE: vec2<f32> = vec2<f32>(60.0, 220.0);
const WATER_RIPPLE_STRONG: f32 = 1.6;
const WATER_FRESNEL: vec2<f32> = vec2<f32>(0.02, 0.98);
const SCHLICK_POW: f32 = 5.0;
const WATER_K_BASE: f32 = 0.9;
const WATER_K_STRONG: f32 = 0.8;
const WATER_K_LIFT: f32 = 0.10;
const WATER_K_MAX: f32 = 0.8;
const WATER_K_MAX_STRONG: f32 = 0.1;
const WATER_MIN_RAY_Y: f32 = 0.02;
const WATER_SKY_RAMP: f32 = 0.55;
const WATER_GLINT_TINT: vec3<f32> = vec3<f32>(1.0, 0.93, 0.78);
const WATER_GLINT_POW: vec3<f32> = vec3<f32>(6000.0, 500.0, 60.0);
const WATER_GLINT_GAIN: vec3<f32> = vec3<f32>(5.0, 0.2, 0.10);
const WATER_GLINT_GRAZE: vec2<f32> = vec2<f32>(0.25, 0.75);
const WATER_GLINT_STRONG: f32 = 1.5;
const RAIN_HASH_K: vec2<f32> = vec2<f32>(0.1031, 0.1030);
const RAIN_HASH_ADD: f32 = 33.33;
const RAIN_RING_FADE: vec2<f32> = vec2<f32>(10.0, 24.0);
const RAIN_CELL: f32 = 1.4;
const RAIN_SEED_A: vec2<f32> = vec2<f32>(7.1, 3.7);
const RAIN_SEED_B: vec2<f32> = vec2<f32>(1.9, 9.3);
const RAIN_DROP_MARGIN: f32 = 0.3;
const RAIN_DROP_SPREAD: f32 = 0.4;
const RAIN_RING_RATE: f32 = 0.9;
const RAIN_PHASE_MIX: f32 = 5.3;
const RAIN_RING_RADIUS: f32 = 0.34;
const RAIN_RING_WIDTH: vec2<f32> = vec2<f32>(0.03, 0.03);
const RAIN_RING_SLOPE: f32 = 0.35;
const RAIN_EDGE_FAR: f32 = 80.0;
const RAIN_EDGE_REACH2: f32 = 8100.0;
const RAIN_MIN_WET: f32 = 0.004;
const RAIN_PUDDLE_FREQ: vec2<f32> = vec2<f32>(0.19, 0.61);
const RAIN_PUDDLE_MIX: vec2<f32> = vec2<f32>(0.62, 0.38);
const RAIN_PUDDLE_SHIFT: vec2<f32> = vec2<f32>(17.0, 5.0);
const RAIN_PUDDLE_RAMP: vec2<f32> = vec2<f32>(0.60, 0.74);
const RAIN_PUDDLE_WET_SHIFT: f32 = 0.16;
const RAIN_PUDDLE_WET: vec2<f32> = vec2<f32>(0.4, 0.9);
const RAIN_KEEP_LUMA: vec2<f32> = vec2<f32>(0.22, 0.45);
const RAIN_DARKEN: f32 = 0.85;
const RAIN_PUDDLE_DARKEN: f32 = 0.78;
const RAIN_RING_DENSITY: f32 = 0.16;
const RAIN_FRESNEL: vec2<f32> = vec2<f32>(0.05, 0.95);
const RAIN_K_BASE: f32 = 0.40;
const RAIN_K_PUDDLE: f32 = 0.55;
const RAIN_K_MAX: f32 = 0.55;
const RAIN_SKID_K: vec3<f32> = vec3<f32>(0.9, 0.6, 0.85);
const RAIN_SKY_RAMP: f32 = 0.6;
const RAIN_SKY_GAIN: f32 = 0.85;
const RAIN_RING_GLINT: f32 = 0.22;
const RAIN_AZ_NUDGE: f32 = 0.0001;
const RAIN_STREAK_BELOW: f32 = 0.06;
const RAIN_STREAK_ABOVE: f32 = 0.2;
const RAIN_STREAK_AZ: vec2<f32> = vec2<f32>(0.035, 0.02);
const RAIN_LAMP_REACH2: f32 = 4000.0;
const RAIN_STREAK_GAIN: vec4<f32> = vec4<f32>(0.13, 0.22, 0.35, 0.65);
const RAIN_SKID_ALPHA_MARGIN: f32 = 0.004;
const RAIN_SKID_FADE: f32 = 0.8;
const RAIN_SKID_LIFT_RAMP: f32 = 5.0;
const RAIN_SKID_SHEEN: f32 = 0.3;

// smoothstep's curve between two edges in either order.
fn ramp(e0: f32, e1: f32, x: f32) -> f32 {
  let t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Where direction d lands on a face whose half field of view has the
// cotangent k (a face is drawn a little wider than 90 degrees).
fn face_uv_k(d: vec3<f32>, face: i32, k: f32) -> vec2<f32> {
  let fwd = face_fwd(face);
  let up = face_up(face);
  let right = cross(up, fwd);
  let z = max(dot(d, fwd), MIN_DIV);
  return vec2<f32>(0.5 + 0.5 * dot(d, right) / z * k, 0.5 - 0.5 * dot(d, up) / z * k);
}

// The mip whose prefilter width matches a GGX alpha, between the widths.
fn coat_lod(a: f32) -> f32 {
  if (a <= COAT_MIP_ALPHA[1]) {
    return a / COAT_MIP_SPAN[0];
  }
  if (a <= COAT_MIP_ALPHA[2]) {
    return 1.0 + (a - COAT_MIP_ALPHA[1]) / COAT_MIP_SPAN[1];
  }
  if (a <= COAT_MIP_ALPHA[3]) {
    return 2.0 + (a - COAT_MIP_ALPHA[2]) / COAT_MIP_SPAN[2];
  }
  return min(3.0 + (a - COAT_MIP_ALPHA[3]) / COAT_MIP_SPAN[3], COAT_LAST_MIP);
}

// The split-sum environment term's scale and bias for F0.
fn env_brdf(rough: f32, nv: f32) -> vec2<f32> {
  let r = rough * ENV_BRDF_C0 + ENV_BRDF_C1;
  let a = min(r.x * r.x, exp2(-ENV_BRDF_EXP2 * nv)) * r.x + r.y;
  return ENV_BRDF_AB * a + r.zw;
}

fn water_wave(w: vec4<f32>, p: vec2<f32>, t: f32) -> vec2<f32> {
  return w.xy * w.z * cos(dot(p, w.xy) * w.w + t);
}

// Each wave turns a whole number of times per wrap of the phase.
fn water_slope(p: vec2<f32>, ph: f32) -> vec2<f32> {
  let t = ph * TAU;
  return water_wave(WATER_WAVE_0, p, t) + water_wave(WATER_WAVE_1, p, -2.0 * t) + water_wave(WATER_WAVE_2, p, t) +
         water_wave(WATER_WAVE_3, p, 3.0 * t);
}

fn rain_hash(p: vec2<f32>) -> f32 {
  var q = fract(p * RAIN_HASH_K);
  q = q + dot(q, q.yx + RAIN_HASH_ADD);
  return fract((q.x + q.y) * q.x);
}

fn rain_noise(p: vec2<f32>) -> f32 {
  let i = floor(p);
  let f = fract(p);
  let u = f * f * (3.0 - 2.0 * f);
  let a = rain_hash(i);
  let b = rain_hash(i + vec2<f32>(1.0, 0.0));
  let c = rain_hash(i + vec2<f32>(0.0, 1.0));
  let d = rain_hash(i + vec2<f32>(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Raindrop rings: (slope xy, brightness); only near the eye and in a share
// of the cells.
fn rain_rings(p: vec2<f32>, t: f32, density: f32, dist: f32) -> vec3<f32> {
  let fade = 1.0 - smoothstep(RAIN_RING_FADE.x, RAIN_RING_FADE.y, dist);
  if (fade <= 0.0 || density <= 0.0) {
    return vec3<f32>(0.0);
  }
  let cell = floor(p / RAIN_CELL);
  if (rain_hash(cell) > density) {
    return vec3<f32>(0.0);
  }
  let h2 = rain_hash(cell + RAIN_SEED_A);
  let h3 = rain_hash(cell + RAIN_SEED_B);
  let centre = (cell + vec2<f32>(RAIN_DROP_MARGIN + RAIN_DROP_SPREAD * h2, RAIN_DROP_MARGIN + RAIN_DROP_SPREAD * h3)) *
               RAIN_CELL;
  let age = fract(t * RAIN_RING_RATE + h2 * RAIN_PHASE_MIX + h3);
  let d = p - centre;
  let r = length(d);
  let x = (r - RAIN_RING_RADIUS * age) / (RAIN_RING_WIDTH.x + RAIN_RING_WIDTH.y * age);
  let ring = exp(-(x * x)) * (1.0 - age) * (1.0 - age);
  return vec3<f32>(d / max(r, MIN_DIST) * ring * RAIN_RING_SLOPE * fade, ring * fade);
}
// -- end of reflection maths --

fn face_uv(d: vec3<f32>, face: i32) -> vec2<f32> {
  return face_uv_k(d, face, globals.refl.y);
}

// A layer at a fractional mip: the blend between two levels is done here.
fn refl_level(layer: i32, uv: vec2<f32>, lod: f32) -> vec4<f32> {
  let l0 = floor(lod);
  let c = textureSampleLevel(t_refl, s_proj, uv, layer, l0);
  let fr = lod - l0;
  if (fr < MIN_LOD_STEP) {
    return c;
  }
  return mix(c, textureSampleLevel(t_refl, s_proj, uv, layer, l0 + 1.0), fr);
}

fn refl_sample(d: vec3<f32>) -> vec3<f32> {
  let f = face_of(d);
  return textureSampleLevel(t_refl, s_proj, face_uv(d, f), f, 0.0).rgb;
}

fn refl_sample_lod(d: vec3<f32>, lod: f32) -> vec3<f32> {
  let f = face_of(d);
  return refl_level(f, face_uv(d, f), lod).rgb;
}

// The faces as the shading point sees them: inside the covered stretch's
// proxy box the ray is followed to the box's wall, and each face is read
// from the eye it was drawn from.
fn near_env4(p: vec3<f32>, r: vec3<f32>, lod: f32, own: bool) -> vec4<f32> {
  var w = globals.near.z;
  var hit = p;
  if (w > 0.0) {
    let b = globals.near_box;
    let q = p - b[0].xyz;
    let f = b[1].xyz;
    let l = b[2].xyz;
    let u = b[3].xyz;
    let pl = vec3<f32>(dot(q, f), dot(q, l), dot(q, u));
    let rl = vec3<f32>(dot(r, f), dot(r, l), dot(r, u));
    let lo = vec3<f32>(-b[0].w, -b[1].w, b[2].w);
    let hi = vec3<f32>(b[0].w, b[1].w, b[3].w);
    if (all(pl > lo) && all(pl < hi)) {
      let rs = select(rl, vec3<f32>(MIN_RAY), abs(rl) < vec3<f32>(MIN_RAY));
      let tf = max((lo - pl) / rs, (hi - pl) / rs);
      hit = p + r * max(min(tf.x, min(tf.y, tf.z)), 0.0);
    } else {
      w = 0.0;
    }
  }
  var face = face_of(r);
  var d = r;
  // Only with a box: a point on an eye would give no direction.
  if (w > 0.0) {
    face = face_of(mix(r, normalize(hit - globals.near_eye[6].xyz + r * RAY_NUDGE), w));
    d = mix(r, normalize(hit - globals.near_eye[face].xyz + r * RAY_NUDGE), w);
  }
  var layer = face;
  if (own && globals.near.y > 0.5) {
    layer = face + i32(NEAR_OWN_LAYER);
  }
  return refl_level(layer, face_uv(d, face), lod);
}

//@if NEAR
// The title's painted sky in the car's sphere-map highlight gives way to
// what the faces see.
fn near_overlay(world: vec3<f32>, n: vec3<f32>, e: vec4<f32>) -> vec4<f32> {
  let rv = reflect(normalize(world - globals.cam_pos.xyz), n);
  let seen = near_env4(world, rv, NEAR_OVER_LOD, true);
  var up_layer = NEAR_UP_FACE;
  if (globals.near.y > 0.5) {
    up_layer = NEAR_UP_FACE + i32(NEAR_OWN_LAYER);
  }
  let up = textureSampleLevel(t_refl, s_proj, vec2<f32>(0.5), up_layer, NEAR_OVER_UP_MIP).a;
  let cover = clamp(mix(up, seen.a, smoothstep(-0.25, 0.0, rv.y)), 0.0, 1.0);
  let live = clamp(seen.rgb, vec3<f32>(0.0), vec3<f32>(1.0));
  var o = vec4<f32>(mix(e.rgb, live, cover), e.a);
  if (abs(globals.near.x - NEAR_SKY_NIGHT) <= 0.5) {
    let s = clamp(dot(live, LUMA) / max(dot(e.rgb, LUMA), NEAR_MIN_LUM), 0.0, 1.0);
    o = vec4<f32>(live, e.a * mix(s, 1.0, cover));
  } else if (globals.near.x > NEAR_SKY_HUE - 0.5) {
    let ll = dot(live, LUMA);
    let oc = vec2<f32>(live.r - 0.5 * (live.g + live.b), HALF_SQRT3 * (live.g - live.b));
    let along = dot(oc, NEAR_SPC_HUE) / max(length(oc), MIN_RAY);
    let w = (1.0 - smoothstep(NEAR_HUE_COS.x, NEAR_HUE_COS.y, along)) *
            smoothstep(NEAR_SAT_GATE.x, NEAR_SAT_GATE.y, length(oc) / max(ll, NEAR_MIN_LUM)) *
            smoothstep(NEAR_MIN_LUM, NEAR_LUM_FADE_END, ll);
    let hue = clamp(live * dot(e.rgb, LUMA) / max(ll, NEAR_MIN_LUM), vec3<f32>(0.0), vec3<f32>(1.0));
    o = vec4<f32>(mix(mix(e.rgb, hue, w), live, cover), e.a);
  }
  if (globals.near.w > NEAR_DEBUG_OVERLAY - 0.5) {
    o = vec4<f32>(cover, seen.a, up, 1.0);
  }
  return o;
}
//@endif

//@if COAT
fn coat_env(world: vec3<f32>, r: vec3<f32>, lod: f32, own: bool) -> vec3<f32> {
//@if NEAR
  if (globals.near.x > 0.0) {
    var l = lod;
    if (globals.near.w > 1.5) {
      l = 0.0;
    }
    return near_env4(world, r, l, own).rgb;
  }
//@endif
  return refl_sample_lod(r, lod);
}

// Clear coat on paint and the reflection on glass over (lit, alpha).
fn coat(world: vec3<f32>, n: vec3<f32>, dwx: vec3<f32>, dwy: vec3<f32>, texc: vec3<f32>, lit: vec3<f32>,
        alpha: f32, layered: bool, glass: bool, own: bool) -> vec4<f32> {
  let v = normalize(globals.cam_pos.xyz - world);
  let nv = clamp(dot(n, v), COAT_MIN_NV, 1.0);
  let r = reflect(-v, n);
  let c = cross(dwx, dwy);
  var ng = c * inverseSqrt(max(dot(c, c), 1e-30));
  if (dot(ng, v) < 0.0) {
    ng = -ng;
  }
  var alpha_g = globals.refl.w;
  if (glass) {
    alpha_g = COAT_GLASS_ALPHA;
  }
  let ab = env_brdf(sqrt(alpha_g), nv);
  var fc = (COAT_F0 * ab.x + ab.y) * globals.refl.x;
  if (!glass) {
    // A near-black texel is an opening or black plastic, not paint.
    fc = fc * smoothstep(COAT_GRILLE.x, COAT_GRILLE.y, max(texc.r, max(texc.g, texc.b)));
  }
  let hz = clamp(1.0 + COAT_HORIZON * dot(r, ng), 0.0, 1.0);
  let down = ramp(0.0, COAT_OCC_N_END, n.y) * 0.5 + ramp(COAT_OCC_R.x, COAT_OCC_R.y, r.y) * COAT_OCC_R_SHARE;
  let occ = 1.0 - clamp(down, 0.0, COAT_OCC_MAX);
  let env = min(coat_env(world, r, coat_lod(alpha_g), own), vec3<f32>(COAT_ENV_MAX)) * hz * hz * occ;
  if (globals.near.w > 0.5 && globals.near.w < 2.5) {
    fc = 1.0;
  }
  if (glass) {
    let k = clamp(fc, 0.0, COAT_GLASS_MAX);
    let a = alpha + k * (1.0 - alpha);
    if (layered) {
      return vec4<f32>(lit + env * k * (1.0 - alpha), a);
    }
    return vec4<f32>((lit * alpha + env * k * (1.0 - alpha)) / max(a, MIN_DIV), a);
  }
  var straight = lit;
  if (layered) {
    straight = lit / max(alpha, MIN_DIV);
  }
  let lin = pow(max(straight, vec3<f32>(0.0)), vec3<f32>(COAT_GAMMA)) * (1.0 - fc) +
            pow(max(env, vec3<f32>(0.0)), vec3<f32>(COAT_GAMMA)) * fc;
  var out = pow(lin, vec3<f32>(1.0 / COAT_GAMMA));
  if (layered) {
    out = out * alpha;
  }
  return vec4<f32>(out, alpha);
}
//@endif

//@if WATER
fn water(world: vec3<f32>, phase: f32, lit: vec3<f32>, alpha: f32) -> vec4<f32> {
  let vv = globals.cam_pos.xyz - world;
  let dist = length(vv);
  let v = vv / max(dist, MIN_DIST);
  let amp = 1.0 - smoothstep(WATER_RIPPLE_FADE.x, WATER_RIPPLE_FADE.y, dist);
  let wst = globals.water.w;
  let sl = water_slope(world.xz, phase) * amp * (1.0 + WATER_RIPPLE_STRONG * wst);
  let nw = normalize(vec3<f32>(-sl.x, 1.0, -sl.y));
  let nv = clamp(dot(nw, v), 0.0, 1.0);
  let fres = WATER_FRESNEL.x + WATER_FRESNEL.y * pow(1.0 - nv, SCHLICK_POW);
  // The texture always shows through.
  let k = clamp(fres * (WATER_K_BASE + WATER_K_STRONG * wst) + WATER_K_LIFT * wst, 0.0,
                WATER_K_MAX + WATER_K_MAX_STRONG * wst);
  var r = reflect(-v, nw);
  r.y = max(r.y, WATER_MIN_RAY_Y);
  var env = mix(globals.water_horizon.rgb, globals.water_zenith.rgb, smoothstep(0.0, WATER_SKY_RAMP, r.y));
  if (globals.refl.x > 0.0 && globals.water.z > 0.5) {
    env = refl_sample(r);
  }
  var glint = vec3<f32>(0.0);
  if (globals.water.y > 0.5) {
    let sd = max(dot(r, globals.water_sun.xyz), 0.0);
    glint = WATER_GLINT_TINT *
            (pow(sd, WATER_GLINT_POW.x) * WATER_GLINT_GAIN.x + pow(sd, WATER_GLINT_POW.y) * WATER_GLINT_GAIN.y +
             pow(sd, WATER_GLINT_POW.z) * WATER_GLINT_GAIN.z * wst) *
            (WATER_GLINT_GRAZE.x + WATER_GLINT_GRAZE.y * fres) * (1.0 + WATER_GLINT_STRONG * wst);
  }
  let a = clamp(alpha + (1.0 - alpha) * min(k + max(glint.r, max(glint.g, glint.b)), 1.0), 0.0, 1.0);
  return vec4<f32>(mix(lit, env, k) + glint, a);
}
//@endif

//@if RAIN
// The part's wetness, or near a step in the track's wetness the nearest
// edge's ramp.
fn rain_wetness(world: vec3<f32>, part: f32) -> f32 {
  var wet = clamp(part, 0.0, 1.0);
  var nearest = RAIN_EDGE_FAR;
  let edges = min(u32(globals.rain.w), 8u);
  for (var i = 0u; i < edges; i++) {
    let off = world - globals.rain_edge_pos[i].xyz;
    let s = dot(off, globals.rain_edge_dir[i].xyz);
    if (abs(s) < nearest && dot(off, off) < RAIN_EDGE_REACH2) {
      nearest = abs(s);
      let hw = max(globals.rain_edge_pos[i].w, MIN_DIV);
      wet = mix(globals.rain_edge_dir[i].w, globals.rain_edge_val[i].x, smoothstep(-hw, hw, s));
    }
  }
  return wet;
}

fn wet_road(world: vec3<f32>, o: Object, base: vec3<f32>, lit: vec3<f32>, alpha: f32, skid: bool) -> vec4<f32> {
  let wet = rain_wetness(world, o.refl.w);
  if (wet <= RAIN_MIN_WET) {
    return vec4<f32>(lit, alpha);
  }
  let g = globals.rain.x;
  let vv = globals.cam_pos.xyz - world;
  let dist = length(vv);
  let v = vv / max(dist, MIN_DIST);
  let pn = rain_noise(world.xz * RAIN_PUDDLE_FREQ.x) * RAIN_PUDDLE_MIX.x +
           rain_noise(world.xz * RAIN_PUDDLE_FREQ.y + RAIN_PUDDLE_SHIFT) * RAIN_PUDDLE_MIX.y;
  let pud = smoothstep(RAIN_PUDDLE_RAMP.x - RAIN_PUDDLE_WET_SHIFT * wet, RAIN_PUDDLE_RAMP.y - RAIN_PUDDLE_WET_SHIFT * wet,
                       pn) * smoothstep(RAIN_PUDDLE_WET.x, RAIN_PUDDLE_WET.y, wet);
  let wetf = clamp(wet * g, 0.0, 1.0);
  // Bright markings keep their colour.
  let keep = smoothstep(RAIN_KEEP_LUMA.x, RAIN_KEEP_LUMA.y, dot(base, LUMA));
  var c = lit;
  if (!skid) {
    c = c * mix(1.0, mix(RAIN_DARKEN, 1.0, keep), wetf) * mix(1.0, RAIN_PUDDLE_DARKEN, pud * wetf * (1.0 - keep));
  }
  let rg = rain_rings(world.xz, globals.rain.y, RAIN_RING_DENSITY * wet * g, dist);
  let nw = normalize(vec3<f32>(rg.x, 1.0, rg.y));
  let nv = clamp(dot(nw, v), 0.0, 1.0);
  let fres = RAIN_FRESNEL.x + RAIN_FRESNEL.y * pow(1.0 - nv, SCHLICK_POW);
  var k = clamp(fres * (RAIN_K_BASE + RAIN_K_PUDDLE * pud) * wetf, 0.0, RAIN_K_MAX) * (1.0 - 0.5 * keep);
  if (skid) {
    k = clamp(fres * RAIN_SKID_K.x * wetf + RAIN_SKID_K.y * wetf, 0.0, RAIN_SKID_K.z);
  }
  let r = reflect(-v, nw);
  let sky = mix(globals.rain_horizon.rgb, globals.rain_zenith.rgb, smoothstep(0.0, RAIN_SKY_RAMP, max(r.y, 0.0)));
  c = mix(c, sky * RAIN_SKY_GAIN, k) + sky * rg.z * RAIN_RING_GLINT * wetf;
  // Lamp streaks: narrow in azimuth, long in elevation.
  let rh = normalize(r.xz + vec2<f32>(RAIN_AZ_NUDGE, 0.0));
  var streak = vec3<f32>(0.0);
  let lights = min(u32(globals.rain.z), 12u);
  for (var i = 0u; i < lights; i++) {
    let d = globals.rain_lamp_pos[i].xyz - world;
    let dl = length(d);
    let dh = normalize(d.xz + vec2<f32>(RAIN_AZ_NUDGE, 0.0));
    if (dot(rh, dh) > 0.0) {
      let az = rh.x * dh.y - rh.y * dh.x;
      let dv = r.y - d.y / max(dl, MIN_DIST);
      let sv = select(RAIN_STREAK_BELOW, RAIN_STREAK_ABOVE, dv > 0.0);
      let sa = RAIN_STREAK_AZ.x + RAIN_STREAK_AZ.y * pud;
      let e = exp(-(az / sa) * (az / sa) - (dv / sv) * (dv / sv));
      var r2 = RAIN_LAMP_REACH2;
      if (globals.rain_lamp_pos[i].w > 0.0) {
        r2 = globals.rain_lamp_pos[i].w;
      }
      streak += globals.rain_lamp_col[i].rgb * e / (1.0 + dl * dl / r2);
    }
  }
  c += streak * (RAIN_STREAK_GAIN.x + RAIN_STREAK_GAIN.y * fres) * (RAIN_STREAK_GAIN.z + RAIN_STREAK_GAIN.w * pud) * wetf;
  var a = alpha;
  if (skid) {
    // The texel stays above its alpha test's reference.
    let fl = min(alpha, o.shadow_on.w / BYTE + RAIN_SKID_ALPHA_MARGIN);
    a = max(alpha * mix(1.0, RAIN_SKID_FADE, wetf), fl);
    a = clamp(a + (1.0 - a) * k * 0.5 * min(a * RAIN_SKID_LIFT_RAMP, 1.0), 0.0, 1.0);
    c += sky * RAIN_SKID_SHEEN * wetf;
  }
  return vec4<f32>(c, a);
}
//@endif
//@endif

// A layer o of weight a over (lit, cov); layered colours stay premultiplied.
fn over(lit: vec3<f32>, cov: f32, o: vec3<f32>, light: vec3<f32>, a: f32, layered: bool) -> vec4<f32> {
  if (layered) {
    return vec4<f32>(lit * (1.0 - a) + o * light * a, cov * (1.0 - a) + a);
  }
  return vec4<f32>(mix(lit, o * light, a), cov);
}

// The sun's share at a point (csm_share), 0 without the sun's shadow. Each
// entry looks it up once and hands it to every step that reads it: the
// covered boxes' loop is costly to compile.
fn sun_share_at(world: vec3<f32>) -> f32 {
  var share = 0.0;
//@if CSM|MOON
  if (csm.dir.w > 0.5) {
    share = csm_share(world);
  }
//@endif
  return share;
}

// The base texture; without a bias the rasteriser may take one level for
// each quad of pixels.
fn base_sample(uv: vec2<f32>, bias: f32) -> vec4<f32> {
  if (USE_BIAS) {
    return textureSampleBias(t_diffuse, s_diffuse, uv, bias);
  }
  return textureSample(t_diffuse, s_diffuse, uv);
}

// `sun_share` is sun_share_at(v.world).
fn shade(v: VsOut, o: Object, layered: bool, sun_share: f32) -> vec4<f32> {
  // Derivatives and implicit-level samples first, where control flow is
  // uniform (the shadow and reflection steps read dwx and dwy).
  let dwx = dpdx(v.world);
  let dwy = dpdy(v.world);
  let tex = base_sample(v.uv, o.shadow_on.z);
  var proj = vec4<f32>(0.0);
  if (USE_PROJ) {
    let proj_uv = vec2<f32>(dot(o.shadow_u.xyz, v.world) + o.shadow_u.w, dot(o.shadow_v.xyz, v.world) + o.shadow_v.w);
    proj = textureSampleBias(t_proj, s_proj, proj_uv, -1.0);
  }

  let n = normalize(v.normal);
  // A layer-lit draw takes its vertex light below instead.
  var light = vec3<f32>(0.0);
  if (USE_DIFFUSE) {
    let diffuse = max(dot(n, normalize(globals.sun_dir.xyz)), 0.0);
    light = globals.ambient.x * o.light.rgb + (1.0 - globals.ambient.x) * diffuse;
  }
  // The sun's shadow here, looked up once for the car light and the ground.
  var sun_vs = vec2<f32>(1.0, 0.0);
//@if CSM|MOON
  sun_vs = receiver_split(o, v.world, n, sun_share);
//@endif
  if (o.lit_a.w > 0.5) {
    light = v.vlight;
//@if CSM|PROBE
    light = car_light(o, n, light, sun_vs);
//@endif
  }
//@if CONTACT|CSM
  light = ground_shadow(v, o, n, light, sun_vs);
//@endif
  let base = tex * v.color;

  let base_a = base.a * o.light.a;
  var lit = base.rgb * light;
  var cov = base_a;
  if (layered) {
    if (USE_TEST && o.shadow_on.w > 0.0 && o.shadow_on.w > base_a * BYTE) {
      cov = 0.0;
    }
    lit = lit * cov;
  }

  // Sphere-map highlight, outside the mirror's view.
  if (USE_ENV && o.env_mix.x > 0.0 && globals.ambient.z < 0.5) {
    var e = textureSampleLevel(t_env, s_env, v.env_uv, 0.0);
//@if NEAR
    if (globals.near.x > 0.0 && o.refl.w > 0.5 && e.a > 0.0) {
      e = near_overlay(v.world, n, e);
    }
//@endif
    if (e.a * BYTE > LAYER_MIN_ALPHA) {
      let r = over(lit, cov, e.rgb, light, e.a, layered);
      lit = r.rgb;
      cov = r.a;
    }
  }

  // Sky map.
  if (USE_SKY && o.sky_on.x > 0.5) {
    let s = textureSampleLevel(t_sky, s_proj, v.sky_uv, 0.0);
    if (s.a * BYTE > LAYER_MIN_ALPHA) {
      let r = over(lit, cov, s.rgb, light, s.a, layered);
      lit = r.rgb;
      cov = r.a;
    }
  }

  // Headlight decal.
  if (USE_HEAD && o.shadow_on.y > 0.5 && globals.headlight_on.y > 0.5 && v.head_w > 0.0) {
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
  if (USE_PROJ && o.shadow_on.x > 0.5 && proj.a * BYTE > LAYER_MIN_ALPHA) {
    var blob = proj.a;
//@if CSM|CONTACT
    blob = blob_keep(v.world, blob, sun_share);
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
    let k = 1.0 - sun_share * (1.0 - csm_far_fade(csm_view_depth(v.world)));
    alpha = alpha * k;
    if (layered) {
      lit = lit * k;
    }
  }
//@endif
//@endif
//@if COAT
  // Clear coat and glass, outside the mirror's view, on a texel the alpha
  // test keeps.
  let kept = !USE_TEST || o.shadow_on.w <= 0.0 || alpha * BYTE >= o.shadow_on.w;
  let glass = is_class(o.refl.x, REFL_GLASS);
  if ((is_class(o.refl.x, REFL_PAINT) || glass) && globals.refl.x > 0.0 && globals.ambient.z < 0.5 && kept) {
    let c = coat(v.world, n, dwx, dwy, tex.rgb, lit, alpha, layered, glass, o.refl.w > 0.5);
    lit = c.rgb;
    alpha = c.a;
  }
//@endif
//@if WATER
  // Water on a level face; on a slope it stays as drawn. Wet road and skids
  // take their own step only.
  let fw = cross(dwx, dwy);
  if (globals.water.x > 0.5 && is_class(o.refl.x, REFL_WATER) && abs(fw.y) > WATER_LEVEL * length(fw)) {
    let w = water(v.world, o.env_mix.w, lit, alpha);
    lit = w.rgb;
    alpha = w.a;
  }
//@endif
//@if RAIN
  let skid = is_class(o.refl.x, REFL_SKID);
  if (globals.rain.x > 0.0 && (is_class(o.refl.x, REFL_WET_ROAD) || skid)) {
    let w = wet_road(v.world, o, base.rgb, lit, alpha, skid);
    lit = w.rgb;
    alpha = w.a;
  }
//@endif
  return vec4<f32>(lit, alpha);
}

// The title's alpha test: at or below the reference a fragment is dropped.
fn shade_tested(v: VsOut, o: Object, sun_share: f32) -> vec4<f32> {
//@if CSM
  let tex = base_sample(v.uv, o.shadow_on.z);
  if (USE_TEST && o.shadow_on.w > 0.0 && o.refl.x < REFL_GLASS - 0.5 && o.lit_d.w < RECV_DECAL - 0.5 &&
      tex.a * v.color.a * o.light.a * BYTE < o.shadow_on.w) {
    discard;
  }
//@endif
  let c = shade(v, o, false, sun_share);
  if (USE_TEST && o.shadow_on.w > 0.0 && c.a * BYTE < o.shadow_on.w) {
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
  if (!USE_FOG) {
    return 0.0;
  }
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
  let c = shade(v, o, true, sun_share_at(v.world));
  if (fog_density(o) <= 0.0) {
    return c;
  }
  let f = fog_of(v, o);
  return vec4<f32>(c.rgb * f.w + f.rgb * (1.0 - f.w) * c.a, c.a);
}

// `sun_share` is sun_share_at(v.world).
fn particle_fx(v: VsOut, o: Object, c: vec4<f32>, sun_share: f32) -> vec4<f32> {
//@if PFX
  if (o.hdr.y > 0.0) {
    return vec4<f32>(c.rgb * o.hdr.y, c.a);
  }
  if (o.hdr.z >= 1.5 && globals.fx_sun.w > 0.5) {
    let lobe = pow(max(dot(normalize(v.world - globals.cam_pos.xyz), globals.fx_sun.xyz), 0.0), PART_LOBE_POWER);
    var vis = 1.0;
//@if CSM
    if (csm.dir.w > 0.5) {
      let vs = csm_split(v.world, -csm.dir.xyz, sun_share);
      vis = 1.0 - vs.y * (1.0 - vs.x);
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
  return held(o, vec4<f32>(fogged(v, o, shade_tested(v, o, sun_share_at(v.world))).rgb, 1.0));
}

fn main_color(v: VsOut, o: Object) -> vec4<f32> {
  let share = sun_share_at(v.world);
  return held(o, soften(v, o, particle_fx(v, o, fogged(v, o, shade_tested(v, o, share)), share)));
}

@fragment
fn fs_opaque(p: VsPacked) -> @location(0) vec4<f32> {
  let v = unpack(p);
  let o = frag_object(p);
  return opaque_color(v, o);
}

@fragment
fn fs_opaque_a2c(p: VsPacked) -> @location(0) vec4<f32> {
  let v = unpack(p);
  let o = frag_object(p);
  let c = shade(v, o, false, sun_share_at(v.world));
  let a = c.a * BYTE;
  let width = fwidth(a);
  var alpha = 1.0;
  let r = o.shadow_on.w;
  if (USE_TEST && r > 0.0) {
    alpha = clamp((a - r) / max(width, 0.0001) + 0.5, 0.0, 1.0);
  }
  return held(o, vec4<f32>(fogged(v, o, c).rgb, alpha));
}

@fragment
fn fs_opaque_solid(p: VsPacked) -> @location(0) vec4<f32> {
  let v = unpack(p);
  let o = frag_object(p);
  return held(o, vec4<f32>(fogged(v, o, shade(v, o, false, sun_share_at(v.world))).rgb, 1.0));
}

@fragment
fn fs_main(p: VsPacked) -> @location(0) vec4<f32> {
  let v = unpack(p);
  let o = frag_object(p);
  return main_color(v, o);
}

@fragment
fn fs_layers(p: VsPacked) -> @location(0) vec4<f32> {
  let v = unpack(p);
  let o = frag_object(p);
  return held(o, layers_color(v, o));
}

@fragment
fn fs_opaque_t(p: VsPacked) -> FsOutT {
  let v = unpack(p);
  let o = frag_object(p);
  var out: FsOutT;
  out.color = opaque_color(v, o);
  out.mv = vec4<f32>(velocity(v, o), 0.0, 1.0);
  out.re = vec4<f32>(0.0);
  out.tc = vec4<f32>(composition(o, 1.0), 0.0, 0.0, 0.0);
  return out;
}

@fragment
fn fs_main_t(p: VsPacked) -> FsOutT {
  let v = unpack(p);
  let o = frag_object(p);
  return temporal_out(v, o, main_color(v, o));
}

@fragment
fn fs_layers_t(p: VsPacked) -> FsOutT {
  let v = unpack(p);
  let o = frag_object(p);
  return temporal_out(v, o, held(o, layers_color(v, o)));
}
