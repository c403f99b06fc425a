#pragma once

// The per-body physics record: every car (player, opponents, police,
// traffic, network cars) and every knock-over prop is one Vehicle, stepped
// at 64 ticks per second. This module creates, resets and advances it
// outside the dynamics step, and sums the damage of its installed parts.
//
// Units: positions in metres (world units), velocities in m/s, accelerations
// in "step units": the step adds acceleration / 32 to the velocity each
// 1/64 s tick, so one step unit is 2 m/s^2; angles in revolutions, angular velocities in revolutions per
// second, engine speed in rpm, one tick 1/64 s. World y is up.
//
// Forces, loads and grip limits are mass-scaled: the step sums them straight
// into accel_local and adds accelerations to the velocity with a factor of
// 1/32 per tick, so they carry no unit of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_physics::vehicle {

inline constexpr float kTickSeconds = 1.0f / 64.0f;

// Kind of a car's last contact, as stored (the kind number in the upper 16 bits).
enum class ContactKind : std::uint32_t {
  None = 0,
  Ground = 0x30000,
  Wall = 0x40000,
  PropOrCar = 0x50000,
  Bush = 0x60000,
};

enum class CarRaceStatus : std::uint8_t { Racing = 0, Finished = 2, Out = 3 };

// Which branch of the engine-speed model ran in the last step.
enum class EngineArm : std::uint8_t { None = 0, Clutch = 1, Overrun = 2, AtTarget = 3, Misfire = 4, Driving = 5 };

// What the race tick hands the dynamics step each tick.
struct DriveInput {
  std::int32_t steer = 0;      // full left to full right; clamped to -126..126 by the step
  std::uint8_t throttle = 0;   // 0 to 255
  std::uint8_t brake = 0;      // 0 to 255
  std::uint8_t shift = 0;      // 2 up, 3 down, else none
  std::uint8_t handbrake = 0;  // on when nonzero

  friend bool operator==(const DriveInput&, const DriveInput&) = default;
};

// The race tick's 64-bit pad word: steer in bits 0-31 (two's complement),
// throttle in 32-39, brake in 40-47, shift (the command byte) in 48-55,
// handbrake (the flag byte) in 56-63.
constexpr std::uint64_t to_pad_word(const DriveInput& in) {
  return std::uint64_t{static_cast<std::uint32_t>(in.steer)} | std::uint64_t{in.throttle} << 32 |
         std::uint64_t{in.brake} << 40 | std::uint64_t{in.shift} << 48 | std::uint64_t{in.handbrake} << 56;
}
constexpr DriveInput from_pad_word(std::uint64_t word) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(word & 0xFFFFFFFFu)),
          static_cast<std::uint8_t>(word >> 32), static_cast<std::uint8_t>(word >> 40),
          static_cast<std::uint8_t>(word >> 48), static_cast<std::uint8_t>(word >> 56)};
}

struct Wheel {
  collision::PatchTracker tracker;   // ground cache of the wheel
  std::uint64_t surface = 0;         // surface kind under the wheel, 0 to 15
  float rotation = 0.0f;             // spin angle, revolutions in [0, 1)
  std::uint32_t zone = 0;            // the ground triangle's 16-bit surface word
  float lateral = 0.0f;              // lateral tyre force of this tick, mass-scaled (into accel_local.x)
  float longitudinal = 0.0f;         // longitudinal tyre force of this tick, mass-scaled (x inv_grip into accel_local.z)
  std::array<float, 3> slip_vel{};   // contact-patch slip velocity x -16 (m/s x -16)
  float demand = 0.0f;               // longitudinal force asked: drive plus brake; same scale as longitudinal
  float limit = 0.0f;                // the wheel's load, its tyre's grip limit; same scale as the forces
  float steer = 0.0f;                // steering angle (front wheels only); x max_steer / 17 gives 1/256 revolutions
  float slip = 0.0f;                 // slip measure of this tick, 0 to 1
  Vec3 world_pos;                    // world position of the contact probe, metres
  float height_d = 0.0f;             // probe penetration below the ground, metres
  float susp_y = 0.0f;               // suspension force term of this tick, mass-scaled; / 8 (/ 4 tiny) it enters the
                                     // pitch and roll targets (rev/s)
  float compression = 0.0f;          // suspension compression, metres
  float render_sine = 0.0f;          // sine of the wheel angle for drawing (render_angle gives the angle)
  float rough_prev = 0.0f;           // road-roughness interpolation: ground height offsets, metres
  float rough_target = 0.0f;         // metres
  float rough_phase = 0.0f;          // grows by speed_est / 32 per tick; compared with the surface's roughness length
  bool contact = false;              // on the ground
  bool wet = false;                  // copy of the car's wet_track
  bool locked = false;               // locked under braking; does not spin
  bool sliding = false;
  bool airborne = false;
};

// The wheel angle for drawing, radians.
float render_angle(const Wheel& wheel);

struct PartZoneSum {
  std::uint32_t count;
  double sum;
};

// Part zone sums of one vehicle kept with what they were made from: the
// damage's bits and the part index (its stamp, parts and their count). Speed
// only: a sum is handed back only while all of it is unchanged.
struct KeptPartZoneSums {
  static constexpr std::size_t kSlots = 8;
  std::array<float, 10> damage{};
  std::uint64_t index_stamp = 0;  // 0: nothing kept
  const void* index_parts = nullptr;
  std::size_t index_size = 0;
  std::uint8_t used = 0;
  std::array<std::uint64_t, kSlots> wanted{};   // the kinds asked for, bit k for kind k
  std::array<std::uint64_t, kSlots> initial{};  // the initial value's bits
  std::array<PartZoneSum, kSlots> sums{};
};

// A body's last turns and their sines and cosines, and its last
// re-orthonormalised frame with the frame it was made from. Speed only: a
// value is used again only for the same bits of what it was made from.
struct KeptTurns {
  bool valid = false;
  std::array<double, 3> turns{};
  maths::SinCos4 sincos{};
};
struct KeptFrame {
  bool valid = false;
  Mat3 from{};
  Mat3 to{};
};

struct Vehicle {
  Vec3 position;                     // body origin, metres
  Vec3 velocity;                     // m/s
  Mat3 orientation = kIdentity;      // body to world
  Vec3 angular_velocity;             // revolutions per second; y is the yaw rate
  Mat3 frame = kIdentity;            // ground-aligned driving frame
  Vec3 ground_normal{0.0f, 1.0f, 0.0f};  // ground normal under the car, unit vector
  float cos_tilt = 1.0f;             // cosine of the up axis's tilt; below 0.5 the car counts as tipped
  std::uint8_t engine_kill = 0;      // 1 hard impact, 2 rolled onto its roof
  EngineArm engine_arm = EngineArm::None;
  double draft = 1.0;                // slipstream factor on the drag, a plain factor (1 alone, down to 0.5)
  float boost = 0.0f;                // forced-induction boost, 0 to 1
  std::optional<std::uint32_t> shift_roll;  // used once in place of a random draw
  float height_marker = 0.0f;        // body height of the ground contact when above 0.05, else 0; metres
  Vec3 v_local;                      // frame^T * velocity, m/s (z forward, x lateral)
  Vec3 w_local;                      // frame^T * angular_velocity, rev/s
  float slip_tangent = 0.0f;         // v_local.x / v_local.z above 5 m/s, else 0
  float rpm = 0.0f;                  // engine speed, rpm
  std::uint64_t gear = 1;            // 0 reverse, 1 neutral, 2.. forward; below 8
  std::uint64_t prev_gear = 1;
  std::uint32_t shift_timer = 0;     // ticks left of the shift; clutch open while nonzero
  std::uint64_t requested_gear = 1;
  bool downshift_blip = false;
  bool reverse_latch = false;
  std::uint64_t game_tick = 449;     // the race's tick count
  CarRaceStatus race_state = CarRaceStatus::Racing;
  bool keep_control = false;
  bool rally = false;
  bool tcs = false;
  bool tiny = false;                 // small-car handling
  bool derby = false;                // damage builds three times faster
  std::uint32_t ignition_cut = 0;    // ticks left of the rev limiter's cut
  std::uint8_t throttle_raw = 0;
  std::uint8_t brake_raw = 0;
  std::uint8_t throttle_byte = 0;
  std::uint8_t brake_byte = 255;
  bool wet_track = false;
  float throttle = 0.0f;             // 0 to 1
  float brake = 0.0f;                // 0 to 1
  std::int32_t steer_target = 0;     // clamped steering request, -126..126 steering steps
  std::int32_t steer = 0;            // steering position, -127..127 steering steps
  bool handbrake = false;
  bool automatic = true;
  bool race_started = true;
  bool traction_control = false;
  bool ai_driven = false;
  bool is_traffic = false;
  bool smackable = false;            // a knock-over prop, not a car
  std::uint32_t material_class = 0;
  bool disturbed = true;
  bool knocked_over = false;
  float collision_mass = 0.0f;       // kilograms / 128, used by the collision responses
  bool rear_spin = false;
  std::array<float, 10> damage{};    // per zone, 0 to 100; 0-7 ring, 8 roof
  bool damage_enabled = true;
  float damage_pull = 0.0f;          // steering pull from damage, in steering steps (added to steer)
  std::array<float, 3> ff_words{};   // force-feedback levels of this tick, no physical unit (the first up to 10000)
  std::uint8_t last_wall_class = 5;
  bool crash_sound = false;
  std::uint16_t airborne_count = 0;
  std::optional<float> landing_sound;  // strength of a hard landing: ground speed less vertical speed, m/s
  bool rollover_sound = false;
  std::optional<std::pair<float, std::uint64_t>> ground_sound;  // level, surface kind
  Vec3 travel_dir;                   // unit direction of travel
  std::array<Wheel, 4> wheels{};     // 0, 1 front; 2, 3 rear; 0, 2 on -x
  Vec3 accel_local;                  // step units (see above), y always 0
  Vec3 accel_world;                  // step units (see above)
  float lateral_filtered = 0.0f;     // step units (see above)
  float long_filtered = 0.0f;        // step units (see above)
  float gravity_scale = 1.16f;       // gravity factor of the ground response, a plain factor
  std::uint32_t ticks_alive = 0;
  std::uint32_t engine_alive = 1;    // ticks since the engine started; 0 stopped
  std::array<float, 2> steer_smoothed{};  // smoothed front wheel angles, the wheels' steer scale
  std::int32_t reset_countdown = 0;  // ticks
  std::uint32_t reset_hold = 0;      // ticks
  std::array<Vec3, 4> wheel_offsets{};  // body-frame wheel positions, metres
  float ride_height = 0.0f;          // metres
  float speed_est = 0.0f;            // ground speed estimate, m/s
  float dive = 0.0f;                 // filtered dive: forward accel x dive_gain, a pitch-rate term (rev/s)
  float roll_lp = 0.0f;              // filtered roll: lateral accel x roll_gain, a roll-rate term (rev/s)
  float ground_h = 0.0f;             // ground height under the car, metres
  float body_height = 0.0f;          // body above the ground, metres
  float min_height = 0.0f;           // smoothed lowest body height, metres
  Vec3 half_extents;                 // half sizes of the body box, metres
  float body_lift = 0.0f;            // carried for the car model; nothing here writes it, so no unit is fixed
  std::vector<Vec3> body_points;     // body probe points, metres (empty: the wheel offsets)
  float sim_mass = 0.0f;             // kilograms
  float impact = 0.0f;               // largest impact of the current contact: a closing speed along the
                                     // contact normal (m/s), some hits x 3; a prop knock gives 15
  std::uint32_t pair_event = 0;      // contact event word, no unit
  float contact_mag = 0.0f;          // strength of the last contact, on impact's scale
  ContactKind contact_kind = ContactKind::None;
  Vec3 last_contact;                 // metres
  float last_wall_effect = 0.0f;     // effect level of the last wall hit, on contact_mag's scale
  bool last_wall_scrape = false;
  collision::PatchTracker tracker;   // the body's ground cache
  // The wall probes' last ground triangles (eight probes, then the body's
  // centre); speed only, never part of a result.
  std::array<collision::GroundHint, 9> ground_hints{};
  bool net_car = false;
  std::uint8_t orient_countdown = 0; // ticks to the next re-orthonormalisation
  std::optional<Mat3> point_rows;    // used once by the next ground contact
  std::optional<std::pair<Vec3, Mat3>> net_points;  // a network car's pose
  KeptPartZoneSums part_zone_sums;   // speed only, never part of a result
  KeptTurns kept_turns;              // speed only, never part of a result
  KeptFrame kept_frame;              // speed only, never part of a result
};

// A record at a placement: position (metres), frame, wheelbase W (metres),
// mass M (kilograms), half track T and ride height H (metres).
Vehicle init_vehicle(Vec3 position, const Mat3& frame, float wheelbase, float mass, float half_track,
                     float ride_height);

void reset_vehicle_pose(Vehicle& car, Vec3 position, const Mat3& frame);

// One tick of position and orientation; re-orthonormalises every 32 ticks.
void integrate_orientation(Vehicle& car);
// integrate_orientation of each body, with the same bits; the bodies' turns
// are taken together in the widest vector form (see maths::sincos).
void integrate_orientations(std::span<Vehicle* const> bodies);

// The race tick's bookkeeping after a car's step: tick count, pose, wheel spin.
void advance_car_tick(Vehicle& car, const specs::CarSpecs& specs);

// The damage of the installed parts of the given kinds, weighted by condition.
PartZoneSum sum_part_zone_effects(const Vehicle& car, const specs::CarSpecs& specs,
                                  std::span<const std::uint16_t> kinds, double initial);
// The same sum, kept in the car's part_zone_sums for the next ask while its
// damage and the specs' part index stay as they were (the race step asks up
// to seven times a tick; damage changes seldom).
PartZoneSum kept_part_zone_effects(Vehicle& car, const specs::CarSpecs& specs,
                                   std::span<const std::uint16_t> kinds, double initial);

// Two values the race tick sets before it steps the cars (main thread only).
// Pedal mode above 0: the pedal bytes are divided by 240 instead of 252.
// Slope-force switch nonzero: the step leaves out its two gravity terms.
void set_pedal_mode(std::int32_t mode);
std::int32_t pedal_mode();
void set_slope_force_switch(std::uint8_t value);
std::uint8_t slope_force_switch();

// One tick of the car's dynamics from its input: gearbox and engine,
// steering, wheel loads, tyre forces, and the velocity and angular velocity
// they give. Position and orientation move in advance_car_tick; the ground
// contact rebuilds frame, cos_tilt and the wheels' airborne flags read here.
// Draws, in this order: the AI gear engagement (when it runs), the damage
// wobble every fourth tick, the engine, the rev limiter (when it runs), the
// automatic gearbox (when it runs). Allocates nothing.
void vehicle_step(Vehicle& car, const DriveInput& input, const specs::CarSpecs& specs);

}  // namespace kvq_physics::vehicle
