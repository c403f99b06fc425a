#pragma once

// What the race tick asks of weather, effects and the bounce light. The
// effects phases add their calls here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_formats/particle_dat.hpp"
#include "kvq_game/car_effects.hpp"
#include "kvq_game/sky.hpp"
#include "kvq_game/track_particles.hpp"
#include "kvq_game/weather.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/skidmarks.hpp"
#include "kvq_world/smackables.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::world {
struct TrackWorld;
}
namespace kvq_game::world::cull {
struct CullResult;
}
namespace kvq_game::race {
struct RaceTrack;
}
namespace kvq_assets::track {
struct TrackAssets;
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

// The trackside particles hold the effects random state the weather draws
// from too.
struct TrackEffects {
  kvq_game::track_particles::TrackParticles particles;
  std::vector<PendingFlare> flares;
  std::uint32_t level = 0;  // the special-effects level it was started at
};

// One rain drop on the player's windscreen, in the car's frame.
struct WindscreenDrop {
  std::array<float, 3> position{};
  std::array<float, 2> uv{};
  std::array<std::uint8_t, 4> colour{};  // B, G, R, A
};

// The mesh the car draw lays the windscreen drops in.
struct WindscreenDrops {
  bool on = false;
  std::optional<std::uint32_t> mesh;  // a dynamic mesh of 603 vertices
  std::uint32_t material = 0;
  std::vector<WindscreenDrop> drops;
};

// The race's weather: its layers, the windscreen drops and their tick stamp.
using WeatherState = kvq_game::weather::WeatherState;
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

// What the lamps are read from; any of the track's parts may be missing.
struct StreetLampSources {
  const kvq_game::world::TrackWorld* world = nullptr;
  std::span<const kvq_renderer::scene::CoverBox> covered_boxes;
  const kvq_assets::track::TrackAssets* track = nullptr;  // its geometry file
  std::span<const kvq_formats::particle_dat::FlareRecord> flare_definitions;
  const kvq_game::race::RaceTrack* race_track = nullptr;  // its slices
};

// One skid-mark segment in draw order: its points, their colours (bytes B,
// G, R, A) and its kind.
struct SkidSegmentView {
  std::uint32_t sort_value = 0;
  std::span<const std::array<float, 3>> points;
  std::span<const std::array<std::uint8_t, 4>> colours;
  std::uint8_t kind = 0;
};
// A ring of the store's pool `key` as a segment with its sort value.
struct SkidRingRef {
  std::uint32_t sort_value = 0;
  std::uint32_t key = 0;
  std::uint32_t ring = 0;
  friend bool operator==(const SkidRingRef&, const SkidRingRef&) = default;
};
// The named rings as segments, their colours laid out in `colours` first
// (so that no view points into storage that moves); `out` is cleared.
void skid_segment_views(const kvq_game::skidmarks::SkidmarkStore& store, std::span<const SkidRingRef> rings,
                        std::vector<std::array<std::uint8_t, 4>>& colours, std::vector<SkidSegmentView>& out);
// ---- end of the scene's lamps and marks ----

// ---- the effects pass and the windscreen drops ----
// A drop's triangle corner as the drop mesh takes it.
struct DropVertex {
  std::array<float, 3> position{};
  std::array<float, 2> uv{};
  std::array<std::uint8_t, 4> colour{};  // B, G, R, A
};

// A camera-facing particle. `texture` points into the effects' own data and
// stays valid until their next call.
struct EffectSprite {
  std::string_view texture;
  std::uint32_t kind = 0;  // 0: plain
  float depth = 0.0f;      // depth numerator
  float distance_sq = 0.0f;
  std::array<float, 3> position{};
  float size = 0.0f;
  std::uint32_t colour = 0;  // 0xAARRGGBB
  float rotation = 0.0f;     // degrees
};

// A spark's streak.
struct EffectStreak {
  std::array<float, 3> start{};
  std::array<float, 3> end{};
  std::uint32_t colour = 0;  // 0xAARRGGBB
  std::uint32_t blend = 0;
  float depth = 0.0f;
  float distance_sq = 0.0f;
};

// Where a car's particles are drawn from (a missing car: the default).
struct ParticlePlace {
  std::array<float, 3> position{};
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  std::array<float, 3> velocity{};
  float light = 1.0f;
};

// One particle emitter: a car's effect set and its emitter, or a trackside
// system (set kTracksideSet).
inline constexpr std::uint64_t kTracksideSet = ~std::uint64_t{0};
struct ParticleEmitter {
  std::uint64_t set = kTracksideSet;
  std::uint32_t index = 0;
};

inline constexpr std::size_t kCarEmitters = 11;
struct CarEmitter {
  bool present = false;
  bool named = false;          // its definition has a name
  std::uint32_t live = 0;      // live particles
};
struct CarEffectSet {
  std::array<CarEmitter, kCarEmitters> emitters{};
  bool active = false;
};

// A car's wheel contacts of the frame, for its effect emitters.
struct WheelContacts {
  std::array<std::array<float, 3>, 4> points{};
  std::array<std::uint64_t, 4> surfaces{};
  std::array<float, 4> slips{};
  std::array<bool, 4> contacts{};
};
// ---- end of the effects pass and the windscreen drops ----

// A body handed to the smackables step, and a hit it reports.
struct SmackBody {
  kvq_physics::vehicle::Vehicle* body = nullptr;
  float weight = 0.0f;
};
struct SmackReport {
  std::uint64_t body = 0;  // position in the bodies list
  float effect = 0.0f;
};
// What one smackables step reads besides the race's smackables.
struct SmackablesCall {
  std::span<const kvq_game::world::smackables::SmackableProp> props;  // the track's, built on the first step
  const kvq_physics::collision::CollisionGrid* grid = nullptr;
  const kvq_game::race::RaceTrack* track = nullptr;  // none: no slices kept
  std::uint64_t tick = 0;
  std::uint64_t body_count = 0;  // every racer, cop and traffic record; the props' ids follow
  std::uint64_t racers = 0;      // the first `racers` bodies are the racing cars
  std::span<const SmackBody> bodies;
  const kvq_physics::vehicle::car_hits::BodyAction* world_hits = nullptr;
};

class RaceEffects {
 public:
  virtual ~RaceEffects() = default;
  // ---- track effects and weather ----
  // The effects record: one trackside emitter per particle element whose
  // kind has a definition, seeded from the race's seed, and the cars'
  // effects from the car-part definitions, both at the rate scale (0, 100,
  // 200 or 256).
  virtual TrackEffects start_track_effects(std::span<const kvq_formats::particle_dat::ParticleRecord> particles,
                                           std::span<const kvq_formats::particle_dat::ParticleRecord> carparts,
                                           std::span<const kvq_game::track_particles::ParticleElement> elements,
                                           std::uint32_t seed, std::uint32_t scale) = 0;
  // The race tick's pass over the trackside emitters; the set stays the one
  // the car effects draw from until their next advance.
  virtual void tick_track_particles(TrackEffects& fx, float far_distance) = 0;
  // A new weather state at the special-effects level (0 to 3).
  virtual WeatherState weather_tick(std::uint32_t level, float snow, float rain, std::uint32_t& effects_state,
                                    kvq_game::race::GameRandom& random) {
    return kvq_game::weather::new_weather_state(level, snow, rain, effects_state, random);
  }
  // Every particle of the layer placed again in its box.
  virtual void weather_respawn_drops(kvq_game::weather::PrecipitationLayer& layer, std::uint32_t& effects_state,
                                     kvq_game::race::GameRandom& random) {
    kvq_game::weather::weather_respawn_drops(layer, effects_state, random);
  }
  virtual void weather_clear_splashes(kvq_game::weather::WindscreenDrops& drops, float rain, float snow,
                                      kvq_game::race::GameRandom& random) {
    kvq_game::weather::reset_windscreen_drops(drops, rain, snow, random);
  }
  // ---- the sky and the weather of a drawn frame ----
  virtual void update_weather_view(WeatherState& weather, std::uint32_t tick_count, float snow, float rain,
                                   const kvq_game::weather::ViewPose& view, bool frozen, std::uint32_t& effects_state,
                                   kvq_game::race::GameRandom& random) {
    kvq_game::weather::update_weather_view(weather, tick_count, snow, rain, view, frozen, effects_state, random);
  }
  virtual void update_sky(kvq_game::sky::SkyModel& sky, kvq_renderer::front::RendererFront& front,
                          std::array<float, 3> camera, std::uint32_t time, std::int32_t period, std::uint64_t tick_count,
                          kvq_game::race::GameRandom& random) {
    kvq_game::sky::update_sky(sky, front, camera, time, period, tick_count, random);
  }
  virtual kvq_game::sky::SkyStrip sky_strip_for_heading(const kvq_game::sky::SkyModel& sky,
                                                        const kvq_game::sky::SkyView& view, std::uint32_t pass) {
    return kvq_game::sky::sky_strip_for_heading(sky, view, pass);
  }
  // The sky's HD twins again (after an enhancement change).
  virtual void reapply_sky_hd_twins(kvq_game::sky::SkyModel& sky, kvq_renderer::front::RendererFront& front,
                                    const kvq_assets::track::TrackAssets& track) {
    kvq_game::sky::sky_hd_twins(sky, front, track);
  }
  // ---- end of the sky and the weather ----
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
  // A body's four wheels, wheel w for slot first + w; by default each
  // wheel's sample through add_skidmarks.
  virtual void add_body_skidmarks(kvq_game::skidmarks::SkidmarkStore& store, std::uint64_t first,
                                  const kvq_physics::vehicle::Vehicle& body) {
    for (std::uint64_t w = 0; w < 4; ++w) {
      add_skidmarks(store, first + w, kvq_game::skidmarks::wheel_mark_input(body, w));
    }
  }
  // The smackables step: spawns the race's smackables on its first call,
  // moves them against the bodies and reports the bodies that hit one. It
  // keeps the track slice nearest each smackable, refreshed when the set's
  // size changes (the police and traffic steer round them).
  virtual std::span<const SmackReport> smackables_tick(kvq_game::smackables::SmackablesState& /*state*/,
                                                       const SmackablesCall& /*call*/) {
    return {};
  }
  // ---- end of the contacts' sparks ----
  // Runs the emitters of every car driven since their last run, from the
  // effects random state of the set the race tick last ran, and clears the
  // cars' flags.
  virtual void advance_particle_groups() {}
  // Marks the trackside emitters the drawn main race view shows.
  virtual void mark_visible_emitters(TrackEffects& /*fx*/, const kvq_game::world::TrackWorld& /*world*/,
                                     std::span<const kvq_game::world::cull::CullResult> /*visibility*/,
                                     float /*far_distance*/) {}
  // ---- the scene's lamps and marks (null: no lamps, store order) ----
  // The street lamps and the tunnel lamps inside the covered stretches.
  virtual std::vector<StreetLamp> place_street_lamps(const StreetLampSources& /*sources*/) { return {}; }
  // The store's segments in their draw order; `out` is cleared first.
  virtual void skidmark_draw_order(const kvq_game::skidmarks::SkidmarkStore& /*store*/,
                                   std::vector<SkidSegmentView>& out) {
    out.clear();
  }
  // ---- end of the scene's lamps and marks ----
  // ---- the effects pass and the windscreen drops (null: none) ----
  // Three vertices per live drop on the drops' fitted windscreen, in the
  // car's frame; `out` is cleared first.
  virtual void car_drop_triangles(const kvq_game::weather::WindscreenDrops& /*drops*/, std::vector<DropVertex>& out) {
    out.clear();
  }
  // The windscreen's corners ordered by height (0.08 tolerance), in place.
  virtual void windscreen_corner_order(std::array<std::array<float, 3>, 4>& /*corners*/) {}
  // Appends one emitter's sprite and streak records (a trackside one from
  // `fx`), a car's drawn from `place`.
  virtual void draw_track_particles(const TrackEffects& /*fx*/, const ParticleEmitter& /*emitter*/,
                                    const ParticlePlace& /*place*/, std::vector<EffectSprite>& /*sprites*/,
                                    std::vector<EffectStreak>& /*streaks*/) {}
  // The cars' effect sets: set 0 the own car, then the race cars, the cops
  // and the traffic cars.
  virtual std::span<const CarEffectSet> car_effect_sets() const { return {}; }
  // Drives one car's effect emitters for a drawn frame from its wheel
  // contacts (`slot` as in car_effect_sets).
  virtual void car_effects_drive(std::uint64_t /*slot*/, const WheelContacts& /*contacts*/, kvq_physics::Vec3 /*eye*/,
                                 bool /*raining*/) {}
  // ---- end of the effects pass and the windscreen drops ----
  // ---- end of the race audio block ----
};

// A record without systems; the weather and the sky are the real ones.
class NullRaceEffects : public RaceEffects {
 public:
  TrackEffects start_track_effects(std::span<const kvq_formats::particle_dat::ParticleRecord>,
                                   std::span<const kvq_formats::particle_dat::ParticleRecord>,
                                   std::span<const kvq_game::track_particles::ParticleElement>, std::uint32_t seed,
                                   std::uint32_t scale) override {
    TrackEffects fx;
    fx.particles.random_state = seed;
    fx.level = scale;
    return fx;
  }
  void tick_track_particles(TrackEffects&, float) override {}
};

}  // namespace open_driftmoor::app::services
