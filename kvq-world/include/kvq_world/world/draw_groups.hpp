#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_assets/mesh.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_world/world/prop_shapes.hpp"
#include "kvq_world/world/smackables.hpp"
#include "kvq_physics/quadtree.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/scene.hpp"

// The track's meshes uploaded and turned into draw items per placed object
// (a draw group: up to eight tagged draw lists), the order in which the
// physics' track tree takes the collidable objects, and the small maps and
// keyed records the world keeps around its draws.
namespace kvq_game::world::draw_groups {

using kvq_physics::Vec3;
using kvq_renderer::front::MaterialId;
using kvq_renderer::front::MeshId;
using kvq_renderer::front::RendererFront;
using kvq_renderer::scene::DrawItem;
using kvq_renderer::scene::KeyedDraw;

// Row-vector form: rows 0 to 2 are the axes, row 3 the position.
using Matrix = kvq_base::geometry::Mat4;

// One mesh to upload, as the scene build cut it from the CRP.
struct MeshDescriptor {
  std::vector<kvq_assets::mesh::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  Vec3 reference;  // in the group's space
  std::uint16_t material = 0;
  std::uint32_t value = 0;
};

struct GroupEntry {
  std::uint8_t tag = 0;
  std::vector<MeshDescriptor> meshes;
};

struct DrawList {
  std::uint8_t tag = 0;
  std::vector<DrawItem> items;  // one per descriptor, in order
};

struct MeshPairs {
  std::uint8_t tag = 0;
  std::vector<std::pair<MeshId, MaterialId>> meshes;
};

// Gives the material id of a material index (the scene build binds it).
using MaterialBinder = std::function<MaterialId(RendererFront&, std::uint16_t material)>;

// Mesh id to the world centre of a pass-class-1 mesh's box.
using MeshCentres = std::unordered_map<std::uint32_t, Vec3>;

// `material_classes` holds each material's class word; its low 4 bits are
// the pass class.
std::vector<DrawList> upload_draw_lists(RendererFront& front, std::span<const std::uint32_t> material_classes,
                                        MeshCentres& centres, const Matrix& matrix, const MaterialBinder& bind,
                                        std::span<const GroupEntry> entries);

// The same uploads and bindings without draw items, for draws placed later.
std::vector<MeshPairs> upload_mesh_pairs(RendererFront& front, const MaterialBinder& bind,
                                         std::span<const GroupEntry> entries);

// Per entry, per descriptor: its value and its reference point through the matrix.
std::vector<std::vector<std::pair<std::uint32_t, Vec3>>> group_reference_points(const Matrix& matrix,
                                                                                std::span<const GroupEntry> entries);

// The track tree's entries: the leading prop shapes, then the articles to
// take of geometry kind 0 and then of kind 3, each with the collision
// objects that name it and the last prop shape of it. `collision_articles`
// holds the article each collision object names.
std::vector<kvq_physics::quadtree::TreeItem> track_tree_order(
    std::span<const smackables::TrackArticle> articles, std::span<const std::uint64_t> leading_shapes,
    std::span<const std::uint64_t> take, std::span<const std::uint64_t> collision_articles,
    std::span<const prop_shapes::PropShape> shapes);

// Prop index to the animated prop's current matrix; `index_of` and
// `matrix_of` read a prop.
template <class Prop, class IndexOf, class MatrixOf>
auto prop_matrix_map(std::span<const Prop> props, IndexOf index_of, MatrixOf matrix_of) {
  std::unordered_map<std::uint64_t, std::decay_t<decltype(matrix_of(props.front()))>> map;
  map.reserve(props.size());
  for (const Prop& p : props) map.insert_or_assign(index_of(p), matrix_of(p));
  return map;
}

// An item's key to first + its position.
std::unordered_map<std::uint64_t, std::uint64_t> index_map(std::span<const std::uint64_t> keys, std::uint64_t first);

// The items under one key; below 10000 they are near items.
std::vector<KeyedDraw> keyed_draw_records(std::span<const DrawItem> items, std::uint32_t key);

// Appends a copy of the item under the key, its near flag set by the same rule.
void append_keyed_draw(std::vector<KeyedDraw>& out, const DrawItem& item, std::uint32_t key);

// The near flag a key gives: 1 below 10000.
std::uint8_t near_flag(std::uint32_t key) noexcept;

}  // namespace kvq_game::world::draw_groups
