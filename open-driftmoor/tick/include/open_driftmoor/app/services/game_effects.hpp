#pragma once

// The race's real effects: the game's particles, car effects, skid marks,
// smackables, lamps and windscreen drops behind the race tick's interface.
// Each block's overrides live in a source file of their own.

#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::services {

// The weather's drop triangles as the car draw takes them: position, uv and
// the colour's bytes B, G, R, A; `out` is cleared first.
void weather_drop_vertices(const kvq_game::weather::WindscreenDrops& drops, std::vector<DropVertex>& out);

class GameRaceEffects final : public NullRaceEffects {
 public:
  GameRaceEffects();
  ~GameRaceEffects() override;

  // ---- trackside particles, car effects and sparks (game_effects_particles.cpp) ----
  TrackEffects start_track_effects(std::span<const kvq_formats::particle_dat::ParticleRecord> particles,
                                   std::span<const kvq_formats::particle_dat::ParticleRecord> carparts,
                                   std::span<const kvq_game::track_particles::ParticleElement> elements,
                                   std::uint32_t seed, std::uint32_t scale) override;
  void tick_track_particles(TrackEffects& fx, float far_distance) override;
  bool has_car_effects() const override;
  void car_effects_drive(std::uint64_t emitter, const kvq_physics::vehicle::Vehicle& car, kvq_physics::Vec3 eye,
                         bool wet) override;
  using NullRaceEffects::car_effects_drive;
  void car_sparks(std::uint64_t body, kvq_physics::Vec3 point, kvq_physics::Vec3 velocity,
                  kvq_physics::Vec3 position, kvq_physics::Vec3 eye) override;
  void advance_particle_groups() override;
  void mark_visible_emitters(TrackEffects& fx, const kvq_game::world::TrackWorld& world,
                             std::span<const kvq_game::world::cull::CullResult> visibility,
                             float far_distance) override;
  void draw_track_particles(const TrackEffects& fx, const ParticleEmitter& emitter, const ParticlePlace& place,
                            std::vector<EffectSprite>& sprites, std::vector<EffectStreak>& streaks) override;
  std::span<const CarEffectSet> car_effect_sets() const override;
  // ---- end of the particles ----

  // ---- skid marks and smackables (game_effects_marks.cpp) ----
  void add_skidmarks(kvq_game::skidmarks::SkidmarkStore& store, std::uint64_t slot,
                     const kvq_game::skidmarks::SkidSample& sample) override;
  void add_body_skidmarks(kvq_game::skidmarks::SkidmarkStore& store, std::uint64_t first,
                          const kvq_physics::vehicle::Vehicle& body) override;
  void skidmark_draw_order(const kvq_game::skidmarks::SkidmarkStore& store, std::vector<SkidSegmentView>& out) override;
  std::span<const SmackReport> smackables_tick(kvq_game::smackables::SmackablesState& state,
                                               const SmackablesCall& call) override;
  // ---- end of the marks ----

  // ---- street and tunnel lamps, lighthouse beams (game_effects_lamps.cpp) ----
  std::vector<StreetLamp> place_street_lamps(const StreetLampSources& sources) override;
  // ---- end of the lamps ----

  // ---- windscreen drops (game_effects_drops.cpp) ----
  void windscreen_corner_order(std::array<std::array<float, 3>, 4>& corners) override;
  void car_drop_triangles(const kvq_game::weather::WindscreenDrops& drops, std::vector<DropVertex>& out) override;
  // ---- end of the drops ----

 private:
  // ---- state of the particles ----
  kvq_game::car_effects::CarEffects car_effects_;
  bool car_effects_built_ = false;
  std::vector<CarEffectSet> car_sets_;  // what the effect pass reads of car_effects_
  // The set the race tick last ran; the car emitters draw from its random
  // state at the next advance, which lets it go.
  TrackEffects* ticked_ = nullptr;
  float far_distance_ = 0.0f;
  std::vector<kvq_game::track_particles::ParticleSprite> sprite_scratch_;
  std::vector<kvq_game::track_particles::ParticleStreak> streak_scratch_;
  // ---- state of the marks ----
  // Reused every call: the draw order's keys and byte colours, the step's cars and reports.
  std::vector<std::uint32_t> skid_keys_;
  std::vector<SkidRingRef> skid_rings_;
  std::vector<std::array<std::uint8_t, 4>> skid_colours_;
  std::vector<kvq_physics::smackable::CarEntry> smack_cars_;
  std::vector<SmackReport> smack_reports_;
  // ---- state of the lamps ----
  // ---- state of the drops ----
};

}  // namespace open_driftmoor::app::services
