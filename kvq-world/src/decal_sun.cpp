/*
 * Estimates the sun's azimuth from shadow decals by pairing each with the nearest upright object
 * and averaging the offsets between them. find_decal_sun collects decal boxes and puts the
 * vertices of other non-ground meshes and of placed props into a PointGrid, whose objects() joins
 * touching cells into object candidates. All points must be in the grid before objects() runs. Too
 * few decals, too few pairs or offsets that disagree give nullopt. The elevation is a constant,
 * not a measurement.
 */
#include "kvq_world/decal_sun.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "kvq_base/numeric.hpp"
#include "kvq_world/world/anim.hpp"
#include "kvq_world/world/props.hpp"

namespace kvq_game::decal_sun {

namespace {

namespace track = kvq_assets::track;
using bake_light::TrackMaterial;

constexpr std::size_t kMinDecals = 8;
constexpr std::size_t kMinPairs = 8;
constexpr float kCell = 1.5f;
// Also caps the width of a group in objects(): seven cells (10.5) pass, eight (12) do not.
constexpr float kReach = 12.0f;     // decal box to object, across
constexpr float kReachUp = 8.0f;    // decal box to object base, up and down
constexpr float kTooClose = 0.3f;   // an object under its own decal tells nothing
constexpr float kMinConcentration = 0.4f;

struct Box {
  Vec3 min{}, max{};
};

// Treats the point as a row vector, so the translation sits in m[3] and each axis of the model in
// its own row.
Vec3 transform(const track::Matrix4& m, const std::array<float, 3>& p) noexcept {
  Vec3 out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
  return out;
}

track::Matrix4 mesh_matrix(const track::TrackPart& part) {
  // A part's own transform wins unless it is the identity and the part has anqt keys; then the
  // matrix is sampled from those keys.
  if (!part.anqt || part.transform != track::kIdentity4) return part.transform;
  const auto keys = kvq_game::world::props::anqt_keys(*part.anqt);
  return kvq_game::world::anim::sample_anim_track(keys, 0.0f, 0.1f, true);
}

// floor keeps cells equally wide across zero: -0.1 falls in cell -1, where truncation would put it
// in cell 0 with 0.1.
std::int32_t cell_of(float v) noexcept { return kvq_base::saturating_cast<std::int32_t>(std::floor(v / kCell)); }

std::uint64_t cell_key(std::int32_t cx, std::int32_t cz) noexcept {
  // Going through uint32 stops a negative cz from spreading its sign bits over cx, so each pair
  // has its own key.
  return (std::uint64_t{static_cast<std::uint32_t>(cx)} << 32) | static_cast<std::uint32_t>(cz);
}

// Running totals for one grid square. low and high start at opposite infinities so that the first
// height replaces both.
struct Cell {
  std::int32_t cx = 0, cz = 0;
  std::uint64_t count = 0;
  double sum_x = 0, sum_z = 0;
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  bool visited = false;
};

class PointGrid {
 public:
  void add(const Vec3& p) {
    const std::int32_t cx = cell_of(p[0]), cz = cell_of(p[2]);
    // The map holds positions, not pointers, because cells_ may move its elements as it grows. The
    // size taken here is the slot that the push_back below fills.
    auto [it, fresh] = index_.try_emplace(cell_key(cx, cz), cells_.size());
    if (fresh) cells_.push_back({cx, cz});
    Cell& c = cells_[it->second];
    ++c.count;
    c.sum_x += p[0];
    c.sum_z += p[2];
    // A point with a NaN height still counts towards the centre but leaves the height range alone.
    if (!std::isnan(p[1])) {
      c.low = std::min(c.low, p[1]);
      c.high = std::max(c.high, p[1]);
    }
  }

  struct Object {
    float x = 0, z = 0, base = 0, height = 0;
  };

  // Connected groups over the eight neighbours, seeded in cell order; the
  // ones of an upright object's size.
  std::vector<Object> objects() {
    // visited is not cleared afterwards, so a second call on the same grid returns nothing.
    std::vector<std::size_t> order(cells_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Makes the order of the groups independent of the order in which points were added;
    // find_decal_sun keeps the earlier object when two are equally near.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::pair(cells_[a].cx, cells_[a].cz) < std::pair(cells_[b].cx, cells_[b].cz);
    });
    std::vector<Object> out;
    std::vector<std::size_t> stack;
    for (const std::size_t seed : order) {
      if (cells_[seed].visited) continue;
      cells_[seed].visited = true;
      stack.assign(1, seed);
      std::uint64_t count = 0;
      double sum_x = 0, sum_z = 0;
      float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
      std::int64_t min_cx = cells_[seed].cx, max_cx = min_cx, min_cz = cells_[seed].cz, max_cz = min_cz;
      while (!stack.empty()) {
        const Cell& c = cells_[stack.back()];
        stack.pop_back();
        count += c.count;
        sum_x += c.sum_x;
        sum_z += c.sum_z;
        low = std::min(low, c.low);
        high = std::max(high, c.high);
        min_cx = std::min<std::int64_t>(min_cx, c.cx);
        max_cx = std::max<std::int64_t>(max_cx, c.cx);
        min_cz = std::min<std::int64_t>(min_cz, c.cz);
        max_cz = std::max<std::int64_t>(max_cz, c.cz);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          for (std::int64_t dz = -1; dz <= 1; ++dz) {
            // Worked out in 64 bits so that a cell at the int32 limit does not overflow;
            // neighbours beyond the limit are skipped, not wrapped to the far side.
            const std::int64_t nx = c.cx + dx, nz = c.cz + dz;
            if ((dx == 0 && dz == 0) || nx < std::numeric_limits<std::int32_t>::min() ||
                nx > std::numeric_limits<std::int32_t>::max() || nz < std::numeric_limits<std::int32_t>::min() ||
                nz > std::numeric_limits<std::int32_t>::max()) {
              continue;
            }
            const auto it = index_.find(cell_key(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(nz)));
            if (it == index_.end() || cells_[it->second].visited) continue;
            // Marked when pushed, not when popped, or a cell with several visited neighbours would
            // be counted more than once.
            cells_[it->second].visited = true;
            stack.push_back(it->second);
          }
        }
      }
      const float height = high - low;
      const auto span = static_cast<double>(std::max(max_cx - min_cx, max_cz - min_cz));
      if (height >= 3.0f && height < 30.0f && (span + 1.0) * kCell < kReach) {
        // The position is the mean of all vertices, so densely modelled parts pull it towards
        // them.
        out.push_back({static_cast<float>(sum_x / static_cast<double>(count)),
                       static_cast<float>(sum_z / static_cast<double>(count)), low, height});
      }
    }
    return out;
  }

 private:
  std::vector<Cell> cells_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

// Widens the decal's box by the two reaches and tests the object's centre and base, not its full
// extent.
bool near_decal(const PointGrid::Object& o, const Box& b) noexcept {
  return o.x >= b.min[0] - kReach && o.x <= b.max[0] + kReach && o.z >= b.min[2] - kReach &&
         o.z <= b.max[2] + kReach && o.base >= b.min[1] - kReachUp && o.base <= b.max[1] + kReachUp;
}

}  // namespace

std::optional<DecalSun> find_decal_sun(std::span<const track::TrackPart> meshes,
                                       std::span<const TrackMaterial> materials,
                                       std::span<const track::PlacedObject> props,
                                       std::span<const track::TrackPart> models) {
  std::vector<Box> decals;
  PointGrid grid;
  for (const auto& part : meshes) {
    if (part.lods.empty()) continue;
    const track::Matrix4 m = mesh_matrix(part);
    for (const auto& sub : part.lods.front().meshes) {
      const auto& vertices = sub.mesh.vertices;
      if (vertices.empty()) continue;
      const TrackMaterial* material = bake_light::material_at(materials, sub.group);
      if (bake_light::is_shadow_decal(material)) {
        Box box{transform(m, vertices.front().position), transform(m, vertices.front().position)};
        for (const auto& v : vertices) {
          const Vec3 p = transform(m, v.position);
          for (std::size_t j = 0; j < 3; ++j) {
            box.min[j] = std::min(box.min[j], p[j]);
            box.max[j] = std::max(box.max[j], p[j]);
          }
        }
        decals.push_back(box);
      } else if (material == nullptr || !material->ground()) {
        // Ground vertices stay out because they would link separate objects into one wide group,
        // which objects() drops for its size.
        for (const auto& v : vertices) grid.add(transform(m, v.position));
      }
    }
  }
  if (decals.size() < kMinDecals) return std::nullopt;

  for (const auto& prop : props) {
    const auto model = std::find_if(models.begin(), models.end(),
                                    [&](const track::TrackPart& p) { return p.key == prop.number; });
    if (model == models.end() || model->lods.empty()) continue;
    track::Matrix4 m = prop.transform;
    for (std::size_t r = 0; r < 3; ++r) {
      // Scaling the three axis rows applies the scale before the rotation and leaves the
      // translation in row 3 untouched.
      for (float& v : m[r]) v *= prop.scale[r];
    }
    for (const auto& sub : model->lods.front().meshes) {
      for (const auto& v : sub.mesh.vertices) grid.add(transform(m, v.position));
    }
  }
  const auto objects = grid.objects();

  std::vector<std::array<float, 2>> offsets;
  for (const Box& box : decals) {
    const float cx = 0.5f * (box.min[0] + box.max[0]);
    const float cz = 0.5f * (box.min[2] + box.max[2]);
    const PointGrid::Object* held = nullptr;
    float held_distance = 0;
    for (const auto& o : objects) {
      if (!near_decal(o, box)) continue;
      const float d = std::hypot(cx - o.x, cz - o.z);
      if (held == nullptr || d < held_distance) {
        held = &o;
        held_distance = d;
      }
    }
    // The offset runs from object to shadow, which is the way the light travels across the ground.
    // A decal whose nearest object is too close is dropped, with no second choice.
    if (held != nullptr && held_distance > kTooClose) offsets.push_back({cx - held->x, cz - held->z});
  }
  if (offsets.size() < kMinPairs) return std::nullopt;

  double length = 0, sum_x = 0, sum_z = 0;
  for (const auto& o : offsets) {
    length += std::hypot(double{o[0]}, double{o[1]});
    sum_x += o[0];
    sum_z += o[1];
  }
  // Dividing by the summed lengths gives 1 when all offsets point one way and near 0 when they
  // cancel. Four offsets of (3, 0) and four of (0, 4) sum to (12, 16) over a length of 28:
  // concentration 20 / 28 = 0.71, unit direction (0.6, 0.8), azimuth about 36.9 degrees.
  const double mx = sum_x / length, mz = sum_z / length;
  const double concentration = std::hypot(mx, mz);
  // Written as a negated test so that a NaN is rejected as well.
  if (!(concentration >= kMinConcentration)) return std::nullopt;
  const double ux = mx / concentration, uz = mz / concentration;
  DecalSun sun;
  sun.azimuth = static_cast<float>(std::atan2(ux, uz) * (180.0 / std::numbers::pi));
  sun.elevation = 41.0f;
  // Counts the decals that gave an offset, not all that were found.
  sun.decals = offsets.size();
  sun.concentration = static_cast<float>(concentration);
  // The two factors are the cosine and sine of the 41 degrees above, so the three numbers must
  // change together.
  Vec3 d{0.7547096f * static_cast<float>(ux), -0.656059f, 0.7547096f * static_cast<float>(uz)};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (float& c : d) c /= len;
  sun.direction = d;
  return sun;
}

}  // namespace kvq_game::decal_sun
