#pragma once

// The controller rows of the options screens: the factory bindings of a
// chosen controller and whether the rows still hold the keyboard's, the
// binding accessors' game actions, the controller names and the pad a
// choice stands for, and the small list and image helpers beside them.
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::controllers {

// The game action of a binding accessor; 255 for none.
using ControllerAction = std::uint8_t;
inline constexpr ControllerAction kNoAction = 255;
ControllerAction controller_action_index(std::string_view name);

// What the factory tables read of an attached pad.
struct PadEntry {
  bool standard_mapping = false;
  std::uint32_t controls = 0;  // one bit per button
  std::uint8_t axes = 0;       // bit 0 steering, bit 1 pedals
};
std::vector<PadEntry> pad_entries(const kvq_input::gamepad::InputState& pads);

// Writes the factory rows of the pad at `pad_index` when `pad_named` is 1
// and the pad is attached, else the keyboard's.
void default_controller_bindings(kvq_game::career::small_rules::BindingRowsRecord& rows,
                                 kvq_input::bindings::ActionInput& input, std::span<const PadEntry> pads,
                                 std::uint32_t pad_named, std::uint32_t pad_index);
// Every row's binding equals the keyboard factory row, word for word.
bool bindings_are_keyboard_defaults(const kvq_input::bindings::ActionInput& input);

// "Клавиатура" when FE text 208 is Cyrillic, else "Keyboard".
std::string keyboard_name(const kvq_formats::fe_strings::FeStringTables& texts);
// The heading, two spaces, then the names after one more space, ", " apart.
std::string join_names_text(std::string_view heading, std::span<const std::string> names);
// The position of the first selectable item from `start` among the
// selectable items; 0xFFFFFFFF when none up to it is selectable.
std::uint32_t selectable_row_index(std::span<const fe_lists::ListItem> items, std::size_t start);
// An uncompressed 16-bit TGA of 4-byte pixels, first row at the top.
std::vector<std::uint8_t> encode_tga16(std::span<const std::uint8_t> pixels, std::size_t byte_length,
                                       std::uint16_t width, std::uint16_t height);

// The keyboard's name (unless `pads_only`) and the attached pads' names.
std::vector<std::string> controller_names(const state::AppState& app, bool pads_only);
// Choice 0 is the keyboard; choice n the (n-1)-th attached pad.
std::optional<std::size_t> controller_pad_index(const state::AppState& app, std::uint64_t choice);

}  // namespace open_driftmoor::app::controllers
