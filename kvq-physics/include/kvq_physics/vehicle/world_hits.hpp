#pragma once

// A body's hits against the world: the rigid response against a plane (the
// ground under a tilted body, a prop's box face), the small velocity loss
// after every contact, the car against the track's walls and props, and the
// point-list operations of the knock-over props' shapes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/props.hpp"
#include "kvq_physics/quadtree.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/walls.hpp"

namespace kvq_physics::vehicle::world_hits {

struct ContactResult {
  bool hit = false;
  float strength = 0.0f;  // 4 x the speed along the normal after the impulse, m/s
};

// The body against the plane through `point` (metres) with unit normal n:
// an impulse at the mean of the body points below it, friction mu along the
// plane, penetration pushed out. mass in kilograms (the impulse's scale is
// mass / 128). Feeds apply_impact_damage with the result's strength.
ContactResult contact_impulse(Vehicle& car, float mass, Vec3 n, Vec3 point, float mu);

// velocity x 0.998; speed_est and v_local again. A player's car takes its
// lateral and forward speeds in the driving frame and loses its tyre slip.
void scrub_after_contact(Vehicle& car);

// The ground height (metres) at a point, or none where there is no ground;
// the race accepts only a nonzero surface kind. The hint is the asking
// probe's own, kept between its queries; a query may ignore it.
// It borrows the callable it is made from (no copy, no allocation, one
// indirect call a query): the callable must outlive every use of the query,
// so a temporary is refused.
class GroundQuery {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, GroundQuery> &&
             std::is_invocable_r_v<std::optional<float>, const F&, Vec3, collision::GroundHint&>)
  GroundQuery(const F& f) noexcept  // NOLINT: implicit on purpose
      : object_(&f), call_([](const void* o, const Vec3& p, collision::GroundHint& hint) -> std::optional<float> {
          return (*static_cast<const F*>(o))(p, hint);
        }) {}
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, GroundQuery> && !std::is_lvalue_reference_v<F>)
  GroundQuery(F&&) = delete;

  // The point by reference: a probe point kept in memory reaches the callable
  // as it was stored, not split into parts and joined again on the stack.
  std::optional<float> operator()(const Vec3& p, collision::GroundHint& hint) const {
    return call_(object_, p, hint);
  }

 private:
  const void* object_;
  std::optional<float> (*call_)(const void*, const Vec3&, collision::GroundHint&);
};

// The car's eight cabin-shaped probe points against the walls it crossed
// since the road: push out, reflect the speed into the wall, yaw kick,
// damage. Returns whether a wall was met while moving into it. The probes'
// ground hints are the car's (ground_hints).
bool car_wall_hits(Vehicle& car, std::span<const walls::WallSegment> walls, const quadtree::TrackTree& tree,
                   const GroundQuery& ground);

enum class WorldOutcome : std::uint32_t { Hit = 0, Bush = 1, Nothing = 2 };

// The last hit of a car_world_hits call, in candidate order.
struct WorldHit {
  float impact = 0.0f;
  WorldOutcome outcome = WorldOutcome::Nothing;  // with Nothing the rest means nothing
  std::uint32_t tag = 0;                         // hit_tag after a solid hit, 0 after a knock-over
};

// The car against the props near it: knocks them over, brushes bushes or
// collides with solid boxes and poles. `tick` is the race tick.
WorldHit car_world_hits(Vehicle& car, std::span<props::KnockRecord> knocks, const quadtree::TrackTree& tree,
                        std::uint32_t tick);

// Appends R p + t for every point.
void body_points_to_world(std::span<const Vec3> points, const Mat3& rotation, Vec3 translation,
                          std::vector<Vec3>& out);

// A rotation quaternion: vector part (x, y, z), scalar w.
struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

// 2 (q.v) q + (w^2 - |q|^2) v + 2 w (q x v).
Vec3 rotate(const Quat& q, Vec3 v);

// Each appends, in input order: q applied to (x, y - 0.15, z), to
// (x, y + 0.15, z), the first list lowered then the second raised, to
// (s.x x, s.y y, s.z z), and (x, a, z) then (x, b, z).
void lower_points_rotated(std::span<const Vec3> points, const Quat& q, std::vector<Vec3>& out);
void upper_points_rotated(std::span<const Vec3> points, const Quat& q, std::vector<Vec3>& out);
void capsule_points(std::span<const Vec3> lower, std::span<const Vec3> upper, const Quat& q,
                    std::vector<Vec3>& out);
void scaled_points_rotated(std::span<const Vec3> points, Vec3 scale, const Quat& q, std::vector<Vec3>& out);
void footprint_points(std::span<const Vec3> first, std::span<const Vec3> second, float a, float b,
                      std::vector<Vec3>& out);

}  // namespace kvq_physics::vehicle::world_hits
