#pragma once

// KVQ_RACE_KEYS: a short script of key tokens played once against the
// running race by a scripted run, so that an unattended run reaches the
// pause menu, photo mode, the in-race panel, the results or the replay bar.
// Pieces are split at ";" and matched byte for byte.

#include <optional>
#include <string_view>

#include "kvq_platform/keys.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::photo::race_keys {

using kvq_platform::keys::KeyCode;

// The key a token names; none for the direct actions and unknown pieces.
std::optional<KeyCode> token_key(std::string_view token);

void run_race_key_script(state::AppState& app, race_start::launch_services::LoopContext& loop,
                         std::string_view script);

}  // namespace open_driftmoor::app::photo::race_keys
