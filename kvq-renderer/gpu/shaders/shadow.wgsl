// The depth-only shadow casters: the sun's cascades, the headlight spot and
// the street lamps draw through these two entry points. Group 0 is the
// pass's light view-projection, group 1 the frame's objects, group 2 the
// material's textures (only the base texture is read).

@group(0) @binding(0) var<uniform> light_vp: mat4x4<f32>;
@group(1) @binding(0) var<storage, read> objects: array<Object>;
@group(2) @binding(0) var t_diffuse: texture_2d<f32>;
@group(2) @binding(1) var s_diffuse: sampler;

struct VsIn {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) color: vec4<f32>,
};

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) alpha: f32,
  @location(2) @interpolate(flat) item: u32,
};

@vertex
fn vs_main(in: VsIn, @builtin(instance_index) item: u32) -> VsOut {
  let o = objects[item];
  var clip = light_vp * (o.model * vec4<f32>(in.position, 1.0));
  // Pancaking: a caster nearer the light than the box is held at the near
  // plane, so it still shades what lies behind it.
  clip.z = max(clip.z, 0.0);
  var out: VsOut;
  out.clip = clip;
  out.uv = in.uv + o.env_mix.zw;
  out.alpha = in.color.a * o.light.w;
  out.item = item;
  return out;
}

@fragment
fn fs_cut(in: VsOut) {
  let o = objects[in.item];
  let a = textureSampleLevel(t_diffuse, s_diffuse, in.uv, 0.0).a * in.alpha;
  // The item's own alpha reference (in bytes) when it has one, else half.
  let threshold = select(0.5, o.shadow_on.w / BYTE, o.shadow_on.w > 0.0);
  if (a < threshold) {
    discard;
  }
}
