#include "kvq_world/world/cull.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <tuple>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/car_model/part_bounds.hpp"
#include "kvq_world/world/cull_lanes.hpp"
#include "kvq_world/world/draw_groups.hpp"
#include "kvq_world/world/prop_instances.hpp"

namespace kvq_game::world::cull {
namespace {

namespace crp = kvq_formats::crp;
namespace ft = fitted_tree;
using car_model::part_bounds::car_base_part_bounds;

constexpr std::uint32_t kNoOrder = 0xFFFFFFFF;

// Build order of the cull kinds: 2, 3, 1, 0.
std::uint32_t kind_rank(std::uint32_t kind) {
  switch (kind) {
    case props::kKindPlaced: return 0;
    case props::kKindAnimated: return 1;
    case props::kKindEnlarged: return 2;
    default: return 3;
  }
}

// The square root as the title took it: the float's bits halved and rebiased.
float bit_sqrt(float q) {
  const auto bits = static_cast<std::uint32_t>(std::bit_cast<std::int32_t>(q) >> 1);
  return std::bit_cast<float>(bits + 0x1FC00000u);
}

// The wall test four walls at a time; each lane's operations are the
// one-wall test's, so the answers are the same bits.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = std::int32_t __attribute__((vector_size(16)));

Lanes lanes_of(const std::array<float, 4>& a) noexcept {
  Lanes v;
  std::memcpy(&v, a.data(), sizeof v);
  return v;
}

void set_wall_lane(WallLanes& b, std::size_t lane, const OccludingWall& w, Vec3 eye) noexcept {
  const float ex = eye[0] - w.x;
  const float ez = eye[2] - w.z;
  b.ex[lane] = ex;
  b.ez[lane] = ez;
  b.dx[lane] = w.dx;
  b.dz[lane] = w.dz;
  b.cross[lane] = ex * w.dz - ez * w.dx;
}

void set_wall_lane(WallLanes& b, std::size_t lane, const BinnedWall& w) noexcept {
  b.ex[lane] = w.ex;
  b.ez[lane] = w.ez;
  b.dx[lane] = w.dx;
  b.dz[lane] = w.dz;
  b.cross[lane] = w.cross;
}

// The lanes whose wall crosses the sight line (dx, dz) from the eye.
inline LaneMask block_hits(const WallLanes& b, float dx, float dz) noexcept {
  const Lanes ex = lanes_of(b.ex), ez = lanes_of(b.ez);
  const Lanes den = dz * lanes_of(b.dx) - dx * lanes_of(b.dz);
  const Lanes t = (dz * ex - dx * ez) / den;
  const Lanes u = lanes_of(b.cross) / den;
  return (den != 0) & (t >= 0) & (t <= 1) & (u >= 0) & (u <= 1);
}

bool any_lane(LaneMask m) noexcept {
#if defined(__SSE2__)
  // The lanes' sign bits in one word: a lane's mask is all ones or zero.
  return _mm_movemask_ps(reinterpret_cast<const __m128&>(m)) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

bool block_hides(const WallLanes& b, float dx, float dz) noexcept { return any_lane(block_hits(b, dx, dz)); }

// The walls as blocks; a raised-only list keeps the walls flagged 1.
void fill_wall_lanes(std::span<const OccludingWall> walls, Vec3 eye, bool raised_only, std::vector<WallLanes>& out) {
  out.clear();
  std::size_t lane = 4;
  for (const OccludingWall& w : walls) {
    if (raised_only && w.flag != 1) continue;
    if (lane == 4) {
      out.emplace_back();
      lane = 0;
    }
    set_wall_lane(out.back(), lane++, w, eye);
  }
}

// Two blocks to a step, so that their divisions overlap.
bool blocks_hide(std::span<const WallLanes> blocks, float dx, float dz) noexcept {
  std::size_t i = 0;
  for (; i + 1 < blocks.size(); i += 2) {
    if (any_lane(block_hits(blocks[i], dx, dz) | block_hits(blocks[i + 1], dx, dz))) return true;
  }
  return i < blocks.size() && block_hides(blocks[i], dx, dz);
}

// ---- The walls by sight-line direction ----
//
// A wall's test t = (dz ex - dx ez) / den, den = dz wdx - dx wdz, can only
// land in [0, 1] when the line along the sight line (dx, dz) meets the wall:
// when the crosses A = p0 x d and B = p1 x d with the wall's ends p0 = -e,
// p1 = w - e differ in sign. The float numerator and den are each within
// 3 * 2^-24 |d| |e| and 3 * 2^-24 |d| |w| of exact (no contraction), so when
// A and B share a sign with |A|, |B| >= 2^-20 |d| (|e| + |w|) the float
// quotient is below 0 or rounds above 1 whatever the roundings: the wall
// cannot hide. In angles that is the sight line at least
// asin(2^-20 (|e| + |w|) / |p|) <= 2^-19 (|e| + |w|) / |p| from either end's
// line, outside the arc the wall spans seen from the eye. The bins cut the
// diamond angle of a line, x / (|x| + z) with the direction turned into
// z >= 0, which changes by at most as much as the angle: each wall is filed
// in every bin of its ends' diamond angles widened at both ends by the
// nearer end's margin; an object tests its bin's walls.

// The margin's room beyond that: more than the bin of a float sight line can
// stray (about 2^-22 in the diamond angle).
constexpr double kBinRoom = 1e-5;

// The diamond angle of a line, in [-1, 1] (-1 and 1 are the same line).
double diamond(double x, double z) noexcept {
  if (z < 0) x = -x;
  return x / (std::fabs(x) + std::fabs(z));
}

// The bin of a diamond angle of any value, taken round the circle of
// length 2.
std::uint32_t bin_of_diamond(double p) noexcept {
  const double r = p - 2 * std::floor((p + 1) / 2);
  const auto b = static_cast<std::int64_t>(std::floor((r + 1.0) * (kDirectionBins / 2)));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(b, 0, kDirectionBins - 1));
}

// The same for a sight line of the test; the caller keeps its squared
// length within binned_reach.
inline std::uint32_t direction_bin(float dx, float dz) noexcept {
  const float x = dz < 0 ? -dx : dx;
  const float p = x / (std::fabs(x) + std::fabs(dz));
  const auto b = static_cast<std::uint32_t>((p + 1.0f) * static_cast<float>(kDirectionBins / 2));
  return std::min(b, kDirectionBins - 1);
}

// Sight lines whose squared length lies outside this range take every wall:
// their products could leave the float range's relative roundings.
inline bool binned_reach(float dx, float dz) noexcept {
  const float q = dx * dx + dz * dz;
  return q >= 1e-20f && q <= 1e30f;
}

BinnedWall binned_wall(const OccludingWall& w, Vec3 eye) noexcept {
  BinnedWall b;
  b.ex = eye[0] - w.x;
  b.ez = eye[2] - w.z;
  b.dx = w.dx;
  b.dz = w.dz;
  b.cross = b.ex * w.dz - b.ez * w.dx;
  b.first_bin = 0;
  b.bin_count = kDirectionBins;
  const double ex = b.ex, ez = b.ez, wx = b.dx, wz = b.dz;
  const bool tame = std::fabs(ex) <= 1e15 && std::fabs(ez) <= 1e15 && std::fabs(wx) <= 1e15 && std::fabs(wz) <= 1e15;
  if (!tame) return b;  // NaN included
  const double p0x = -ex, p0z = -ez, p1x = wx - ex, p1z = wz - ez;
  const double n0 = std::sqrt(p0x * p0x + p0z * p0z), n1 = std::sqrt(p1x * p1x + p1z * p1z);
  if (!(n0 > 1e-6) || !(n1 > 1e-6)) return b;
  const double margin = 0x1p-19 * (n0 + std::sqrt(wx * wx + wz * wz)) / std::min(n0, n1) + kBinRoom;
  // An eye near the wall (its ends more than about 154 degrees apart), or a
  // margin past the sine's straight part, takes every bin.
  if (!(margin < 0.1) || !(p0x * p1x + p0z * p1z > -0.9 * n0 * n1)) return b;
  // The diamond angle falls as the angle grows: turning left from p0 to p1
  // runs from p1's diamond angle up to p0's, round the circle of length 2.
  // The ends are less than a half turn apart, so a run just below 0 is a
  // rounding of one near 0.
  const bool left = p0x * p1z - p0z * p1x >= 0;
  const double d0 = diamond(p0x, p0z), d1 = diamond(p1x, p1z);
  const double from_d = left ? d1 : d0;
  double run = left ? d0 - d1 : d1 - d0;
  if (run < -1e-9) run += 2;
  run = std::max(run, 0.0) + 2 * margin;
  // A run that could wrap onto its own first bin takes them all.
  if (!(run < 1.9)) return b;
  const double lo = from_d - margin;
  const std::uint32_t from = bin_of_diamond(lo);
  const std::uint32_t to = bin_of_diamond(lo + run);
  b.first_bin = from;
  b.bin_count = (to + kDirectionBins - from) % kDirectionBins + 1;
  return b;
}

// Files the walls (the raised ones only, when asked) by bin, four lanes to
// a block; empty lanes never hide.
void fill_bins(std::span<const OccludingWall> walls, std::span<const BinnedWall> binned, bool raised_only,
               BinnedWallLanes& out) {
  out.start.assign(kDirectionBins + 1, 0);
  out.fill.assign(kDirectionBins, 0);
  for (std::size_t i = 0; i < walls.size(); ++i) {
    if (raised_only && walls[i].flag != 1) continue;
    for (std::uint32_t k = 0; k < binned[i].bin_count; ++k) ++out.fill[(binned[i].first_bin + k) % kDirectionBins];
  }
  for (std::uint32_t b = 0; b < kDirectionBins; ++b) {
    out.start[b + 1] = out.start[b] + (out.fill[b] + 3) / 4;
    out.fill[b] = 0;
  }
  out.lanes.assign(out.start[kDirectionBins], WallLanes{});
  for (std::size_t i = 0; i < walls.size(); ++i) {
    if (raised_only && walls[i].flag != 1) continue;
    for (std::uint32_t k = 0; k < binned[i].bin_count; ++k) {
      const std::uint32_t bin = (binned[i].first_bin + k) % kDirectionBins;
      const std::uint32_t n = out.fill[bin]++;
      set_wall_lane(out.lanes[out.start[bin] + n / 4], n % 4, binned[i]);
    }
  }
}

void bin_walls(std::span<const OccludingWall> walls, Vec3 eye, CullScratch& scratch) {
  scratch.binned.clear();
  for (const OccludingWall& w : walls) scratch.binned.push_back(binned_wall(w, eye));
  fill_bins(walls, scratch.binned, false, scratch.wall_bins);
  fill_bins(walls, scratch.binned, true, scratch.raised_bins);
}

bool binned_hide(const BinnedWallLanes& bins, std::span<const WallLanes> all, float dx, float dz) noexcept {
  if (!binned_reach(dx, dz)) return blocks_hide(all, dx, dz);
  const std::uint32_t b = direction_bin(dx, dz);
  return blocks_hide(std::span<const WallLanes>(bins.lanes).subspan(bins.start[b], bins.start[b + 1] - bins.start[b]),
                     dx, dz);
}

// The same over a view's own wall list, its blocks made as they are tested.
bool walls_hide(std::span<const OccludingWall> walls, Vec3 eye, bool raised_only, float dx, float dz) noexcept {
  WallLanes b;
  std::size_t lane = 0;
  for (const OccludingWall& w : walls) {
    if (raised_only && w.flag != 1) continue;
    set_wall_lane(b, lane++, w, eye);
    if (lane == 4) {
      if (block_hides(b, dx, dz)) return true;
      b = WallLanes{};
      lane = 0;
    }
  }
  return lane != 0 && block_hides(b, dx, dz);
}

// 1 / (1 - 2^-20): a wider room than the float roundings need.
constexpr double kRootRoom = 1.0 / (1.0 - 0x1p-20);

// The view's horizontal wedge with its edge directions and their lengths
// worked out once.
struct Wedge {
  Vec3 eye{};
  bool steep = false;
  float max_distance = 0;
  float e1x = 0, e1z = 0, n1 = 0;
  float e2x = 0, e2z = 0, n2 = 0;
  double max_sq = 0;
  bool n1_positive = false, n2_positive = false;

  explicit Wedge(const PatchView& view) noexcept {
    const auto& f = view.frustum;
    eye = f.eye;
    steep = std::fabs(f.forward[1]) > 0.8f;
    max_distance = f.max_distance;
    const float s = view.wedge_slope;
    e1x = f.forward[0] + f.right[0] * s;
    e1z = f.forward[2] + f.right[2] * s;
    n1 = std::sqrt(e1x * e1x + e1z * e1z);
    e2x = f.forward[0] - f.right[0] * s;
    e2z = f.forward[2] - f.right[2] * s;
    n2 = std::sqrt(e2x * e2x + e2z * e2z);
    max_sq = static_cast<double>(max_distance) * static_cast<double>(max_distance);  // exact
    n1_positive = n1 > 0;
    n2_positive = n2 > 0;
  }

  // The root and the divisions are taken only where they can change the
  // answer: a distance whose square is at most the cull distance's cannot
  // lie beyond it (the root is rounded correctly, so it keeps the order), and
  // a margin over a positive length is positive only with a positive
  // numerator.
  bool outside(float x, float z, float radius) const noexcept {
    const float dx = x - eye[0];
    const float dz = z - eye[2];
    const float q = dx * dx + dz * dz;
    if (steep) {
      const float d = std::sqrt(q);
      return d - 50.0f > 0 && d - 50.0f > radius;
    }
    if (!(static_cast<double>(q) <= max_sq)) {
      // Far enough past the cull distance that the float root and the
      // difference, each within 2^-24 of exact, still leave it beyond the
      // radius: no root needed.
      if (radius >= 0) {
        const double b = (static_cast<double>(radius) * kRootRoom + max_distance) * kRootRoom;
        if (static_cast<double>(q) > b * b) return true;
      }
      const float beyond = std::sqrt(q) - max_distance;
      if (beyond > 0 && beyond > radius) return true;
    }
    const float a1 = dz * e1x - dx * e1z;
    if (!(n1_positive && a1 <= 0)) {
      const float m1 = a1 / n1;
      if (m1 > 0 && m1 > radius) return true;
    }
    const float a2 = dx * e2z - dz * e2x;
    if (n2_positive && a2 <= 0) return false;
    const float m2 = a2 / n2;
    return m2 > 0 && m2 > radius;
  }
};

const CullCell* first_cell_in(const Wedge& wedge, std::span<const CullCell> cells, bool& hidden) noexcept {
  hidden = false;
  for (const CullCell& c : cells) {
    if (!wedge.outside(c.x, c.z, c.radius)) return &c;
  }
  hidden = !cells.empty();
  return nullptr;
}

// The wedge test of one evaluation with its answers kept by node id; a kept
// answer serves only a cell of the same bits.
class CellWedge {
 public:
  CellWedge(const Wedge& wedge, std::vector<CellAnswer>& answers, std::uint32_t& round, std::size_t nodes)
      : wedge_(wedge) {
    // Rounds live in the tag's upper 31 bits; the answers are cleared when
    // they wrap.
    if (answers.size() < nodes) answers.resize(nodes);
    round = (round + 1) & 0x7FFFFFFFu;
    if (round == 0) {
      std::fill(answers.begin(), answers.end(), CellAnswer{});
      round = 1;
    }
    answers_ = std::span<CellAnswer>(answers).first(nodes);
    tag_ = round << 1;
  }

  bool outside(std::uint32_t id, float x, float z, float radius) const noexcept {
    if (id >= answers_.size()) return wedge_.outside(x, z, radius);
    CellAnswer& a = answers_[id];
    if (kept_for(a, x, z, radius)) return (a.tag & 1u) != 0;
    const bool out = wedge_.outside(x, z, radius);
    a = CellAnswer{x, z, radius, tag_ | (out ? 1u : 0u)};
    return out;
  }

  const CullCell* first_cell_in(std::span<const CullCell> cells, bool& hidden) const noexcept {
    hidden = false;
    for (const CullCell& c : cells) {
      if (!outside(c.id, c.x, c.z, c.radius)) return &c;
    }
    hidden = !cells.empty();
    return nullptr;
  }

 private:
  // Whether the answer is this round's for a cell of these bits.
  bool kept_for(const CellAnswer& a, float x, float z, float radius) const noexcept {
#if defined(__SSE2__)
    // The four words compared at once, the answer's own bit aside.
    static_assert(sizeof(CellAnswer) == 16 && offsetof(CellAnswer, tag) == 12);
    const __m128 want = _mm_setr_ps(x, z, radius, std::bit_cast<float>(tag_));
    const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a));
    const __m128i diff = _mm_and_si128(_mm_xor_si128(got, _mm_castps_si128(want)), _mm_setr_epi32(-1, -1, -1, ~1));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF;
#else
    return (a.tag & ~1u) == tag_ && same_bits(a.x, x) && same_bits(a.z, z) && same_bits(a.radius, radius);
#endif
  }

  static bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }

  const Wedge& wedge_;
  std::span<CellAnswer> answers_;
  std::uint32_t tag_ = 0;
};

// The box's ground corners in the order the cover expects.
std::array<PointXZ, 8> ground_corners(Vec3 min, Vec3 max) {
  return {PointXZ{min[0], min[2]}, PointXZ{max[0], min[2]}, PointXZ{max[0], min[2]},
          PointXZ{min[0], min[2]}, PointXZ{min[0], max[2]}, PointXZ{max[0], max[2]},
          PointXZ{max[0], max[2]}, PointXZ{min[0], max[2]}};
}

void grow(Vec3& min, Vec3& max, Vec3 lo, Vec3 hi) {
  for (std::size_t j = 0; j < 3; ++j) {
    min[j] = std::min(min[j], lo[j]);
    max[j] = std::max(max[j], hi[j]);
  }
}

}  // namespace

TreeInput fitted_tree_input(const kvq_assets::track::TrackAssets& track,
                            std::span<const PropRecord> props,
                            std::span<const Placement> placements) {
  TreeInput in;
  in.min = {1e9f, 1e9f, 1e9f};
  in.max = {-1e9f, -1e9f, -1e9f};
  const std::span<const std::uint8_t> file = track.crp_bytes;
  auto articles = crp::crp_article_entries(track.crp, file);
  const std::size_t article_count = articles ? articles->size() : 0;
  crp::CrpFileBudget budget(file.size());
  bool added = false;

  for (std::size_t i = 0; i < props.size() && i < article_count; ++i) {
    if (!props[i].has_place()) continue;
    car_base_part_bounds(file, (*articles)[i].entries, props[i].box_min, props[i].box_max, in.min,
                         in.max, in.points, &budget);
    added = true;
  }

  // Each placed article is parsed once, however often it is placed.
  enum class Parsed : std::uint8_t { unknown, unusable, usable };
  std::vector<Parsed> state(article_count, Parsed::unknown);
  std::vector<props::ArticleBounds> bounds(article_count);
  for (const Placement& p : placements) {
    if (p.article >= article_count) continue;
    const auto a = static_cast<std::size_t>(p.article);
    const std::span<const crp::CrpEntry> entries = (*articles)[a].entries;
    if (state[a] == Parsed::unknown) {
      auto article = crp::parse_crp_article(track.crp, file, entries, 0, false, std::nullopt, &budget);
      state[a] = article && article->material ? Parsed::usable : Parsed::unusable;
      if (state[a] == Parsed::usable) bounds[a] = props::article_bounds(*article->material);
    }
    if (state[a] != Parsed::usable) continue;
    Vec3 lo, hi;
    props::transform_box(p.matrix, bounds[a].box_min, bounds[a].box_max, lo, hi);
    Vec3 box_min{}, box_max{};
    box_min.fill(std::numeric_limits<float>::max());
    box_max.fill(-std::numeric_limits<float>::max());
    grow(box_min, box_max, lo, hi);
    car_base_part_bounds(file, entries, box_min, box_max, in.min, in.max, in.points, &budget);
    added = true;
  }
  if (!added) return TreeInput{};
  return in;
}

PropCells prop_cull_cells(const ft::FittedTree& tree, std::span<const PropRecord> props) {
  PropCells out;
  out.cells.resize(props.size());
  out.order.assign(props.size(), kNoOrder);
  std::vector<std::size_t> placed;
  for (std::size_t i = 0; i < props.size(); ++i) {
    if (props[i].has_place()) placed.push_back(i);
  }
  std::stable_sort(placed.begin(), placed.end(), [&](std::size_t a, std::size_t b) {
    return kind_rank(props[a].kind) < kind_rank(props[b].kind);
  });
  std::vector<const ft::FittedTreeNode*> nodes;
  for (std::size_t n = 0; n < placed.size(); ++n) {
    const std::size_t i = placed[n];
    const PropRecord& p = props[i];
    out.order[i] = static_cast<std::uint32_t>(n);
    if (p.kind == props::kKindPlaced || p.kind == props::kKindAnimated) {
      const ft::FittedTreeNode& node =
          ft::fitted_tree_node_for_sphere(tree, {p.sphere[0], p.sphere[1], p.sphere[2]}, p.sphere[3]);
      out.cells[i].push_back(ft::node_cell(tree, node));
      continue;
    }
    const std::array<PointXZ, 8> corners = ground_corners(p.box_min, p.box_max);
    const std::vector<PointXZ> hull = ft::convex_hull_2d(corners);
    nodes.clear();
    ft::fitted_tree_cover(tree, ft::fitted_tree_node_for_points(tree, corners), hull, 1, 0, nodes);
    out.cells[i].reserve(nodes.size());
    for (const ft::FittedTreeNode* node : nodes) out.cells[i].push_back(ft::node_cell(tree, *node));
  }
  return out;
}

std::vector<InstanceCullRecord> instance_cull_records(const ft::FittedTree& tree,
                                                      std::span<const CullInstance> instances,
                                                      std::span<const std::int32_t> prop_slots,
                                                      std::int32_t& next_slot) {
  std::vector<InstanceCullRecord> out;
  out.reserve(instances.size());
  for (const CullInstance& inst : instances) {
    const Vec3 c{inst.sphere[0], inst.sphere[1], inst.sphere[2]};
    const CullCell cell = ft::node_cell(tree, ft::fitted_tree_node_for_sphere(tree, c, inst.sphere[3]));
    InstanceCullRecord r{cell.id, cell.x, cell.z, cell.radius, -1, c};
    if (inst.tag == 1) {
      if (inst.prop_index < prop_slots.size()) {
        r.draw_slot = prop_slots[static_cast<std::size_t>(inst.prop_index)];
      }
    } else {
      r.draw_slot = next_slot;
      next_slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(next_slot) + 1u);
    }
    out.push_back(r);
  }
  return out;
}

bool mesh_bounds_through(std::span<const Vec3> positions, const props::Matrix4& matrix, Vec3& min,
                         Vec3& max) noexcept {
  for (const Vec3& v : positions) {
    const Vec3 p = props::transform_point(matrix, v);
    grow(min, max, p, p);
  }
  return !positions.empty();
}

bool circle_outside_wedge(const PatchView& view, float x, float z, float radius) noexcept {
  return Wedge(view).outside(x, z, radius);
}

namespace {

// The visibility test over any level table past the frustum test (that is
// visibility_over below); `distance_at(l)` is level l's distance.
// `hidden(raised_only, dx, dz)` is the wall test along the sight line; it
// runs last, as the dearest test, on what would otherwise be drawn.
template <class DistanceAt, class Hidden>
std::optional<Visibility> visibility_past_frustum(const PatchView& view, std::uint32_t kind, float draw_distance,
                                                  Vec3 centre, float radius, std::size_t level_count,
                                                  DistanceAt distance_at, Hidden hidden) noexcept {
  const auto& f = view.frustum;
  const float dx = centre[0] - f.eye[0];
  const float dy = centre[1] - f.eye[1];
  const float dz = centre[2] - f.eye[2];
  const float q = dx * dx + dy * dy + dz * dz;
  Visibility v;
  float test;
  if (kind == props::kKindEnlarged) {
    const float limit = draw_distance * view.lod_scale;
    if (!(q < limit * limit)) return std::nullopt;
    v.distance_key = kvq_base::round_ties_even(q);
    test = std::trunc(q);
  } else {
    const float e = std::max(bit_sqrt(q) - radius, 0.0f);
    const float e2 = e * e;
    if (!(e2 < f.max_distance * f.max_distance)) return std::nullopt;
    v.distance_key = kvq_base::round_ties_even(e2);
    test = kind == props::kKindAsStored ? std::trunc(e2) : v.distance_key;
  }
  for (std::size_t l = 0; l < level_count; ++l) {
    const double d = static_cast<double>(static_cast<float>(distance_at(l)) * view.lod_scale);
    if (d * d > static_cast<double>(test)) {
      if (hidden(kind == props::kKindEnlarged, dx, dz)) return std::nullopt;
      v.lod_index = l;
      return v;
    }
  }
  return std::nullopt;
}

template <class DistanceAt, class Hidden>
std::optional<Visibility> visibility_over(const PatchView& view, const car_model::view_bounds::FrustumTest& frustum,
                                          std::uint32_t kind, float draw_distance, Vec3 centre, float radius,
                                          std::size_t level_count, DistanceAt distance_at, Hidden hidden) noexcept {
  if (!frustum.sphere_in(centre, radius)) return std::nullopt;
  return visibility_past_frustum(view, kind, draw_distance, centre, radius, level_count, distance_at, hidden);
}

// The wall test over the view's own list.
auto own_walls(const PatchView& view) noexcept {
  return [&view](bool raised_only, float dx, float dz) {
    return walls_hide(view.walls, view.frustum.eye, raised_only, dx, dz);
  };
}

// The wall test over the blocks an evaluation made for the view, those of
// the sight line's direction bin.
auto scratch_walls(const CullScratch& scratch) noexcept {
  return [&scratch](bool raised_only, float dx, float dz) {
    return raised_only ? binned_hide(scratch.raised_bins, scratch.raised_lanes, dx, dz)
                       : binned_hide(scratch.wall_bins, scratch.wall_lanes, dx, dz);
  };
}

auto level_distances(std::span<const LodLevel> levels) noexcept {
  return [levels](std::size_t l) { return levels[l].distance(); };
}

auto level_codes(std::span<const records::LodEntry> levels) noexcept {
  return [levels](std::size_t l) { return levels[l].code; };
}

}  // namespace

std::optional<Visibility> object_visibility(const PatchView& view, std::uint32_t kind,
                                            float draw_distance, Vec3 centre, float radius,
                                            std::span<const LodLevel> levels) noexcept {
  return visibility_over(view, car_model::view_bounds::FrustumTest(view.frustum), kind, draw_distance, centre,
                         radius, levels.size(), level_distances(levels), own_walls(view));
}

std::optional<Visibility> object_visibility(const PatchView& view, std::uint32_t kind,
                                            float draw_distance, Vec3 centre, float radius,
                                            std::span<const records::LodEntry> levels) noexcept {
  return visibility_over(view, car_model::view_bounds::FrustumTest(view.frustum), kind, draw_distance, centre,
                         radius, levels.size(), level_codes(levels), own_walls(view));
}

const CullCell* first_cell_in_view(const PatchView& view, std::span<const CullCell> cells, bool& hidden) noexcept {
  return first_cell_in(Wedge(view), cells, hidden);
}

void collect_visible_objects(std::span<const PropRecord> props,
                             std::span<const std::vector<CullCell>> prop_cells,
                             std::span<const std::int32_t> prop_slots,
                             std::span<const CullInstance> instances,
                             std::span<const InstanceCullRecord> records, const PatchView& view,
                             std::vector<VisibleObject>& out) {
  out.clear();
  out.reserve(props.size() + instances.size());
  const Wedge wedge(view);
  for (std::size_t i = 0; i < props.size(); ++i) {
    VisibleObject& o = out.emplace_back();
    const PropRecord& p = props[i];
    if (!p.has_place()) continue;
    const std::span<const CullCell> cells =
        i < prop_cells.size() ? std::span<const CullCell>(prop_cells[i]) : std::span<const CullCell>();
    bool hidden = false;
    const CullCell* first = first_cell_in(wedge, cells, hidden);
    if (hidden) continue;
    o.node_id = first ? first->id : 0;
    o.draw_slot = static_cast<std::uint32_t>(i < prop_slots.size() ? prop_slots[i] : -1);
    const auto v = object_visibility(view, p.kind, p.draw_distance,
                                     {p.sphere[0], p.sphere[1], p.sphere[2]}, p.sphere[3],
                                     p.lod_levels);
    if (v) {
      o.visible = 1;
      o.lod_index = v->lod_index;
      o.distance_key = v->distance_key;
    }
  }
  for (std::size_t i = 0; i < instances.size(); ++i) {
    VisibleObject& o = out.emplace_back();
    const CullInstance& inst = instances[i];
    if (!inst.placed || i >= records.size()) continue;
    const InstanceCullRecord& r = records[i];
    if (wedge.outside(r.cell_x, r.cell_z, r.cell_radius)) continue;
    o.node_id = r.node_id;
    o.draw_slot = static_cast<std::uint32_t>(r.draw_slot);
    const auto v = object_visibility(view, props::kKindPlaced, 0, r.centre, inst.sphere[3],
                                     inst.lod_levels);
    if (v) {
      o.visible = 1;
      o.lod_index = v->lod_index;
      o.distance_key = v->distance_key;
    }
  }
}

records::LodEntry lod_entry(LodLevel level) noexcept {
  records::LodEntry e;
  e.code = level.distance();
  e.window_low = static_cast<std::uint16_t>(level.bits >> 16);
  e.window_high = static_cast<std::uint16_t>(level.bits >> 32);
  e.variant_id = level.level();
  e.shown = static_cast<std::uint8_t>((level.bits >> 56) & 1);
  return e;
}

void occluders_near_point(std::span<const records::OccluderSegment> segments, float x, float z, float limit,
                          std::vector<const records::OccluderSegment*>& out) {
  out.clear();
  for (const records::OccluderSegment& s : segments) {
    const float ox = x - s.start_x;
    const float oz = z - s.start_z;
    const float t = (ox * s.dx + oz * s.dz) * s.inv_length_sq;
    float extra = 0;
    if (t >= 1) {
      extra = (t - 1) * (t - 1) * s.length_sq;
    } else if (t <= 0) {
      extra = t * t * s.length_sq;
    }
    const float ex = ox - t * s.dx;
    const float ez = oz - t * s.dz;
    const float d2 = ex * ex + ez * ez + extra;
    if (!(d2 > limit)) out.push_back(&s);
  }
}

namespace {

// Every field written: the results are reused from the view before.
void set_visibility(CullResult& r, const std::optional<Visibility>& v, std::uint32_t node, std::uint32_t stamp) {
  r.visible = v ? 1 : 0;
  r.lod = v ? v->lod_index : 0;
  r.sort_words = {node, stamp};
  r.distance = v ? v->distance_key : 0.0f;
}

}  // namespace

PatchView patch_with_near_walls(const TrackWorld& world, const WorldView& view, CullScratch& scratch) {
  const auto circle = car_model::view_bounds::light_cone_bounds(view.cone);
  occluders_near_point(world.occluders, circle.centre_x, circle.centre_z, circle.radius_sq, scratch.near);
  scratch.walls.clear();
  for (const records::OccluderSegment* s : scratch.near) {
    // A raised wall also hides the enlarged (kind-1) objects.
    scratch.walls.push_back(OccludingWall{s->start_x, s->start_z, s->dx, s->dz, s->raised ? std::uint8_t{1} : std::uint8_t{0}});
  }
  PatchView patch = view.patch;
  patch.walls = scratch.walls;
  return patch;
}

void evaluate_world_cull(const TrackWorld& world, const WorldView& view, std::vector<CullResult>& results,
                         CullScratch& scratch) {
  const PatchView patch = patch_with_near_walls(world, view, scratch);
  fill_wall_lanes(patch.walls, patch.frustum.eye, false, scratch.wall_lanes);
  fill_wall_lanes(patch.walls, patch.frustum.eye, true, scratch.raised_lanes);
  bin_walls(patch.walls, patch.frustum.eye, scratch);
  const Wedge wedge(patch);
  // Node ids past the tree's own (a hand-made world's) are tested directly.
  const std::size_t nodes = world.fitted_tree ? std::min<std::size_t>(world.fitted_tree->node_count, 1u << 20) : 0;
  const CellWedge cells(wedge, scratch.cell_answers, scratch.round, nodes);
  const auto walls = scratch_walls(scratch);

  const std::size_t n_g = std::min({world.cull_groups.size(), world.group_cells.size(), world.group_stamps.size()});
  const std::size_t n_p = std::min(world.prop_groups.size(), world.prop_group_filing.size());
  // Every result is written in place: hidden, with its node and stamp, by
  // the wedge pass, and made visible by the last pass if it is.
  results.resize(n_g + n_p);
  // The lists as spans: the stores made here could otherwise be the
  // vectors' ends, read again every step.
  const std::span<CullResult> out = results;
  const std::span<const PropRecord> groups(world.cull_groups.data(), n_g);
  const std::span<const std::vector<CullCell>> group_cells(world.group_cells.data(), n_g);
  const std::span<const std::int32_t> stamps(world.group_stamps.data(), n_g);
  const std::span<const records::PropGroupFiling> filings(world.prop_group_filing.data(), n_p);
  const std::span<const records::PropGroup> prop_groups(world.prop_groups.data(), n_p);
  const std::size_t n = n_g + n_p;
  for (auto* column : {&scratch.sphere_x, &scratch.sphere_y, &scratch.sphere_z, &scratch.sphere_r}) {
    if (column->size() < n) column->resize(n);
  }
  for (auto* column : {&scratch.sphere_result, &scratch.in_frustum}) {
    if (column->size() < n) column->resize(n);
  }
  const std::span<float> xs = scratch.sphere_x, ys = scratch.sphere_y, zs = scratch.sphere_z, rs = scratch.sphere_r;
  const std::span<std::uint32_t> places = scratch.sphere_result;
  std::size_t spheres = 0;
  auto past_wedge = [&](std::size_t at, float x, float y, float z, float r) {
    xs[spheres] = x;
    ys[spheres] = y;
    zs[spheres] = z;
    rs[spheres] = r;
    places[spheres] = static_cast<std::uint32_t>(at);
    ++spheres;
  };

  for (std::size_t g = 0; g < n_g; ++g) {
    const PropRecord& group = groups[g];
    const auto stamp = static_cast<std::uint32_t>(stamps[g]);
    if (!group.has_place()) {
      set_visibility(out[g], std::nullopt, 0, stamp);
      continue;
    }
    bool hidden = false;
    const CullCell* first = cells.first_cell_in(group_cells[g], hidden);
    set_visibility(out[g], std::nullopt, first ? first->id : 0, stamp);
    if (!hidden) past_wedge(g, group.sphere[0], group.sphere[1], group.sphere[2], group.sphere[3]);
  }
  for (std::size_t p = 0; p < n_p; ++p) {
    const records::PropGroupFiling& filing = filings[p];
    set_visibility(out[n_g + p], std::nullopt, filing.node, filing.stamp);
    if (cells.outside(filing.node, filing.cell_centre[0], filing.cell_centre[1], filing.half_diagonal)) continue;
    const auto sphere = prop_instances::prop_group_sphere(world, p);
    if (!sphere) continue;
    const auto& s = *sphere;
    past_wedge(n_g + p, s[0], s[1], s[2], s[3]);
  }

  const std::size_t kept =
      spheres_in_frustum(patch.frustum, xs.data(), ys.data(), zs.data(), rs.data(), spheres, scratch.in_frustum.data());
  for (std::size_t k = 0; k < kept; ++k) {
    const std::size_t i = scratch.in_frustum[k];
    const std::size_t at = places[i];
    const Vec3 centre{xs[i], ys[i], zs[i]};
    std::optional<Visibility> v;
    if (at < n_g) {
      const PropRecord& group = groups[at];
      v = visibility_past_frustum(patch, group.kind, group.draw_distance, centre, rs[i], group.lod_levels.size(),
                                  level_distances(group.lod_levels), walls);
    } else {
      const auto& lods = prop_groups[at - n_g].lods;
      v = visibility_past_frustum(patch, props::kKindPlaced, 0, centre, rs[i], lods.size(), level_codes(lods), walls);
    }
    if (v) {
      CullResult& r = out[at];
      r.visible = 1;
      r.lod = v->lod_index;
      r.distance = v->distance_key;
    }
  }
}

std::uint32_t cull_key(float distance) noexcept {
  if (!(distance > 0)) return 0;
  if (distance > 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(distance);
}

std::uint32_t squared_distance_key(float d2) noexcept {
  const float r = kvq_base::round_ties_even(d2);
  // The keys' own range without the general clamp.
  if (r >= 0.0f && r < 2147483648.0f) return static_cast<std::uint32_t>(r);
  if (std::isnan(r)) return 0;
  if (r < 2147483648.0f) return static_cast<std::uint32_t>(kvq_base::saturating_cast<std::int32_t>(r));
  return 0x80000000u;
}

namespace {

bool result_visible(std::span<const CullResult> results, std::uint64_t index) noexcept {
  return index < results.size() && results[static_cast<std::size_t>(index)].visible == 1;
}

// Indices of the world's own records can only be wrong in a corrupted world.
template <class V>
auto& world_entry(V& v, std::uint64_t i, const char* what) {
  if (i >= v.size()) kvq_base::panic(what);
  return v[static_cast<std::size_t>(i)];
}

// The result's node and stamp as one word, the node above: one load and a
// turn where the two lie in memory in the word's low-first order.
inline std::uint64_t sort_word(const CullResult& r) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t both;
    std::memcpy(&both, r.sort_words.data(), sizeof both);
    return std::rotl(both, 32);
  }
  return std::uint64_t{r.sort_words[0]} << 32 | r.sort_words[1];
}

const records::ItemSortInfo kNoSortInfo{2, 0x8000, {0, 0, 0}};
// What a group past the results reads as.
const CullResult kHiddenResult{};

void add_ref(std::vector<DrawRef>& out, const DrawItem& item, std::uint32_t key) {
  out.push_back({key, draw_groups::near_flag(key), &item});
}

void add_plain(std::vector<const DrawItem*>& out, const std::vector<DrawItem>& items) {
  for (const DrawItem& item : items) out.push_back(&item);
}

// Out of line, so that the stores in place stay inline.
[[gnu::noinline]] DrawSortEntry& appended_entry(std::vector<DrawSortEntry>& entries, std::size_t& count) {
  ++count;
  return entries.emplace_back();
}

// Flattened: the key and the reference stores inline in the item loops.
[[gnu::flatten]] void emit_section(const TrackWorld& world, std::span<const CullResult> results, Vec3 camera,
                                   std::uint64_t index, WorldDrawLists& lists) {
  const records::TrackSection& s = world_entry(world.sections, index, "draw entry past the section list");
  const std::uint64_t g = s.cull_group;
  if (g >= world.cull_groups.size() || !world.cull_groups[static_cast<std::size_t>(g)].has_place()) {
    if (!s.variants.empty()) {
      add_plain(lists.plain_draws, s.variants.front().items);
    }
    return;
  }
  if (!result_visible(results, g)) return;
  const CullResult& r = results[static_cast<std::size_t>(g)];
  const PropRecord& group = world.cull_groups[static_cast<std::size_t>(g)];
  if (r.lod >= group.lod_levels.size()) return;
  const std::uint8_t wanted = group.lod_levels[static_cast<std::size_t>(r.lod)].level();
  std::size_t v = 0;
  while (v < s.variants.size() && s.variants[v].variant_id != wanted) ++v;
  if (v == s.variants.size()) return;
  // As spans: the lists' own stores could otherwise be the vectors' ends.
  const std::span<const DrawItem> items = s.variants[v].items;
  const std::span<const records::ItemSortInfo> infos =
      v < s.item_infos.size() ? std::span<const records::ItemSortInfo>(s.item_infos[v])
                              : std::span<const records::ItemSortInfo>();
  if (group.kind >= 2) {
    const std::uint32_t group_key = cull_key(r.distance);
    for (const DrawItem& item : items) add_ref(lists.distance_draws, item, group_key);
    return;
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    const records::ItemSortInfo& info = k < infos.size() ? infos[k] : kNoSortInfo;
    const float dx = info.position[0] - camera[0];
    const float dy = info.position[1] - camera[1];
    const float dz = info.position[2] - camera[2];
    const std::uint32_t c = squared_distance_key(dx * dx + dy * dy + dz * dz);
    if ((info.flags & 2) != 0) {
      // Wraps by design: the bias sits in the high half.
      add_ref(lists.sorted_draws, items[k], (std::uint32_t{info.bias} << 16) + c);
    } else if ((info.flags & 5) != 0) {
      add_ref(lists.distance_draws, items[k], c);
    }
  }
}

[[gnu::flatten]] void emit_prop(const TrackWorld& world, std::span<const CullResult> results, std::uint64_t index,
                                WorldDrawLists& lists) {
  const auto i = static_cast<std::size_t>(index);
  const DrawItem& item = world_entry(world.prop_items, i, "draw entry past the prop items");
  if (i < world.prop_culls.size() && world.prop_culls[i]) {
    const records::PropCull& pc = *world.prop_culls[i];
    const std::uint64_t at = world.cull_groups.size() + pc.prop_group;
    if (pc.prop_group >= world.prop_groups.size() || !result_visible(results, at)) return;
    const CullResult& r = results[static_cast<std::size_t>(at)];
    const auto& lods = world.prop_groups[static_cast<std::size_t>(pc.prop_group)].lods;
    if (r.lod >= lods.size() || lods[static_cast<std::size_t>(r.lod)].variant_id != pc.variant_id) return;
    add_ref(lists.distance_draws, item, cull_key(r.distance));
    return;
  }
  lists.plain_draws.push_back(&item);
}

void emit_animated(const TrackWorld& world, std::span<const CullResult> results, std::uint64_t index,
                   WorldDrawLists& lists) {
  const records::AnimatedGroup& a = world_entry(world.animated_groups, index, "draw entry past the animated groups");
  if (a.cull_bound == 0) {
    add_plain(lists.plain_draws, a.items);
    return;
  }
  const std::uint64_t at = world.cull_groups.size() + a.prop_group;
  if (!result_visible(results, at)) return;
  const std::uint32_t key = cull_key(results[static_cast<std::size_t>(at)].distance);
  for (const DrawItem& item : a.items) add_ref(lists.distance_draws, item, key);
}

}  // namespace

void world_draw_list(const TrackWorld& world, std::span<const CullResult> results, Vec3 camera,
                     WorldDrawLists& lists) {
  lists.sorted_draws.clear();
  lists.distance_draws.clear();
  lists.plain_draws.clear();
  // The entries are written over the last call's, past them appended, and
  // the list cut to its count at the end: most are stores in place.
  auto& entries = lists.sort_entries;
  std::size_t count = 0;
  auto next_entry = [&]() -> DrawSortEntry& {
    if (count < entries.size()) [[likely]] return entries[count++];
    return appended_entry(entries, count);
  };
  // Unkeyed entries go first in the order they are made; only the keyed
  // ones need sorting. An unkeyed entry only ever draws plainly (a section
  // without a placed group from its first variant, a prop without a cull,
  // an unbound knocked group), so it is drawn as it is made: the plain list
  // keeps the entries' order.
  auto& keyed = lists.keyed_entries;
  const std::size_t props = std::min(world.prop_items.size(), world.prop_owners.size());
  const std::size_t bound = world.sections.size() + props + world.animated_groups.size();
  // Room for every candidate, kept from call to call: each candidate is
  // written at the count, which only moves on for a visible one, so that
  // the walks do not branch on what this view sees.
  if (keyed.size() < bound) keyed.resize(bound);
  std::size_t keyed_count = 0;
  // Written field by field in place: a whole entry made on the stack and
  // copied stalled on its own stores.
  auto add_unkeyed = [&](std::uint64_t kind, std::uint64_t index) {
    DrawSortEntry& e = next_entry();
    e.keyed = 0;
    e.sort_words = {};
    e.kind = kind;
    e.index = index;
  };
  // The kind sits above the index: an index into one of the world's lists
  // stays far below 2^62.
  auto keyed_if_visible = [&](std::uint64_t at, std::uint64_t kind, std::uint64_t index) {
    const CullResult& r = at < results.size() ? results[static_cast<std::size_t>(at)] : kHiddenResult;
    KeyedSortKey& k = keyed[keyed_count];
    k.words = sort_word(r);
    k.order = kind << 62 | index;
    const bool visible = r.visible == 1;
    keyed_count += visible ? 1 : 0;
    return visible;
  };

  // The walks read the world's lists as spans: the stores into the lists
  // made here could otherwise be their ends, to be read again every step.
  const std::span<const records::TrackSection> sections = world.sections;
  const std::span<const PropRecord> groups = world.cull_groups;
  const std::uint64_t n_g = groups.size();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const records::TrackSection& s = sections[i];
    const std::uint64_t g = s.cull_group;
    // A visible section's group is not read here.
    if (!keyed_if_visible(g, kSortSection, i) && (g >= n_g || !groups[static_cast<std::size_t>(g)].has_place())) {
      add_unkeyed(kSortSection, i);
      if (!s.variants.empty()) add_plain(lists.plain_draws, s.variants.front().items);
    }
  }
  lists.replaced.clear();
  for (const records::AnimatedGroup& a : world.animated_groups) {
    if (a.state != 0 && a.replaced_first < a.replaced_end) lists.replaced.emplace_back(a.replaced_first, a.replaced_end);
  }
  // In order of their first item, so that one walk along the items finds
  // every range that holds an item: those begun, while the furthest end of
  // them lies beyond it.
  std::sort(lists.replaced.begin(), lists.replaced.end());
  auto next_range = lists.replaced.cbegin();
  const auto ranges_end = lists.replaced.cend();
  std::uint64_t replaced_end = 0;
  const std::span<const std::optional<records::PropCull>> prop_culls = world.prop_culls;
  const std::span<const std::optional<std::uint64_t>> owners = world.prop_owners;
  const std::span<const DrawItem> prop_items = world.prop_items;
  const std::size_t culls = prop_culls.size();
  // Most worlds hide no owner: their owners need no look.
  const bool owners_hidden = !world.hidden_owners.empty();
  // The props from `from` to `to`, one walk for each answer to whether any
  // owner is hidden, so that the walk does not ask.
  auto walk_props = [&](auto owners_checked, std::size_t from, std::size_t to) {
    const auto hidden = [&](std::size_t i) {
      if constexpr (decltype(owners_checked)::value) {
        const auto& owner = owners[i];
        return owner && world.hidden_owners.contains(*owner);
      } else {
        return false;
      }
    };
    const auto plain = [&](std::size_t i) {
      add_unkeyed(kSortProp, i);
      lists.plain_draws.push_back(&prop_items[i]);
    };
    const std::size_t culled_end = std::clamp(culls, from, to);
    for (std::size_t i = from; i < culled_end; ++i) {
      if (hidden(i)) continue;
      if (prop_culls[i]) {
        keyed_if_visible(n_g + prop_culls[i]->prop_group, kSortProp, i);
      } else {
        plain(i);
      }
    }
    for (std::size_t i = culled_end; i < to; ++i) {
      if (!hidden(i)) plain(i);
    }
  };
  // A stretch at a time: past the replaced props up to the next range's
  // first, where no range needs a look.
  for (std::size_t i = 0; i < props;) {
    for (; next_range != ranges_end && next_range->first <= i; ++next_range) {
      replaced_end = std::max(replaced_end, next_range->second);
    }
    if (i < replaced_end) {
      i = replaced_end < props ? static_cast<std::size_t>(replaced_end) : props;
      continue;
    }
    const std::size_t stretch_end =
        next_range != ranges_end && next_range->first < props ? static_cast<std::size_t>(next_range->first) : props;
    if (owners_hidden) {
      walk_props(std::true_type{}, i, stretch_end);
    } else {
      walk_props(std::false_type{}, i, stretch_end);
    }
    i = stretch_end;
  }
  const std::span<const records::AnimatedGroup> animated = world.animated_groups;
  for (std::size_t j = 0; j < animated.size(); ++j) {
    const records::AnimatedGroup& a = animated[j];
    if (a.cull_bound == 0) {
      add_unkeyed(kSortAnimated, j);
      add_plain(lists.plain_draws, a.items);
    } else {
      keyed_if_visible(n_g + a.prop_group, kSortAnimated, j);
    }
  }

  // A keyed entry is written and drawn in the order the sort gives.
  auto emit_keyed = [&](const KeyedSortKey& k) {
    DrawSortEntry& e = next_entry();
    e.keyed = 1;
    e.sort_words = {static_cast<std::uint32_t>(k.words >> 32), static_cast<std::uint32_t>(k.words)};
    e.kind = k.order >> 62;
    e.index = k.order & ~(std::uint64_t{3} << 62);
    switch (e.kind) {
      case kSortSection: emit_section(world, results, camera, e.index, lists); break;
      case kSortProp: emit_prop(world, results, e.index, lists); break;
      default: emit_animated(world, results, e.index, lists); break;
    }
  };
  // The entries were made in rising (kind, index), so a key's place in the
  // list stands for its order. When the node, the stamp and the place fit
  // in one word together, that word is sorted instead of the pair: the
  // bits the visible entries' words use tell.
  std::uint64_t word_bits = 0;
  for (std::size_t p = 0; p < keyed_count; ++p) word_bits |= keyed[p].words;
  const int node_width = std::bit_width(static_cast<std::uint32_t>(word_bits >> 32));
  const int stamp_width = std::bit_width(static_cast<std::uint32_t>(word_bits));
  const int place_width = keyed_count > 1 ? std::bit_width(keyed_count - 1) : 0;
  if (node_width + stamp_width + place_width < 64) {
    auto& packed = lists.packed_keys;
    if (packed.size() < keyed_count) packed.resize(keyed.size());
    for (std::size_t p = 0; p < keyed_count; ++p) {
      const std::uint64_t words = keyed[p].words;
      packed[p] = (words >> 32) << (stamp_width + place_width) | (words & 0xFFFFFFFFu) << place_width | p;
    }
    const auto packed_end = packed.begin() + static_cast<std::ptrdiff_t>(keyed_count);
    std::sort(packed.begin(), packed_end);
    const std::uint64_t place_mask = (std::uint64_t{1} << place_width) - 1;
    for (auto it = packed.cbegin(); it != packed_end; ++it) emit_keyed(keyed[static_cast<std::size_t>(*it & place_mask)]);
  } else {
    // (kind, index) is unique and grows in the order the entries were made,
    // so this total order is the stable one; std::stable_sort would allocate.
    const auto keyed_end = keyed.begin() + static_cast<std::ptrdiff_t>(keyed_count);
    std::sort(keyed.begin(), keyed_end, [](const KeyedSortKey& a, const KeyedSortKey& b) {
      return a.words != b.words ? a.words < b.words : a.order < b.order;
    });
    for (auto it = keyed.cbegin(); it != keyed_end; ++it) emit_keyed(*it);
  }
  entries.resize(count);
}

}  // namespace kvq_game::world::cull
