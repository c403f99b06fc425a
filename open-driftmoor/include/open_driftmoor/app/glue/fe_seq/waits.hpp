#pragma once

// The key tokens that let time pass inside a script: the network and lobby
// waits, the frame run and the screenshot. Each blocks the main thread on
// the given platform's clock and sleep until its condition holds or its
// bound passes; a bound of 0 runs no pass.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"

namespace open_driftmoor::app::glue::fe_seq {

inline constexpr std::chrono::milliseconds kNetPoll{20};
inline constexpr std::chrono::milliseconds kFramePoll{4};
inline constexpr std::chrono::seconds kGamesBound{20};
inline constexpr std::chrono::seconds kPlayersBound{60};
inline constexpr float kShotFrameSeconds = 0.016666668f;

// "wait:", "frames:" (milliseconds), "waitgames:", "waitplayers:",
// "waitready:" (counts), "shot:" (the path).
void wait_network(state::AppState& app, std::uint64_t ms, const KeyTokenEnv& env);
void run_frames(state::AppState& app, std::uint64_t ms, ActiveLoop* loop, const KeyTokenEnv& env);
void wait_games(state::AppState& app, std::uint64_t count, const KeyTokenEnv& env);
void wait_players(state::AppState& app, std::uint64_t count, const KeyTokenEnv& env);
void wait_ready(state::AppState& app, std::uint64_t count, const KeyTokenEnv& env);
void take_shot(state::AppState& app, std::string_view path, ActiveLoop* loop, const KeyTokenEnv& env);

// The end-of-era sequence's leave, at `now` (1/128 s): at once on a skip
// request; after its final stage's time once it is done (now + 1 - start
// above 2560 ticks, 3840 from era 2 on; start 0 when unset), in signed
// 64 bits so a clock reset cannot wrap it.
struct EraLeaveState {
  bool skip = false;
  bool done = false;
  bool left = false;
  std::optional<std::uint64_t> start;
  std::uint64_t kind = 0;
};
bool era_leave_due(const EraLeaveState& era, std::uint64_t now);

}  // namespace open_driftmoor::app::glue::fe_seq
