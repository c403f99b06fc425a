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
    // the per-pixel sun shadow and probe light of the shadow steps go here
//@endif
  }
//@if CONTACT|CSM
  // the contact shadow and the track's sun shadow scale the light here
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
  // headlight spots and street lamps add light here
//@endif

  // Car shadow projector.
  if (o.shadow_on.x > 0.5 && proj.a * BYTE > LAYER_MIN_ALPHA) {
    var blob = proj.a;
//@if CSM|CONTACT
    // the sun shadow or a contact shadow reduces the blob here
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
  // the ground-shadow decal fade goes here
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
    // the sun's visibility at the particle comes with the shadow steps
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
