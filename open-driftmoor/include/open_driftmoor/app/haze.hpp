#pragma once

// The haze of a race frame: how much there is (fog, wet road, a roof
// overhead, the darkness of the sky) and the street lamps that shine in
// it, written to the Scene's haze block for the post chain's march.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::haze {

inline constexpr std::uint32_t kHazeFadeId = 1024;  // the haze's entry of the cover fade table
inline constexpr std::size_t kHazeLamps = 16;

// clamp(1.25 - 1.5 x luma, 0.1, 1) of the clear colour.
float sky_darkness(const std::array<double, 4>& clear);

struct HazeInputs {
  float fog = 0.0f;
  float wet = 0.0f;
  float cover = 0.0f;  // smoothed share of being under a roof
  float dark = 0.0f;
  bool night = false;  // the track has lit materials
};

struct HazeDensities {
  float beam = 0.0f;
  float lamp = 0.0f;
};

// `e36` is the enhancement's level: 2 ("medium") counts fully, others half.
HazeDensities haze_densities(const HazeInputs& in, std::uint8_t e36);

// The tuning line KVQ_HAZE_LOG prints each frame (with its line break).
std::string haze_log_line(std::uint64_t race_tick, const HazeInputs& in, const HazeDensities& d);

// Whether a lamp near the eye lies in the widened view cone (an invalid cone
// lets every lamp within 60 units pass); its distance when it does.
std::optional<float> haze_lamp_distance(const car_draw::ViewCone& cone, const std::array<float, 3>& lamp);

// The lamp's share at distance `d`: full to 42 units, gone at 60; on an unlit
// track only 0.35 x cover of it.
float haze_lamp_fade(float d, bool night, float cover);

// Up to 16 lamps nearest first (equal distances in list order) into the block.
void choose_haze_lamps(kvq_renderer::scene::Haze& block, std::span<const services::StreetLamp> lamps,
                       const car_draw::ViewCone& cone, const HazeInputs& in);

// The frame pass's haze phase: only in a race with E36 and E7 both on.
void haze_phase(state::AppState& app);

}  // namespace open_driftmoor::app::haze
