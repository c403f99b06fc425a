#pragma once

// A car's CRP articles turned into body draws, wheel groups, lights, morph
// sets and damage meshes, with their GPU meshes and materials. Placement
// transforms stay in the title's axes; the measures and light vectors are in
// the system's axes, the title's turned half a turn about y ((x, y, z) is
// (-x, y, -z)).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/mesh.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::parts {

using Vec3 = kvq_base::geometry::Vec3;
using Matrix = kvq_base::geometry::Mat4;  // four rows (row-vector form), as stored
using kvq_renderer::front::MaterialId;
using kvq_renderer::front::MeshId;
using kvq_renderer::front::TextureId;

// Mesh ids handed out while headless carry this bit.
inline constexpr std::uint32_t kPlaceholderMeshBit = 0x80000000u;
// The morph number shares a 16-bit "vt" index with the stream number (×16)
// and the damaged-shape bit 15, so numbers above this would wrap.
inline constexpr std::uint32_t kLastMorphTarget = 2047;
inline constexpr std::uint8_t kNoDropSlot = 255;
inline constexpr std::uint8_t kNoZone = 255;

struct PartDraw {
  MeshId mesh = 0;
  MaterialId material = 0;
  Matrix transform{};
  friend bool operator==(const PartDraw&, const PartDraw&) = default;
};

// opaque gate, translucent gate, level, class bits, drop slot.
using DrawTag = std::array<std::uint8_t, 5>;

struct WheelPart {
  std::vector<PartDraw> draws;
  Vec3 centre{};  // system axes
  std::int32_t order = -1;  // position in its level's sorted list, -1 when absent
  std::uint8_t steered = 0;
  std::uint8_t side = 0;  // 1 when the centre lies at negative x
  std::uint8_t opaque_gate = 0;
  std::uint8_t translucent_gate = 0;
  std::uint8_t level = 0;
  std::uint8_t class_bits = 0;
  std::uint8_t drop_slot = kNoDropSlot;
  std::uint8_t kind = 0;
  friend bool operator==(const WheelPart&, const WheelPart&) = default;
};

struct CarLight {
  Matrix transform{};
  std::uint32_t colour = 0;  // 0xRRGGBB
  std::uint32_t colour_2 = 0;
  Vec3 position{};
  Vec3 axis_u{};
  Vec3 axis_v{};
  Vec3 facing{};
  std::uint8_t light_type = 0;
  std::uint8_t light_group = 9;
  std::uint8_t kind = 0;
  std::uint8_t large = 0;
  friend bool operator==(const CarLight&, const CarLight&) = default;
};

struct MorphSet {
  std::vector<kvq_assets::mesh::MeshVertex> vertices;
  // The draw's own positions first, then one list per morph target.
  std::vector<std::vector<Vec3>> positions;
  MeshId mesh = 0;
  std::uint32_t reserved = 0;  // the GPU mesh's version at the last upload
  // The draw's triangles, so that a render copy can make its own GPU mesh.
  std::vector<std::uint32_t> indices;
};

struct DamageMesh {
  std::vector<kvq_assets::mesh::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<Vec3> damage_directions;  // displacement at full damage, per vertex
  std::vector<std::uint8_t> zones;      // 0-9 a zone, 255 none, per vertex
  MeshId mesh = 0;
};

struct LevelArticle {
  std::uint64_t article = 0;
  std::int8_t key = 0;  // the Base's level tag
  friend bool operator==(const LevelArticle&, const LevelArticle&) = default;
};

struct LightBinding {
  float intensity = 0;
  float factor = 0;
  std::uint32_t slot = 0;
  friend bool operator==(const LightBinding&, const LightBinding&) = default;
};

// What the articles of one car build, grown article by article.
struct CarParts {
  std::vector<PartDraw> body_draws;
  std::vector<std::uint8_t> draw_kinds;
  std::vector<DrawTag> draw_tags;
  std::vector<float> draw_y_extents;
  std::vector<std::uint64_t> draw_articles;
  std::vector<WheelPart> wheels;
  std::vector<std::uint64_t> wheel_articles;
  std::vector<CarLight> lights;
  std::array<std::vector<MorphSet>, 8> morph_sets;
  std::vector<DamageMesh> damage_meshes;
  std::vector<std::pair<MeshId, MeshId>> refined_meshes;
  std::vector<std::optional<DamageMesh>> refined_damage_meshes;  // parallel to damage_meshes
  std::array<std::vector<LevelArticle>, 7> level_articles;        // levels 1-7
  std::array<std::array<std::uint8_t, 4>, 7> level_slots{};
  std::array<std::int32_t, 7> level_counts{};
  std::array<std::uint32_t, 8> morph_level_count{};
  Vec3 body_min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  Vec3 body_max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  float wheel_radius = 0.3f;
  float half_track = 0.7f;
  std::uint64_t round_tris_before = 0;
  std::uint64_t round_tris_after = 0;
  double round_seconds = 0;
  std::uint64_t skipped_streams = 0;
  bool headless = false;
  std::uint8_t round_level = 0;
  std::uint32_t placeholder_mesh_count = 0;
};

struct TextureRef {
  TextureId texture = 0;
  bool translucent = false;  // a window page or a shared page
};

struct CarMaterialContext {
  std::vector<kvq_formats::crp::CrpMaterial> materials;  // the car's "mt" entries in order
  bool is_track_object = false;
  std::vector<TextureRef> texture_refs;
  std::map<std::int16_t, MaterialId> material_cache;
  std::map<MaterialId, LightBinding> material_lights;
  std::set<MaterialId> env_materials;
  std::array<std::optional<TextureId>, 3> common_textures;
  bool env_enabled = false;
  bool extras_enabled = false;
  bool skip_materials = false;  // headless: every part gets material 0
};

// The material of CRP material index `index`, made once per index.
MaterialId car_material(kvq_renderer::front::RendererFront& front, CarMaterialContext& ctx,
                        std::int16_t index);

// The descriptor the material rules give CRP material `m` (no cache, no
// tables); `textures` may hold the page referenced.
kvq_renderer::front::MaterialDesc car_material_desc(const kvq_formats::crp::CrpMaterial& m,
                                                    const CarMaterialContext& ctx);

// One article. The only error is the main parse's; every other unreadable
// entry counts as absent. `budget` bounds what all the articles' parses
// decode together (entries may share data).
kvq_formats::bytes::Result<void> build_car_parts(CarParts& parts, kvq_renderer::front::RendererFront& front,
                                         CarMaterialContext& ctx,
                                         const kvq_assets::car::CarFiles& files,
                                         const std::map<std::uint32_t, std::int32_t>& switches,
                                         std::uint8_t detail_level, std::uint64_t article_index,
                                         std::span<const kvq_formats::crp::CrpEntry> article,
                                         kvq_formats::crp::CrpFileBudget* budget);

}  // namespace kvq_game::world::car_model::parts
