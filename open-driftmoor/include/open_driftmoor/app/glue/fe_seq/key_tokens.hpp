#pragma once

// The scripted front-end key tokens of unattended runs: one token a call,
// each standing for one thing a player does (a pad button, a key, typed
// text, a click, a callback) or for a step of the run (a wait, frames, a
// screenshot). The scripts' callers split their text at "," and trim each
// piece. Main thread only; the waits are the only sleeps, on the given
// platform's clock.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq_platform/window.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/idle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::fe_seq {

using kvq_platform::window::ActiveLoop;

// What a token reads besides the state: the switch record (KVQ_SHOT_SIZE)
// and the clock and sleep of the waits.
struct KeyTokenEnv {
  const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches();
  idle::PacerPlatform& platform = idle::system_pacer_platform();
};

// One token; it reports nothing and always ends with the INFO event
// "front end: KVQ_FE_KEYS". A null loop still records an exit request.
void run_fe_key_token(state::AppState& app, std::string_view token, ActiveLoop* loop, const KeyTokenEnv& env);
void run_fe_key_token(state::AppState& app, std::string_view token, ActiveLoop* loop);

// The pad event names ("up" 0 … "rb" 10); none for any other name.
std::optional<std::uint8_t> pad_event_code(std::string_view name);

// Decimal numbers of the tokens: an unsigned one may carry one "+", a
// signed one a "+" or a "-"; a lone sign or a value outside the type is none.
std::optional<std::uint64_t> token_unsigned(std::string_view text);
std::optional<std::int32_t> token_signed32(std::string_view text);

// The character "keys:" hands the input box for a typed code point: the
// title's 8-bit byte (Windows-1252's own upper table, Cyrillic by its
// Windows-1251 place, Ё and ё as Е and е) read as Windows-1252; none for a
// character the title cannot hold.
std::optional<std::uint32_t> typed_key_character(char32_t code_point);

}  // namespace open_driftmoor::app::glue::fe_seq
