#pragma once

// The snow and rain amounts of a track's sky key frames: the race start sets
// the weather up from them, the drawn frames follow them.

#include <cstdint>
#include <utility>

namespace kvq_formats::sky {
struct SkyBin;
}

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::simulate {

// Snow, then rain, at `time` over `period`.
std::pair<float, float> precipitation_amounts(const kvq_formats::sky::SkyBin& sky, std::int32_t time,
                                              std::int32_t period);
// The key frames' period: the track's slice count (0 without a track).
std::int32_t weather_period(const race_start::race_state::RaceState& race);

}  // namespace open_driftmoor::app::simulate
