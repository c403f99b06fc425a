#pragma once

// What the race tick asks of weather, effects and the bounce light. The
// effects phases add their calls here.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/scene.hpp"
#include "kvq_world/skidmarks.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::world {
struct TrackWorld;
}

namespace open_driftmoor::app::services {

// ---- track effects and weather ----
using kvq_physics::Vec3;

// A trackside emitter the launch leaves for the effects' start.
struct PendingEmitter {
  std::uint32_t kind = 0;
  Vec3 position;
  friend bool operator==(const PendingEmitter&, const PendingEmitter&) = default;
};
struct PendingFlare {
  Vec3 position;
  float size = 0.0f;
  friend bool operator==(const PendingFlare&, const PendingFlare&) = default;
};

struct ParticleSystem {
  std::uint8_t live = 0;
  std::uint32_t life = 0;        // ticks left
  std::vector<Vec3> particles;   // positions
};

struct TrackEffects {
  std::vector<ParticleSystem> systems;
  std::vector<PendingEmitter> emitters;
  std::uint32_t random_state = 0;
  std::vector<PendingFlare> flares;
  std::uint32_t level = 0;  // the special-effects level it was started at
};

struct WeatherSystem {
  float amount = 0.0f;
  float density = 0.0f;          // drops per unit of amount
  std::int32_t drops = 0;
  std::vector<Vec3> particles;
};

inline constexpr std::size_t kSplashSlots = 201;
struct WeatherState {
  WeatherSystem snow;
  WeatherSystem rain;
  std::vector<Vec3> splashes;  // the splash table, kSplashSlots when built
};
// ---- end of the track effects block ----

// ---- the scene's lamps and marks ----
// A street or tunnel lamp of the race.
struct StreetLamp {
  std::array<float, 3> position{};
  std::array<float, 3> colour{};
  float value = 0.0f;
  float radius = 0.0f;
  std::uint8_t tunnel = 0;  // 1: lights on every track
  std::uint8_t kind = 0;    // 0 seen to 150, 1 a short-range lamp seen to 60, 2 never drawn
  friend bool operator==(const StreetLamp&, const StreetLamp&) = default;
};

// One skid-mark segment in draw order: its points, their colours (bytes B,
// G, R, A) and its kind.
struct SkidSegmentView {
  std::uint32_t sort_value = 0;
  std::span<const std::array<float, 3>> points;
  std::span<const std::array<std::uint8_t, 4>> colours;
  std::uint8_t kind = 0;
};
// ---- end of the scene's lamps and marks ----

// A body handed to the smackables step, and a hit it reports.
struct SmackBody {
  kvq_physics::vehicle::Vehicle* body = nullptr;
  float weight = 0.0f;
};
struct SmackReport {
  std::uint64_t body = 0;  // position in the bodies list
  float effect = 0.0f;
};

class RaceEffects {
 public:
  virtual ~RaceEffects() = default;
  // ---- track effects and weather ----
  // The effects record from the pending emitters, the track world's
  // emitters, the race's seed and the level (0 starts no system).
  virtual TrackEffects start_track_effects(std::vector<PendingEmitter> pending, const kvq_game::world::TrackWorld& world,
                                           std::uint32_t seed, std::uint32_t level) = 0;
  // One tick of one particle system.
  virtual void update_track_particles(ParticleSystem& system, std::span<const PendingEmitter> emitters,
                                      std::uint32_t& random_state, Vec3 view) = 0;
  // A new weather state at the level index (0 to 3).
  virtual WeatherState weather_tick(std::uint32_t level_index, float snow, float rain, Vec3 view,
                                    std::uint32_t& random_state) = 0;
  // Every particle respawned around the view.
  virtual void weather_respawn_drops(WeatherSystem& system, Vec3 view, std::uint32_t& random_state) = 0;
  virtual void weather_clear_splashes(std::vector<Vec3>& splashes, float rain, float snow,
                                      std::uint32_t& random_state) = 0;
  // ---- end of the track effects block ----

  // ---- the race audio tick's car effects (null: nothing) ----
  // Whether the race has its effects record.
  virtual bool has_car_effects() const { return false; }
  // The spray, sparks and dust of one car: emitter 0 the own car, then the
  // race cars, the cops and the traffic cars; its wheel contacts are taken
  // from `car`.
  virtual void car_effects_drive(std::uint64_t /*emitter*/, const kvq_physics::vehicle::Vehicle& /*car*/,
                                 kvq_physics::Vec3 /*eye*/, bool /*wet*/) {}
  // ---- the contacts' sparks (null: nothing) ----
  // Sparks of one body's contact: body id 0 the own car, then the race cars,
  // the cops and the traffic cars.
  virtual void car_sparks(std::uint64_t /*body*/, kvq_physics::Vec3 /*point*/, kvq_physics::Vec3 /*velocity*/,
                          kvq_physics::Vec3 /*position*/, kvq_physics::Vec3 /*eye*/) {}
  // One wheel's skid sample for its slot of the store.
  virtual void add_skidmarks(kvq_game::skidmarks::SkidmarkStore& /*store*/, std::uint64_t /*slot*/,
                             const kvq_game::skidmarks::SkidSample& /*sample*/) {}
  // The smackables step: moves the race's smackables against the bodies
  // (body count: every racer, cop and traffic record; the first `racers`
  // bodies are the racing cars) and reports the bodies that hit one. It
  // keeps `slices`, the track slice nearest each smackable, refreshed when
  // the set's size changes (the police and traffic steer round them).
  virtual std::span<const SmackReport> smackables_tick(std::span<kvq_physics::smackable::Smackable> /*set*/,
                                                       std::vector<std::uint64_t>& /*slices*/,
                                                       std::uint64_t /*tick*/, std::uint64_t /*body_count*/,
                                                       std::uint64_t /*racers*/, std::span<const SmackBody> /*bodies*/) {
    return {};
  }
  // ---- end of the contacts' sparks ----
  // Advances the particle systems of every changed particle group and
  // clears the groups' changed flags.
  virtual void advance_particle_groups() {}
  // ---- the scene's lamps and marks (null: no lamps, store order) ----
  // The street lamps and the tunnel lamps inside the covered stretches.
  virtual std::vector<StreetLamp> place_street_lamps(const kvq_game::world::TrackWorld* /*world*/,
                                                     std::span<const kvq_renderer::scene::CoverBox> /*covered_boxes*/) {
    return {};
  }
  // The store's segments in their draw order; `out` is cleared first.
  virtual void skidmark_draw_order(const kvq_game::skidmarks::SkidmarkStore& /*store*/,
                                   std::vector<SkidSegmentView>& out) {
    out.clear();
  }
  // ---- end of the scene's lamps and marks ----
  // ---- end of the race audio block ----
};

// A record without systems; weather without particles.
class NullRaceEffects : public RaceEffects {
 public:
  TrackEffects start_track_effects(std::vector<PendingEmitter> pending, const kvq_game::world::TrackWorld&,
                                   std::uint32_t seed, std::uint32_t level) override {
    TrackEffects fx;
    fx.emitters = std::move(pending);
    fx.random_state = seed;
    fx.level = level;
    return fx;
  }
  void update_track_particles(ParticleSystem&, std::span<const PendingEmitter>, std::uint32_t&, Vec3) override {}
  WeatherState weather_tick(std::uint32_t, float snow, float rain, Vec3, std::uint32_t&) override {
    WeatherState w;
    w.snow.amount = snow;
    w.rain.amount = rain;
    return w;
  }
  void weather_respawn_drops(WeatherSystem& system, Vec3, std::uint32_t&) override { system.particles.clear(); }
  void weather_clear_splashes(std::vector<Vec3>& splashes, float, float, std::uint32_t&) override { splashes.clear(); }
};

}  // namespace open_driftmoor::app::services
