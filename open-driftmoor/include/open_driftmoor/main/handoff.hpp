#pragma once

// Finishing the application state after it is built: the controller
// bindings named in fe.txt, and whether the profile's options apply now.

#include <array>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kvq_formats/fetxt.hpp"
#include "kvq_input/bindings.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::main::handoff {

struct BindingName {
  std::string_view key;
  std::uint16_t code = 0;
};
extern const std::array<BindingName, 39> kControllerBindingNames;

// Each row's key looked up in fe.txt and parsed; absent or unparsable rows
// are skipped.
std::unordered_map<std::uint16_t, kvq_input::bindings::Binding> controller_binding_names(
    const kvq_formats::fetxt::FeTextTable& fe_text);

// The profile's options are applied unless the front end exists and starts
// on "gamesetup" (ASCII case ignored).
bool applies_profile_options(bool has_front_end, const std::optional<std::string>& start_screen);

// After AppState::make: the named bindings, the binding rows and their
// flag, the pad's defaults, the save folder's profiles and the profile's
// options. A windowed start counts as holding its front end: the front end
// is made only on the first resume, after this.
void finish_app_state(app::state::AppState& state, const std::filesystem::path& save_folder);

}  // namespace open_driftmoor::main::handoff
