#pragma once

// The front-end events the frame tests once each: the main screen's idle
// minute, the menu music's and speech's ticks, the speech that closes an
// era, the career's pending message, the award notice and the capture of
// a new control binding. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "kvq_base/error.hpp"

#include "open_driftmoor/app/idle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_events {

inline constexpr std::int64_t kMainScreenIdle128 = 7680;  // 60 s
inline constexpr std::uint32_t kIdleFadeMs = 200;

// Now in 1/128 s since the front end began.
std::int64_t now_128(const state::AppState& app, idle::PacerPlatform& platform);
// An input of the player: the idle minute starts again.
void stamp_activity(state::AppState& app, idle::PacerPlatform& platform = idle::system_pacer_platform());

// The menu music started again (the output and player opened when needed)
// and the idle minute restarted.
void wake_fe_music(state::AppState& app, idle::PacerPlatform& platform = idle::system_pacer_platform());

void fe_frame_events(state::AppState& app, idle::PacerPlatform& platform);

// ---- the era speech ----
inline constexpr std::int64_t kEraSpeechDelay128 = 128;  // 1 s after the sequence starts
// The bank of the era change: by the sequence's second era, then its first.
std::string_view era_speech_bank(std::uint32_t first_era, std::uint32_t second_era);
// Queues the bank once per sequence, then ticks the speech player.
void era_speech(state::AppState& app, bool race_scene);
// "speech unavailable"; the error is dropped.
void warn_speech_unavailable(const kvq_base::Error& error);

// ---- the career's notices ----
inline constexpr std::uint32_t kAwardTextId = 807;
inline constexpr std::uint64_t kAwardButtons = 700 | (std::uint64_t{701} << 32);
inline constexpr std::int64_t kAwardDialogKind = 3;
// The first "%d" the amount, the first "%s" the car, the next "%d" the bonus.
std::string award_text(std::string_view text, std::uint32_t amount, std::string_view car, std::uint32_t bonus);
void pending_career_message(state::AppState& app);
void award_notice(state::AppState& app);

// ---- the binding capture ----
// With rebind_capture set, the first pad input that changed since the wait
// began is bound to the accessor's game action ("control rebound").
void rebinding_capture(state::AppState& app);

void step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument);

}  // namespace open_driftmoor::app::fe_events
