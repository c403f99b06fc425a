/*
 * Smooths coarse meshes by cutting triangles into finer ones and moving the new points onto a
 * curve. round_part_mesh bends triangles about the x axis, as for a wheel, while curve_part_mesh
 * fits a cubic patch to the corner normals; rounding_part_class sorts parts into classes by name.
 * Both refiners use barycentric_grid with grid_triangle_indices, whose point orders must agree.
 * Both also record, for each new vertex and in the same order, its three source vertices and
 * weights, which barycentric_points can apply to another set of positions.
 */
#include "kvq_assets/round.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/geometry.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_assets::round {
namespace {

using mesh::MeshData;
using mesh::MeshVertex;
using Vec3 = kvq_base::geometry::Vec3;

constexpr float kTwoPi = 6.2831855f;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Unit length, or zero when the reciprocal length is not a positive finite float.
Vec3 unit_or_zero(const Vec3& a) {
  const float r = 1.0f / std::sqrt(dot(a, a));
  if (!(r > 0.0f) || !std::isfinite(r)) return {0.0f, 0.0f, 0.0f};
  return mul(a, r);
}

template <std::size_t N>
std::array<float, N> weighted(const std::array<std::array<float, N>, 3>& v,
                              const std::array<float, 3>& w) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = v[0][i] * w[0] + v[1][i] * w[1] + v[2][i] * w[2];
  return out;
}

// uv and colour of a grid vertex: the weighted sums of the corners'.
void blend_attributes(MeshVertex& out, const std::array<const MeshVertex*, 3>& c,
                      const std::array<float, 3>& w) {
  out.uv = weighted<2>({c[0]->uv, c[1]->uv, c[2]->uv}, w);
  out.colour = weighted<4>({c[0]->colour, c[1]->colour, c[2]->colour}, w);
}

// Whether every index names a vertex of the mesh.
bool indices_inside(const MeshData& m) {
  return std::all_of(m.indices.begin(), m.indices.end(),
                     [&](std::uint32_t i) { return i < m.vertices.size(); });
}

// Here t is an offset into the index list, not a triangle number. Each copied corner gets weight 1
// on itself, so sources stays in step with vertices.
void copy_triangle(RoundedMesh& out, const MeshData& m, std::size_t t) {
  const auto b = static_cast<std::uint32_t>(out.mesh.vertices.size());
  SourceWeights src{{m.indices[t], m.indices[t + 1], m.indices[t + 2]}, {}};
  for (int k = 0; k < 3; ++k) {
    out.mesh.vertices.push_back(m.vertices[m.indices[t + k]]);
    SourceWeights s = src;
    s.weights[k] = 1.0f;
    out.sources.push_back(s);
    out.mesh.indices.push_back(b + static_cast<std::uint32_t>(k));
  }
}

std::int32_t quantise(float v) {
  const float s = std::round(v * 10000.0f);
  if (std::isnan(s)) return 0;
  // Converting an out-of-range float to an integer is undefined, so such values are clamped first.
  // The bound is 2^31 because the largest 32-bit integer has no exact float.
  if (s >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (s < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(s);
}

std::array<std::int32_t, 3> quantise(const Vec3& p) {
  return {quantise(p[0]), quantise(p[1]), quantise(p[2])};
}

// Polar view of one triangle about the x axis.
struct Polar {
  std::array<float, 3> x{}, r{}, angle{};
  std::array<bool, 3> valid{};
  int first_valid = -1;
  float span = 0;  // largest minus smallest angle of the valid corners
  bool arc = false;
};

// Takes an offset into the index list. A triangle counts as an arc when its corners span at most
// 1.05 radians, about 60 degrees. Wider ones, such as a cap running across the axis, are left
// flat.
Polar polar_of(const MeshData& m, std::size_t t) {
  Polar p;
  std::array<float, 3> theta{};
  for (int k = 0; k < 3; ++k) {
    const Vec3& pos = m.vertices[m.indices[t + k]].position;
    p.x[k] = pos[0];
    p.r[k] = std::hypot(pos[1], pos[2]);
    theta[k] = std::atan2(pos[2], pos[1]);
    // A corner this close to the axis has no meaningful angle, so it is left out of the span.
    p.valid[k] = p.r[k] > 0.001f;
    if (p.valid[k] && p.first_valid < 0) p.first_valid = k;
  }
  if (p.first_valid < 0) return p;
  const float c = theta[p.first_valid];
  float lo = std::numeric_limits<float>::infinity();
  float hi = -lo;
  for (int k = 0; k < 3; ++k) {
    // Brings each angle within half a turn of the first valid one. With corners at 3.1 and -3.1
    // the second becomes 3.183, so the span is 0.083 and not 6.2.
    p.angle[k] = theta[k] - std::round((theta[k] - c) / kTwoPi) * kTwoPi;
    if (!p.valid[k]) continue;
    lo = std::min(lo, p.angle[k]);
    hi = std::max(hi, p.angle[k]);
  }
  p.span = hi - lo;
  p.arc = p.span <= 1.05f;
  return p;
}

}  // namespace

// Strips side, number and variant letter from the end, then compares the rest as a whole:
// "Light2a" and "HeadLightLeft" are curved, "Lights" is not. The radial flag outranks the name.
std::uint8_t rounding_part_class(std::string_view name, bool radial) {
  if (radial) return kRadial;
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  // The side word counts only at the very end, so in "LightLeft2" it stays on and the name matches
  // nothing.
  if (name.size() >= 4 && name.ends_with("Left")) {
    name.remove_suffix(4);
  } else if (name.size() >= 5 && name.ends_with("Right")) {
    name.remove_suffix(5);
  }
  while (!name.empty() && is_digit(name.back())) name.remove_suffix(1);
  // A single lower-case letter goes only when a digit precedes it, which keeps the last letter of
  // a plain word.
  if (name.size() >= 2 && name.back() >= 'a' && name.back() <= 'z' &&
      is_digit(name[name.size() - 2])) {
    name.remove_suffix(1);
    while (!name.empty() && is_digit(name.back())) name.remove_suffix(1);
  }
  for (std::string_view curved :
       {"Light", "Steer", "Siren", "Exhaust", "GtMirror", "HeadLight", "SideMirror"}) {
    if (name == curved) return kCurved;
  }
  return kUnrefined;
}

// Lists the (n + 1)(n + 2) / 2 weight triples that divide a triangle's sides into n. Row i moves
// towards corner 2 and column j towards corner 1, so the list starts at corner 0 and ends at
// corner 2. n = 2 gives 6 points.
std::vector<std::array<float, 3>> barycentric_grid(std::uint32_t n) {
  std::vector<std::array<float, 3>> out;
  if (n == 0) return out;
  const auto fn = static_cast<float>(n);
  for (std::uint32_t i = 0; i <= n; ++i) {
    for (std::uint32_t j = 0; j <= n - i; ++j) {
      const float a = static_cast<float>(j) / fn;
      const float b = static_cast<float>(i) / fn;
      out.push_back({1.0f - a - b, a, b});
    }
  }
  return out;
}

void grid_triangle_indices(std::uint32_t n, std::uint32_t first, std::vector<std::uint32_t>& out) {
  auto v = [&](std::uint32_t i, std::uint32_t j) {
    // Rows shorten by one point each, hence the subtracted term: for n = 2 they start at 0, 3 and
    // 5.
    return first + i * (n + 1) - i * (i - 1) / 2 + j;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n - i; ++j) {
      // Adds n * n triangles wound like the source. For n = 2 they are 0,1,3, then 1,4,3, then
      // 1,2,4 and 3,4,5. The second kind, pointing the other way, does not exist at the end of a
      // row.
      out.insert(out.end(), {v(i, j), v(i, j + 1), v(i + 1, j)});
      if (i + j + 1 < n) out.insert(out.end(), {v(i, j + 1), v(i + 1, j + 1), v(i + 1, j)});
    }
  }
}

// Bends arc triangles onto circles about the x axis and copies the rest. An empty result means the
// mesh needs no change or cannot be used.
std::optional<RoundedMesh> round_part_mesh(const MeshData& m, std::uint32_t segments,
                                           std::uint32_t level_cap) {
  if (m.indices.size() < 3 || !indices_inside(m)) return std::nullopt;
  const std::size_t triangles = m.indices.size() / 3;
  std::vector<Polar> polar(triangles);
  std::vector<float> radii;
  for (std::size_t t = 0; t < triangles; ++t) {
    polar[t] = polar_of(m, 3 * t);
    if (polar[t].arc) radii.insert(radii.end(), polar[t].r.begin(), polar[t].r.end());
  }
  // Without an arc triangle there is nothing to round (and no radius to take).
  if (radii.empty()) return std::nullopt;
  std::sort(radii.begin(), radii.end());
  // Takes a radius near the top of the sorted list instead of the largest, so a few stray corners
  // do not set the size: 100 radii give entry 98.
  const float p98 = radii[radii.size() * 49 / 50];

  float span = 0;
  for (Polar& p : polar) {
    if (!p.arc) continue;
    const float outer = std::max({p.r[0], p.r[1], p.r[2]});
    // An arc triangle reaching more than 8% past that radius is taken as not part of the round
    // shape and is copied as it is.
    if (outer > 1.08f * p98) {
      p.arc = false;
      continue;
    }
    // Only triangles near the rim decide how coarse the shape is; those close to the axis can span
    // a wide angle without being coarse.
    if (outer > 0.9f * p98) span = std::max(span, p.span);
  }
  if (span <= 0.0001f) return std::nullopt;
  // With rim triangles spanning 30 degrees, 12 make a full turn; for 48 segments that is 48 / 12 =
  // 4 cuts. The 0.02 keeps rounding noise, such as 4.01, from raising it to 5.
  const float g = std::ceil(static_cast<float>(segments) / (kTwoPi / span) - 0.02f);
  const std::uint32_t level =
      !(g > 0.0f) ? 0 : g >= 4294967296.0f ? UINT32_MAX : static_cast<std::uint32_t>(g);
  if (level < 2) return std::nullopt;
  // All arc triangles use the same n, so two that share an edge divide it at the same fractions.
  const std::uint32_t n = std::min(level, level_cap);
  const auto grid = barycentric_grid(n);

  RoundedMesh out;
  for (std::size_t t = 0; t < triangles; ++t) {
    const Polar& p = polar[t];
    if (!p.arc) {
      copy_triangle(out, m, 3 * t);
      continue;
    }
    const auto b = static_cast<std::uint32_t>(out.mesh.vertices.size());
    const std::array<std::uint32_t, 3> ix{m.indices[3 * t], m.indices[3 * t + 1],
                                          m.indices[3 * t + 2]};
    const std::array<const MeshVertex*, 3> c{&m.vertices[ix[0]], &m.vertices[ix[1]],
                                             &m.vertices[ix[2]]};
    std::array<float, 3> a{}, q{}, tt{};
    for (int k = 0; k < 3; ++k) {
      const Vec3& nk = c[k]->normal;
      const float ck = std::cos(p.angle[k]);
      const float sk = std::sin(p.angle[k]);
      a[k] = nk[0];
      // Splits each normal into parts along the axis, outwards and around, measured at its own
      // corner's angle. Blending these and turning them back at the new angle keeps an outward
      // normal outward all along the arc.
      q[k] = nk[1] * ck + nk[2] * sk;
      tt[k] = nk[2] * ck - nk[1] * sk;
    }
    for (const auto& w : grid) {
      float wsum = 0;
      float wangle = 0;
      for (int k = 0; k < 3; ++k) {
        // A corner on the axis adds no angle, so the sum is divided by the weight of the others.
        // At that corner itself the weight is 0, and the first valid angle stands in.
        if (!p.valid[k]) continue;
        wsum += w[k];
        wangle += w[k] * p.angle[k];
      }
      const float phi = wsum > 0.000001f ? wangle / wsum : p.angle[p.first_valid];
      // The radius is blended apart from the angle. Between two corners of equal radius the new
      // points thus lie on the circle, not on the chord.
      const float rho = w[0] * p.r[0] + w[1] * p.r[1] + w[2] * p.r[2];
      const float x = w[0] * p.x[0] + w[1] * p.x[1] + w[2] * p.x[2];
      const float cp = std::cos(phi);
      const float sp = std::sin(phi);
      MeshVertex v;
      v.position = {x, rho * cp, rho * sp};
      const float A = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
      const float Q = w[0] * q[0] + w[1] * q[1] + w[2] * q[2];
      const float T = w[0] * tt[0] + w[1] * tt[1] + w[2] * tt[2];
      const Vec3 normal{A, Q * cp - T * sp, Q * sp + T * cp};
      const float len2 = dot(normal, normal);
      v.normal = len2 > 1e-12f ? mul(normal, 1.0f / std::sqrt(len2)) : c[0]->normal;
      blend_attributes(v, c, w);
      out.mesh.vertices.push_back(v);
      out.sources.push_back({ix, w});
    }
    grid_triangle_indices(n, b, out.mesh.indices);
  }
  // The offset is not measured on this path.
  out.max_offset = 0;
  return out;
}

// The result depends on which end is a and which is b, so keys must be built with the smaller
// point first, as both users below do.
std::size_t EdgeKeyHash::operator()(const EdgeKey& k) const noexcept {
  std::size_t h = 0xcbf29ce484222325ull;
  for (const auto& p : {k.a, k.b}) {
    for (std::int32_t v : p) {
      h ^= static_cast<std::uint32_t>(v);
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// An edge is soft only when exactly two triangles share it and their normals agree. Open borders,
// edges shared by three or more, unknown edges and those of zero length all count as hard.
bool is_hard_edge(const EdgeMap& edges, const Vec3& p, const Vec3& q) {
  auto ka = quantise(p);
  auto kb = quantise(q);
  if (ka == kb || edges.empty()) return true;
  if (kb < ka) std::swap(ka, kb);
  const auto it = edges.find(EdgeKey{ka, kb});
  if (it == edges.end() || it->second.count != 2) return true;
  return it->second.hard;
}

// Replaces each triangle by a cubic patch that bulges with its corner normals, keeping hard edges
// straight. Gives nothing when the input cannot be used or the result would barely differ from the
// flat mesh.
std::optional<RoundedMesh> curve_part_mesh(const MeshData& m, std::uint32_t level,
                                           float crease_cosine) {
  if (level < 2 || m.indices.size() < 3 || !indices_inside(m)) return std::nullopt;
  const std::size_t triangles = m.indices.size() / 3;
  auto vertex = [&](std::size_t t, int k) -> const MeshVertex& {
    return m.vertices[m.indices[3 * t + static_cast<std::size_t>(k)]];
  };

  // Keyed by snapped position and not by index, so triangles that have their own copies of a
  // vertex still find their shared edge.
  EdgeMap edges;
  for (std::size_t t = 0; t < triangles; ++t) {
    for (int side = 0; side < 3; ++side) {
      const MeshVertex* e0 = &vertex(t, side);
      const MeshVertex* e1 = &vertex(t, (side + 1) % 3);
      auto ka = quantise(e0->position);
      auto kb = quantise(e1->position);
      if (ka == kb) continue;
      if (kb < ka) {
        std::swap(ka, kb);
        // The vertices swap along with the keys, so that normal_a always belongs to the smaller
        // point, whichever way the triangle runs.
        std::swap(e0, e1);
      }
      auto [it, fresh] = edges.try_emplace(EdgeKey{ka, kb});
      EdgeRecord& rec = it->second;
      if (fresh) {
        rec.normal_a = e0->normal;
        rec.normal_b = e1->normal;
      }
      ++rec.count;
      // Compares the normals at both ends with those of the first triangle. At a crease_cosine of
      // 0.5, unit normals 90 degrees apart have a product of 0 and make the edge hard.
      if (rec.count >= 2 && (crease_cosine > dot(e0->normal, rec.normal_a) ||
                             crease_cosine > dot(e1->normal, rec.normal_b))) {
        rec.hard = true;
      }
    }
  }

  const auto grid = barycentric_grid(level);
  RoundedMesh out;
  for (std::size_t t = 0; t < triangles; ++t) {
    const std::array<const MeshVertex*, 3> c{&vertex(t, 0), &vertex(t, 1), &vertex(t, 2)};
    const Vec3& p0 = c[0]->position;
    const Vec3& p1 = c[1]->position;
    const Vec3& p2 = c[2]->position;
    const std::array<Vec3, 3> mn{unit_or_zero(c[0]->normal), unit_or_zero(c[1]->normal),
                                 unit_or_zero(c[2]->normal)};
    // unit_or_zero returns length 1 or 0, so this finds corners without a usable normal. Such
    // triangles, and those with almost no area, are copied flat.
    const bool flat_corner = std::any_of(mn.begin(), mn.end(),
                                         [](const Vec3& n) { return dot(n, n) < 0.5f; });
    if (length(cross(sub(p1, p0), sub(p2, p0))) < 1e-10f || flat_corner) {
      copy_triangle(out, m, 3 * t);
      continue;
    }
    const std::array<Vec3, 3> P{p0, p1, p2};
    const std::array<bool, 3> hard{is_hard_edge(edges, p0, p1), is_hard_edge(edges, p1, p2),
                                   is_hard_edge(edges, p2, p0)};
    // Control point next to corner i on the side towards corner j.
    auto control = [&](int i, int j, bool h) {
      // On a soft side the point a third of the way along is moved into the plane touching corner
      // i. From (0,0,0) to (3,0,0) with normal (0.6,0.8,0), w is 1.8 and the point is
      // (0.64,-0.48,0). On a hard side it stays at (1,0,0).
      const float w = h ? 0.0f : dot(sub(P[j], P[i]), mn[i]);
      return mul(sub(add(mul(P[i], 2.0f), P[j]), mul(mn[i], w)), 1.0f / 3.0f);
    };
    const Vec3 b01 = control(0, 1, hard[0]), b10 = control(1, 0, hard[0]);
    const Vec3 b12 = control(1, 2, hard[1]), b21 = control(2, 1, hard[1]);
    const Vec3 b20 = control(2, 0, hard[2]), b02 = control(0, 2, hard[2]);
    const Vec3 e = mul(add(add(add(add(add(b01, b10), b12), b21), b20), b02), 1.0f / 6.0f);
    const Vec3 v = mul(add(add(p0, p1), p2), 1.0f / 3.0f);
    // Pushes the middle out by half the distance between the mean of the side points and the mean
    // of the corners. When all sides are straight the two agree and the patch stays flat.
    const Vec3 centre = add(e, mul(sub(e, v), 0.5f));
    auto side_normal = [&](int i, int j, bool h) {
      const Vec3 sum = add(mn[i], mn[j]);
      if (h) return unit_or_zero(sum);
      const Vec3 d = sub(P[j], P[i]);
      // Mirrors the summed normal across the plane perpendicular to the side, which lets normals
      // follow a bend. For d = (2,0,0) and sum = (1,1,0), k is 1 and the result points along
      // (-1,1,0). The lower bound avoids dividing by zero.
      const float k = 2.0f * dot(d, sum) / std::max(dot(d, d), 1e-12f);
      return unit_or_zero(sub(sum, mul(d, k)));
    };
    const Vec3 s01 = side_normal(0, 1, hard[0]);
    const Vec3 s12 = side_normal(1, 2, hard[1]);
    const Vec3 s20 = side_normal(2, 0, hard[2]);

    const auto b = static_cast<std::uint32_t>(out.mesh.vertices.size());
    const std::array<std::uint32_t, 3> ix{m.indices[3 * t], m.indices[3 * t + 1],
                                          m.indices[3 * t + 2]};
    for (const auto& w : grid) {
      const float w0 = w[0], w1 = w[1], w2 = w[2];
      // A corner has one weight of 1, so it keeps its position. Along a side the opposite weight
      // is 0, so only that side's two corners and two control points count.
      Vec3 pos = add(add(mul(p0, w0 * w0 * w0), mul(p1, w1 * w1 * w1)), mul(p2, w2 * w2 * w2));
      Vec3 mid = add(add(add(add(add(mul(b01, w0 * w0 * w1), mul(b10, w0 * w1 * w1)),
                                 mul(b12, w1 * w1 * w2)),
                             mul(b21, w1 * w2 * w2)),
                         mul(b20, w2 * w2 * w0)),
                     mul(b02, w2 * w0 * w0));
      // The factors 3 and 6 make the weights add up to 1: at the middle they are 3/27 for corners,
      // 18/27 for sides and 6/27 for the centre.
      pos = add(add(pos, mul(mid, 3.0f)), mul(centre, 6.0f * w0 * w1 * w2));
      Vec3 normal = add(add(add(add(add(mul(mn[0], w0 * w0), mul(mn[1], w1 * w1)),
                                    mul(mn[2], w2 * w2)),
                                mul(s01, w0 * w1)),
                            mul(s12, w1 * w2)),
                        mul(s20, w2 * w0));
      const float len2 = dot(normal, normal);
      // If the quadratic blend cancels out, the plain weighted corner normals are used instead.
      normal = len2 > 1e-12f
                   ? mul(normal, 1.0f / std::sqrt(len2))
                   : unit_or_zero(add(add(mul(mn[0], w0), mul(mn[1], w1)), mul(mn[2], w2)));
      MeshVertex vert;
      vert.position = pos;
      vert.normal = normal;
      blend_attributes(vert, c, w);
      out.mesh.vertices.push_back(vert);
      out.sources.push_back({ix, w});
      const Vec3 flat = add(add(mul(p0, w0), mul(p1, w1)), mul(p2, w2));
      // Measures how far the patch leaves the flat triangle at this point. Copied triangles add
      // nothing to the maximum.
      const float offset = length(sub(pos, flat));
      if (offset > out.max_offset) out.max_offset = offset;
    }
    grid_triangle_indices(level, b, out.mesh.indices);
  }
  // Below this distance the finer mesh is dropped, which also covers the case where all triangles
  // were copied.
  if (out.max_offset < 0.002f) return std::nullopt;
  return out;
}

// Appends one point per source, in order, keeping what out already holds. The points lie on the
// flat source triangles, since only the weights are applied and not the bending.
void barycentric_points(std::span<const SourceWeights> sources,
                        std::span<const std::array<float, 3>> points,
                        std::vector<std::array<float, 3>>& out) {
  out.reserve(out.size() + sources.size());
  for (const SourceWeights& s : sources) {
    for (std::uint32_t i : s.vertices) {
      // All three indices are checked before any is used, even those whose weight is 0.
      if (i >= points.size()) kvq_base::panic("rounded vertex names a point beyond the list");
    }
    const auto& w = s.weights;
    Vec3 p = add(mul(points[s.vertices[0]], w[0]), mul(points[s.vertices[1]], w[1]));
    out.push_back(add(p, mul(points[s.vertices[2]], w[2])));
  }
}

}  // namespace kvq_assets::round
