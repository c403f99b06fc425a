/*
 * Pushes two overlapping oriented boxes apart and trades momentum between them. Overlap is found
 * by testing face centres and corners, and the contact normal runs from B toward A throughout. The
 * near-pair routine drives it: it turns both spins into radians per second, separates the boxes,
 * applies an impulse at the last contact found, and repeats while they still touch, up to five
 * passes. The impulse step also records impacts and passes them to the damage code. Spins are
 * turned back into revolutions per second and capped at the end, hit or no hit.
 */
#include "kvq_physics/vehicle/car_hits.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvq_physics/vehicle/damage.hpp"

namespace kvq_physics::vehicle::car_hits {
namespace {

constexpr float kToRadians = 6.2831855f;
constexpr float kToRevolutions = 0.15915491f;

float length(Vec3 v) { return std::sqrt(dot(v, v)); }

// v / |v|, or zero when the length is zero or not finite.
Vec3 unit_or_zero(Vec3 v) {
  const float l = length(v);
  if (l == 0.0f || !std::isfinite(l)) return {};
  return v * (1.0f / l);
}

// The floor keeps a zero mass finite: it yields an inverse mass of about 1,000,000 instead of
// infinity.
float inv(float m) { return 1.0f / std::max(m, 0.000001f); }

// Wheel positions are stored in world space, so they must take the same step as the body or they
// would be left behind.
void move_body(Vehicle& car, Vec3 step) {
  car.position = car.position + step;
  for (Wheel& w : car.wheels) w.world_pos = w.world_pos + step;
}

// The limit is in revolutions per second and applies to each axis separately, so it must be used
// after the spin is converted back from radians.
float spin_cap(const Vehicle& car) {
  if (car.tiny) return 2.25f;
  if (car.smackable && car.collision_mass < 0.75f) return 6.75f;
  return 0.75f;
}

bool inside(const Vehicle& box, Vec3 point) {
  // The transposed orientation expresses the world offset along the box's own axes, where the test
  // is a plain compare with the half extents. A point exactly on a face counts as inside.
  const Vec3 c = mul_transposed(box.orientation, point - box.position);
  return std::fabs(c.x) <= box.half_extents.x && std::fabs(c.y) <= box.half_extents.y &&
         std::fabs(c.z) <= box.half_extents.z;
}

float comp(Vec3 v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

struct Probe {
  bool found = false;
  Vec3 point;
  Vec3 normal;
};

// A face centre of `owner` inside `other`; sign +1 for a face of B (normal
// along B's axis), -1 for a face of A (normal against A's axis).
Probe face_probe(const Vehicle& owner, const Vehicle& other, float normal_sign) {
  static constexpr std::array<std::pair<int, float>, 6> kFaces{
      {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {0, -1.0f}, {1, -1.0f}, {2, -1.0f}}};
  // The first face centre that fits wins, not the deepest, so the order of this table decides
  // between several candidates.
  for (const auto& [k, sign] : kFaces) {
    const Vec3 axis = column(owner.orientation, k);
    const Vec3 p = owner.position + axis * (comp(owner.half_extents, k) * sign);
    if (inside(other, p)) return {true, p, axis * (sign * normal_sign)};
  }
  return {};
}

// A corner of `owner` inside `box`; the normal is an axis of `box`, signed to
// point from B toward A (`owner_is_b` says which body owns the corner).
Probe corner_probe(const Vehicle& owner, const Vehicle& box, bool owner_is_b, float vmax) {
  static constexpr std::array<std::array<float, 3>, 8> kCorners{{{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1},
                                                                 {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}}};
  const Vec3 h = owner.half_extents;
  for (const auto& s : kCorners) {
    const Vec3 p = owner.position + column(owner.orientation, 0) * (s[0] * h.x) +
                   column(owner.orientation, 1) * (s[1] * h.y) + column(owner.orientation, 2) * (s[2] * h.z);
    const Vec3 c = mul_transposed(box.orientation, p - box.position);
    if (!(std::fabs(c.x) <= box.half_extents.x && std::fabs(c.y) <= box.half_extents.y &&
          std::fabs(c.z) <= box.half_extents.z)) {
      continue;
    }
    std::array<Vec3, 3> cand{};
    for (int k = 0; k < 3; ++k) {
      const Vec3 axis = column(box.orientation, k);
      // A corner of B inside A: A's axis, negated on the positive side; a
      // corner of A inside B: B's axis, negated on the negative side.
      const bool negate = owner_is_b ? comp(c, k) > 0.0f : comp(c, k) < 0.0f;
      cand[static_cast<std::size_t>(k)] = negate ? axis * -1.0f : axis;
    }
    int pick = 2;
    // Slow pairs take the axis with the least penetration. With half extents (1, 0.6, 2) and a
    // corner at (0.9, 0.1, 1), the depths are 0.1, 0.5 and 1, so x is picked. Faster pairs take
    // the axis most in line with the corner owner's own velocity, since a fast body may already be
    // deep past the face it came through.
    if (vmax <= 15.0f) {
      const float d0 = box.half_extents.x - std::fabs(c.x);
      const float d1 = box.half_extents.y - std::fabs(c.y);
      const float d2 = box.half_extents.z - std::fabs(c.z);
      pick = (d0 < d1 && d0 < d2) ? 0 : (d1 < d2 ? 1 : 2);
    } else {
      const Vec3 v = owner.velocity;
      const float e0 = std::fabs(dot(cand[0], v));
      const float e1 = std::fabs(dot(cand[1], v));
      const float e2 = std::fabs(dot(cand[2], v));
      pick = (e0 > e1 && e0 > e2) ? 0 : (e1 > e2 ? 1 : 2);
    }
    return {true, p, cand[static_cast<std::size_t>(pick)]};
  }
  return {};
}

// Face centres are tried before corners, and B's points before A's. The sign and flag arguments
// differ per call so that each result has its normal pointing from B to A, which the impulse
// relies on.
Probe find_probe(const Vehicle& a, const Vehicle& b, float vmax) {
  if (Probe p = face_probe(b, a, 1.0f); p.found) return p;
  if (Probe p = face_probe(a, b, -1.0f); p.found) return p;
  if (Probe p = corner_probe(b, a, true, vmax); p.found) return p;
  return corner_probe(a, b, false, vmax);
}

// The new impact on one body: NaN from the division takes the other operand.
float pick_impact(float x, float division) {
  if (std::isnan(division)) return x;
  return std::min(x, division);
}

}  // namespace

BoxContact separate_car_boxes(Vehicle& a, float mass_a, Vehicle& b, float mass_b) {
  // Each body's share is the other's part of the total mass, so the lighter one moves further:
  // masses 1 and 3 give shares 0.75 and 0.25. Two zero masses would divide zero by zero, hence the
  // even split.
  float wa = 0.5f, wb = 0.5f;
  if (!(mass_a == 0.0f && mass_b == 0.0f)) {
    wa = mass_b / (mass_a + mass_b);
    wb = mass_a / (mass_a + mass_b);
  }
  const Vec3 dv = a.velocity - b.velocity;
  // This is the largest single component of the relative velocity, not its length: (9, 9, 9)
  // counts as 9.
  const float vmax = std::max({std::fabs(dv.x), std::fabs(dv.y), std::fabs(dv.z)});
  const float dv_len = length(dv);
  const float s = dv_len == 0.0f ? -1.0f : -1.0f / dv_len;

  BoxContact out;
  Vec3 step_a, step_b;
  // The probe runs before each move, so the point and normal returned belong to the last step that
  // still overlapped. The step vectors are chosen once, on the first overlap, and reused until the
  // boxes are clear or 32 steps are spent.
  for (int step = 0; step < 32; ++step) {
    const Probe p = find_probe(a, b, vmax);
    if (!p.found) break;
    out.point = p.point;
    out.normal = p.normal;
    if (step == 0) {
      out.hit = 1;
      const Vec3 offset = b.position - a.position;
      const Vec3 c = unit_or_zero(offset);
      // Up to 60 units of horizontal relative speed the bodies part along the line between their
      // centres. Above that they do so only if the centres are horizontally apart and A is not
      // heading nearly straight at B (cosine at most 0.85).
      bool centre_line = dv.x * dv.x + dv.z * dv.z <= 3600.0f;
      if (!centre_line && offset.x * offset.x + offset.z * offset.z >= 0.05f &&
          dot(c, unit_or_zero(dv)) <= 0.85f) {
        centre_line = true;
      }
      if (centre_line) {
        step_a = c * (-wa / 32.0f);
        step_b = c * (wb / 32.0f);
      } else {
        // Backs each body along its own velocity. Dividing by the relative speed makes 32 steps
        // change their separation by one unit in total, the same as on the centre line.
        step_a = a.velocity * (s / 32.0f);
        step_b = b.velocity * (s / 32.0f);
      }
    }
    move_body(a, step_a);
    move_body(b, step_b);
  }
  return out;
}

// Expects angular velocities in radians per second, because they are crossed with lever arms to
// get the velocity at the contact point.
PairHit car_pair_impulse(Vehicle& a, float mass_a, Vehicle& b, float mass_b, Vec3 point, Vec3 normal) {
  const Vec3 n = normal;
  const float ia = inv(mass_a);
  const float ib = inv(mass_b);
  const Vec3 ra = point - a.position;
  const Vec3 rb = point - b.position;
  const Vec3 ran = cross(ra, n);
  const Vec3 rbn = cross(rb, n);
  // Each body's inverse inertia is taken as its inverse mass over 6, and the spin updates below
  // use the same figure. The 0.5 doubles j, which the later halving undoes. Two bodies of mass 8
  // closing centrally at 10 give k = 0.125 and j = 80, then 40, so each changes speed by 5 and the
  // closing speed is gone.
  const float k = 0.5f * (ia + ib + dot(ran, ran) * ia / 6.0f + dot(rbn, rbn) * ib / 6.0f);
  const Vec3 ua = a.velocity + cross(a.angular_velocity, ra);
  const Vec3 ub = b.velocity + cross(b.angular_velocity, rb);
  float j = k > 1e-9f ? dot(ub - ua, n) / k : 0.0f;

  // Positive j pushes the bodies apart. The first touch of an undisturbed smackable body takes the
  // magnitude, so it gets a push even if the two are already separating. Otherwise a negative j
  // ends the call before any velocity, impact or damage changes.
  if (a.smackable && !a.disturbed) {
    a.disturbed = true;
    j = std::fabs(j);
  }
  if (b.smackable && !b.disturbed) {
    b.disturbed = true;
    j = std::fabs(j);
  } else if (j < 0.0f) {
    return {};
  }
  if (a.smackable && a.material_class == 16) a.knocked_over = true;
  if (b.smackable && b.material_class == 16) b.knocked_over = true;

  j *= 0.5f;
  if (a.net_car || b.net_car) j *= 0.2f;

  // Taken before the velocities are updated below, since the impact figures must describe the
  // speed at which the bodies met.
  const Vec3 rel = a.velocity - b.velocity;
  const float g = 4.0f * length(rel);
  const float q = (mass_a + mass_b) * dot(rel, n);

  float imp_a = 9.0f;
  if (mass_a < 3.0f && a.smackable) {
    imp_a = pick_impact((4.0f - mass_a) * g, std::fabs(q) * ia);
  } else if (mass_b > 0.65f) {
    imp_a = pick_impact(g, std::fabs(q) * ia);
  }
  float imp_b = 9.0f;
  if (mass_b < 3.0f && b.smackable) {
    imp_b = pick_impact((4.0f - mass_a) * g, std::fabs(q) * ib);
  } else if (mass_a > 0.65f) {
    imp_b = pick_impact(g, std::fabs(q) * ib);
  }

  const float fa = imp_a < 80.0f ? 1.0f : 1.25f;
  const float fb = imp_b < 80.0f ? 1.0f : 1.25f;
  a.velocity = a.velocity + n * (j * ia) * fa;
  b.velocity = b.velocity - n * (j * ib) * fb;

  // A light smackable body's spin gain grows with its inverse mass: at mass 0.5 it is 3 instead of
  // 1.5. Other bodies get the doubled gain only for impacts above 80.
  const float spin_a = (mass_a < 0.75f && a.smackable) ? 1.5f * ia : (imp_a > 80.0f ? 3.0f : 1.5f);
  const float spin_b = (mass_b < 0.75f && b.smackable) ? 1.5f * ib : (imp_b > 80.0f ? 3.0f : 1.5f);
  const Vec3 jn = n * j;
  a.angular_velocity = a.angular_velocity + cross(ra, jn) * spin_a * (ia / 6.0f);
  b.angular_velocity = b.angular_velocity - cross(rb, jn) * spin_b * (ib / 6.0f);

  ++a.airborne_count;
  ++b.airborne_count;
  const Vec3 mid = (a.position + b.position) * 0.5f;
  a.last_contact = mid;
  b.last_contact = mid;
  // Each body records what the other one is: its material class if smackable, else 3.
  a.pair_event = (5u << 16) | (b.smackable ? b.material_class : 3u);
  b.pair_event = (5u << 16) | (a.smackable ? a.material_class : 3u);

  // The impact field keeps the highest value seen until it is reset, while the contact magnitude
  // holds just the latest hit.
  if (!std::isnan(imp_a)) a.impact = std::max(a.impact, imp_a);
  if (!std::isnan(imp_b)) b.impact = std::max(b.impact, imp_b);
  a.contact_mag = imp_a;
  b.contact_mag = imp_b;
  a.contact_kind = ContactKind::PropOrCar;
  b.contact_kind = ContactKind::PropOrCar;

  // Damage direction follows the line between the centres, not the contact normal, and is reversed
  // for B. A zero normal falls back to straight up.
  const Vec3 d = n == Vec3{} ? Vec3{0.0f, 1.0f, 0.0f} : unit_or_zero(a.position - b.position);
  damage::apply_impact_damage(a, imp_a, d, 2, mass_a);
  damage::apply_impact_damage(b, imp_b, d * -1.0f, 2, mass_b);
  return {1, imp_a, imp_b};
}

PairHit near_pair_collision(Vehicle& a, float mass_a, Vehicle& b, float mass_b, const BodyAction& action) {
  a.angular_velocity = a.angular_velocity * kToRadians;
  b.angular_velocity = b.angular_velocity * kToRadians;

  PairHit out;
  const BoxContact first = separate_car_boxes(a, mass_a, b, mass_b);
  if (first.hit != 0) {
    // A hit means the boxes overlapped. It stays set even when the impulse is refused because the
    // bodies are separating, in which case the impacts keep their defaults.
    out.hit = 1;
    const PairHit p = car_pair_impulse(a, mass_a, b, mass_b, first.point, first.normal);
    if (p.hit != 0) {
      out.impact_a = p.impact_a;
      out.impact_b = p.impact_b;
    }
    // The callback sees spins still in radians per second. On this first pass it runs even if no
    // impulse was applied; on later passes a refused impulse ends the loop before it.
    if (action) {
      action(a);
      action(b);
    }
    for (int pass = 2; pass <= 5; ++pass) {
      const BoxContact c = separate_car_boxes(a, mass_a, b, mass_b);
      if (c.hit == 0) break;
      const PairHit q = car_pair_impulse(a, mass_a, b, mass_b, c.point, c.normal);
      if (q.hit == 0) break;
      // Later passes overwrite the reported impacts, so the caller gets those of the last impulse
      // applied, not the largest.
      out.impact_a = q.impact_a;
      out.impact_b = q.impact_b;
      if (action) {
        action(a);
        action(b);
      }
    }
  }

  for (Vehicle* body : {&a, &b}) {
    const float cap = spin_cap(*body);
    const Vec3 w = body->angular_velocity * kToRevolutions;
    body->angular_velocity = {std::clamp(w.x, -cap, cap), std::clamp(w.y, -cap, cap), std::clamp(w.z, -cap, cap)};
  }
  return out;
}

}  // namespace kvq_physics::vehicle::car_hits
