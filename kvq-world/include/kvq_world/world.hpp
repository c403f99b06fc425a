#pragma once

// The drawable and queryable track scene: everything the race frame, the
// physics and the enhancements read of a track, built once per race from the
// loaded track by build_track_scene through the renderer's front.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_base/error.hpp"
#include "kvq_world/fitted_tree.hpp"
#include "kvq_world/gi/flow.hpp"
#include "kvq_world/world/car_model/lighting_params.hpp"
#include "kvq_world/world/draw_groups.hpp"
#include "kvq_world/world/hd_twins.hpp"
#include "kvq_world/world/lights.hpp"
#include "kvq_world/world/material_cache.hpp"
#include "kvq_world/world/prop_shapes.hpp"
#include "kvq_world/world/prop_animation.hpp"
#include "kvq_world/world/props.hpp"
#include "kvq_world/world/records.hpp"
#include "kvq_world/world/smackables.hpp"
#include "kvq_world/world/walls.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_world/world/sound_path.hpp"
#include "kvq_world/world/train_sound.hpp"
#include "kvq_physics/props.hpp"
#include "kvq_physics/track_tree.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world {

using records::Vec3;

// A geometry entry of the track's CRP: the texture it names.
struct CrpGeometryEntry {
  std::string texture_name;
  friend bool operator==(const CrpGeometryEntry&, const CrpGeometryEntry&) = default;
};

// A material's texture animation: mode 0 scrolls, 2 sways, others stay still.
struct TextureAnimation {
  std::int32_t mode = 0;
  std::int32_t speed = 0;
  friend bool operator==(const TextureAnimation&, const TextureAnimation&) = default;
};

// One item the texture scroll moves: a prop item, or a section item.
struct ScrollEntry {
  bool in_section = false;
  std::uint64_t prop = 0;
  std::array<std::uint64_t, 3> section_item{};  // section, variant, item
  std::int32_t mode = 0;
  std::int32_t speed = 0;
};

// The texture scroll's cache of the items it moves, built invalid.
struct ScrollCache {
  std::uint8_t valid = 0;
  std::uint64_t prop_count = 0;
  std::uint64_t section_count = 0;
  std::vector<ScrollEntry> entries;
  std::uint8_t time_valid = 0;
  float last_time = 0;
};

struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept {
    return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};

// The bounce light of a day track: its bake state and what applying it reads.
struct BounceLight {
  gi::BounceLightBake bake;
  std::array<float, 3> sky_colour{0.6f, 0.7f, 0.85f};
  bool sky_supplied = false;  // the colour is the track sky's
  std::optional<std::uint8_t> applied_level;  // the E32 level last applied
  bool swapped = false;                       // the draw items show the lit copies
};

struct TrackWorld {
  // Draw data.
  std::vector<records::DrawItem> prop_items;
  std::vector<std::optional<std::uint64_t>> prop_owners;
  std::vector<std::optional<records::PropCull>> prop_culls;
  std::vector<records::TrackSection> sections;
  draw_groups::MeshCentres mesh_points;
  material_cache::TrackTextures track_textures;
  std::unordered_map<std::uint32_t, std::uint32_t> object_textures;
  std::uint32_t sky_texture_found = 0;
  std::uint32_t sky_texture = 0;
  std::vector<CrpGeometryEntry> crp_geometry;
  std::uint32_t geometry_texture_found = 0;
  std::uint32_t geometry_texture = 0;
  std::unordered_map<std::uint32_t, TextureAnimation> texture_animations;
  std::optional<hd_twins::HdTwinSet> hd_twins;
  ScrollCache scroll_cache;
  // The front's record of every texture, mesh and material the build made
  // (spread over the records above); release_track_world frees them.
  kvq_renderer::front::IdRecord gpu_record;

  // Props.
  std::vector<kvq_physics::props::KnockRecord> knock_records;
  std::vector<records::AnimatedGroup> animated_groups;
  std::vector<records::PropGroup> prop_groups;
  std::vector<records::PropGroupFiling> prop_group_filing;
  std::vector<records::InstancePlacement> placements;
  std::vector<smackables::SmackableProp> smackable_props;  // parallel to placements: the race's smackables
  std::vector<records::InstanceRecord> instance_records;  // only appended after load: placed instances keep where theirs are
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, records::PlacedInstance, PairHash> instance_map;
  std::unordered_set<std::uint64_t> hidden_owners;
  std::vector<records::AnimatedProp> animated_props;
  std::vector<lights::PlacedFlare> flares;  // `section` holds the instance's prop group
  std::vector<lights::FlareEntry> track_flares;
  std::vector<lights::LightEntry> article_effects;
  std::optional<records::FirstAnimPart> first_anim_part;
  std::vector<lights::LightZone> header_items;

  // Collision, culling and visibility.
  kvq_physics::collision::CollisionGrid collision_grid;
  std::vector<kvq_physics::track_tree::TreePolygon> tree_polygons;
  kvq_physics::quadtree::TrackTree track_tree;
  walls::WallGrid wall_grid;
  std::vector<props::PropRecord> cull_groups;
  std::vector<std::vector<fitted_tree::FittedTreeCell>> group_cells;
  std::vector<std::int32_t> group_stamps;
  std::vector<records::MovingSection> moving_sections;
  std::vector<records::OccluderSegment> occluders;
  std::shared_ptr<const fitted_tree::FittedTree> fitted_tree;  // the skid marks hold it too
  std::uint32_t filing_generation = 0;

  // Lighting and the enhancements.
  float ambient = 0.35f;
  car_model::lighting_params::CarLightingParams lighting;
  Vec3 sun_dir{0.0f, -1.0f, 0.0f};
  std::optional<hd_twins::DataSun> data_sun;
  std::optional<hd_twins::BakeLight> bake_light;
  Vec3 first_trigger{};
  std::uint8_t dusk_lamps = 0;
  std::uint8_t sky_flag = 0;
  std::vector<hd_twins::LighthouseBeam> lighthouse_beams;
  std::optional<BounceLight> bounce_light;
  std::uint8_t reserved_flag = 0;

  // Per-frame tables of the prop animation and the car queries.
  std::vector<prop_animation::AnimatedPart> animated_parts;
  std::vector<prop_animation::DrawGroup> draw_groups;
  std::vector<prop_animation::AnimatedPropLink> animated_prop_links;  // parallel to animated_props
  std::vector<prop_animation::SectionInstance> section_instances;
  // The prop groups' world spheres, made once the frame's world updates are
  // done (prop_instances::make_prop_spheres), read by the views, the
  // off-view query and the re-filing in place of their matrices. Every
  // writer of what a sphere is made from clears `prop_spheres_current`.
  std::vector<std::optional<records::Sphere>> prop_spheres;
  std::vector<records::PropSphereSource> prop_sphere_sources;  // parallel to prop_spheres
  bool prop_spheres_current = false;

  // ---- The race audio's animated sound path ----
  std::optional<sound_path::AnimSoundPath> sound_path;
  std::uint8_t sound_path_flags = 0;       // bit 0: the path drives an ambience element
  std::uint64_t sound_path_element = 0;    // that element's index
  // No stage of the build fills it yet: no track file is read for it.
  std::optional<train_sound::TrainSound> train_sound;
  // ---- end of the sound path block ----
};

// What the stages share while the world is built; dropped with the build.
struct SceneBuild {
  SceneBuild(const kvq_assets::track::TrackAssets& a, const hd_twins::BakedLightServices& s) : assets(a), services(s) {}
  const kvq_assets::track::TrackAssets& assets;
  const hd_twins::BakedLightServices& services;
  kvq_assets::track::TrackMeshSet mesh;
  std::vector<kvq_formats::crp::CrpMaterial> materials;
  std::vector<kvq_formats::crp::RmthRecord> rmth;
  std::vector<std::uint32_t> material_words;  // the first word of each material
  std::vector<std::string> texture_codes;     // each material's texture tag as text
  material_cache::MaterialCache cache;
  // The CRP's articles (its prop data entries) and what the landed builders
  // read of them.
  std::vector<kvq_formats::crp::CrpArticleEntries> article_entries;
  std::vector<smackables::TrackArticle> articles;
  std::vector<smackables::ArticleDefinition> definitions;
  std::vector<smackables::SceneInstance> instances;
  std::vector<prop_shapes::PropShape> shapes;  // the articles', then the instances'
  std::uint64_t instance_shapes_from = 0;      // first instance shape in `shapes`
  std::vector<smackables::SmackableProp> smackables;
  std::uint64_t instance_smackables = 0;  // the leading ones come from scene instances
  std::unordered_set<std::uint64_t> knock_keys;     // articles of present knock records
  std::unordered_set<std::uint64_t> placement_ids;  // the track's own smackable articles
  std::vector<std::pair<std::uint64_t, props::Matrix4>> instance_transforms;  // article, matrix
  std::unordered_set<std::uint16_t> soft_alpha;     // material numbers
  std::unordered_set<std::uint32_t> sh80;           // material ids
  std::unordered_set<std::uint32_t> water;          // material ids
  bool lit_by_data = false;
  std::uint64_t filed_groups = 0;

  material_sets::MaterialTable material_table() const { return {materials, texture_codes, rmth}; }
  material_cache::MaterialId material(kvq_renderer::front::RendererFront& front, std::uint16_t number) {
    return material_cache::material_handle(cache, front, number);
  }
};

// The whole build; only the track mesh and the material list (and a track
// tree refused for its size) fail it, every other stage degrades.
std::expected<TrackWorld, kvq_base::Error> build_track_scene(
    kvq_renderer::front::RendererFront& front, const kvq_assets::track::TrackAssets& assets,
    const hd_twins::BakedLightServices& services = hd_twins::default_services());

// The world's GPU side freed (what its build made, less what shared holders
// still count) once the world it drew is replaced; the caller commits the
// frees. The world then names no record, so a second call frees nothing.
void release_track_world(kvq_renderer::front::RendererFront& front, TrackWorld& world);

}  // namespace kvq_game::world
