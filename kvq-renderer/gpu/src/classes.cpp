/*
 * Assembles WGSL source text for the renderer's shaders from C++ tables and fixed snippets.
 * Constants and the environment face functions are generated once and cached, so shader and C++
 * share one set of numbers; the other functions join snippets for particular passes. For the scene
 * shader, build_scene_shader_from puts this shared text in front of a source whose //@if blocks
 * are kept or dropped according to a mask of part flags. Malformed blocks and unknown part names
 * panic rather than yield a broken shader.
 */
#include "kvq_renderer/gpu/classes.hpp"

#include <charconv>
#include <vector>

#include "kvq_base/panic.hpp"

namespace kvq_renderer::gpu::classes {

namespace {

struct F32Const {
  std::string_view name;
  float value;
};

// Emitted as f32 constants. Values repeat between groups, for example REFL_PAINT and RECV_CAR are
// both 1, so a value has meaning only within its own prefix.
constexpr F32Const kF32Constants[] = {
    {"REFL_NONE", 0.0f},         {"REFL_PAINT", 1.0f},          {"REFL_GLASS", 2.0f},
    {"REFL_WATER", 3.0f},        {"REFL_WET_ROAD", 4.0f},       {"REFL_SKID", 5.0f},
    {"RECV_NONE", 0.0f},         {"RECV_CAR", 1.0f},            {"RECV_TRACK", 2.0f},
    {"RECV_DECAL", 3.0f},        {"RECV_GROUND_MARK", 0.25f},   {"MIN_BAKE_LIT", 0.05f},
    {"ROLE_OPAQUE", 0.0f},       {"ROLE_EFFECT", 1.0f},         {"ROLE_SKY", 2.0f},
    {"SOFT_FADE_ALPHA", 0.0f},   {"SOFT_FADE_BLACK", 1.0f},     {"SOFT_FADE_WHITE", 2.0f},
    {"PART_LIT", 2.0f},          {"PART_LIT_WORLD", 3.0f},      {"SHADOW_SUN", 0.0f},
    {"SHADOW_MOON", 2.0f},       {"SHADOW_FOCUS", 3.0f},        {"CASCADE_BLEND", 0.125f},
    {"CASCADE_BLEND_START", 0.875f}, {"LAMP_CONE_START", 0.1f}, {"LAMP_CONE_END", 0.55f},
    {"BAKED_SHADOW_MAX", 0.6f},  {"NEAR_SKY_NIGHT", 2.0f},      {"NEAR_SKY_HUE", 3.0f},
    {"NEAR_DEBUG_REFL", 1.0f},   {"NEAR_DEBUG_SHARP", 2.0f},    {"NEAR_DEBUG_OVERLAY", 3.0f},
    {"COAT_LAST_MIP", 4.0f},
};

struct U32Const {
  std::string_view name;
  std::uint32_t value;
};

constexpr U32Const kCounts[] = {{"MAX_SPOTS", 8},     {"MAX_LAMPS", 32}, {"LAMP_SHADOW_SLOTS", 4},
                                {"MAX_CONTACTS", 16}, {"SH_COEFFS", 9},  {"NEAR_OWN_LAYER", 6}};

// Binding numbers for the shader; the bind group layouts on the C++ side have to use the same
// ones.
constexpr U32Const kBindings[] = {
    {"B_GLOBALS", 0},  {"B_NIGHT_MAP", 1}, {"B_PROJ_TEX", 2},  {"B_PROJ_SAMPLER", 3}, {"B_HEAD_TEX", 4},
    {"B_REFL", 5},     {"B_CSM_MAP", 6},   {"B_CSM_SAMPLER", 7}, {"B_CSM", 8},        {"B_SOFT", 9},
    {"B_SPOT_MAP", 10}, {"B_SPOTS", 11},   {"B_PROBE_SH", 16}, {"B_LAMPS", 20},       {"B_CONTACTS", 24},
    {"B_LAMP_SHADOW", 25},
};

// Each span is the step between neighbouring alphas, for example 0.2 - 0.08 = 0.12, so the two
// arrays must change together. The five alphas are mips 0 to 4, which COAT_LAST_MIP also states.
constexpr float kCoatMipAlpha[] = {0.0f, 0.03f, 0.08f, 0.2f, 0.45f};
constexpr float kCoatMipSpan[] = {0.03f, 0.05f, 0.12f, 0.25f};

// The shortest decimal that reads back to the same float, with at least one
// digit after the point.
void append_float(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  out += text;
  // Turns 4 into 4.0, while 0.25 and 1e-05 stay as they are. Values must be finite: inf contains
  // neither mark and would come out as inf.0, which is not WGSL.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_u32(std::string& out, std::uint32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The length is written into both the type and the constructor, taken from the span so that they
// cannot disagree.
void append_f32_array(std::string& out, std::string_view name, std::span<const float> values) {
  out += "const ";
  out += name;
  out += ": array<f32, ";
  append_u32(out, static_cast<std::uint32_t>(values.size()));
  out += "> = array<f32, ";
  append_u32(out, static_cast<std::uint32_t>(values.size()));
  out += ">(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ", ";
    append_float(out, values[i]);
  }
  out += ");\n";
}

std::string make_constants() {
  std::string out = "// the object classes, emitted from `classes.rs`\n";
  for (const auto& c : kF32Constants) {
    out += "const ";
    out += c.name;
    out += ": f32 = ";
    append_float(out, c.value);
    out += ";\n";
  }
  // The u suffix makes the literal unsigned, as in const MAX_SPOTS: u32 = 8u;
  const auto u32_lines = [&out](std::span<const U32Const> list) {
    for (const auto& c : list) {
      out += "const ";
      out += c.name;
      out += ": u32 = ";
      append_u32(out, c.value);
      out += "u;\n";
    }
  };
  u32_lines(kCounts);
  u32_lines(kBindings);
  append_f32_array(out, "COAT_MIP_ALPHA", kCoatMipAlpha);
  append_f32_array(out, "COAT_MIP_SPAN", kCoatMipSpan);
  return out;
}

void append_vec3(std::string& out, const std::array<float, 3>& v) {
  out += "vec3<f32>(";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i != 0) out += ", ";
    append_float(out, v[i]);
  }
  out += ")";
}

// Writes a function that maps a face index to its up or forward vector.
void append_face_switch(std::string& out, std::string_view name, bool up) {
  out += "fn ";
  out += name;
  out += "(f: i32) -> vec3<f32> {\n  switch f {\n";
  for (std::size_t i = 0; i < REFL_FACES.size(); ++i) {
    const auto& v = up ? REFL_FACES[i].up : REFL_FACES[i].forward;
    // The last face becomes the default case, because a WGSL switch must have one and each path
    // has to return a vector. Any out-of-range index therefore gets the last face.
    if (i + 1 < REFL_FACES.size()) {
      out += "    case ";
      append_u32(out, static_cast<std::uint32_t>(i));
      out += ": { return ";
    } else {
      out += "    default: { return ";
    }
    append_vec3(out, v);
    out += "; }\n";
  }
  out += "  }\n}\n";
}

std::string make_faces() {
  std::string out = "// the environment faces of gpu::REFL_FACES\n";
  append_face_switch(out, "face_fwd", false);
  append_face_switch(out, "face_up", true);
  // Face numbers run +x, -x, +z, -z, +y, -y, and REFL_FACES must keep that order. The largest
  // component wins, with ties going to x, then z: (0.2, -0.9, 0.1) gives face 5.
  out +=
      "fn face_of(d: vec3<f32>) -> i32 {\n"
      "  let a = abs(d);\n"
      "  if (a.x >= a.y && a.x >= a.z) { return select(0, 1, d.x < 0.0); }\n"
      "  if (a.z >= a.y) { return select(2, 3, d.z < 0.0); }\n"
      "  return select(4, 5, d.y < 0.0);\n"
      "}\n";
  return out;
}

// Per-object data as the shader reads it: two matrices and 14 vectors, 2 x 64 + 14 x 16 = 352
// bytes. Code that fills it must follow the same order.
constexpr std::string_view kObjectStruct = R"(
struct Object {
  model: mat4x4<f32>,
  env_mix: vec4<f32>,
  light: vec4<f32>,
  lit_a: vec4<f32>,
  lit_d: vec4<f32>,
  lit_dir: vec4<f32>,
  shadow_u: vec4<f32>,
  shadow_v: vec4<f32>,
  shadow_on: vec4<f32>,
  sky_u: vec4<f32>,
  sky_v: vec4<f32>,
  sky_on: vec4<f32>,
  refl: vec4<f32>,
  soft: vec4<f32>,
  hdr: vec4<f32>,
  mvp: mat4x4<f32>,
};
)";

// Interleaved gradient noise: a value from 0 up to 1 computed from the pixel position alone, so no
// noise texture has to be bound.
constexpr std::string_view kIgn = R"(
fn ign(p: vec2<f32>) -> f32 {
  return fract(52.9829189 * fract(dot(p, vec2<f32>(0.06711056, 0.00583715))));
}
)";

constexpr std::string_view kTau = R"(
const TAU: f32 = 6.2831853;
const GOLDEN_ANGLE: f32 = 2.3999632;
)";

constexpr std::string_view kByte = R"(
const BYTE: f32 = 255.0;
)";

// Flips y, since clip space points up and texture space down: (-1, 1) becomes (0, 0).
constexpr std::string_view kNdcUv = R"(
fn ndc_uv(p: vec2<f32>) -> vec2<f32> {
  return vec2<f32>(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}
)";

// Expects depth 0 at the near plane and 1 at the far one: d = 0 gives near and d = 1 gives far.
// The max keeps the division away from zero.
constexpr std::string_view kLinearZ = R"(
fn linear_z(d: f32, near: f32, far: f32) -> f32 {
  return near * far / max(far - d * (far - near), 0.0001);
}
)";

constexpr std::string_view kShBasis = R"(
const SH_Y00: f32 = 0.282095;
const SH_Y1: f32 = 0.488603;
const SH_Y2: f32 = 1.092548;
const SH_Y20: f32 = 0.315392;
const SH_Y22: f32 = 0.546274;
const LUMA: vec3<f32> = vec3<f32>(0.299, 0.587, 0.114);
)";

// One oversized triangle from three vertices without a vertex buffer: indices 0, 1, 2 give (-1,
// -1), (3, -1) and (-1, 3), which covers the whole target with no diagonal seam.
constexpr std::string_view kFullScreenVs = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let x = f32((i << 1u) & 2u);
  let y = f32(i & 2u);
  return vec4<f32>(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)";

// Indexed by the kind given to depth_snippets_wgsl: plain depth, multisampled depth (sample 0
// only), or the red channel of a float texture. Each defines the same depth_at and depth_dims, so
// the code after it need not know which one is in use.
constexpr std::string_view kDepthSources[3] = {
    R"(
@group(0) @binding(1) var depth_1: texture_depth_2d;
fn depth_at(p: vec2<i32>) -> f32 { return textureLoad(depth_1, p, 0); }
fn depth_dims() -> vec2<u32> { return textureDimensions(depth_1, 0); }
)",
    R"(
@group(0) @binding(0) var depth_ms: texture_depth_multisampled_2d;
fn depth_at(p: vec2<i32>) -> f32 { return textureLoad(depth_ms, p, 0); }
fn depth_dims() -> vec2<u32> { return textureDimensions(depth_ms); }
)",
    R"(
@group(0) @binding(5) var soft_t: texture_2d<f32>;
fn depth_at(p: vec2<i32>) -> f32 { return textureLoad(soft_t, p, 0).r; }
fn depth_dims() -> vec2<u32> { return textureDimensions(soft_t, 0); }
)",
};

constexpr std::string_view kTent = R"(
// 3 x 3 tent around uv, one-texel offsets: 4 at the centre, 2 at the edges,
// 1 at the corners, over 16.
fn bloom_tent(t: texture_2d<f32>, s: sampler, uv: vec2<f32>) -> vec3<f32> {
  let d = 1.0 / vec2<f32>(textureDimensions(t, 0));
  var c = textureSampleLevel(t, s, uv, 0.0).rgb * 4.0;
  c += (textureSampleLevel(t, s, uv + vec2<f32>(d.x, 0.0), 0.0).rgb
      + textureSampleLevel(t, s, uv - vec2<f32>(d.x, 0.0), 0.0).rgb
      + textureSampleLevel(t, s, uv + vec2<f32>(0.0, d.y), 0.0).rgb
      + textureSampleLevel(t, s, uv - vec2<f32>(0.0, d.y), 0.0).rgb) * 2.0;
  c += textureSampleLevel(t, s, uv + d, 0.0).rgb
      + textureSampleLevel(t, s, uv - d, 0.0).rgb
      + textureSampleLevel(t, s, uv + vec2<f32>(d.x, -d.y), 0.0).rgb
      + textureSampleLevel(t, s, uv + vec2<f32>(-d.x, d.y), 0.0).rgb;
  return c / 16.0;
}
)";

// BLOOM_GROUP is a placeholder that bloom_add_wgsl replaces with a number. Both overrides default
// to 0, so a pipeline that sets neither adds no bloom. The spline places its taps between texels
// to get two weights from one fetch, so it relies on a linearly filtering sampler; at f = 0 the
// weights 1/6, 4/6, 1/6 and 0 pair up as 5/6 and 1/6.
constexpr std::string_view kBloomAdd = R"(
@group(BLOOM_GROUP) @binding(0) var bloom_t: texture_2d<f32>;
@group(BLOOM_GROUP) @binding(1) var bloom_s: sampler;
@group(BLOOM_GROUP) @binding(2) var bloom_dirt_t: texture_2d<f32>;
@group(BLOOM_GROUP) @binding(3) var bloom_wide_t: texture_2d<f32>;
override BLOOM_INTENSITY: f32 = 0.0;
override BLOOM_DIRT: f32 = 0.0;

// Cubic B-spline of the coarse mip from four bilinear taps.
fn bloom_bspline(uv: vec2<f32>) -> vec3<f32> {
  let size = vec2<f32>(textureDimensions(bloom_wide_t, 0));
  let p = uv * size - 0.5;
  let i = floor(p);
  let f = p - i;
  let f2 = f * f;
  let f3 = f2 * f;
  let w0 = (1.0 - f) * (1.0 - f) * (1.0 - f) / 6.0;
  let w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  let w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  let w3 = f3 / 6.0;
  let g0 = w0 + w1;
  let g1 = w2 + w3;
  let t0 = (i - 0.5 + w1 / g0) / size;
  let t1 = (i + 1.5 + w3 / g1) / size;
  return g0.y * (g0.x * textureSampleLevel(bloom_wide_t, bloom_s, t0, 0.0).rgb
               + g1.x * textureSampleLevel(bloom_wide_t, bloom_s, vec2<f32>(t1.x, t0.y), 0.0).rgb)
       + g1.y * (g0.x * textureSampleLevel(bloom_wide_t, bloom_s, vec2<f32>(t0.x, t1.y), 0.0).rgb
               + g1.x * textureSampleLevel(bloom_wide_t, bloom_s, t1, 0.0).rgb);
}

fn bloom_add(uv: vec2<f32>) -> vec3<f32> {
  var c = bloom_tent(bloom_t, bloom_s, uv) * BLOOM_INTENSITY;
  if (BLOOM_DIRT != 0.0) {
    let dirt = textureSampleLevel(bloom_dirt_t, bloom_s, uv, 0.0).r;
    c += bloom_bspline(uv) * (dirt * BLOOM_DIRT * BLOOM_INTENSITY);
  }
  return c;
}

// The same sum with one bilinear tap of each texture, for the eye measure.
fn bloom_coarse(uv: vec2<f32>) -> vec3<f32> {
  var c = textureSampleLevel(bloom_t, bloom_s, uv, 0.0).rgb * BLOOM_INTENSITY;
  if (BLOOM_DIRT != 0.0) {
    let dirt = textureSampleLevel(bloom_dirt_t, bloom_s, uv, 0.0).r;
    c += textureSampleLevel(bloom_wide_t, bloom_s, uv, 0.0).rgb * (dirt * BLOOM_DIRT * BLOOM_INTENSITY);
  }
  return c;
}
)";

// Unicode white space at the ends of a UTF-8 line.
std::size_t space_len_front(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Zero for an empty or non-space start is what ends the loops in trim.
  if (s.empty()) return 0;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0.
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    const unsigned char c1 = b(1), c2 = b(2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                             // U+1680
    // U+2000 to U+200A, U+2028, U+2029 and U+202F.
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                             // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                             // U+3000
  }
  return 0;
}

std::size_t space_len_back(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    // A continuation byte cannot start a character.
    if (n > 1 && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
    // The whole tail must be one space character. For text ending in " a" the two-byte tail starts
    // with a space of length 1, not 2, and is rightly refused.
    if (space_len_front(tail) == n) return n;
  }
  return 0;
}

// Returns a view into the same text, without a copy. It removes line ends too, so a directive is
// recognised with either LF or CRLF.
std::string_view trim(std::string_view s) {
  while (const std::size_t n = space_len_front(s)) s.remove_prefix(n);
  while (const std::size_t n = space_len_back(s)) s.remove_suffix(n);
  return s;
}

// Accepts either !NAME or NAME|NAME|..., not a mixture: after a ! the whole rest is looked up as
// one name. A list holds if any of its parts shares a bit with the mask.
bool condition_holds(std::string_view condition, std::uint32_t mask) {
  if (condition.starts_with('!')) return (mask & scene_shader_flags(trim(condition.substr(1)))) == 0;
  while (true) {
    const std::size_t bar = condition.find('|');
    // Returns at the first match, so later names are not looked up and an unknown one among them
    // panics only under masks that reach it. At the last name bar is npos, and substr then takes
    // all that is left.
    if ((mask & scene_shader_flags(trim(condition.substr(0, bar)))) != 0) return true;
    if (bar == std::string_view::npos) return false;
    condition.remove_prefix(bar + 1);
  }
}

}  // namespace

// Names must match exactly. A misspelt part stops the build of the shader instead of silently
// dropping its block.
std::uint32_t scene_shader_flags(std::string_view name) {
  for (const auto& f : kSceneShaderFlags) {
    if (f.name == name) return f.bits;
  }
  kvq_base::panic("shader.wgsl: unknown part `" + std::string(name) + "`");
}

const std::string& constants_wgsl() {
  // Built at the first call; C++ makes this initialisation thread-safe, and the returned reference
  // stays valid for the rest of the program.
  static const std::string text = make_constants();
  return text;
}

std::string_view object_struct_wgsl() { return kObjectStruct; }

const std::string& faces_wgsl() {
  static const std::string text = make_faces();
  return text;
}

std::string fullscreen_noise_wgsl() {
  std::string out;
  out += kFullScreenVs;
  out += kTau;
  out += kIgn;
  return out;
}

std::string_view sh_basis_wgsl() { return kShBasis; }

std::string depth_snippets_wgsl(std::uint8_t kind, std::span<const std::string_view> pieces) {
  // Checked before kind is used to index kDepthSources.
  if (kind > 2) kvq_base::panic("depth source kind");
  std::string out;
  out += kFullScreenVs;
  out += kIgn;
  out += kDepthSources[kind];
  out += kLinearZ;
  // Pieces are added as given, and may use vs, ign, depth_at, depth_dims and linear_z.
  for (const auto piece : pieces) out += piece;
  return out;
}

std::string_view tent_wgsl() { return kTent; }

// The result already contains bloom_tent, so joining it with tent_wgsl would define that function
// twice.
std::string bloom_add_wgsl(std::uint32_t group) {
  std::string out(kTent);
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, group);
  const std::string_view number(buf, static_cast<std::size_t>(r.ptr - buf));
  constexpr std::string_view kName = "BLOOM_GROUP";
  std::string_view rest = kBloomAdd;
  // Copies the text up to each placeholder, then the number: for group 2, @group(BLOOM_GROUP)
  // becomes @group(2). What follows the last placeholder is added after the loop.
  for (std::size_t at; (at = rest.find(kName)) != std::string_view::npos;) {
    out += rest.substr(0, at);
    out += number;
    rest.remove_prefix(at + kName.size());
  }
  out += rest;
  return out;
}

namespace {

// Appends the lines of source whose enclosing //@if blocks all hold, and drops the directive lines
// themselves. Line numbers in shader errors therefore refer to the assembled text, not to the
// source.
void preprocess_into(std::string& out, std::string_view source, std::uint32_t mask) {
  // Block states by nesting depth; a bit vector keeps deep nests allocation-light.
  std::vector<bool> stack;
  constexpr std::string_view kIf = "//@if ";
  while (!source.empty()) {
    const std::size_t lf = source.find('\n');
    // Keeps the newline with its line, so emitted lines are unchanged byte for byte; a last line
    // without one also works.
    const std::size_t len = lf == std::string_view::npos ? source.size() : lf + 1;
    const std::string_view line = source.substr(0, len);
    source.remove_prefix(len);
    const std::string_view t = trim(line);
    // The top entry is enough, because a block is pushed as true only if its parent was active.
    const bool active = stack.empty() || stack.back();
    if (t.size() > 5 && t.starts_with(kIf)) {
      // Inside a dropped block the condition is not evaluated, but an entry is still pushed so
      // that the matching //@endif has something to pop.
      stack.push_back(active && condition_holds(trim(t.substr(kIf.size())), mask));
    } else if (t == "//@endif") {
      if (stack.empty()) kvq_base::panic("shader.wgsl: //@endif without //@if");
      stack.pop_back();
    } else if (active) {
      out += line;
    }
  }
  if (!stack.empty()) kvq_base::panic("shader.wgsl: an //@if is not closed");
}

}  // namespace

std::string preprocess_shader(std::string_view source, std::uint32_t mask) {
  std::string out;
  out.reserve(source.size());
  preprocess_into(out, source, mask);
  return out;
}

std::string build_scene_shader_from(std::string_view source, std::uint32_t mask) {
  const std::string& constants = constants_wgsl();
  const std::string& faces = faces_wgsl();
  std::string out;
  // Sized for the whole source; the preprocessor only removes lines, so the text never outgrows
  // this.
  out.reserve(constants.size() + faces.size() + kIgn.size() + kTau.size() + kByte.size() + kNdcUv.size() +
              kLinearZ.size() + kShBasis.size() + kObjectStruct.size() + source.size());
  out += constants;
  out += kIgn;
  out += kTau;
  out += kByte;
  out += kNdcUv;
  out += kLinearZ;
  out += kShBasis;
  out += faces;
  out += kObjectStruct;
  // Only source passes through the mask; the shared text in front is the same for every variant.
  preprocess_into(out, source, mask);
  return out;
}

std::string build_scene_shader(std::uint32_t mask) { return build_scene_shader_from(kSceneShaderSource, mask); }

}  // namespace kvq_renderer::gpu::classes
