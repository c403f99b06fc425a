/*
 * Completes the application state at the end of start-up: controller bindings, the profile list,
 * the start-up profile record and the saved profile's options. The bindings named in fe.txt are
 * parsed into a map, and the binding rows are then filled from the attached pads or the keyboard.
 * Saved options come last, so the record taken before them still holds the start-up values.
 */
#include "open_driftmoor/main/handoff.hpp"

#include "kvq_game/career/save_folder.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/profile.hpp"

namespace open_driftmoor::main::handoff {

// Each row pairs an fe.txt key with its binding code. The codes are the map's keys below, so they
// must stay distinct: with a repeated code the later row would replace the earlier one.
const std::array<BindingName, 39> kControllerBindingNames{{
    {"C1_LEFT", 336},          {"C1_RIGHT", 337},         {"C1_GAS", 338},
    {"C1_BRAKE", 339},         {"C1_HANDBRAKE", 340},     {"C1_SHIFTUP", 361},
    {"C1_SHIFTDOWN", 362},     {"I_CYCLECAMERA", 517},    {"I_LOOKBEHIND", 513},
    {"I_PAUSE", 502},          {"C1_RESET", 364},         {"C1_HORN", 341},
    {"C1_ABORT", 363},         {"C1_AIDRIVE", 365},       {"C1_SIGNALLEFT", 369},
    {"C1_SIGNALRIGHT", 370},   {"C1_SIREN", 371},         {"C1_LIGHTSON", 372},
    {"I_LOOKLEFT", 514},       {"I_LOOKRIGHT", 515},      {"I_LOOKFORWARD", 516},
    {"I_TOGGLEPAUSEMENU", 508}, {"I_ROTCAMCCLOCK", 504},  {"I_ROTCAMSTOP", 505},
    {"I_ROTCAMCLOCK", 506},    {"I_TOGGLEHUD", 518},      {"I_TOGGLEREARVIEW", 520},
    {"I_TOGGLEMAP", 521},      {"I_HUDTRANSPARENCY", 525}, {"I_MUSIC", 512},
    {"I_SFX", 511},            {"I_CYCLEHUD", 519},       {"I_CYCLEMAP", 522},
    {"I_VIEWDISTANCE", 509},   {"I_HORIZON", 510},        {"I_ZOOMINMAP", 523},
    {"I_ZOOMOUTMAP", 524},     {"I_SCREENSHOT", 507},     {"C1_SWITCHMUSIC", 375},
}};

// Codes whose key is absent from fe.txt, or whose text does not parse as a binding, are left out
// of the map, so a lookup has to allow for a missing code.
std::unordered_map<std::uint16_t, kvq_input::bindings::Binding> controller_binding_names(
    const kvq_formats::fetxt::FeTextTable& fe_text) {
  std::unordered_map<std::uint16_t, kvq_input::bindings::Binding> out;
  for (const auto& row : kControllerBindingNames) {
    const auto text = kvq_formats::fetxt::fetxt_get(fe_text, row.key);
    if (!text) continue;
    if (auto binding = kvq_input::bindings::parse_key_binding(*text)) out.insert_or_assign(row.code, *binding);
  }
  return out;
}

// False only when a front end starts on gamesetup, in any letter case. The length test comes first
// so that the loop can index nine characters: "GameSetup" gives false, while "QuickRace", also
// nine long, differs at its first letter and gives true.
bool applies_profile_options(bool has_front_end, const std::optional<std::string>& start_screen) {
  if (!has_front_end || !start_screen || start_screen->size() != 9) return true;
  constexpr std::string_view gamesetup = "gamesetup";
  for (std::size_t i = 0; i < 9; ++i) {
    char c = (*start_screen)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != gamesetup[i]) return true;
  }
  return false;
}

void finish_app_state(app::state::AppState& state, const std::filesystem::path& save_folder) {
  namespace ctl = app::controllers;
  // 2-4. The rows are named and bound to the attached pad's factory rows,
  // else the keyboard's.
  state.named_bindings = controller_binding_names(state.fe_text);
  // Without a pad service the list is empty, which selects the keyboard rows below.
  const auto pads = state.pads ? ctl::pad_entries(*state.pads) : std::vector<ctl::PadEntry>{};
  ctl::default_controller_bindings(state.binding_rows, state.input, pads, pads.empty() ? 0 : 1, 0);
  state.has_binding_list = !state.binding_rows.names.front().empty();
  // 5-6.
  state.profile_slots = kvq_game::career::save_folder::list_profiles(save_folder);
  auto& services = app::fe_lists::program_profile_services();
  // Captured before any saved profile is applied.
  state.startup_profile = app::profile::startup_profile_record(state, services);
  // A headless run has no front end, so it takes the profile's options whatever its start screen
  // says.
  if (applies_profile_options(!state.prepared.headless, state.fe_start_screen))
    app::profile::apply_profile_options(state, false, services);
}

}  // namespace open_driftmoor::main::handoff
