/*
 * Works out where street lamps stand on a track and how they shine. Lamp heads come from two
 * sources, the flares of the world and the bulbs painted on tunnel textures, and each head carries
 * its colour, its height over the nearest track slice and marks for cover and origin. Heads close
 * together with equal marks are then merged into one lamp with averaged values and a radius. Flare
 * heads go in first, and the merge keeps that order, so their lamps precede the painted ones in
 * the result.
 */
#include "kvq_game/lamps.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/bytes.hpp"
#include "kvq_game/spatial.hpp"

namespace kvq_game::lamps {

KVQ_LOG_TARGET("kvq_game::lamps");

namespace {

namespace crp = kvq_formats::crp;

constexpr float kNoSliceHeight = 6.0f;
constexpr float kLowest = 2.5f;
constexpr float kHighest = 20.0f;
constexpr float kCoveredAbove = 0.5f;
constexpr float kBulbTestHeight = 2.0f;
constexpr float kBulbMove = 0.3f;
constexpr float kBulbSpacing = 20.0f;
constexpr Vec3 kBulbColour{0.2f, 0.1748f, 0.1244f};
constexpr float kMergeDistance = 1.5f;
constexpr std::uint32_t kMostHeads = 255;
constexpr float kPaintedRadius = 24.0f;

float clamp_height(float h) { return std::clamp(h, kLowest, kHighest); }

// Takes the strongest box, not the sum, so several weak boxes do not add up to cover. Full weight
// cannot be beaten, which allows the early exit.
bool covered(std::span<const kvq_renderer::scene::CoverBox> boxes, const Vec3& p) {
  float best = 0.0f;
  for (const auto& b : boxes) {
    const float w = kvq_renderer::scene::box_fade_weight(b, p);
    best = std::max(best, w);
    if (w >= 1.0f) break;
  }
  return best > kCoveredAbove;
}

// Treats p as a row vector, with the translation in elements 12 to 14. Directions pass point =
// false, or the translation would bend them.
Vec3 through(const kvq_base::geometry::Mat4& m, const Vec3& p, bool point) {
  Vec3 out{};
  for (std::size_t c = 0; c < 3; ++c) {
    out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + (point ? m[12 + c] : 0.0f);
  }
  return out;
}

// Swaps the byte order, so bits 16 to 23 come out first, and scales by the strongest channel,
// leaving none below 0.3. The word 0xFF8000 gives about 1.0, 0.65 and 0.3. The 0.001 keeps a black
// word from dividing by zero; it gives 0.3 throughout.
Vec3 colour_of(std::uint32_t word) {
  const float c0 = static_cast<float>(word & 0xFF) / 255.0f;
  const float c1 = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
  const float c2 = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
  const float m = std::max({c0, c1, c2, 0.001f});
  return {0.3f + 0.7f * c2 / m, 0.3f + 0.7f * c1 / m, 0.3f + 0.7f * c0 / m};
}

// The name's bytes as text; bytes outside ASCII are shown as U+FFFD.
std::string name_text(std::uint32_t name) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<unsigned char>(name >> (8 * i));
    if (b < 0x80) {
      s.push_back(static_cast<char>(b));
    } else {
      s += "\xEF\xBF\xBD";
    }
  }
  return s;
}

std::string vec_text(const Vec3& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

spatial::SpatialIndex slice_index(const race::RaceTrack* track) {
  std::vector<spatial::Point> points;
  if (track != nullptr) {
    points.reserve(track->slices.size());
    for (const auto& s : track->slices) points.push_back({s.position.x, s.position.y, s.position.z});
  }
  return spatial::build_spatial_index(std::move(points));
}

// The anchor stays at the first head, while position, colour and height hold sums until
// merge_lamp_heads divides them by the count.
struct Cluster {
  Vec3 anchor{};
  Vec3 position{};
  Vec3 colour{};
  float height = 0.0f;
  std::uint8_t covered = 0, tunnel_kind = 0, painted = 0;
  std::uint32_t count = 0;
};

// Anchors by cells of the merge distance, so that a head looks only at the
// clusters around it; the first matching cluster in creation order wins.
struct CellKey {
  std::int64_t x, y, z;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const noexcept {
    return std::hash<std::int64_t>{}(k.x * 73856093 ^ k.y * 19349663 ^ k.z * 83492791);
  }
};
// Floor rather than truncation, so cells do not double in size around zero: -0.1 lands in cell -1
// and 3.2 in cell 2. The clamp keeps huge values within what the integer type can hold.
std::int64_t cell_of(float v) {
  const double c = std::floor(static_cast<double>(v) / kMergeDistance);
  return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
}

void flare_heads(const LampSources& in, std::vector<LampHead>& heads) {
  const spatial::SpatialIndex index = slice_index(in.race_track);
  std::unordered_map<std::uint32_t, std::size_t> definitions;
  // For a name defined twice the first definition is kept.
  for (std::size_t i = 0; i < in.flare_definitions.size(); ++i) definitions.try_emplace(in.flare_definitions[i].value_0, i);
  for (const auto& flare : collect_world_flares(*in.world)) {
    const auto kind = lamp_kind(flare.name);
    if (!kind) continue;
    const auto def = definitions.find(flare.name);
    if (def == definitions.end()) continue;
    const auto& d = in.flare_definitions[def->second];
    const Vec3 colour = colour_of(d.name_b ? d.value_32 : d.value_28);
    float height = kNoSliceHeight;
    if (const auto s = spatial::nearest_point(index, flare.position)) {
      height = flare.position[1] - index.points[*s][1];
    }
    const bool cover = covered(in.cover_boxes, flare.position);
    KVQ_DEBUG("street lamp head (ENHANCEMENT E23)", field("id", name_text(flare.name)),
              field("pos", display(vec_text(flare.position))), field("height", height), field("covered", cover));
    const bool tunnel = *kind == LampKind::Tunnel;
    // A tunnel lamp counts as covered even where no cover box reaches it.
    heads.push_back({flare.position, colour, clamp_height(height), static_cast<std::uint8_t>(cover || tunnel),
                     static_cast<std::uint8_t>(tunnel), 0});
  }
}

void painted_heads(const LampSources& in, std::vector<LampHead>& heads) {
  if (in.track == nullptr) return;
  const std::vector<Vec3> bulbs = find_painted_tunnel_lamps(*in.track);
  if (bulbs.empty()) return;
  const spatial::SpatialIndex index = slice_index(in.race_track);
  std::vector<PaintedBulb> placed;
  for (const auto& p : bulbs) {
    const auto nearest = spatial::nearest_point(index, p);
    if (!nearest) continue;
    const auto& slice = in.race_track->slices[*nearest];
    const Vec3 s{slice.position.x, slice.position.y, slice.position.z};
    // Tests a point 2 above the slice, not the bulb itself, so the road beside the bulb decides
    // whether it is in a tunnel.
    if (!covered(in.cover_boxes, {s[0], s[1] + kBulbTestHeight, s[2]})) continue;
    const float dx = s[0] - p[0], dz = s[2] - p[2];
    const float length = std::sqrt(dx * dx + dz * dz);
    const float inverse = 1.0f / length;
    float ox = 0.0f, oz = 0.0f;
    // Moves the bulb 0.3 level towards the slice: with the slice at x = 0 and the bulb at x = 4,
    // it ends at 3.7. A bulb straight above the slice has length 0 and an infinite inverse, and
    // stays put.
    if (std::isfinite(inverse) && inverse > 0.0f) {
      ox = dx * kBulbMove / length;
      oz = dz * kBulbMove / length;
    }
    const auto& dir = slice.forward;
    // The sign tells which side of the driving direction the bulb is on. With forward along +z, a
    // bulb at negative x gives side 1; one at positive x or on the centre line gives 0.
    const float side = (p[0] - s[0]) * -dir.z + (p[2] - s[2]) * dir.x;
    placed.push_back({*nearest, {p[0] + ox, p[1], p[2] + oz}, static_cast<std::uint8_t>(side > 0.0f),
                      clamp_height(p[1] - s[1])});
  }
  // Sorting by side, then slice, puts bulbs in track order along each wall, which the spacing pass
  // below needs, as it compares only with the last one kept.
  std::stable_sort(placed.begin(), placed.end(), [](const PaintedBulb& a, const PaintedBulb& b) {
    if (a.side != b.side) return a.side < b.side;
    if (a.slice != b.slice) return a.slice < b.slice;
    // Turns the float's bits into an integer that sorts the same way. Negative values have their
    // lower bits flipped, so -2 comes before -1, and even a NaN has a fixed place, which keeps the
    // sort's order consistent.
    const auto key = [](float v) {
      const auto bits = std::bit_cast<std::int32_t>(v);
      return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
    };
    return key(a.position[0]) < key(b.position[0]);
  });
  std::uint64_t kept = 0;
  const PaintedBulb* last = nullptr;
  for (const auto& b : placed) {
    if (last != nullptr && b.side == last->side) {
      const float dx = b.position[0] - last->position[0], dy = b.position[1] - last->position[1],
                  dz = b.position[2] - last->position[2];
      // Measured from the last kept bulb, not the last seen: bulbs 8 apart are kept at 0, 24 and
      // 48. The negated test also drops a bulb whose distance is NaN.
      if (!(std::sqrt(dx * dx + dy * dy + dz * dz) >= kBulbSpacing)) continue;
    }
    last = &b;
    ++kept;
    heads.push_back({b.position, kBulbColour, b.height, 1, 0, 1});
  }
  if (!placed.empty()) {
    KVQ_INFO("painted tunnel lamps (ENHANCEMENT E23, ZOZOVO-RIZURU)", field("bulbs", placed.size()),
             field("lamps", kept));
  }
}

}  // namespace

std::optional<LampKind> lamp_kind(std::uint32_t name) {
  static constexpr std::array<std::uint32_t, 8> kStreet{name_code("brts"), name_code("grts"), name_code("lopl"),
                                                        name_code("pmal"), name_code("thws"), name_code("ydlb"),
                                                        name_code("ypml"), name_code("yrts")};
  static constexpr std::array<std::uint32_t, 4> kTunnel{name_code("bnut"), name_code("onut"), name_code("tnac"),
                                                        name_code("ynut")};
  if (std::find(kStreet.begin(), kStreet.end(), name) != kStreet.end()) return LampKind::Street;
  if (std::find(kTunnel.begin(), kTunnel.end(), name) != kTunnel.end()) return LampKind::Tunnel;
  return std::nullopt;
}

std::vector<WorldFlare> collect_world_flares(const world::TrackWorld& w) {
  std::vector<WorldFlare> out;
  out.reserve(w.track_flares.size() + w.flares.size());
  std::unordered_map<std::uint64_t, const kvq_base::geometry::Mat4*> animated;
  // If several moving sections share a cull group, the first one's pose is used.
  for (const auto& m : w.moving_sections) animated.try_emplace(m.cull_group, &m.pose);
  for (const auto& f : w.track_flares) {
    WorldFlare o{f.article, f.position, f.direction, f.name, f};
    if (const auto a = animated.find(f.article); a != animated.end()) {
      o.position = through(*a->second, f.position, true);
      o.direction = through(*a->second, f.direction, false);
    }
    out.push_back(o);
  }
  for (const auto& pf : w.flares) {
    // Prop flares are placed by their item's model matrix, so a flare whose section or item is out
    // of range, or whose group is not a single item, has no place and is left out.
    if (pf.section >= w.prop_groups.size()) continue;
    const auto& group = w.prop_groups[pf.section];
    if (group.kind != world::records::kGroupOfItem || group.item >= w.prop_items.size()) continue;
    const auto& model = w.prop_items[group.item].model;
    out.push_back({pf.flare.article, through(model, pf.flare.position, true), through(model, pf.flare.direction, false),
                   pf.flare.name, pf.flare});
  }
  return out;
}

std::vector<StreetLamp> merge_lamp_heads(std::vector<LampHead> heads) {
  std::vector<Cluster> clusters;
  std::unordered_map<CellKey, std::vector<std::uint32_t>, CellHash> cells;
  for (const auto& h : heads) {
    const auto& p = h.position;
    // A head with a NaN or infinite coordinate has no cell; it becomes a lamp of its own and is
    // not entered for others to find.
    const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    std::optional<std::uint32_t> found;
    if (finite) {
      const CellKey c{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])};
      // Cells are as wide as the merge distance, so an anchor within reach lies at most one cell
      // away on each axis.
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dz = -1; dz <= 1; ++dz) {
            const auto it = cells.find({c.x + dx, c.y + dy, c.z + dz});
            if (it == cells.end()) continue;
            for (const std::uint32_t k : it->second) {
              // Each cell lists its clusters in rising order, so nothing after this point can be
              // older than the match already found.
              if (found && k >= *found) break;
              const auto& cl = clusters[k];
              // Heads with different marks never merge, which lets the lamp take its marks from
              // the cluster unchanged. The limit keeps the count within the 8 bits of the lamp's
              // head count; a further head starts a new cluster.
              if (cl.covered != h.covered || cl.tunnel_kind != h.tunnel_kind || cl.painted != h.painted ||
                  cl.count >= kMostHeads) {
                continue;
              }
              const float ax = cl.anchor[0] - p[0], ay = cl.anchor[1] - p[1], az = cl.anchor[2] - p[2];
              if (std::sqrt(ax * ax + ay * ay + az * az) < kMergeDistance) {
                found = k;
                break;
              }
            }
          }
        }
      }
    }
    if (found) {
      auto& cl = clusters[*found];
      for (std::size_t i = 0; i < 3; ++i) {
        cl.position[i] += p[i];
        cl.colour[i] += h.colour[i];
      }
      cl.height += h.height;
      ++cl.count;
      continue;
    }
    if (finite) {
      cells[{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])}].push_back(static_cast<std::uint32_t>(clusters.size()));
    }
    clusters.push_back({p, p, h.colour, h.height, h.covered, h.tunnel_kind, h.painted, 1});
  }

  std::vector<StreetLamp> out;
  out.reserve(clusters.size());
  for (const auto& cl : clusters) {
    const auto n = static_cast<float>(cl.count);
    StreetLamp l;
    for (std::size_t i = 0; i < 3; ++i) {
      l.position[i] = cl.position[i] / n;
      l.colour[i] = cl.colour[i] / n;
    }
    l.height = cl.height / n;
    l.heads = static_cast<std::uint8_t>(cl.count);
    l.covered = cl.covered;
    l.tunnel_kind = cl.tunnel_kind;
    l.painted = cl.painted;
    if (cl.painted != 0) {
      l.radius = kPaintedRadius;
    } else {
      // A height of 6 gives 15, two heads raise that to about 21.2, and four to 30. One head alone
      // stays between 10 and 30, and no lamp exceeds 36.
      float r = std::min(30.0f, std::max(10.0f, 1.5f * l.height + 6.0f));
      if (cl.count >= 2) r *= std::sqrt(n);
      l.radius = std::min(r, 36.0f);
    }
    out.push_back(l);
  }
  return out;
}

bool crp_night_materials(const kvq_assets::track::TrackAssets& track) {
  for (const auto& e : track.crp.levels) {
    if (!e.is_tag(crp::tag_code("RMth"))) continue;
    const auto data = crp::crp_entry_data(e, track.crp_bytes);
    if (!data) continue;
    // Steps through whole 4-byte words, so up to three bytes left at the end are ignored.
    for (std::size_t o = 0; o + 4 <= data->size(); o += 4) {
      const std::uint32_t w = kvq_formats::bytes::le_u32(*data, o);
      if (w == 0x8002 || w == 0x8003 || w == 0x8011) return true;
    }
  }
  return false;
}

std::vector<StreetLamp> place_street_lamps(const LampSources& in) {
  std::vector<LampHead> heads;
  if (in.world != nullptr) flare_heads(in, heads);
  painted_heads(in, heads);
  auto lamps = merge_lamp_heads(std::move(heads));
  std::uint64_t tunnel = 0, merged = 0;
  for (const auto& l : lamps) {
    // The covered mark is 0 or 1, so the sum counts covered lamps, painted ones included.
    tunnel += l.covered;
    merged += l.heads;
  }
  const bool night = in.track != nullptr && crp_night_materials(*in.track);
  KVQ_INFO("street lamps (ENHANCEMENT E23)", field("lamps", lamps.size()), field("tunnel", tunnel),
           field("heads", merged), field("night", night));
  return lamps;
}

}  // namespace kvq_game::lamps
