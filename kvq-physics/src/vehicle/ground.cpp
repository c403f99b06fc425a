#include "kvq_physics/vehicle/ground.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#include <sleef.h>
#endif

#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle/damage.hpp"

namespace kvq_physics::vehicle::ground {
namespace {

// The wheels' 2pi, one unit lower in the last place.
constexpr double kTwoPiLow = 6.2831845f;
constexpr std::uint16_t kWobbleParts[] = {4, 5, 8};

// Travel limit factor of the front and rear axles.
constexpr float kAxleTravel[2] = {0.9f, 0.75f};

float spin_limit(const Vehicle& car) {
  if (car.tiny) return 2.25f;
  if (car.smackable) return car.collision_mass < 0.75f ? 6.75f : 0.75f;
  return 0.75f;
}

float lim(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// A Vec3 whose x and y are put together in a register. Handed to a call
// (or returned) as written out, they go to the stack as two floats and come
// back as one word, a load that waits for both stores.
[[gnu::always_inline]] inline Vec3 packed(float x, float y, float z) {
  using Lanes = float __attribute__((vector_size(16)));
  const Lanes xy{x, y, 0.0f, 0.0f};
  Vec3 v;
  __builtin_memcpy(static_cast<void*>(&v), &xy, 2 * sizeof(float));
  v.z = z;
  return v;
}
[[gnu::always_inline]] inline Vec3 packed(Vec3 v) { return packed(v.x, v.y, v.z); }

// Unit vector in double precision, zero when of zero length. Inline: its
// square root and divisions are the ground code's longest waits, and inline
// they overlap with the work around them.
[[gnu::always_inline]] inline Vec3 normalised(double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (!(len > 0.0) || !std::isfinite(len)) return {};
  return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
}
[[gnu::always_inline]] inline Vec3 normalised(Vec3 v) { return normalised(v.x, v.y, v.z); }

// Two unit vectors at once, each in its own lane doing normalised's
// operations in its order (the square root and divisions are exact, so the
// lanes give its bits).
[[gnu::always_inline]] inline std::array<Vec3, 2> normalised_pair(Vec3 a, Vec3 b) {
#if defined(__x86_64__)
  const __m128d x = _mm_set_pd(b.x, a.x), y = _mm_set_pd(b.y, a.y), z = _mm_set_pd(b.z, a.z);
  const __m128d len = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z)));
  // len > 0 and finite; a NaN fails both tests.
  const __m128d ok = _mm_and_pd(_mm_cmpgt_pd(len, _mm_setzero_pd()),
                                _mm_cmplt_pd(len, _mm_set1_pd(std::numeric_limits<double>::infinity())));
  const __m128 xy = _mm_movelh_ps(_mm_cvtpd_ps(_mm_and_pd(_mm_div_pd(x, len), ok)),
                                  _mm_cvtpd_ps(_mm_and_pd(_mm_div_pd(y, len), ok)));
  const __m128 zz = _mm_cvtpd_ps(_mm_and_pd(_mm_div_pd(z, len), ok));
  // xy holds a.x, b.x, a.y, b.y; zz holds a.z, b.z.
  return {packed(_mm_cvtss_f32(xy), _mm_cvtss_f32(_mm_shuffle_ps(xy, xy, 2)), _mm_cvtss_f32(zz)),
          packed(_mm_cvtss_f32(_mm_shuffle_ps(xy, xy, 1)), _mm_cvtss_f32(_mm_shuffle_ps(xy, xy, 3)),
                 _mm_cvtss_f32(_mm_shuffle_ps(zz, zz, 1)))};
#else
  return {normalised(a), normalised(b)};
#endif
}

// sin of two turns, the pair in one vector call of the same routine where
// both are finite (its bits are the single call's there).
[[gnu::always_inline]] inline std::array<double, 2> sin_pair(double a, double b) {
#if defined(__x86_64__)
  if (std::isfinite(a) && std::isfinite(b)) {
    std::array<double, 2> r;
    _mm_storeu_pd(r.data(), Sleef_cinz_sind2_u10sse2(_mm_set_pd(b, a)));
    return r;
  }
#endif
  return {maths::sin(a), maths::sin(b)};
}

// Roughness of the sixteen surface kinds.
constexpr std::array<Roughness, 16> kRoughness{{{0.5f, 0.0f},
                                                {0.5f, 0.0f},
                                                {0.25f, 0.03f},
                                                {2.5f, 0.1f},
                                                {0.5f, 0.03f},
                                                {2.5f, 0.1f},
                                                {0.5f, 0.0f},
                                                {0.25f, 0.03f},
                                                {0.5f, 0.0f},
                                                {2.5f, 0.1f},
                                                {0.5f, 0.03f},
                                                {0.5f, 0.0f},
                                                {0.5f, 0.0f},
                                                {0.5f, 0.0f},
                                                {0.5f, 0.0f},
                                                {0.5f, 0.0f}}};

// The phase over the wave's length: over a power of two the division is
// the exact product, which does not hold up the wheel's height.
[[gnu::always_inline]] inline double along_wave(double phase, float length) {
  if (length == 0.25f) return phase * 4.0;
  if (length == 0.5f) return phase * 2.0;
  return phase / length;
}

Vec3 cross_d(Vec3 a, Vec3 b) {
  return {static_cast<float>(double{a.y} * b.z - double{a.z} * b.y),
          static_cast<float>(double{a.z} * b.x - double{a.x} * b.z),
          static_cast<float>(double{a.x} * b.y - double{a.y} * b.x)};
}

std::uint32_t rally_kind(const Vehicle& car, std::uint32_t kind) {
  return car.rally && (kind == 1 || kind == 10) ? 2 : kind;
}

// Compression kept within -bump .. axle factor x (bump - probe).
void limit_compression(Vehicle& car, SuspensionPair pair) {
  for (std::size_t i = 0; i < 4; ++i) {
    const float hi = kAxleTravel[i < 2 ? 0 : 1] * (pair.bump_travel - pair.probe_offset);
    Wheel& w = car.wheels[i];
    w.compression = lim(w.compression, -pair.bump_travel, hi);
  }
}

}  // namespace

void track_point(collision::PatchTracker& tracker, const collision::CollisionGrid& grid, Vec3 point) {
  if (grid.triangles.empty() || grid.cells.empty()) {
    tracker.changed = tracker.patch.has_value();
    tracker.patch.reset();
    tracker.word = 0;
    return;
  }
  collision::point_in_triangle(tracker, grid, point);
}

SurfaceResponse surface_response(std::uint32_t kind) {
  static constexpr std::array<SurfaceResponse, 12> kTable{{{0.5f, 0.5f},
                                                           {0.4f, 0.7f},
                                                           {0.6f, 0.5f},
                                                           {0.6f, 0.5f},
                                                           {0.4f, 0.7f},
                                                           {0.6f, 0.5f},
                                                           {0.25f, 0.5f},
                                                           {0.4f, 0.4f},
                                                           {0.1f, 0.7f},
                                                           {0.2f, 0.5f},
                                                           {0.55f, 0.6f},
                                                           {0.4f, 0.5f}}};
  return kind < kTable.size() ? kTable[kind] : SurfaceResponse{1.0f, 1.0f};
}

Roughness roughness(std::uint64_t kind) { return kind < kRoughness.size() ? kRoughness[kind] : Roughness{0.5f, 0.0f}; }

world_hits::ContactResult ground_response(Vehicle& car, const GroundSample& sample, float mass,
                                          std::optional<SuspensionPair> suspension,
                                          const collision::CollisionGrid& grid, std::int32_t gravity_steps,
                                          bool refresh) {
  world_hits::ContactResult result;
  const SurfaceResponse surface = surface_response(sample.kind & 15u);

  // 1-2. Gravity while clear of the ground, and the ground speed.
  if (car.min_height > 0.005f || car.tiny) {
    car.velocity.y = static_cast<float>(car.velocity.y + double{car.gravity_scale} * gravity_steps * -0.30625);
  }
  const float vy = car.velocity.y;
  {
    const float x = std::fabs(car.velocity.x), z = std::fabs(car.velocity.z);
    car.speed_est = std::max(x, z) + 0.25f * std::min(x, z);
  }

  if ((car.cos_tilt < 0.939f || car.smackable) && car.body_height < 0.001f) {
    // 3. The body itself on the ground.
    const float mu = car.cos_tilt > 0.707f ? 0.1f : surface.friction;
    result = world_hits::contact_impulse(car, mass, sample.normal, sample.plane_point, mu);
    if (result.hit) {
      const std::uint32_t kind = rally_kind(car, car.tracker.word & 15u);
      car.ground_sound = std::pair<float, std::uint64_t>{result.strength, kind};
      car.contact_mag = result.strength;
      car.contact_kind = ContactKind::Ground;
    }
    if (car.cos_tilt < 0.0f) {
      if (car.engine_alive != 0) car.engine_kill = 2;
      car.engine_alive = 0;
    }
    if (vy < -2.0f && car.cos_tilt < 0.707f) {
      car.velocity.y -= vy * surface.bounce;
      car.velocity.x *= 0.95f;
      car.velocity.z *= 0.95f;
      car.angular_velocity = car.angular_velocity * 0.95f;
    }
    if (car.cos_tilt < -0.86f && car.damage_enabled && car.damage[8] < 40.0f &&
        car.race_state == CarRaceStatus::Racing) {
      car.rollover_sound = true;
      car.damage[8] = 40.0f;
    }
  } else {
    // 4. Landing or resting on the wheels.
    const float g = sample.ground_speed;
    if (g - vy > 6.0f && car.body_height < -0.05f) {
      if (refresh) {
        car.v_local.x = dot(column(car.frame, 0), car.velocity);
        car.v_local.z = dot(column(car.frame, 2), car.velocity);
        car.slip_tangent = 0.0f;
        for (Wheel& w : car.wheels) w.slip = 0.0f;
        car.rear_spin = false;
      }
      car.landing_sound = g - vy;
      const float lift = -0.05f - car.body_height;
      car.position.y += lift;
      car.body_height = -0.05f;
      if (suspension) {
        for (Wheel& w : car.wheels) w.compression -= lift * car.orientation[1][1];
        limit_compression(car, *suspension);
      }
      if (car.cos_tilt > 0.9f) car.airborne_count = 0;
      car.velocity.y = g + (g - vy) * surface.bounce * 0.4f;
      const float cap = spin_limit(car);
      car.angular_velocity = {lim(car.angular_velocity.x, -cap, cap), lim(car.angular_velocity.y, -cap, cap),
                              lim(car.angular_velocity.z, -cap, cap)};
    } else if (g - vy <= 6.0f && car.body_height < 0.005f) {
      const float h0 = car.body_height;
      car.position.y -= car.body_height;
      car.body_height = 0.0f;
      if (car.cos_tilt > 0.86f) car.airborne_count = 0;
      car.height_marker = 0.0f;
      car.velocity.y = vy > g && g > 0.0f ? vy : g;
      if (suspension) {
        for (Wheel& w : car.wheels) w.compression += h0 * car.orientation[1][1];
        limit_compression(car, *suspension);
      }
    }
  }

  // 5. Ceiling: a roof well above the road sends a rising car back down.
  if (car.velocity.y > 0.0f && car.position.y > sample.plane_point.y + 8.0f) {
    const Vec3 from{car.position.x, car.position.y + 3.5f, car.position.z};
    const collision::RayHit hit = collision::raycast_collision_grid(grid, from, {0.0f, 1.0f, 0.0f}, 1e6f);
    if (hit.hit != 0 && (hit.word & 0xFFFFu) != 0) car.velocity.y = -car.velocity.y;
  }

  // 6.
  const Vec3 dir = normalised(car.velocity);
  car.travel_dir = (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) ? column(car.orientation, 2) : dir;
  return result;
}

WheelContact wheel_ground_contact(Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                                  bool police, Vec3 probe) {
  // 1-2. The pose's rotation (a stored one once) and the probe offsets.
  const Mat3 R = car.point_rows ? *car.point_rows : car.orientation;
  car.point_rows.reset();
  const bool use_body = car.body_points.size() >= 4;
  const float u = car.orientation[1][1];
  const bool settled = car.game_tick >= 2 && !car.net_car;

  std::array<Vec3, 4> ground{};
  std::array<bool, 4> was_airborne{};
  std::uint32_t airborne = 0;
  double wobble = 0.0;
  {
    const PartZoneSum parts = kept_part_zone_effects(car, specs, kWobbleParts, 0.0);
    wobble = parts.count < 2 ? parts.sum : parts.sum / parts.count;
  }

  // The velocity's backward ground direction, the same for every wheel in
  // contact (nothing in the loop moves the velocity): made before the wheels,
  // so its root and divisions run beside their work.
  const Vec3 vel = car.velocity;
  const bool velocity_slope = std::fabs(vel.x) > 0.01f && std::fabs(vel.z) > 0.01f;
  const Vec3 back = velocity_slope ? normalised(-double{vel.x}, 0.0, -double{vel.z}) : Vec3{};

  // The front wheels' wobble turns and, with wobble, their sines, the two
  // made together (a wheel without ground leaves its sine unread).
  std::array<double, 2> turns{};
  for (std::size_t i = 0; i < 2; ++i) {
    turns[i] = (double{car.wheels[i].rotation} + 0.5 * static_cast<double>(i)) * kTwoPiLow;
  }
  const bool wobbles = wobble != 0.0;
  const std::array<double, 2> sines = wobbles ? sin_pair(turns[0], turns[1]) : std::array<double, 2>{};

  // 3. Each wheel in order.
  std::array<Vec3, 4> points{};
  for (std::size_t i = 0; i < 4; ++i) {
    Wheel& w = car.wheels[i];
    Vec3 offset = use_body ? car.body_points[i] : car.wheel_offsets[i];
    if (!use_body) offset.y -= car.ride_height;
    const Vec3 p = probe + mul(R, offset);
    const Vec3 q{p.x, p.y + u * specs.probe_offset, p.z};
    points[i] = p;

    track_point(w.tracker, grid, packed(q));
    std::uint32_t kind = w.tracker.word & 0xFu;
    if (car.rally && (kind == 1 || kind == 10)) {
      kind = 2;
      w.zone = 2;
      w.surface = 2;
    } else {
      w.zone = w.tracker.word;
      w.surface = kind;
    }

    bool has_ground = false;
    double h = 0.0;
    if (kind != 0 && w.tracker.patch) {
      const Vec3 n = w.tracker.normal;
      const Vec3 c = w.tracker.patch->p0;
      h = c.y + (-double{n.x} * (double{q.x} - c.x) - double{n.z} * (double{q.z} - c.z)) / n.y;
      has_ground = std::fabs(h - car.position.y) <= 4.0;
    }

    double d = 0.0;
    Vec3 normal{0.0f, 1.0f, 0.0f};
    if (has_ground) {
      double rough = 0.0;
      if (!(car.cos_tilt < 0.86f)) {
        const Roughness r = kRoughness[kind & 15u];
        w.rough_phase = static_cast<float>(w.rough_phase + double{car.speed_est} * 0.03125);
        if (w.rough_phase > r.length || r.amplitude < 0.01f) {
          w.rough_phase = 0.0f;
          w.rough_prev = w.rough_target;
          const double draw = random::next_random();
          w.rough_target = static_cast<float>(r.amplitude / 6.0 - r.amplitude * draw / 65536.0);
        }
        rough = along_wave(w.rough_phase, r.length) * (double{w.rough_target} - w.rough_prev) + w.rough_prev;
      }
      d = h + rough;
      if (i < 2) {
        // Without wobble the term is a signed zero (a NaN for a turn that is
        // not finite), which changes d only when d is a negative zero.
        const double turn = turns[i];
        if (wobbles) {
          d += sines[i] * wobble / 1500.0;
        } else if ((d == 0.0 && std::signbit(d)) || !std::isfinite(turn)) {
          d += maths::sin(turn) * wobble / 1500.0;
        }
      }
      normal = w.tracker.normal;
    } else {
      const Vec3 n = car.tracker.plane_normal;
      const Vec3 pp = car.tracker.plane_point;
      if (n.y > 0.1f) {
        d = pp.y + (-double{n.x} * (double{q.x} - pp.x) - (double{q.z} - pp.z) * n.z) / n.y;
        normal = n;
      } else {
        d = pp.y;
      }
    }
    const auto df = static_cast<float>(d);

    // 6-8. Penetration, travel and the drawn wheel angle.
    w.world_pos = {q.x, car.ride_height + df, q.z};
    const float pen = df - q.y;
    w.height_d = pen;
    const float k = u < 0.3f ? -0.1f : u * pen;
    was_airborne[i] = w.airborne;
    float factor = 1.0f;
    if (!settled) {
      w.compression = 0.0f;
      w.render_sine = 0.0f;
    } else {
      if (k > 0.0f) {
        const float limit = kAxleTravel[i < 2 ? 0 : 1] * (specs.bump_travel - specs.probe_offset);
        factor = k > 2.0f * limit ? 1.25f : 1.0f;
        w.compression = std::isnan(limit) ? k : std::min(k, limit);
      } else {
        const float floor = (w.airborne ? -1.65f : -1.6f) * specs.bump_travel;
        w.compression = (std::max(k, floor) + w.compression) * 0.5f;
      }
      // Drawing only, so its asin waits for the drawing: the argument is
      // kept where asin has a value.
      const float x = k > 0.0f ? w.compression * 0.1f + specs.probe_offset * 0.1f : specs.probe_offset * 0.1f;
      const float sine = std::clamp(x, -1.0f, 1.0f);
      w.render_sine = i == 1 || i == 3 ? -sine : sine;
    }

    // 9. Suspension force.
    const float fp = std::max(pen, -0.30625f);
    const float a = (car.cos_tilt > 0.0f ? fp : -fp) * u;
    if (fp >= -0.2041667f) {
      w.airborne = false;
      w.contact = true;
      float slope = 0.0f;
      if (velocity_slope) {
        const Vec3 t = back;
        const Vec3 g = cross(cross(normal, t), normal);
        const bool from_velocity = was_airborne[i];
        const Vec3 src = from_velocity ? car.velocity : car.accel_world;
        const float kk = from_velocity ? 0.06666667f : 0.0625f;
        const float m = std::fabs(dot(src, column(car.orientation, 0))) * kk;
        slope = m * dot(g, column(car.orientation, 1));
      }
      w.susp_y = a * factor + slope;
    } else {
      w.airborne = true;
      w.contact = false;
      w.susp_y = a * factor * (car.tiny ? 1.0f : 0.8f);
      ++airborne;
    }
    ground[i] = {q.x, df, q.z};
  }

  // 4. Ground normal from the four ground points.
  const Vec3 fa = (ground[0] + ground[1] - ground[2] - ground[3]) * 0.5f;
  const Vec3 sb = (ground[1] + ground[3] - ground[0] - ground[2]) * 0.5f;
  const std::array<Vec3, 2> units = normalised_pair(fa, sb);
  Vec3 n = normalised(cross_d(units[0], units[1]));
  if (n.y < 0.0f) n = n * -1.0f;
  std::uint32_t count = airborne;
  if (dot(n, n) < 0.5f) {
    n = {0.0f, 1.0f, 0.0f};
  } else if (n.y < 0.4999999851) {
    count = 4;
  }
  car.ground_normal = n;
  car.airborne_count = count >= 2 ? 1 : 0;

  // 5-6. Pitch and roll rates from the suspension.
  if (car.cos_tilt < 0.707f) {
    car.dive *= 0.5f;
    car.roll_lp *= 0.5f;
  } else if (count != 4) {
    const float kd = car.tiny ? 4.0f : 8.0f;
    const auto& wh = car.wheels;
    float g = 0.0f;
    float hh = 0.0f;
    if (!car.net_car) {
      const float az = car.accel_local.z;
      if (police) {
        g = car.dive * 0.8f + specs.dive_gain * lim(az, -10.0f, 10.0f) * 0.125f;
      } else if (car.tiny) {
        g = az * specs.dive_gain;
      } else {
        g = car.dive * 0.8f + az * specs.dive_gain * (az > 0.0f ? 0.125f : 0.175f);
      }
      const float ax = car.accel_local.x;
      if (police) {
        hh = car.roll_lp * 0.8f + ax * specs.roll_gain * 0.15f;
      } else if (car.tiny) {
        hh = ax * specs.roll_gain;
      } else {
        hh = car.roll_lp * 0.8f + ax * specs.roll_gain * 0.25f;
      }
    }
    car.dive = g;
    car.roll_lp = hh;
    const float pitch = lim(((wh[2].susp_y + wh[3].susp_y) - (wh[0].susp_y + wh[1].susp_y)) / kd - g,
                            -specs.pitch_clamp, specs.pitch_clamp);
    const float roll = lim(((wh[1].susp_y + wh[3].susp_y) - (wh[0].susp_y + wh[2].susp_y)) / kd +
                               hh * (1.0f - static_cast<float>(car.throttle_byte) / 1275.0f),
                           -specs.roll_clamp, specs.roll_clamp);
    const Vec3 lat = column(car.orientation, 0);
    const Vec3 up = column(car.orientation, 1);
    const Vec3 fwd = column(car.orientation, 2);
    const Vec3 w = car.angular_velocity;
    const float r = lim(dot(w, fwd) * specs.roll_ret + roll, -0.75f, 0.75f);
    const float y = lim(dot(w, up), -0.75f, 0.75f);
    const float p = lim(pitch + dot(w, lat) * specs.pitch_ret * 0.925f, -0.75f, 0.75f);
    car.angular_velocity = lat * p + up * y + fwd * r;

    // Pivot about the grounded side.
    const bool side02 = wh[0].airborne || wh[2].airborne;
    const bool side13 = wh[1].airborne || wh[3].airborne;
    if (airborne >= 1 && airborne <= 3 && !(side02 && side13)) {
      const maths::SinCos turn = maths::sincos(kTwoPiLow * r);
      const auto x = static_cast<float>(-2.0 * turn.sin * car.half_extents.x);
      auto yy = static_cast<float>(-2.0 * turn.cos * car.half_extents.y);
      if ((side13 && r > 0.0f) || (side02 && r < 0.0f)) yy = -yy;
      car.position = car.position + (lat * x + up * yy) * (1.0f / 32.0f);
    }
  }

  // 7-8. Body height over the mean ground point.
  const Vec3 centre = (ground[0] + ground[1] + ground[2] + ground[3]) * 0.25f;
  if (car.net_car) car.net_points = std::pair<Vec3, Mat3>{car.position, car.orientation};
  // The body's first four points are the wheels' points when the pose they
  // were made from is still the car's.
  const bool same_pose = __builtin_memcmp(&probe, &car.position, sizeof(Vec3)) == 0 &&
                         __builtin_memcmp(&R, &car.orientation, sizeof(Mat3)) == 0;
  damage::fit_body_height(car, packed(n), packed(centre), same_pose ? &points : nullptr);
  car.height_marker = car.body_height > 0.05f ? car.body_height : 0.0f;
  return {(ground[0].y + ground[1].y + ground[2].y + ground[3].y) * 0.25f, car.height_marker};
}

world_hits::ContactResult align_car_to_ground(Vehicle& car, float height, Vec3 up,
                                              const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                                              float rate, std::int32_t gravity_steps, bool force) {
  const float h0 = car.ground_h;
  car.ground_h = height;
  car.cos_tilt = dot(up, car.ground_normal);

  const Vec3 n = car.ground_normal;
  Vec3 c0 = column(car.orientation, 0);
  Vec3 c2 = column(car.orientation, 2);
  if (force || !(car.cos_tilt > 0.9f)) {
    if (car.cos_tilt < 0.4999999851 && std::fabs(dot(n, c0)) > 0.5f) {
      c0 = normalised(cross_d(n, c2));
      c2 = normalised(cross_d(c0, n));
    } else {
      c2 = normalised(cross_d(c0, n));
      c0 = normalised(cross_d(n, c2));
    }
  }
  car.frame = {{{c0.x, n.x, c2.x}, {c0.y, n.y, c2.y}, {c0.z, n.z, c2.z}}};

  GroundSample sample;
  sample.kind = car.tracker.word & 0xFu;
  sample.ground_speed = rate * (height - h0);
  sample.normal = car.tracker.normal;
  sample.plane_point = car.tracker.plane_point;
  return ground_response(car, sample, specs.mass, SuspensionPair{specs.probe_offset, specs.bump_travel}, grid,
                         gravity_steps, force);
}

void step_vehicle_on_track(Vehicle& car, const DriveInput& input, const specs::CarSpecs& specs,
                           const collision::CollisionGrid& grid) {
  track_point(car.tracker, grid, car.position);
  collision::refresh_ground_plane(car.tracker);
  vehicle_step(car, input, specs);
  const WheelContact contact = wheel_ground_contact(car, grid, specs, false, car.position);
  align_car_to_ground(car, contact.mean_height, column(car.orientation, 1), grid, specs, 32.0f, 1, true);
}

}  // namespace kvq_physics::vehicle::ground
