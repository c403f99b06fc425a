#pragma once

// The player list's screens: the four callbacks their layout scripts fire,
// the rule for the selected entry, the enabling of the OK and remove
// buttons, and the end of an input box's editing. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/input/callback_services.hpp"

namespace open_driftmoor::app::fe_callbacks {

using ProfileEntry = input::CallbackServices::ProfileEntry;
using fe::ActiveLoop;

// Names that switch a cheat on instead of creating a player: the
// bit-transposed first eight bytes of the name, and the cheat's number.
struct HiddenName {
  std::uint64_t code = 0;
  std::uint32_t cheat = 0;
};
inline constexpr std::array<HiddenName, 7> kHiddenNames{{
    {0x007F006006066859ull, 0},  // "ALLCARS"
    {0x00FF0018860ED0E1ull, 1},  // "ALLTRACK"
    {0x003F00300B0B2F2Eull, 3},  // "NOCOPS"
    {0x003F000C20090536ull, 5},  // "FASTAI"
    {0x00FF00C90E05D4BAull, 6},  // "TINYCARS"
    {0x00FF002C13D13C53ull, 7},  // "MIRRORED"
    {0x007F005866350D4Dull, 8},  // "GHOSTLY"
}};

// False when the name is none of REMOVEPLAYER, SETNAMETHENBACK,
// CREATEPLAYERDONE and CANCELCREATEPLAYER.
bool handle_user_list_callback(state::AppState& app, std::string_view name, ActiveLoop* loop);
std::optional<std::size_t> selected_user_index(const state::AppState& app, std::span<const ProfileEntry> profiles);
void refresh_user_list_screen(state::AppState& app);
// Ends the editing of the input box at the global element.
void commit_list_input_box(state::AppState& app, std::uint64_t element);

}  // namespace open_driftmoor::app::fe_callbacks
