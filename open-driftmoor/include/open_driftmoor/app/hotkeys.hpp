#pragma once

// The race's interface actions, read from the input's latch word each
// redraw: the pause key, the rotating camera, the screenshot, hiding the
// pause menu, the view distance, the horizon, the HUD keys, the sound
// effects and the music; and Digit0, which switches every enhancement off
// or back on. Screenshots are 16-bit TGA files
// Driftmoor00.tga to Driftmoor98.tga in the save folder, overwritten in turn.
// Main thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "kvq_platform/keys.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::hotkeys {

inline constexpr std::array<float, 4> kViewDistanceFactors{0.5f, 0.67f, 0.83f, 1.0f};

void handle_race_hotkeys(state::AppState& app);

// `typing`: a chat line has the keys (the 0 is typed).
void enhancements_hotkey(state::AppState& app, kvq_platform::keys::KeyCode key, bool pressed, bool repeat,
                         bool typing);

// The next screenshot's path in `folder`; the index moves on (00 after 98).
std::filesystem::path next_screenshot_path(std::uint32_t& index, const std::filesystem::path& folder);

// Median, 95th and 99th percentile (element q (n - 1), rounded half away
// from zero); zeros for an empty list.
std::array<double, 3> percentiles_50_95_99(std::vector<double> values);

}  // namespace open_driftmoor::app::hotkeys
