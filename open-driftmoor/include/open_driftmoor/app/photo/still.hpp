#pragma once

// Photo stills: the frame rendered off screen at the chosen size and written
// as an 8-bit RGB PNG in the photo folder by a short-lived writer thread that
// owns its pixels and reports its outcome on its own channel. The photo
// overlay drains the outcomes each frame, so a still that could not be
// written never stays "saved".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "open_driftmoor/app/photo.hpp"

namespace open_driftmoor::app::photo::still {

inline constexpr std::string_view kSavedLabel = "saved";
inline constexpr std::string_view kNotSavedLabel = "the still could not be saved";

// ASCII letters, digits and hyphens kept; every other character (of any
// byte length) one underscore; an empty name "track".
std::string still_file_track_name(std::string_view name);

// "YYYY-MM-DD_HH-MM-SS" in UTC; instants before 1970 count as 1970.
std::string utc_file_time(std::chrono::system_clock::time_point now);

// TorvaneDriftmoor_<track>_<time>_<factor>x_<counter>.png
std::string still_file_name(std::string_view track, std::chrono::system_clock::time_point now, std::uint32_t factor,
                            std::uint32_t counter);

struct StillJob {
  std::filesystem::path path;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Writes the job (folder made, a temporary name renamed over the path);
// the outcome of the write.
StillOutcome still_writer_main(StillJob job);

// RGBA read-back to RGB.
std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba);

// Renders and hands the still to a writer; the notice tells the result.
// `factor` is 1, 2 or 4; `folder` is the photo folder (`photo_dir`).
void capture_photo_still(state::AppState& app, std::uint32_t factor, const std::filesystem::path& folder);
void capture_photo_still(state::AppState& app, std::uint32_t factor);

// The finished writers' outcomes: a failed write turns the notice into the
// failure label; a writer that reported is joined.
void drain_still_outcomes(state::AppState& app, std::chrono::steady_clock::time_point now);

}  // namespace open_driftmoor::app::photo::still
