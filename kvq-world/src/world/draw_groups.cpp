/*
 * Uploads mesh groups to the renderer as draw lists or as mesh and material pairs, puts collision
 * items in the order a quadtree takes them, and stamps draws with keys. The three functions that
 * take group entries keep the order of entries and meshes and give an element for each, empty
 * groups included, so their results line up by position. The draw list path also sorts materials
 * into classes and fills the caller's centre map. No state is kept here between calls.
 */
#include "kvq_world/world/draw_groups.hpp"

#include <algorithm>
#include <limits>

#include "row_matrix.hpp"

namespace kvq_game::world::draw_groups {

namespace {

namespace front = kvq_renderer::front;

constexpr std::uint32_t kPassClassMask = 0xF;
constexpr std::uint32_t kNearKeys = 10000;

MeshId upload(RendererFront& f, const MeshDescriptor& d) {
  // The span views the descriptor's own vertex memory and copies nothing; its length is in bytes,
  // so the vertex count is multiplied by the vertex size.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(d.vertices.data()),
                                            d.vertices.size() * sizeof(kvq_assets::mesh::MeshVertex));
  return front::create_resource(f, front::MeshResource{bytes, d.indices});
}

// Midpoint of the axis-aligned box, not the mean of the vertices: x values 0, 0 and 10 give 5. The
// bounds start inverted so that the first vertex replaces both.
Vec3 box_centre(std::span<const kvq_assets::mesh::MeshVertex> vertices) {
  constexpr float kMax = std::numeric_limits<float>::max();
  Vec3 lo{kMax, kMax, kMax};
  Vec3 hi{-kMax, -kMax, -kMax};
  for (const auto& v : vertices) {
    lo = {std::min(lo.x, v.position[0]), std::min(lo.y, v.position[1]), std::min(lo.z, v.position[2])};
    hi = {std::max(hi.x, v.position[0]), std::max(hi.y, v.position[1]), std::max(hi.z, v.position[2])};
  }
  return (lo + hi) * 0.5f;
}

}  // namespace

std::vector<DrawList> upload_draw_lists(RendererFront& front, std::span<const std::uint32_t> material_classes,
                                        MeshCentres& centres, const Matrix& matrix, const MaterialBinder& bind,
                                        std::span<const GroupEntry> entries) {
  std::vector<DrawList> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    DrawList list{entry.tag, {}};
    list.items.reserve(entry.meshes.size());
    for (const auto& d : entry.meshes) {
      const MeshId mesh = upload(front, d);
      const bool known = d.material < material_classes.size();
      // Only the low four bits choose the pass, so a class of 0x21 counts as pass 1. A material
      // index past the table is treated like pass 0.
      const std::uint32_t pass = known ? material_classes[d.material] & kPassClassMask : 0;
      std::uint16_t flags = 1;
      // Flags come out as 1, 3 or 5. Pass 1 with vertices gives 5 and a centre moved through the
      // matrix; pass 0 or an unknown material gives 1 + 2 = 3; the rest, including an empty pass 1
      // mesh, stay at 1. The two branches exclude each other, so the addition can't disturb the 5.
      if (known && pass == 1 && !d.vertices.empty()) {
        centres.insert_or_assign(mesh, row_matrix::through(matrix, box_centre(d.vertices)));
        flags = 5;
      }
      if (!known || pass == 0) flags = static_cast<std::uint16_t>(flags + 2);
      DrawItem item;
      item.model = matrix;
      item.mesh = mesh;
      item.material = bind(front, d.material);
      item.flags = flags;
      list.items.push_back(item);
    }
    out.push_back(std::move(list));
  }
  return out;
}

std::vector<MeshPairs> upload_mesh_pairs(RendererFront& front, const MaterialBinder& bind,
                                         std::span<const GroupEntry> entries) {
  std::vector<MeshPairs> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    MeshPairs pairs{entry.tag, {}};
    pairs.meshes.reserve(entry.meshes.size());
    for (const auto& d : entry.meshes) {
      const MeshId mesh = upload(front, d);
      pairs.meshes.emplace_back(mesh, bind(front, d.material));
    }
    out.push_back(std::move(pairs));
  }
  return out;
}

std::vector<std::vector<std::pair<std::uint32_t, Vec3>>> group_reference_points(const Matrix& matrix,
                                                                                std::span<const GroupEntry> entries) {
  std::vector<std::vector<std::pair<std::uint32_t, Vec3>>> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    auto& points = out.emplace_back();
    points.reserve(entry.meshes.size());
    for (const auto& d : entry.meshes) points.emplace_back(d.value, row_matrix::through(matrix, d.reference));
  }
  return out;
}

// Leading shapes come first, in the order given. Then come the taken articles of geometry kind 0,
// then those of kind 3, each by ascending index; other kinds add nothing. An article gives its
// collision objects and after them at most one shape.
std::vector<kvq_physics::quadtree::TreeItem> track_tree_order(std::span<const smackables::TrackArticle> articles,
                                                              std::span<const std::uint64_t> leading_shapes,
                                                              std::span<const std::uint64_t> take,
                                                              std::span<const std::uint64_t> collision_articles,
                                                              std::span<const prop_shapes::PropShape> shapes) {
  using kvq_physics::quadtree::TreeItem;
  const std::size_t n = articles.size();
  // Per article: taken, its collision objects (a list threaded through
  // `next_object`), its last shape.
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::vector<std::uint8_t> taken(n, 0);
  for (std::uint64_t a : take) {
    if (a < n) taken[a] = 1;
  }
  std::vector<std::uint64_t> first_object(n, kNone), last_object(n, kNone);
  std::vector<std::uint64_t> next_object(collision_articles.size(), kNone);
  for (std::uint64_t j = 0; j < collision_articles.size(); ++j) {
    const std::uint64_t a = collision_articles[j];
    if (a >= n) continue;
    if (first_object[a] == kNone) {
      first_object[a] = j;
    } else {
      // Appending at the tail keeps each list in ascending order. With collision_articles {2, 0,
      // 2}, article 2 starts at object 0, whose next is object 2, which ends the list.
      next_object[last_object[a]] = j;
    }
    last_object[a] = j;
  }
  std::vector<std::uint64_t> last_shape(n, kNone);
  for (std::uint64_t k = 0; k < shapes.size(); ++k) {
    // Later shapes overwrite earlier ones, so an article with several shapes is represented by the
    // last.
    if (shapes[k].article < n) last_shape[shapes[k].article] = k;
  }

  std::vector<TreeItem> out;
  // An upper bound: an object belongs to one article, an article has one kind, and no article adds
  // more than one shape.
  out.reserve(leading_shapes.size() + collision_articles.size() + shapes.size());
  for (std::uint64_t v : leading_shapes) out.push_back({kvq_physics::quadtree::kKnockItem, v});
  for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{3}}) {
    for (std::uint64_t a = 0; a < n; ++a) {
      if (taken[a] == 0 || articles[a].geometry_kind != kind) continue;
      for (std::uint64_t j = first_object[a]; j != kNone; j = next_object[j]) {
        out.push_back({kvq_physics::quadtree::kPolygonItem, j});
      }
      if (last_shape[a] != kNone) out.push_back({kvq_physics::quadtree::kKnockItem, last_shape[a]});
    }
  }
  return out;
}

// Maps a key to its position plus `first`. A repeated key keeps its last position: keys {7, 9, 7}
// with first 10 give 7 -> 12 and 9 -> 11.
std::unordered_map<std::uint64_t, std::uint64_t> index_map(std::span<const std::uint64_t> keys, std::uint64_t first) {
  std::unordered_map<std::uint64_t, std::uint64_t> map;
  map.reserve(keys.size());
  for (std::uint64_t i = 0; i < keys.size(); ++i) map.insert_or_assign(keys[i], first + i);
  return map;
}

std::vector<KeyedDraw> keyed_draw_records(std::span<const DrawItem> items, std::uint32_t key) {
  std::vector<KeyedDraw> out;
  out.reserve(items.size());
  for (const DrawItem& item : items) append_keyed_draw(out, item, key);
  return out;
}

void append_keyed_draw(std::vector<KeyedDraw>& out, const DrawItem& item, std::uint32_t key) {
  KeyedDraw& record = out.emplace_back();
  record.key = key;
  record.item = item;
  // Worked out from the key after the copy, so whatever near value the item carried is replaced.
  record.item.near = near_flag(key);
}

// The limit itself is not near: 9999 gives 1 and 10000 gives 0.
std::uint8_t near_flag(std::uint32_t key) noexcept { return key < kNearKeys ? 1 : 0; }

}  // namespace kvq_game::world::draw_groups
