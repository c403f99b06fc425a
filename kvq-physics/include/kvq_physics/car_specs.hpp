#pragma once

// A car's physics description, built from its physics data, then changed by
// its installed performance parts and the driver's set-up; every change ends
// by deriving the per-gear tables, the drag and the lever terms again.
//
// Invariants every function here keeps: every float is finite; mass,
// wheelbase, grip, redline, top speed, circumference and both transfer
// divisors are positive; gear_slots is 2 to 8; handling_class is 0 to 2. A
// change that would break one is refused (an error at build, a WARN and the
// change skipped afterwards), because the dynamics step divides by these
// values and indexes fixed tables with them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvq_physics::specs {

// A car's set-up, each value a multiple of 1/65536 as the set-up texts store them.
struct CarSetup {
  float frontdownforce = 50.0f;    // front wing, 50 neutral
  float reardownforce = 50.0f;     // rear wing, 50 neutral
  float brakebias = 50.0f;         // percent to the front, 50 neutral
  float rideheight = 0.0f;         // millimetres added to the probe offset
  float suspensiontravel = 0.0f;   // millimetres of extra bump travel
  float steeringtoe = 0.0f;        // added to the steering offset
  float shockrate = 1.0f;          // damper factor, 1 neutral
  float fronttirepressure = 30.0f; // 30 neutral
  float reartirepressure = 30.0f;  // 30 neutral
  float reverseratio = 0.0f;       // added to the reverse ratio
  float firstratio = 0.0f;         // added to the forward ratios ...
  float secondratio = 0.0f;
  float thirdratio = 0.0f;
  float fourthratio = 0.0f;
  float fifthratio = 0.0f;
  float sixthratio = 0.0f;
  float finalratio = 0.0f;         // added to the final drive

  friend bool operator==(const CarSetup&, const CarSetup&) = default;
};

// The set-up keys in the order of the record's fields, as the readers spell them.
inline constexpr std::array<std::string_view, 17> kCarSetupKeys{
    "frontdownforce", "reardownforce",     "brakebias",        "rideheight",   "suspensiontravel",
    "steeringtoe",    "shockrate",         "fronttirepressure", "reartirepressure", "REVERSERATIO",
    "FIRSTRATIO",     "SECONDRATIO",       "THIRDRATIO",       "FOURTHRATIO",  "FIFTHRATIO",
    "SIXTHRATIO",     "FINALRATIO"};

// The physics values of one car as its data gives them (units as stored).
struct CarPhysicsEntry {
  std::string name;
  float mass = 0.0f;                      // kilograms
  float wheelbase_mm = 0.0f;              // millimetres
  std::uint32_t induction = 0;            // 0 none, 1 turbo, 2 supercharger
  std::uint32_t forward_gears = 0;        // 0 to 6
  std::uint32_t shift_ticks = 0;          // ticks (1/64 s) a shift takes
  float efficiency_pct = 0.0f;            // drivetrain efficiency, percent
  float front_drive_pct = 0.0f;           // drive on the front axle, percent
  float final_drive = 0.0f;               // ratio
  float reverse_ratio = 0.0f;             // ratio
  std::array<float, 6> forward_ratios{};  // ratios, first gear first
  float top_speed_mph = 0.0f;             // miles per hour
  // Redline (rpm), engine braking x 100, then torque at 0, 500, ... 9500 rpm.
  std::array<float, 22> engine{};
  float torque_10000 = 0.0f;              // torque at 10000 rpm, the data's torque units
  float front_weight_pct = 0.0f;          // percent
  float weight_transfer_pct = 0.0f;       // percent
  float front_brake_pct = 0.0f;           // percent
  float grip = 0.0f;                      // tyre force scale, a plain factor
  float max_steer = 0.0f;                 // steering lock, 1/256 revolutions
  float steer_offset = 0.0f;              // steering toe offset, steering steps
  float brake_decel = 0.0f;               // brake force, the step's mass-scaled force
  float downforce_front_x1000 = 0.0f;     // per m/s per wheel, x 1000
  float downforce_rear_x1000 = 0.0f;      // per m/s per wheel, x 1000
  float transfer_div = 0.0f;              // divisor of the weight transfer
  float lateral_div = 0.0f;               // divisor of the lateral transfer
  float pitch_ret_pct = 0.0f;             // percent per tick
  float roll_ret_pct = 0.0f;              // percent per tick
  float probe_offset_mm = 0.0f;           // millimetres
  float bump_travel_mm = 0.0f;            // millimetres
  float dive_gain_x1000 = 0.0f;           // x 1000
  float roll_gain_x1000 = 0.0f;           // x 1000
  float pitch_clamp = 0.0f;               // pitch-rate limit, rev/s
  float roll_clamp = 0.0f;                // roll-rate limit, rev/s
  float tyre_width_mm = 0.0f;             // millimetres
  float tyre_aspect_pct = 0.0f;           // sidewall height, percent of the width
  float rim_diameter_in = 0.0f;           // inches
};

// The physics values of one part of the parts catalogue.
struct PhysicsPartEntry {
  std::uint16_t part_id = 0;
  // 1 engine, 2 brakes, 3 gearbox and engine internals, 4, 5 and 8 weight
  // transfer, body returns and grip, 6 aerodynamics, 7 other, 9 tyres.
  std::uint16_t kind = 0;
  std::string name;                        // "Engine", "Turbo", "Supercharged", "Gear Box" act apart
  float condition = 0.0f;                  // 0 to 100
  float damage_constant = 0.0f;            // added to the part's damage sum
  std::array<std::uint8_t, 10> zones{};    // nonzero: damage zone reaches the part
  float mass_change = 0.0f;                // kilograms
  float top_speed_pct = 0.0f;              // percent
  float level = 0.0f;                      // L
  float second_value = 0.0f;               // V
  std::array<float, 21> torque{};          // torque at 0, 500, ... 10000 rpm
  std::array<float, 8> gear_ratios{};      // slots 0 (reverse) to 7
  std::uint16_t gear_count = 0;            // forward gears of a "Gear Box"
  std::int16_t shift_ticks = 0;            // a "Gear Box": its shift ticks; else a change
  std::uint32_t tyre_class = 0;            // handling class a tyre part sets
};

// A part reached by damage zones, as the part damage sum walks it.
struct InstalledPart {
  float scale = 1.5f;      // 1.5 - 0.005 x condition
  float condition = 0.0f;  // 0 to 100
  float state = 0.0f;      // added to the part's damage sum
  float carried = 0.0f;    // the same catalogue value as state
  std::uint16_t kind = 0;
  std::array<bool, 10> mask{};  // damage zones that reach this part
};

// The installed parts as the part damage sum reads them, derived from
// CarSpecs::parts by index_part_zones: each part's damage zones as a list
// and its weight, in the parts' order, and which kinds are installed.
struct PartZones {
  double state = 0.0;                // InstalledPart::state
  double weight = 0.0;               // 1.5 - 0.005 x condition
  std::uint16_t kind = 0;
  std::uint8_t zone_count = 0;
  std::array<std::uint8_t, 10> zones{};  // the zones of the mask, in order
};
struct PartZoneIndex {
  std::vector<PartZones> parts;      // one per installed part, in order
  std::uint64_t kinds = 0;           // bit k: a part of kind k (below 64) is installed
  bool high_kinds = false;           // a part of kind 64 or above is installed
  std::uint64_t stamp = 0;           // new for every index_part_zones; 0 for an index built otherwise
};

struct CarSpecs {
  std::string name;
  float mass = 0.0f;                     // kilograms
  std::vector<InstalledPart> parts;      // index_part_zones after every change
  PartZoneIndex part_index;              // derived from parts
  float wheelbase = 0.0f;                // metres
  std::uint32_t induction = 0;           // 0 none, 1 turbo, 2 supercharger
  std::uint64_t gear_slots = 2;          // reverse, neutral and the forward gears; 2 to 8
  std::uint32_t shift_ticks = 0;         // ticks
  float efficiency = 0.0f;               // fraction
  float front_drive = 0.0f;              // fraction of the drive on the front axle
  float final_drive = 0.0f;              // ratio
  std::array<float, 8> gear_ratio{};     // slot 0 reverse, 1 neutral (0), 2.. forward
  std::array<float, 8> ratio_rpm_per_mps{};  // derived: engine rpm per m/s of road speed
  float top_speed = 0.0f;                // m/s
  float redline = 0.0f;                  // rpm
  float engine_brake = 0.0f;             // engine braking, fraction
  std::array<float, 21> torque{};        // at 0, 500, ... 10000 rpm, in the data's torque units
  float front_weight = 0.0f;             // fraction on the front axle
  float grip = 0.0f;                     // force scale of the tyres and the load, a plain factor
  float weight_transfer = 0.0f;          // fraction
  float max_steer = 0.0f;                // steering lock, 1/256 revolutions
  float steer_offset = 0.0f;             // steering toe offset, steering steps (of -127..127)
  float brake_decel = 0.0f;              // brake force at full pedal, the step's mass-scaled force
  float front_brake = 0.0f;              // fraction of braking on the front
  float downforce_front = 0.0f;          // load added per m/s of forward speed, per front wheel
  float downforce_rear = 0.0f;           // load added per m/s of forward speed, per rear wheel
  float transfer_div = 0.0f;             // divisor of the weight transfer
  float lateral_div = 0.0f;              // divisor of the losing side's lateral transfer
  float circumference = 0.0f;            // tyre circumference, metres
  float tyre_width_mm = 0.0f;            // millimetres
  std::array<float, 8> mps_per_rpm{};    // derived: m/s per rpm (0.1 where the ratio is 0)
  std::array<float, 8> accel_per_torque{};  // derived: mass-scaled drive force per unit of torque
  float drag = 0.0f;                     // derived: drag x speed^3 (m/s) balances top gear's force at top_speed
  float yaw_lever = 0.0f;                // derived: wheelbase x 3.2, metres
  float inv_yaw_lever = 0.0f;            // derived: 1 / yaw_lever, per metre
  float inv_grip = 0.0f;                 // derived: 1 / grip
  std::uint64_t handling_class = 0;      // 0, 1 or 2
  float pitch_ret = 0.0f;                // pitch return rate, fraction per tick
  float roll_ret = 0.0f;                 // roll return rate, fraction per tick
  float probe_offset = 0.0f;             // ground probe offset, metres
  float bump_travel = 0.0f;              // metres
  float dive_gain = 0.0f;                // gain from forward accel (step units) to dive
  float roll_gain = 0.0f;                // gain from lateral accel (step units) to roll_lp
  float pitch_clamp = 0.0f;              // limit of the pitch-rate target, rev/s
  float roll_clamp = 0.0f;               // limit of the roll-rate target, rev/s
  bool driver_cheat = false;             // the cheat-code tuning has been applied
  std::vector<std::uint16_t> applied_part_ids;
  std::optional<CarSetup> applied_setup;
};

// A car model whose parts are never applied; fixed_front_weight marks the
// one that gets the front weight share 0.4675 instead.
struct ExcludedModel {
  std::string code;
  bool fixed_front_weight = false;
};

// The driver names of the cheat-code tuning: acceleration and grip.
inline constexpr std::string_view kCheatCodeAccel = "ZOOMER";
inline constexpr std::string_view kCheatCodeGrip = "LIMPET";

struct SpecsError {
  std::string car;
  std::string field;
  std::string reason;
  // "car <name>: <field> <reason>"
  std::string message() const;
};

// A car's specs from its physics data; class_flag gives
// handling class 2. Fails naming the car and the field when a value would
// break the invariants above.
std::expected<CarSpecs, SpecsError> build_car_specs(const CarPhysicsEntry& entry, bool class_flag);

// Derives part_index from parts; build_car_specs calls it, and so must
// whoever changes parts afterwards.
void index_part_zones(CarSpecs& specs);

// The damage-zone records of the installed ids (ids without a part skipped).
std::vector<InstalledPart> resolve_installed_parts(std::span<const std::uint16_t> installed_ids,
                                                   std::span<const PhysicsPartEntry> catalogue);

// Applies the parts; returns new grip / old grip. A part whose change would
// break an invariant is skipped with a WARN.
float apply_car_parts(CarSpecs& specs, std::span<const PhysicsPartEntry> parts, std::string_view model_code,
                      std::span<const ExcludedModel> excluded = {});

// Applies the set-up; plain goes on to recompute_car_specs. A set-up that
// would break an invariant is skipped whole with a WARN.
void apply_car_setup(CarSpecs& specs, const CarSetup& setup, bool plain);

// Derives the per-gear tables, the drag and the lever terms.
void recompute_car_specs(CarSpecs& specs, bool plain);

// Once per car: the driver names kCheatCodeAccel and kCheatCodeGrip tune it.
void apply_cheat_code_tuning(CarSpecs& specs, std::string_view driver_name, bool gearbox_flag);

}  // namespace kvq_physics::specs

// ---- A car's physics entry from its .sim record ----
//
// The record holds 66 words whose order no format description gives, so the
// mapping from entry fields to words is handed in (the title's own map is
// data, kept with the title's other data); an empty map maps nothing.

#include "kvq_formats/career/sim_db.hpp"

namespace kvq_physics::specs {

enum class SimWordKind : std::uint8_t { U32, F32 };

struct SimWord {
  std::uint8_t index = 0;  // 0 to 65: the word at offset 64 + 4 x index
  SimWordKind kind = SimWordKind::F32;
};

// The entry's fields after its name, in declaration order, arrays element by element.
inline constexpr std::size_t kSimFieldCount = 61;
extern const std::array<std::string_view, kSimFieldCount> kSimFieldNames;

struct SimFieldMap {
  std::array<std::optional<SimWord>, kSimFieldCount> fields{};  // by kSimFieldNames position
};

// The entry named after the record. An unmapped field, or one mapped past
// the record's words, fails naming the car and the field; the values
// themselves are checked by build_car_specs. A u32 word read into a float
// field is converted by value; an f32 word read into a count saturates.
std::expected<CarPhysicsEntry, SpecsError> physics_entry_from_sim(const kvq_formats::career::SimRecord& record,
                                                                  const SimFieldMap& map);

}  // namespace kvq_physics::specs
