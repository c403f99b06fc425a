#pragma once

// A car's lamps: which of its fourteen lamp slots are lit and how brightly,
// the camera-facing lamp and flare sprites, the streaks a lamp throws on a
// wet road and the faint light cones of its beams, the lamps that light the
// scene as real lights, and the ground queries under a car.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_world/world/car_model.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_lights {

using car_draw::BodyPose;
using car_draw::LampEntry;
using car_draw::LightItem;
using car_draw::Quat;
using car_draw::Vec3;

inline constexpr std::size_t kLampSlots = 14;

struct CarLightState {
  std::array<std::uint8_t, kLampSlots> lit{};
  std::array<float, kLampSlots> intensity{};
  friend bool operator==(const CarLightState&, const CarLightState&) = default;
};

// The switches a car's lamps follow this frame.
struct LampSwitches {
  bool headlights = false;
  bool brake_lamps = false;
  bool reverse_lamps = false;
  bool turn_signal_a = false;
  bool turn_signal_b = false;
  bool blink_on = false;
};

// A zone value above 30 in `damage` puts the lamps that hang on it out.
// `tunnel_level` above 0 lights the lamps that switch on under cover while
// the headlights are off.
void update_car_light_state(CarLightState& out, float tunnel_level, float lamp_level, const LampSwitches& lamps,
                            const std::array<float, 10>* damage);

using car_draw::WetCarRecord;
using car_draw::WetLampLight;
using car_draw::WetRoadLists;

// Empties `out` and fills it with the car's light items; in a race (not
// `front_end`) also the wet-road lists. `ground_height` is the ground under
// the car.
void draw_car_lights(state::AppState& app, const kvq_game::world::car_model::CarModel& model, const BodyPose& pose,
                     float ground_height, const CarLightState& slots, bool front_end, std::vector<LightItem>& out);

// One entry per lit beam lamp of the model.
void emit_car_lamps(const kvq_game::world::car_model::CarModel& model, const Vec3& position, const Quat& rotation,
                    const CarLightState& state, float strength, std::vector<LampEntry>& out);

// The height of triangle `triangle` at (x, z) when the point lies in its
// ground projection and it is a driving surface; an index past the grid's
// triangles is a broken invariant.
std::optional<float> ground_height_at_triangle(const kvq_physics::collision::CollisionGrid& grid, float x, float z,
                                               std::uint32_t triangle);

struct GroundPlane {
  std::uint32_t triangle = 0;
  float height = 0.0f;  // at the query point
  Vec3 point{};         // the triangle's first corner
  Vec3 normal{};        // unit, its upward component not negative
};

// The driving surface under the point: among the cell's triangles that
// hold it, the first, replaced only by one whose height lies strictly
// nearer the point's.
std::optional<GroundPlane> ground_probe(const kvq_physics::collision::CollisionGrid& grid, const Vec3& point);

// The world position of a model lamp and its unit facing.
struct LampPlace {
  Vec3 position{};
  Vec3 facing{};
  Vec3 first_axis{};   // the part's first axis, rotated into the world
  Vec3 second_axis{};  // and its second
  Vec3 forward{};      // the part's third matrix row, rotated
};
LampPlace place_lamp(const kvq_game::world::car_model::CarModel& model,
                     const kvq_game::world::car_model::parts::CarLight& light, const Vec3& position,
                     const Quat& rotation);

// The cheap square root and inverse square root of the bit patterns.
float fast_sqrt(float x);
float fast_inv_sqrt(float x);
// rint, saturated to 32 bits; 0 for NaN.
std::int32_t rint_saturated(double x);

}  // namespace open_driftmoor::app::car_lights
