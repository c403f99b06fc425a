/*
 * Estimates the directional light baked into a track's vertex colours. Triangles become samples of
 * world normal and brightness, kept apart for ground and everything else; the latter are grouped
 * by normal direction into bins. A grid search over sun angles then regresses bin brightness
 * against the Lambert term and keeps the direction with the highest r squared. The ground takes no
 * part in that search: its samples only give a brightness factor relative to the fitted light.
 * State passes through arguments and results, so the calls share nothing.
 */
#include "kvq_world/bake_light.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>
#include <unordered_map>

#include "kvq_base/numeric.hpp"

namespace kvq_game::bake_light {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr std::size_t kMinBinFaces = 20;
constexpr std::size_t kMinBins = 10;

// m[0] to m[2] are the images of the axes and m[3] is the position, so this suits points, not
// directions.
Vec3 transform(const kvq_assets::track::Matrix4& m, const std::array<float, 3>& p) noexcept {
  Vec3 out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
  return out;
}

// Plain < is no valid ordering once a NaN is present, and std::nth_element needs one; the total
// order ranks NaNs too.
bool total_less(float a, float b) noexcept { return std::strong_order(a, b) < 0; }

// The element at floor((count - 1) * q) of the values in IEEE total order.
float quantile_of(std::vector<float>& values, float q) {
  // The list must not be empty, as size() - 1 would wrap. With 20 values and q = 0.5, 19 * 0.5 =
  // 9.5 gives index 9, the tenth smallest. The caller's list is left reordered.
  const float at = static_cast<float>(values.size() - 1) * q;
  const auto k = std::min(values.size() - 1, kvq_base::saturating_cast<std::size_t>(std::floor(at)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(), total_less);
  return values[k];
}

struct Bin {
  Vec3 normal{};
  float statistic = 0;
  float weight = 0;
};

// The weighted statistics of x against the bins' brightness, in double.
struct Regression {
  double sum_w = 0, mean_x = 0, mean_y = 0, var_x = 0, var_y = 0, cov = 0;
  // A covariance of 0 or less means that faces turned to the light are not brighter, so such a
  // direction scores 0 however strong the relation. The variance limits keep score() from dividing
  // by almost nothing.
  bool usable() const noexcept { return sum_w > 0 && cov > 0 && var_y > 1e-12 && var_x > 1e-12; }
  double score() const noexcept { return usable() ? cov * cov / (var_x * var_y) : 0.0; }
};

template <class X>
Regression regress(std::span<const Bin> bins, X&& x_of) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const Bin& b : bins) {
    const double x = x_of(b.normal);
    const double y = b.statistic;
    const double w = b.weight;
    sw += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    syy += w * y * y;
    sxy += w * x * y;
  }
  Regression r;
  r.sum_w = sw;
  // No bins, or a weight sum that is NaN, leaves the means and variances at 0, which usable()
  // rejects.
  if (!(sw > 0)) return r;
  r.mean_x = sx / sw;
  r.mean_y = sy / sw;
  r.var_x = sxx / sw - r.mean_x * r.mean_x;
  r.var_y = syy / sw - r.mean_y * r.mean_y;
  r.cov = sxy / sw - r.mean_x * r.mean_y;
  return r;
}

// The unit vector towards a sun at azimuth a and elevation e (degrees).
std::array<double, 3> towards_light(double a, double e) noexcept {
  // Azimuth 0 at elevation 0 gives (0, 0, -1): this is the opposite of light_direction, which
  // gives the way the light travels. The two must change together.
  const double ar = a * kDegree, er = e * kDegree;
  return {-std::sin(ar) * std::cos(er), std::sin(er), -std::cos(ar) * std::cos(er)};
}

double lambert(const Vec3& n, const std::array<double, 3>& l) noexcept {
  return std::max(double{n[0]} * l[0] + double{n[1]} * l[1] + double{n[2]} * l[2], 0.0);
}

std::vector<Bin> summarise_bins(std::span<const BakeSample> samples, float q) {
  std::unordered_map<std::uint64_t, std::vector<float>> by_key;
  for (const BakeSample& s : samples) {
    // Bins are 15 degrees of azimuth, measured from +z towards +x, by 0.1 of normal height.
    // Azimuth indices can be negative: -20 degrees falls in bin -2.
    const float deg = static_cast<float>(std::atan2(s.normal[0], s.normal[2]) * (180.0f / std::numbers::pi_v<float>));
    const auto az = kvq_base::saturating_cast<std::int32_t>(std::floor(deg / 15.0f));
    const auto h = kvq_base::saturating_cast<std::int32_t>(std::floor((s.normal[1] + 1.0f) / 0.1f));
    // Going through uint32 stops a negative index from spreading its sign bits over the other half
    // of the key; the casts below undo this.
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(az)} << 32) | static_cast<std::uint32_t>(h);
    by_key[key].push_back(s.luminance);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> keys;
  keys.reserve(by_key.size());
  for (const auto& [key, values] : by_key) {
    keys.emplace_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32)),
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(key)));
  }
  // The map's iteration order is unspecified; sorting fixes the order of the floating-point sums,
  // and with it the exact result.
  std::sort(keys.begin(), keys.end());
  std::vector<Bin> bins;
  for (const auto& [az, h] : keys) {
    auto& values = by_key[(std::uint64_t{static_cast<std::uint32_t>(az)} << 32) | static_cast<std::uint32_t>(h)];
    if (values.size() < kMinBinFaces) continue;
    Bin b;
    b.statistic = quantile_of(values, q);
    // The bin's centre stands for all its normals: h = 15 gives 15.5 * 0.1 - 1 = 0.55. A normal
    // straight up lands in h = 20, whose centre of 1.05 has to be clamped to 1.
    const float y = std::clamp((static_cast<float>(h) + 0.5f) * 0.1f - 1.0f, -1.0f, 1.0f);
    const float r = std::sqrt(std::max(1.0f - y * y, 0.0f));
    const double azimuth = (static_cast<double>(az) + 0.5) * 15.0 * kDegree;
    b.normal = {static_cast<float>(std::sin(azimuth)) * r, y, static_cast<float>(std::cos(azimuth)) * r};
    // The square root damps large bins: 400 faces weigh 20, not twenty times as much as 20 faces,
    // which weigh about 4.5.
    b.weight = std::sqrt(static_cast<float>(values.size()));
    bins.push_back(b);
  }
  return bins;
}

}  // namespace

std::vector<TrackMaterial> track_materials(std::span<const kvq_formats::crp::CrpMaterial> materials) {
  std::vector<TrackMaterial> out;
  out.reserve(materials.size());
  for (const auto& m : materials) {
    TrackMaterial t;
    // The name is unpacked lowest byte first, the order in which is_shadow_decal compares it.
    for (std::size_t i = 0; i < 4; ++i) t.name[i] = static_cast<std::uint8_t>(m.head_12 >> (8 * i));
    t.flags = m.head_0[0];
    out.push_back(t);
  }
  return out;
}

const TrackMaterial* material_at(std::span<const TrackMaterial> materials, std::uint16_t index) noexcept {
  // Null for an index past the list; collect_bake_samples then treats the face as neither decal
  // nor ground.
  return index < materials.size() ? &materials[index] : nullptr;
}

bool is_shadow_decal(const TrackMaterial* material) noexcept {
  return material != nullptr && material->name == std::array<std::uint8_t, 4>{'s', 'h', '8', '0'};
}

Vec3 light_direction(float azimuth, float elevation) noexcept {
  const double a = double{azimuth} * kDegree, e = double{elevation} * kDegree;
  return {static_cast<float>(std::sin(a) * std::cos(e)), static_cast<float>(-std::sin(e)),
          static_cast<float>(std::cos(a) * std::cos(e))};
}

BakeSamples collect_bake_samples(std::span<const kvq_assets::track::TrackPart> meshes,
                                 std::span<const TrackMaterial> materials) {
  BakeSamples out;
  for (const auto& part : meshes) {
    if (part.lods.empty()) continue;
    // Only the first level of detail is read, so one surface is not counted once per level.
    for (const auto& sub : part.lods.front().meshes) {
      const TrackMaterial* material = material_at(materials, sub.group);
      if (is_shadow_decal(material)) continue;
      const bool ground = material != nullptr && material->ground();
      auto& list = ground ? out.ground : out.other;
      const auto& vertices = sub.mesh.vertices;
      const auto& indices = sub.mesh.indices;
      for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        // A bad index drops its own triangle, not the rest of the mesh.
        if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() || indices[i + 2] >= vertices.size()) {
          continue;
        }
        const auto& v0 = vertices[indices[i]];
        const auto& v1 = vertices[indices[i + 1]];
        const auto& v2 = vertices[indices[i + 2]];
        const Vec3 p0 = transform(part.transform, v0.position);
        const Vec3 p1 = transform(part.transform, v1.position);
        const Vec3 p2 = transform(part.transform, v2.position);
        const Vec3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const Vec3 e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The cross product's length is twice the area, so triangles under 0.0001 square units go
        // before the division below; the negated test drops NaN lengths as well.
        if (!(len >= 0.0002f)) continue;
        for (float& c : n) c /= len;
        const Vec3 sum{v0.normal[0] + v1.normal[0] + v2.normal[0], v0.normal[1] + v1.normal[1] + v2.normal[1],
                       v0.normal[2] + v1.normal[2] + v2.normal[2]};
        const float sum_len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        // Winding alone does not settle which side faces out: the summed vertex normals decide.
        // Where they cancel out, ground is turned upwards and other faces keep their winding.
        bool flip = false;
        if (sum_len > 0.001f) {
          flip = n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2] < 0.0f;
        } else {
          flip = ground && n[1] < 0.0f;
        }
        if (flip) n = {-n[0], -n[1], -n[2]};
        const float r = (v0.colour[0] + v1.colour[0] + v2.colour[0]) / 3.0f;
        const float g = (v0.colour[1] + v1.colour[1] + v2.colour[1]) / 3.0f;
        const float b = (v0.colour[2] + v1.colour[2] + v2.colour[2]) / 3.0f;
        BakeSample s;
        s.normal = n;
        // The Rec. 601 luma weights add up to 1, so a grey keeps its value; (1, 0.5, 0) gives
        // 0.5925.
        s.luminance = 0.299f * r + 0.587f * g + 0.114f * b;
        s.centroid = {(p0[0] + p1[0] + p2[0]) / 3.0f, (p0[1] + p1[1] + p2[1]) / 3.0f, (p0[2] + p1[2] + p2[2]) / 3.0f};
        list.push_back(s);
      }
    }
  }
  return out;
}

std::optional<BakeFit> bake_fit(std::span<const BakeSample> samples, float quantile) {
  const std::vector<Bin> bins = summarise_bins(samples, quantile);
  if (bins.size() < kMinBins) return std::nullopt;

  // Only a score above 0 replaces the start values, so with no usable direction both angles stay 0
  // and a fit is still returned. Callers must check the slope.
  double best = 0;
  int best_azimuth = 0, best_elevation = 0;
  for (int i = 0; i < 120; ++i) {
    const int a = -180 + 3 * i;
    // Elevations run from 3 to 87 degrees; at 90 every azimuth would give the same vector. On
    // equal scores the first direction tried wins.
    for (int j = 1; j <= 29; ++j) {
      const int e = 3 * j;
      const auto l = towards_light(a, e);
      const double score = regress(bins, [&](const Vec3& n) { return lambert(n, l); }).score();
      if (score > best) {
        best = score;
        best_azimuth = a;
        best_elevation = e;
      }
    }
  }

  BakeFit fit;
  const auto l = towards_light(best_azimuth, best_elevation);
  const Regression at_best = regress(bins, [&](const Vec3& n) { return lambert(n, l); });
  if (at_best.usable()) {
    // Least-squares line through the weighted means: cov 0.04 and var_x 0.08 give slope 0.5, and
    // means of 0.5 and 0.6 then give intercept 0.35.
    const double slope = at_best.cov / at_best.var_x;
    fit.slope = static_cast<float>(slope);
    fit.intercept = static_cast<float>(at_best.mean_y - slope * at_best.mean_x);
  }
  // The score of a light straight overhead, a baseline against which r2 can be judged.
  fit.r2_overhead = static_cast<float>(
      regress(bins, [](const Vec3& n) { return std::max(static_cast<double>(n[1]), 0.0); }).score());
  fit.bins = bins.size();
  // Counts all samples given, including those in bins too small to be used.
  fit.faces = samples.size();
  fit.azimuth = static_cast<float>(best_azimuth);
  fit.elevation = static_cast<float>(best_elevation);
  fit.direction = light_direction(fit.azimuth, fit.elevation);
  fit.r2 = static_cast<float>(best);
  return fit;
}

std::optional<BakeLight> fit_bake_light(std::span<const kvq_assets::track::TrackPart> meshes,
                                        std::span<const TrackMaterial> materials) {
  BakeSamples samples = collect_bake_samples(meshes, materials);
  const auto fit = bake_fit(samples.other, 0.5f);
  // Written so that a NaN slope is refused along with zero and negative ones.
  if (!fit || !(fit->slope > 0)) return std::nullopt;
  const Vec3 to_light{-fit->direction[0], -fit->direction[1], -fit->direction[2]};
  float ground = 1.0f;
  if (!samples.ground.empty()) {
    std::vector<float> ratios;
    ratios.reserve(samples.ground.size());
    for (const BakeSample& s : samples.ground) {
      const float lambert_term =
          std::max(s.normal[0] * to_light[0] + s.normal[1] * to_light[1] + s.normal[2] * to_light[2], 0.0f);
      const float lit = lambert_term * fit->slope + fit->intercept;
      // The floor of 0.05 keeps a dark or negative prediction from blowing up the ratio. Luminance
      // 0.6 where 0.5 is predicted gives 1.2.
      ratios.push_back(s.luminance / std::max(lit, 0.05f));
    }
    // A high quantile follows the brighter ground, so darker faces hardly lower the factor; it is
    // never below 0.5, and stays 1 without ground samples.
    ground = std::max(quantile_of(ratios, 0.9f), 0.5f);
  }
  return BakeLight{to_light, fit->intercept, fit->slope, ground};
}

// Unlike fit_bake_light, this hands back the fit whatever its slope, and is empty only when too
// few bins were filled.
std::optional<BakeFit> bake_fit_for_sun(std::span<const kvq_assets::track::TrackPart> meshes,
                                        std::span<const TrackMaterial> materials) {
  const BakeSamples samples = collect_bake_samples(meshes, materials);
  return bake_fit(samples.other, 0.5f);
}

}  // namespace kvq_game::bake_light
