#pragma once

// The main pass's draw lists: one record per item with its two pipeline
// keys, the four lists (sky, opaque, blended, overlay) in the game's order,
// the per-object slot and solid bytes, and the merging of neighbours into
// instanced runs. Everything here is CPU work over the core's tables.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu {
struct Material;
struct MeshResource;
}

namespace kvq_renderer::gpu::fill {
struct ObjectFill;
}

namespace kvq_renderer::gpu::lists {

inline constexpr std::size_t kMaxItems = 8192;
inline constexpr std::size_t kSky = 0, kOpaque = 1, kBlended = 2, kOverlay = 3;

// Byte 0 scene (1) or sky (0); byte 1 the cull state; byte 2 the pass kind;
// byte 3 the blend mode, or the alpha-test flag of the layered kind.
using DrawKey = std::uint32_t;
constexpr DrawKey make_key(std::uint8_t scene, std::uint8_t cull, std::uint8_t kind, std::uint8_t b3) {
  return DrawKey{scene} | (DrawKey{cull} << 8) | (DrawKey{kind} << 16) | (DrawKey{b3} << 24);
}
constexpr std::uint8_t key_byte(DrawKey k, int i) { return static_cast<std::uint8_t>(k >> (8 * i)); }

struct DrawRecord {
  DrawKey key_a = 0;
  DrawKey key_b = 0;
  std::uint32_t material_word = 0;  // material x 2, +1 for the alternative bind group
  front::TextureId sky_texture = 0;
  front::MeshId mesh = 0;
  std::uint8_t two_pass = 0;
  std::uint8_t own_sky = 0;
  std::uint8_t usable = 1;  // 0: material, mesh or sky texture unknown; drawn nowhere
  // The shader steps its object uses (pipelines::kFeature bits), from its
  // filled record; every step until then.
  std::uint16_t features = 511;
};

struct DrawLists {
  std::array<std::vector<std::uint32_t>, 4> lists;
  void clear() {
    for (auto& l : lists) l.clear();
  }
};

// The draw's reusable lists; taken at its start and given back emptied.
struct DrawScratch {
  std::vector<DrawRecord> records;
  DrawLists lists;
  std::vector<Object> objects;
  std::vector<std::uint8_t> slots;
  std::vector<std::uint8_t> solid;
  std::vector<std::uint8_t> seen;  // 0: wholly outside the view (view_cull)
  std::vector<float> roles;
  std::vector<std::uint8_t> temporal_sky;
  std::vector<std::uint32_t> far_opaque;  // drawn after the sky (sky_after_opaque)
};

// What the build reads besides the items.
struct ListInputs {
  std::span<const Material> materials;
  std::size_t mesh_count = 0;
  std::size_t texture_count = 0;
  std::span<const std::optional<front::MeshId>> rounded_meshes;  // command 14
  const front::LevelBytes* levels = nullptr;
  front::TextureId sky_texture = 0;  // the core's current one
  std::uint8_t mirror_pass = 0;
  std::uint8_t mirror_view = 0;   // the scene's
  std::uint8_t effects_mode = 0;  // command 7
  bool temporal = false;
  // The lighthouse-beam pass draws the beams in this view: the title's beam
  // meshes (items with the beam mark) are left out, the volume takes their place.
  bool beam_volumes = false;
};

struct ListOutputs {
  std::vector<DrawRecord>* records = nullptr;
  DrawLists* lists = nullptr;
  std::vector<float>* roles = nullptr;           // while temporal is active
  std::vector<std::uint8_t>* temporal_sky = nullptr;
};

struct ListFlags {
  bool soft_particles = false;  // E12 on and a blended item fades soft
  bool blended_alpha_tested = false;
  std::uint32_t unusable = 0;  // items left out for unknown resources
};

// The records and lists of the first min(n, 8192) items. The outputs are
// cleared first and keep their capacity.
ListFlags build_draw_lists(scene::DrawnItems items, const ListInputs& in, const ListOutputs& out);

// The object's slot (0 plain, 1 surface, 2 particle or flare, 3 both).
std::uint8_t object_slot(const Object& object);

// The shader steps the object's record can take under the frame's globals
// (pipelines::kFeature bits): a pipeline without the others draws it the same.
std::uint16_t object_features(const Object& object, const Globals& globals);

// 1 when an alpha-tested draw of this object can never fail its test.
// `texture_alpha` is the material texture's smallest alpha (with E41 the
// smaller of it and its replacement's); `mesh_opaque` the mesh's byte.
std::uint8_t solid_byte(const Object& object, bool has_material, std::uint8_t texture_alpha, std::uint8_t mesh_opaque);

// With two samples or more and E1 on, opaque-list alpha-tested draws whose
// object is solid take the solid kind (6).
void switch_solid_draws(std::vector<DrawRecord>& records, std::span<const std::uint32_t> opaque,
                        std::span<const std::uint8_t> solid);

// The sky after the opaque list, depth-tested on the far plane: a software
// rasteriser then shades only the sky the opaque draws leave uncovered, in
// place of the whole view under them. The picture stays the same while every
// opaque-list draw replaces its pixels (no blended kind among them), no sky
// mesh reaches past the far plane (clipped there before, drawn on it after),
// and each opaque draw either stays short of the far plane or lies wholly on
// it (a depth offset of 1 or more: the backdrops). Those move, in their
// order, to `far`, drawn after the sky as they were drawn over it before.
struct SkyOrderInputs {
  std::span<const DrawRecord> records;
  scene::DrawnItems items;
  std::span<const Material> materials;
  std::span<const MeshResource> meshes;
  const fill::ObjectFill* fill = nullptr;  // its view-projection and depth offsets
};
// False leaves the lists as they were.
bool sky_after_opaque(const SkyOrderInputs& in, DrawLists& lists, std::vector<std::uint32_t>& far);

// Whether the mesh's bounding sphere under `model`, pushed away by a depth
// offset (`lit_dir.w`), lies wholly on the eye's side of the far plane of
// `view_proj` (column-major).
bool within_far_plane(const std::array<double, 16>& view_proj, const Mat4& model, const std::array<float, 4>& sphere,
                      float offset);

// A sky object drawn on the far plane: clip z follows clip w and the depth
// offset is dropped (the sky's depth counted for nothing before).
void to_far_plane(Object& object);

// The sky list's records take the depth-tested (scene) pipelines.
void depth_test_sky(std::vector<DrawRecord>& records, std::span<const std::uint32_t> sky);

// The variant of a key's pass kind and byte 3.
std::uint32_t pass_variant(std::uint8_t kind, std::uint8_t b3, bool msaa);
inline constexpr std::uint32_t kSlotShift = 20;
// slot x 2^20 + variant x 6 + cull x 2 + (sky ? 1 : 0).
std::uint32_t pipeline_index(std::uint8_t slot, DrawKey key, bool msaa);
// A run's pipeline word: the index above with the draw's feature word at
// this shift (the set's variants stay under 2^8).
inline constexpr std::uint32_t kFeatureShift = 8;
inline constexpr std::uint32_t kVariantMask = (1u << kFeatureShift) - 1;
constexpr std::uint32_t pipeline_word(std::uint32_t index, std::uint16_t features) {
  return index | (std::uint32_t{features} << kFeatureShift);
}

// One instanced draw.
struct Run {
  std::uint32_t pipeline = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t material_word = 0;
  front::TextureId sky_texture = 0;
  front::MeshId mesh = 0;
};

// Walks one list and hands each run to `sink` in draw order: neighbours with
// equal state merge; a two-pass record is drawn alone, key A then key B.
template <typename Sink>
void for_each_run(std::span<const std::uint32_t> list, std::span<const DrawRecord> records,
                  std::span<const std::uint8_t> slots, bool msaa, Sink&& sink) {
  Run open{};
  bool has_open = false;
  for (const std::uint32_t w : list) {
    const DrawRecord& r = records[w];
    const std::uint8_t slot = w < slots.size() ? slots[w] : std::uint8_t{3};
    if (r.two_pass != 0) {
      if (has_open) sink(open);
      has_open = false;
      sink(Run{pipeline_word(pipeline_index(slot, r.key_a, msaa), r.features), w, 1, r.material_word,
               r.sky_texture, r.mesh});
      sink(Run{pipeline_word(pipeline_index(slot, r.key_b, msaa), r.features), w, 1, r.material_word,
               r.sky_texture, r.mesh});
      continue;
    }
    const std::uint32_t pipeline = pipeline_word(pipeline_index(slot, r.key_b, msaa), r.features);
    if (has_open && w == open.first + open.count && pipeline == open.pipeline &&
        r.material_word == open.material_word && r.sky_texture == open.sky_texture && r.mesh == open.mesh) {
      ++open.count;
      continue;
    }
    if (has_open) sink(open);
    open = Run{pipeline, w, 1, r.material_word, r.sky_texture, r.mesh};
    has_open = true;
  }
  if (has_open) sink(open);
}

// KVQ_NEAR_DEBUG as a mode (0-5), and the shader's display byte of a mode.
std::uint8_t near_debug_mode(std::optional<std::string_view> text);
std::uint8_t near_debug_display(std::uint8_t mode);

}  // namespace kvq_renderer::gpu::lists
