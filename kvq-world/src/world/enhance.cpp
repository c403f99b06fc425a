/*
 * Derives a track's optional visual extras from its loaded assets: replacement textures, sun and
 * ambient light, decal shadow flags, lighthouse beams and the input for baked bounce light. The
 * larger steps read SceneBuild and write their results into TrackWorld, clearing an old result
 * before any early return. They match mesh parts to world sections through the part's article and
 * the section's cull group, then by variant and item position. The decal step also fills the
 * material sets in SceneBuild, and the beam step reads one of them, so decals must be marked
 * before beams are sought.
 */
#include "kvq_world/world/enhance.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/bytes.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/gi/cache.hpp"
#include "kvq_world/world/list_builders.hpp"
#include "kvq_world/world/material_sets.hpp"
#include "kvq_world/world/sections.hpp"

namespace kvq_game::world::enhance {

KVQ_LOG_TARGET("kvq_game::world::enhance");

namespace crp = kvq_formats::crp;
using kvq_formats::bytes::le_u32;
using records::PointBox;

void upload_track_twins(kvq_renderer::front::RendererFront& front, const SceneBuild& build, TrackWorld& world) {
  // Reset before the pack is looked up, so a track without a pack ends with no twins instead of
  // the previous ones.
  world.hd_twins.reset();
  const auto* pack = shared_hd_pack(front, build.assets.crp_path);
  if (pack == nullptr) return;
  // The jobs are listed against world.track_textures, so those must be in place before this call.
  const auto jobs = build.services.list_hd_twin_textures(build.assets, build.material_table(), *pack, world.track_textures);
  world.hd_twins = build.services.upload_hd_twins(front, *pack, jobs, "track");
}

// Averages the last three of exactly four numbers and ignores the first: 1, 0.3, 0.4, 0.5 gives
// 0.4. A missing section or key, unreadable numbers or another count gives 0.35. The mean is held
// within 0.2 to 0.9.
float read_ambient(const kvq_formats::ini::IniFile& ini) {
  const auto* header = kvq_formats::ini::ini_section(ini, "header");
  if (header == nullptr) return 0.35f;
  const auto value = kvq_formats::ini::ini_get(*header, "ambient");
  if (!value) return 0.35f;
  const auto numbers = kvq_formats::ini::collect_split_numbers(*value);
  if (!numbers || numbers->size() != 4) return 0.35f;
  const float mean = ((*numbers)[1] + (*numbers)[2] + (*numbers)[3]) / 3.0f;
  return std::clamp(mean, 0.2f, 0.9f);
}

// Takes the scene for the driving direction and returns its first trigger in file order. No scene
// or no trigger gives a default Vec3, which a caller can't tell from a trigger at that position.
Vec3 first_trigger(const kvq_assets::track::TrackAssets& assets) {
  const auto& scene = assets.backwards ? assets.start_scene_backward : assets.start_scene_forward;
  if (!scene) return {};
  for (const auto& e : *scene) {
    if (std::holds_alternative<kvq_formats::scn::Trigger>(e.kind)) return e.position;
  }
  return {};
}

bool lit_by_own_data(const kvq_assets::track::TrackAssets& assets) {
  const std::span<const std::uint8_t> bytes = assets.crp_bytes;
  for (const auto& e : assets.crp.levels) {
    // An entry that runs past the end of the file bytes is skipped, which keeps the subspan below
    // within range.
    if (!e.is_tag(crp::tag_code("RMth")) || e.data_end() > bytes.size()) continue;
    const auto data = bytes.subspan(static_cast<std::size_t>(e.data_start()), static_cast<std::size_t>(e.data_len()));
    // Looks at every aligned four-byte word of the entry, not at one known field, so a match
    // anywhere counts. One to three bytes left at the end are ignored.
    for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
      const std::uint32_t code = le_u32(data, at);
      if (code == 32770 || code == 32771 || code == 32785) return true;
    }
  }
  return false;
}

// Compares the sideways part of the direction with a small tolerance, so a sun pointing straight
// down or up counts as having none.
bool has_horizontal_sun(const Vec3& d) { return std::fabs(d[0]) + std::fabs(d[2]) > 0.001f; }

// Turns the sky file's values into a unit vector. The first parameter is a fraction of a full
// turn, so 0.25 is 90 degrees, and it rotates the pair (a, b). With h = 0, a = 0, b = 1, e = 2, g
// = 1 and k = 1, u and v are 1 and w is 0, which gives about (0, -0.707, -0.707). Missing settings
// give straight down.
Vec3 sun_direction(const std::optional<kvq_formats::sky::SkyBin>& sky) {
  const Vec3 down{0.0f, -1.0f, 0.0f};
  if (!sky) return down;
  // A file too short for these offsets leaves them 0, and the terms vanish.
  const float h = sky->params_a[0] * 6.2831845f;
  const float c = std::cos(h), s = std::sin(h);
  // The tail words are stored as integers; bit_cast reads the same bits as a float, where a plain
  // conversion would change the value.
  const float a = std::bit_cast<float>(sky->tail_words[0]);
  const float b = std::bit_cast<float>(sky->tail_words[1]);
  const float e = sky->params_a[3];
  const float g = sky->params_a[2];
  const float k = sky->tail_scale;
  const float u = (b * c - a * s) * k;
  const float v = (e - (b * b + a * a) * g) * k;
  const float w = (b * s + a * c) * k;
  const float inv = 1.0f / std::sqrt(u * u + v * v + w * w);
  // A zero length makes inv infinite, an overflowing one makes it 0, and a NaN term makes it NaN.
  // The negated test catches all three.
  if (!(std::isfinite(inv) && inv > 0.0f)) return down;
  const Vec3 d{-w * inv, -v * inv, -u * inv};
  if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) return down;
  return d;
}

namespace {

std::string bake_light_text(const std::optional<hd_twins::BakeLight>& l) {
  // The text is for the log alone. Doubled braces are fmt's escape for literal ones.
  if (!l) return "None";
  return fmt::format("Some(BakeLight {{ to_light: [{}, {}, {}], base: {}, gain: {}, ground: {} }})", l->to_light[0],
                     l->to_light[1], l->to_light[2], l->base, l->gain, l->ground);
}

}  // namespace

// Needs build.lit_by_data settled beforehand, since it rules out both the lamps and the bake
// light. The sun direction and data sun are set first because the lamp choice reads them.
void light_track(SceneBuild& build, TrackWorld& world) {
  world.lighting = car_model::lighting_params::read_car_lighting_params(build.assets.map);
  world.sun_dir = sun_direction(build.assets.sky_settings);
  world.data_sun = build.services.set_data_sun(build.assets, build.mesh, build.materials);
  if (build.lit_by_data) {
    world.dusk_lamps = 0;
  } else {
    // Lamps are lit only when neither the sky's direction nor the track's data supplies a sun.
    world.dusk_lamps = !has_horizontal_sun(world.sun_dir) && !world.data_sun ? 1 : 0;
  }
  KVQ_INFO("open street lamps lit by day (ENHANCEMENT E23 / E47, a day with no sun)",
           field("dusk_lamps", world.dusk_lamps));
  std::optional<float> floor;
  world.bake_light.reset();
  if (!build.lit_by_data) {
    world.bake_light = build.services.fit_bake_light(build.mesh, build.materials);
    if (world.bake_light) {
      const float base = world.bake_light->base;
      // One minus the base's share of full light: base 0.3 and gain 0.6 give 1 - 0.333 = 0.667.
      // The 0.0001 keeps the division from hitting zero, and the share is clamped to 0 to 1. The
      // value is only logged here.
      floor = 1.0f - std::min(1.0f, std::max(0.0f, base / std::max(base + world.bake_light->gain, 0.0001f)));
    }
  }
  KVQ_INFO("the bake light for E9's relative gate (GATE-REL) and its shadow floor (SHADOW-FLOOR)",
           field("bake_light", display(bake_light_text(world.bake_light))), field("floor_darkness", floor));
}

// Returns 1 only if there is at least one Basic or Multi level and each of them has its flag set.
// Other level types are ignored, and text that doesn't parse gives 0.
std::uint8_t sky_flag(std::span<const std::string> lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += '\n';
    text += lines[i];
  }
  const auto sky = kvq_formats::sky::parse_sky(text);
  if (!sky) return 0;
  bool any = false;
  for (const auto& level : sky->levels) {
    const auto& t = level.level_type;
    if (!t.is<kvq_formats::sky::SkyLevelType::Basic>() && !t.is<kvq_formats::sky::SkyLevelType::Multi>()) continue;
    any = true;
    if (!level.flag) return 0;
  }
  return any ? 1 : 0;
}

// The box stays in mesh space: scale is only checked, never applied, so callers must scale sizes
// themselves. On false, `out` is untouched. A count beyond the vertices is cut to their number.
bool mesh_bounds(std::span<const kvq_assets::mesh::MeshVertex> vertices, std::size_t count, float scale,
                 PointBox& out) {
  const std::size_t n = std::min(count, vertices.size());
  // Written as !(scale > 0) so that NaN is refused along with zero and negative values.
  if (n == 0 || !(scale > 0.0f) || !std::isfinite(scale)) return false;
  PointBox b{vertices[0].position, vertices[0].position};
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      b.min[j] = std::min(b.min[j], vertices[i].position[j]);
      b.max[j] = std::max(b.max[j], vertices[i].position[j]);
    }
  }
  out = b;
  return true;
}

PointBox world_box(const PointBox& box, const records::RowMatrix& m) {
  props::Matrix4 rows{};
  // Regroups the flat matrix into four rows of four, the form transform_box takes.
  for (std::size_t r = 0; r < 4; ++r) rows[r] = {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]};
  PointBox out;
  props::transform_box(rows, box.min, box.max, out.min, out.max);
  return out;
}

bool boxes_overlap(const PointBox& a, const PointBox& b) noexcept {
  for (std::size_t j = 0; j < 3; ++j) {
    // The comparisons are strict, so boxes that only touch count as overlapping.
    if (a.max[j] < b.min[j] || b.max[j] < a.min[j]) return false;
  }
  return true;
}

namespace {

// Section index by cull group; the first section of each group answers.
std::unordered_map<std::uint64_t, std::uint64_t> section_index_map(const TrackWorld& world) {
  std::unordered_map<std::uint64_t, std::uint64_t> map;
  for (std::uint64_t s = 0; s < world.sections.size(); ++s) map.try_emplace(world.sections[s].cull_group, s);
  return map;
}

// Length of the longest of the first three rows. Under uneven scaling this gives a size estimate
// that errs on the large side: row lengths 1, 2 and 1 give 2.
float largest_axis_scale(const records::RowMatrix& m) {
  float best = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    best = std::max(best, std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]));
  }
  return best;
}

// Calls f with the part, the drawable item, its source mesh and the section, variant and item
// positions. Items and meshes are paired purely by position, and the shorter side ends each loop.
// Parts without a section are skipped. The item is passed by reference, so f may change its flags.
template <class F>
void for_each_section_mesh(const SceneBuild& build, TrackWorld& world, F&& f) {
  const auto index = section_index_map(world);
  for (const auto& part : build.mesh.fixed_parts) {
    const auto it = index.find(part.article);
    if (it == index.end()) continue;
    auto& section = world.sections[it->second];
    for (std::size_t v = 0; v < section.variants.size() && v < part.lods.size(); ++v) {
      auto& items = section.variants[v].items;
      const auto& meshes = part.lods[v].meshes;
      for (std::size_t k = 0; k < items.size() && k < meshes.size(); ++k) f(part, items[k], meshes[k], it->second, v, k);
    }
  }
}

}  // namespace

void mark_sh80_decals(SceneBuild& build, TrackWorld& world) {
  const material_sets::MaterialTable table = build.material_table();
  const material_sets::MaterialMap map(build.cache.order);
  material_sets::IndexSet soft;
  material_sets::collect_translucent_materials(map, table, build.assets.textures, build.water, soft);
  // Kept on the build because find_beams uses the same set to recognise beam meshes.
  build.soft_alpha = {soft.begin(), soft.end()};
  material_sets::ValueSet no_cast;
  material_sets::collect_listed_indices(map, table, soft, no_cast);
  auto clear = [&](records::DrawItem& item) {
    // Clears bits 0 and 1 and leaves the others, so 3 becomes 0 and 5 becomes 4. This must come
    // before casters are gathered, as that pass tests bit 1.
    if (no_cast.contains(item.material)) item.flags = static_cast<std::uint16_t>(item.flags & ~3u);
  };
  for (auto& item : world.prop_items) clear(item);
  for (auto& s : world.sections) {
    for (auto& v : s.variants) {
      for (auto& item : v.items) clear(item);
    }
  }
  material_sets::ValueSet sh80;
  material_sets::collect_pass_ops_b(map, table, sh80);
  build.sh80 = {sh80.begin(), sh80.end()};

  std::vector<PointBox> casters = list_builders::prop_point_boxes(world.prop_items, build.sh80);
  for_each_section_mesh(build, world, [&](const auto& part, records::DrawItem& item, const auto& mesh, auto, auto, auto) {
    if ((item.flags & 2) == 0 || build.sh80.contains(item.material)) return;
    const records::RowMatrix m = sections::rows_of(part.transform);
    const float scale = largest_axis_scale(m);
    PointBox box;
    if (!mesh_bounds(mesh.mesh.vertices, mesh.mesh.vertices.size(), scale, box)) return;
    const float dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
    // Half the box diagonal times the largest scale stands for the radius, and larger meshes are
    // left out as casters. A 30 by 40 flat mesh has a half diagonal of 25: at scale 2 it is 50 and
    // stays, at scale 3 it is 75 and goes.
    if (0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) * scale <= 60.0f) casters.push_back(world_box(box, m));
  });
  std::uint64_t decals = 0, with_caster = 0;
  if (!build.sh80.empty()) {
    for_each_section_mesh(build, world, [&](const auto& part, records::DrawItem& item, const auto& mesh, auto, auto, auto) {
      if (!build.sh80.contains(item.material)) return;
      // Counted before the bounds check, so a decal with no vertices is still in the logged total.
      ++decals;
      PointBox box;
      if (!mesh_bounds(mesh.mesh.vertices, mesh.mesh.vertices.size(), 1.0f, box)) return;
      PointBox w = world_box(box, sections::rows_of(part.transform));
      // Widens the decal's box by 3 sideways, 8 down and 40 up, so that casters standing over it
      // are found. A decal at height 0 reaches a caster whose underside is at 39, but not one at
      // 41.
      w.min = {w.min[0] - 3, w.min[1] - 8, w.min[2] - 3};
      w.max = {w.max[0] + 3, w.max[1] + 40, w.max[2] + 3};
      if (std::any_of(casters.begin(), casters.end(), [&](const PointBox& c) { return boxes_overlap(w, c); })) {
        item.flags = static_cast<std::uint16_t>(item.flags | 32);
        ++with_caster;
      }
    });
  }
  KVQ_INFO("track sh80 decals (ENHANCEMENT ENH-DBLSH)", field("decals", decals), field("with_caster", with_caster));
}

namespace {

// If a cull group appears twice, the first pose is kept.
std::unordered_map<std::uint64_t, records::RowMatrix> moving_section_poses(const TrackWorld& world) {
  std::unordered_map<std::uint64_t, records::RowMatrix> poses;
  for (const auto& m : world.moving_sections) poses.try_emplace(m.cull_group, m.pose);
  return poses;
}

}  // namespace

void find_beams(const SceneBuild& build, TrackWorld& world) {
  world.lighthouse_beams.clear();
  const auto poses = moving_section_poses(world);
  std::vector<hd_twins::BeamCandidate> candidates;
  for (const auto& part : build.mesh.fixed_parts) {
    // A candidate must have anqt, a moving section's pose and at least one level of detail.
    // Testing for an empty lods list here is what allows front() on the next line.
    if (!part.anqt || !poses.contains(part.article) || part.lods.empty()) continue;
    auto positions = list_builders::material_vertex_positions(part.lods.front().meshes, build.soft_alpha, {});
    // Fewer than three points can't form a triangle.
    if (positions.size() < 3) continue;
    candidates.push_back({part.article, std::move(positions)});
  }
  world.lighthouse_beams = build.services.find_lighthouse_beams(candidates, poses);
  if (world.lighthouse_beams.empty()) return;
  const auto index = section_index_map(world);
  std::uint64_t items = 0;
  for (auto& beam : world.lighthouse_beams) {
    for (const std::uint64_t key : beam.articles) {
      const auto part = std::find_if(build.mesh.fixed_parts.begin(), build.mesh.fixed_parts.end(),
                                     [&](const auto& p) { return p.article == key; });
      const auto s = index.find(key);
      if (part == build.mesh.fixed_parts.end() || s == index.end()) continue;
      const auto& section = world.sections[s->second];
      for (std::size_t v = 0; v < section.variants.size() && v < part->lods.size(); ++v) {
        const auto& meshes = part->lods[v].meshes;
        for (std::size_t k = 0; k < section.variants[v].items.size() && k < meshes.size(); ++k) {
          // Records section, variant and item positions, not pointers. They stay right only while
          // the sections and their item lists keep their order.
          if (build.soft_alpha.contains(meshes[k].group)) beam.parts.push_back({s->second, v, k});
        }
      }
    }
    items += beam.parts.size();
  }
  KVQ_INFO("ENHANCEMENT E44: lighthouse beams found", field("beams", world.lighthouse_beams.size()),
           field("items", items));
}

void prepare_bounce_light(SceneBuild& build, TrackWorld& world) {
  world.bounce_light.reset();
  // A track lit by its own data (a night track) gets no bounce light at all.
  if (enhanced::settings::enhancements_forced_off() || build.lit_by_data) return;
  const auto start = std::chrono::steady_clock::now();
  std::unordered_set<std::uint64_t> moving;
  for (const auto& m : world.moving_sections) moving.insert(m.cull_group);
  std::unordered_set<std::uint64_t> placement_ids;
  for (const auto& p : build.smackables) placement_ids.insert(p.id);
  // Holds pointers to local sets, and the filter captures this array by reference, so the filter
  // must not be used after this function returns.
  const std::array<const material_cache::KeySet*, 3> sets{&build.knock_keys, &placement_ids, &moving};
  // Knocked, placed, animated and moving meshes would bake a light that
  // leaves with them.
  const gi::MeshFilter left_out = [&sets](const kvq_assets::track::TrackPart& part) {
    const std::optional<std::uint64_t> animated =
        part.anqt ? std::optional<std::uint64_t>(part.article) : std::nullopt;
    return material_cache::build_receiver_test(sets, {part.article, animated});
  };
  const auto sun = build.services.track_has_lit_materials(build.assets);
  auto built = build.services.build_gi_scene(build.assets, build.mesh, build.material_table(), left_out, sun);
  if (!built) return;
  const auto index = section_index_map(world);
  BounceLight b;
  for (auto& part : built->parts) {
    const auto s = index.find(part.mesh_id);
    if (s == index.end()) continue;
    const auto& section = world.sections[s->second];
    // The built part carries its own level and sub-mesh numbers, so both are checked against the
    // section before they are used as indices.
    if (part.level >= section.variants.size() || part.sub_mesh >= section.variants[part.level].items.size()) continue;
    gi::ReceivingSubMesh r;
    r.section = s->second;
    r.variant = part.level;
    r.item = part.sub_mesh;
    r.unlit_mesh = section.variants[part.level].items[part.sub_mesh].mesh;
    // Moved last, because the lines above still read the part's fields.
    r.part = std::move(part);
    b.bake.receiving.push_back(std::move(r));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Logged before the scene is moved into its shared pointer below, while its counts can still be
  // read.
  KVQ_INFO("ENHANCEMENT E32: bounce light input", field("receivers", built->scene.receiver_count()),
           field("triangles", built->scene.triangle_count()), field("parts", b.bake.receiving.size()),
           field("ms", ms));
  b.bake.track_name = build.assets.name;
  b.bake.scene = std::make_shared<const gi::GiScene>(std::move(built->scene));
  b.bake.cache_dir = gi::cache::gi_cache_dir();
  if (build.assets.sky_settings) {
    if (const auto c = kvq_formats::sky::sky_level_colors(*build.assets.sky_settings, 0, false, 0, 0)) {
      b.sky_colour = *c;
      // Tells a colour read from the sky apart from the default one left when there are no
      // settings or no colour.
      b.sky_supplied = true;
    }
  }
  // Assigned only once complete, so an early return leaves no half-filled bounce light in the
  // world.
  world.bounce_light = std::move(b);
}

}  // namespace kvq_game::world::enhance
