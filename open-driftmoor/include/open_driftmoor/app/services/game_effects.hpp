#pragma once

// The race's real effects: the game's particles, car effects, skid marks,
// smackables, lamps and windscreen drops behind the race tick's interface.
// Each block's overrides live in a source file of their own.

#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::services {

class GameRaceEffects final : public NullRaceEffects {
 public:
  GameRaceEffects();
  ~GameRaceEffects() override;

  // ---- trackside particles, car effects and sparks (game_effects_particles.cpp) ----
  // ---- end of the particles ----

  // ---- skid marks and smackables (game_effects_marks.cpp) ----
  void add_skidmarks(kvq_game::skidmarks::SkidmarkStore& store, std::uint64_t slot,
                     const kvq_game::skidmarks::SkidSample& sample) override;
  void skidmark_draw_order(const kvq_game::skidmarks::SkidmarkStore& store, std::vector<SkidSegmentView>& out) override;
  std::span<const SmackReport> smackables_tick(kvq_game::smackables::SmackablesState& state,
                                               const SmackablesCall& call) override;
  // ---- end of the marks ----

  // ---- street and tunnel lamps, lighthouse beams (game_effects_lamps.cpp) ----
  std::vector<StreetLamp> place_street_lamps(const StreetLampSources& sources) override;
  // ---- end of the lamps ----

  // ---- windscreen drops (game_effects_drops.cpp) ----
  void windscreen_corner_order(std::array<std::array<float, 3>, 4>& corners) override;
  // ---- end of the drops ----

 private:
  // ---- state of the particles ----
  // ---- state of the marks ----
  // Reused every call: the draw order's keys and byte colours, the step's cars and reports.
  std::vector<std::uint32_t> skid_keys_;
  std::vector<std::array<std::uint8_t, 4>> skid_colours_;
  std::vector<kvq_physics::smackable::CarEntry> smack_cars_;
  std::vector<SmackReport> smack_reports_;
  // ---- state of the lamps ----
  // ---- state of the drops ----
};

}  // namespace open_driftmoor::app::services
