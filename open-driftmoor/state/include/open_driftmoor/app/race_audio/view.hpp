#pragma once

// What the race audio reads of the race each tick, gathered by the race tick
// from the race state: the own car, the race cars, police and traffic, the
// camera and the few flags the sounds follow. Views only; the race owns the
// records. Everything optional is absent when the race has no such part.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq_formats/sky/levels.hpp"
#include "kvq_race/race/cameras.hpp"
#include "kvq_world/world/sound_path.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::race_audio {

using kvq_physics::Vec3;
using kvq_physics::specs::CarSpecs;
using kvq_physics::vehicle::Vehicle;

// The own car or one race car (the race's car list, the own car not in it).
struct AudioCar {
  const Vehicle* vehicle = nullptr;  // none: no such car
  const CarSpecs* specs = nullptr;
  std::string_view engine_name;      // its engine sound set; empty: not heard
};

struct AudioCop {
  std::uint8_t active = 0;
  std::uint8_t siren = 0;
  Vec3 position;
  Vec3 velocity;            // units/s
  Vec3 forward;             // unit forward axis
  float direction = 1.0f;   // its direction factor along the track
  float forward_speed = 0.0f;  // signed, negative when reversing (units/s)
  float nearest = 1000.0f;  // distance to the nearest racer (octagonal norm)
  const Vehicle* vehicle = nullptr;  // its body
};

struct PoliceView {
  std::span<const AudioCop> cops;
  std::span<const CarSpecs> specs;               // per cop
  std::span<const std::string> engine_names;     // per cop
};

struct AudioTrafficCar {
  std::uint8_t active = 0;
  std::uint8_t state = 0;   // the traffic model's state byte (7: the horn is never pressed)
  std::uint32_t flags = 0;  // bit 3 holds the horn, bit 12 asks for a honk pattern
  bool struck = false;      // collision marker set ...
  std::uint64_t struck_tick = 0;  // ... on this tick
  Vec3 position;
  Vec3 velocity;
  Vec3 forward;
  float direction = 1.0f;
  float forward_speed = 0.0f;
  float nearest = 1000.0f;
};

struct TrafficView {
  std::span<const AudioTrafficCar> cars;
  std::span<const Vehicle> bodies;            // the traffic vehicles, by car
  std::span<const CarSpecs> specs;            // by car; the default beyond it
  const CarSpecs* default_specs = nullptr;    // none: no traffic engines
  std::span<const std::string> engine_names;  // by car
};

// A race car's horn as the network session reports it.
enum class RemoteRecord : std::uint8_t { None, Removed, HornOff, HornOn };
struct RemoteHorn {
  std::optional<std::uint64_t> seat;  // `nth_remote_seat` of the car
  bool remote_key = false;            // the car is among `remote_car_keys`
  RemoteRecord record = RemoteRecord::None;  // `remote_car_state` of the car
};
struct NetHornView {
  bool lockstep = false;                   // input exchange on, positional updates off
  std::array<std::uint32_t, 8> seat_inputs{};  // bit 1: horn
  std::uint32_t sent_car_flags = 0;        // the local player's sent flags; bit 1: horn
  std::span<const RemoteHorn> cars;        // by race car
};

// The weather's lightning part; the race audio reads and clears the strike.
struct Lightning {
  bool strike = false;
  std::int32_t delay = 0;   // ticks
  std::int32_t angle = 0;   // binary angle of the strike
  std::uint32_t random = 0;
};

struct AudioCamera {
  Vec3 eye;
  Vec3 target;
};

// What the own car's sounds read beyond its body.
struct OwnCarRaceView {
  bool tiny_cars = false;        // the race's tiny-cars option
  bool replay_playing = false;   // a replay plays back
  bool network_replay = false;   // a network replay is loaded
  // The progress record's state byte, with the facing of the player's slice;
  // none without a progress record or track data.
  std::optional<std::uint8_t> progress_state;
  Vec3 slice_direction;
  bool mission_active = false;
  bool finished = false;
};

// The track's audio triggers with the own car's probe for them.
struct AudioTriggersView {
  std::span<const kvq_game::race::cameras::CameraTrigger> triggers;  // each names an ambience element
  kvq_game::race::cameras::TriggerProbe probe;
};

struct RaceAudioView {
  AudioCar own;  // own.vehicle none: no own car
  std::span<const AudioCar> cars;
  const PoliceView* police = nullptr;
  const TrafficView* traffic = nullptr;
  bool has_track_world = false;
  AudioCamera camera;
  std::optional<std::uint64_t> viewed_car;  // `viewed_car` of the race: the car the camera views
  bool fast_replay = false;                 // a replay plays at double speed
  Lightning* lightning = nullptr;
  std::string_view track_name;
  const kvq_physics::collision::CollisionGrid* collision_grid = nullptr;
  bool mirror = false;
  bool cops_race = false;
  std::uint64_t tick = 0;                   // the race tick counter
  const NetHornView* network = nullptr;     // none: no network session
  OwnCarRaceView own_race;
  const kvq_game::world::sound_path::AnimSoundPath* sound_path = nullptr;  // none: unflagged or no track world
  std::uint64_t sound_path_element = 0;
  const AudioTriggersView* triggers = nullptr;  // none: the race has no audio triggers
  services::RaceEffects* effects = nullptr;     // none: no car effects
  // The sky's key frames for the road's wetness; none: dry.
  const kvq_formats::sky::SkyBin* sky = nullptr;
  std::int32_t sky_clock = 0;                   // the race's sky clock; 0 when not set
  std::int32_t sky_period = 0;                  // the track's sky period; 0 without track data
};

// One car of the race tick's tyre list: kind 0 the own car, any other a race car.
struct TyreListEntry {
  std::uint64_t kind = 0;
  std::uint64_t index = 0;
};

}  // namespace open_driftmoor::app::race_audio
