#pragma once

// A re-simulation's input: every car whose race index has a recorded list
// takes the sample of the tick's pair (tick / 2) from it, decoded as a
// replay sample, instead of its driver or pad. A recorded entry holds the
// driver's own steering, as the exchange carries it: a mirrored race steers
// the other way.

#include <cstdint>
#include <optional>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::simulate {

// The pad word with its steering negated (the lowest steering becomes the
// highest).
std::uint64_t mirrored_pad_word(std::uint64_t word);

// The pad word of `race_index` on `tick`: none outside a re-simulation or
// for a car without a list; the zero word past the end of its list; the
// steering negated in a mirrored race.
std::optional<std::uint64_t> resim_pad_word(const state::AppState& app, std::uint32_t race_index,
                                            std::uint64_t tick);

// The race index the re-simulation gives opponent car `car`; none when the
// car is not one of its seats.
std::optional<std::uint32_t> resim_car_index(const state::AppState& app, std::uint64_t car);

}  // namespace open_driftmoor::app::simulate
