#pragma once

// The scene shader's assembly: the shared constants and functions put in
// front of every mesh shader, the directive preprocessor over shader.wgsl,
// and the text pieces the other shaders of the renderer share.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kvq_renderer::gpu::classes {

// Feature flags of the scene shader, named in its //@if directives.
struct SceneShaderFlag {
  std::string_view name;
  std::uint32_t bits;
};
inline constexpr std::array<SceneShaderFlag, 17> kSceneShaderFlags{{
    {"CSM", 1},       {"PROBE", 2},      {"CONTACT", 4},    {"SPOT", 8},      {"LAMPS", 16},   {"LSHAD", 32},
    {"COAT", 64},     {"WATER", 128},    {"RAIN", 256},     {"FOGSUN", 512},  {"PFX", 1024},   {"SOFT", 2048},
    {"HDRB", 4096},   {"MOON", 8192},    {"CARSH", 16384},  {"NEAR", 32768},  {"FOCUS", 65536},
}};
inline constexpr std::uint32_t kAllSceneShaderFlags = 0x1FFFF;

// The bit value of a flag name; an unknown name stops the program.
std::uint32_t scene_shader_flags(std::string_view name);

// The environment faces: forward and up vectors by face index.
struct ReflFace {
  std::array<float, 3> forward;
  std::array<float, 3> up;
};
inline constexpr std::array<ReflFace, 6> REFL_FACES{{
    {{1, 0, 0}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 1, 0}},
    {{0, 0, 1}, {0, 1, 0}},
    {{0, 0, -1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}},
    {{0, -1, 0}, {0, 0, -1}},
}};

// The class constants, counts, group-0 binding numbers and per-mip coat
// arrays, under their header line.
const std::string& constants_wgsl();

// The per-item record every mesh shader reads (352 bytes, std430).
std::string_view object_struct_wgsl();

// face_fwd, face_up and face_of from the face table.
const std::string& faces_wgsl();

// The full-screen `vs`, TAU and GOLDEN_ANGLE, then `ign`: the head of a
// pass that reads no depth.
std::string fullscreen_noise_wgsl();
// The real SH basis constants of bands 0 to 2 and the Rec. 601 LUMA.
std::string_view sh_basis_wgsl();

// The full-screen `vs`, `ign`, the depth source of the kind (0 single-sample
// depth, 1 multisampled depth, 2 the soft-depth colour texture), `linear_z`
// and the pieces in order. Another kind stops the program.
std::string depth_snippets_wgsl(std::uint8_t kind, std::span<const std::string_view> pieces);

// The 3 x 3 tent filter alone (`bloom_tent`), for the bloom's up pass.
std::string_view tent_wgsl();
// The tent filter and the bloom-add shader in bind group `group`.
std::string bloom_add_wgsl(std::uint32_t group);

// The directive preprocessor: keeps or drops the //@if blocks of `source`
// for the mask. A defect of the source stops the program.
std::string preprocess_shader(std::string_view source, std::uint32_t mask);

// The scene shader's text embedded at build time (shader.wgsl).
extern const std::string_view kSceneShaderSource;

// The assembled scene shader for the mask: the shared pieces, then the
// preprocessed shader.wgsl.
std::string build_scene_shader(std::uint32_t mask);
// The same over another source text (tests, benchmarks).
std::string build_scene_shader_from(std::string_view source, std::uint32_t mask);

}  // namespace kvq_renderer::gpu::classes
