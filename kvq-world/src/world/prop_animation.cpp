/*
 * Poses the world's animated parts and props for a given time, then answers questions that depend
 * on those poses. animate_world_props samples the key tracks and writes the matrices into draw
 * items, cull spheres and the animated props, after which a callback can refresh the tree filing.
 * placed_instance_of and match_instance_transform read stored matrices back to carry positions and
 * directions into the world, so their answers reflect whichever pose was written last.
 * match_bounce_light_part needs no pose: it finds a draw item and takes its mesh.
 */
#include "kvq_world/world/prop_animation.hpp"
#include "kvq_world/world/prop_instances.hpp"

#include <cmath>

#include "kvq_world/world.hpp"
#include "kvq_world/world/props.hpp"
#include "row_matrix.hpp"

namespace kvq_game::world::prop_animation {

namespace {

// Column form to the draw item's row-vector layout: the same sixteen floats.
void store(std::array<float, 16>& out, const anim::Matrix4& m) {
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t r = 0; r < 4; ++r) out[c * 4 + r] = m[c][r];
  }
}

anim::Matrix4 load(const std::array<float, 16>& in) {
  anim::Matrix4 m{};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t r = 0; r < 4; ++r) m[c][r] = in[c * 4 + r];
  }
  return m;
}

// The product applies b first and a second, so mul(part.base, s) poses a part in its own frame and
// then places it with the base.
anim::Matrix4 mul(const anim::Matrix4& a, const anim::Matrix4& b) {
  anim::Matrix4 r{};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t row = 0; row < 4; ++row) {
      float s = 0;
      for (std::size_t k = 0; k < 4; ++k) s += a[k][row] * b[c][k];
      r[c][row] = s;
    }
  }
  return r;
}

Vec3 carry_point(const anim::Matrix4& m, const Vec3& p) { return row_matrix::through(m, p); }

// Leaves out the translation column m[3], since a direction has no place. The result is not
// normalised, so a scale in m stays in its length.
Vec3 carry_direction(const anim::Matrix4& m, const Vec3& d) {
  Vec3 r;
  for (std::size_t i = 0; i < 3; ++i) r[i] = m[0][i] * d[0] + m[1][i] * d[1] + m[2][i] * d[2];
  return r;
}

}  // namespace

// Ids start at 0x20000000 and stay below 0x30000000, where animated_prop_draw_id begins; an item
// too large for that range gets 0.
std::uint32_t animated_part_draw_id(std::uint64_t item) noexcept {
  return item < 0x10000000u ? 0x20000000u + static_cast<std::uint32_t>(item) : 0;
}

std::uint32_t animated_prop_draw_id(std::uint64_t group, std::uint64_t list, std::uint64_t item) noexcept {
  // The limits keep the packed fields from overlapping: 256 items to a list, 8 lists to a group.
  // Group 2, list 1, item 5 gives 4096 + 256 + 5 = 4357 above the start of the range.
  if (group >= 4096 || list >= 8 || item >= 256) return 0;
  return 0x30000000u + static_cast<std::uint32_t>(group * 2048 + list * 256 + item);
}

void animate_world_props(TrackWorld& world, float time_s, bool refile) {
  // A plain function pointer: no allocation per frame.
  static const RefileFn refile_in_tree = &prop_instances::refile_props_in_tree;
  animate_world_props(world, time_s, refile, refile_in_tree);
}

void animate_world_props(TrackWorld& world, float time_s, bool refile, const RefileFn& refile_props_in_tree) {
  // The matrices written below make the prop spheres derived from them stale.
  world.prop_spheres_current = false;
  for (const AnimatedPart& part : world.animated_parts) {
    if (part.item >= world.prop_items.size()) continue;
    const anim::Matrix4 s = anim::sample_anim_track(part.track, time_s, part.period, part.looping != 0);
    auto& item = world.prop_items[part.item];
    store(item.model, mul(part.base, s));
    item.draw_id = animated_part_draw_id(part.item);
  }

  for (std::size_t a = 0; a < world.animated_props.size(); ++a) {
    records::AnimatedProp& prop = world.animated_props[a];
    const std::span<const anim::AnimKey> track =
        prop.keys ? std::span<const anim::AnimKey>(*prop.keys) : std::span<const anim::AnimKey>{};
    const anim::Matrix4 s = anim::sample_anim_track(track, time_s, 0.1f, true);
    if (a < world.animated_prop_links.size()) {
      const AnimatedPropLink& link = world.animated_prop_links[a];
      if (link.kind == 1 && link.draw_group < world.draw_groups.size()) {
        DrawGroup& group = world.draw_groups[link.draw_group];
        for (std::size_t j = 0; j < group.size(); ++j) {
          for (std::size_t k = 0; k < group[j].items.size(); ++k) {
            store(group[j].items[k].model, s);
            group[j].items[k].draw_id = animated_prop_draw_id(link.draw_group, j, k);
          }
        }
      }
      if (link.prop < world.cull_groups.size() && world.cull_groups[link.prop].has_place()) {
        auto& sphere = world.cull_groups[link.prop].sphere;
        // Starts from the link's local sphere and not from the sphere's present value, so repeated
        // frames do not pile one pose on another.
        const Vec3 c = carry_point(s, {link.local_sphere[0], link.local_sphere[1], link.local_sphere[2]});
        sphere = {c[0], c[1], c[2], link.local_sphere[3] * props::radius_scale(s)};
      }
    }
    store(prop.matrix, s);
  }

  // Comes last because the filing depends on the matrices and spheres written above.
  if (refile && refile_props_in_tree) refile_props_in_tree(world);
}

std::optional<PlacedInstance> placed_instance_of(const InstanceContext& context, const PlacedInstance& instance) {
  const TrackWorld& world = context.world;
  // Testing the base first keeps the subtraction from wrapping, and subtracting avoids an overflow
  // in base + section. With a table of 10 and a base of 8, sections 0 and 1 pass.
  if (context.base > context.table.size() || instance.section >= context.table.size() - context.base) {
    return std::nullopt;
  }
  const InstanceTableEntry& entry = context.table[context.base + instance.section];
  if (entry.tag != 1 || instance.section >= world.section_instances.size()) return std::nullopt;
  const SectionInstance& section = world.section_instances[instance.section];
  if (entry.window >= section.windows.size()) return std::nullopt;
  const WindowEntry& w = section.windows[entry.window];
  if (w.enabled != 1 || instance.number < w.first || instance.number > w.last) return std::nullopt;
  const std::uint64_t d = section.item;
  // An item's key is its owner instance; hidden owners are hidden keys.
  if (d < world.prop_owners.size() && world.prop_owners[d] && world.hidden_owners.contains(*world.prop_owners[d])) {
    return std::nullopt;
  }
  if (d >= world.prop_items.size()) return std::nullopt;
  const anim::Matrix4 m = load(world.prop_items[d].model);
  // Starts as a copy so that fields other than position and direction pass through unchanged.
  PlacedInstance out = instance;
  out.position = carry_point(m, instance.position);
  out.direction = carry_direction(m, instance.direction);
  return out;
}

std::optional<BeamPlacement> match_instance_transform(const TrackWorld& world, const BeamRecord& beam) {
  if (beam.props.empty()) return std::nullopt;
  for (std::size_t a = 0; a < world.animated_props.size() && a < world.animated_prop_links.size(); ++a) {
    // The beam's first prop alone decides the match, and the first link that names it wins.
    if (world.animated_prop_links[a].prop != beam.props.front()) continue;
    const anim::Matrix4 m = load(world.animated_props[a].matrix);
    BeamPlacement out;
    out.position = carry_point(m, beam.apex);
    const Vec3 w = carry_direction(m, beam.direction);
    const float inv = 1.0f / std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // A zero or non-finite direction fails this test and leaves out.direction at its default,
    // while the position is still returned. A carried direction of (0, 3, 4) has inv 0.2 and
    // becomes (0, 0.6, 0.8).
    if (std::isfinite(inv) && inv > 0) out.direction = {w[0] * inv, w[1] * inv, w[2] * inv};
    out.extra = beam.extra;
    return out;
  }
  return std::nullopt;
}

std::optional<BounceLightPart> match_bounce_light_part(const BounceMatchContext& context, BounceReceiver receiver) {
  const auto it = context.groups_by_article.find(receiver.article_key);
  if (it == context.groups_by_article.end() || it->second >= context.draw_groups.size()) return std::nullopt;
  const DrawGroup& group = context.draw_groups[it->second];
  if (receiver.list >= group.size() || receiver.item >= group[receiver.list].items.size()) return std::nullopt;
  BounceLightPart part;
  part.samples = std::move(receiver.samples);
  part.vertices = std::move(receiver.vertices);
  part.indices = std::move(receiver.indices);
  part.article_key = receiver.article_key;
  part.group = it->second;
  part.list = receiver.list;
  part.item = receiver.item;
  part.base_mesh = group[receiver.list].items[receiver.item].mesh;
  return part;
}

}  // namespace kvq_game::world::prop_animation
