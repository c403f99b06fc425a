/*
 * Maps controller action names to action numbers, builds the default binding table for the
 * keyboard or for one pad, and compares live bindings with the keyboard table. Pad data flows from
 * the open pad layer through pad_entries, whose positions are the indices
 * default_controller_bindings expects. The remaining functions are helpers for controller names,
 * ranks of selectable list rows and 16-bit TGA images. No state is kept here between calls.
 */
#include "open_driftmoor/app/controllers.hpp"

#include <algorithm>
#include <array>

#include "kvq_formats/text.hpp"
#include "kvq_input/gamepad/state.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::controllers {
namespace {

namespace kb = kvq_input::bindings;
namespace sr = kvq_game::career::small_rules;

struct ActionName {
  std::string_view name;
  ControllerAction action;
};
// The numbers skip 12 and 13, so a row's position is not its action: LeftTurnSignal sits at
// position 12 but stands for 14. Look-ups must return the stored number.
constexpr std::array<ActionName, 19> kActionNames{{
    {"Controller.SteerLeft", 0},        {"Controller.SteerRight", 1},      {"Controller.Accel", 2},
    {"Controller.Brake", 3},            {"Controller.HandBrake", 4},       {"Controller.ShiftUp", 5},
    {"Controller.ShiftDown", 6},        {"Controller.CameraView", 7},      {"Controller.LookBehind", 8},
    {"Controller.Pause", 9},            {"Controller.ResetCar", 10},       {"Controller.Horn", 11},
    {"Controller.LeftTurnSignal", 14},  {"Controller.RightTurnSignal", 15}, {"Controller.Hazards", 16},
    {"Controller.Lights", 17},          {"Controller.LookLeft", 18},       {"Controller.LookRight", 19},
    {"Controller.LookForward", 20},
}};

constexpr std::uint32_t kKeyboardNameText = 208;

std::optional<std::size_t> action_of_row(std::string_view name) {
  const auto a = controller_action_index(name);
  if (a == kNoAction) return std::nullopt;
  return a;
}

// One builder serves both to fill in the keyboard defaults and as the reference they are later
// compared with, so the two cannot drift apart.
kb::BindingRows keyboard_rows() { return kb::default_pad_bindings(0, std::nullopt, kb::KeyboardLayout::Qwerty); }

}  // namespace

ControllerAction controller_action_index(std::string_view name) {
  if (name.size() <= 10 || !name.starts_with("Controller.")) return kNoAction;
  for (const auto& row : kActionNames)
    if (row.name == name) return row.action;
  return kNoAction;
}

std::vector<PadEntry> pad_entries(const kvq_input::gamepad::InputState& pads) {
  std::vector<PadEntry> out;
  if (!pads.pad_layer || !pads.pad_layer->open()) return out;
  auto& backend = pads.pad_layer->backend();
  for (const auto& device : pads.pad_layer->devices) {
    PadEntry e;
    e.standard_mapping = device.mapped();
    const int buttons = std::clamp(backend.get_num_joystick_buttons(device.joystick), 0, 32);
    // A shift by 32 on a 32-bit value is undefined, so a full set of 32 buttons gets its mask
    // directly; 10 buttons give 0x3FF.
    e.controls = buttons >= 32 ? 0xFFFFFFFFu : (1u << buttons) - 1u;
    const int axes = backend.get_num_joystick_axes(device.joystick);
    e.axes = static_cast<std::uint8_t>((axes >= 1 ? 1u : 0u) | (axes >= 2 ? 2u : 0u));
    out.push_back(e);
  }
  return out;
}

void default_controller_bindings(sr::BindingRowsRecord& rows, kb::ActionInput& input, std::span<const PadEntry> pads,
                                 std::uint32_t pad_named, std::uint32_t pad_index) {
  kb::BindingRows table;
  // An index past the list falls back to the keyboard table, as does any pad_named other than 1.
  if (pad_named == 1 && pad_index < pads.size()) {
    const PadEntry& pad = pads[pad_index];
    table = pad.standard_mapping
                ? kb::default_gamepad_bindings(pad_index, kb::KeyboardLayout::Qwerty)
                : kb::default_pad_bindings(pad_index, kb::PadCapabilities{pad.controls, pad.axes},
                                           kb::KeyboardLayout::Qwerty);
  } else {
    table = keyboard_rows();
  }
  sr::set_binding_rows(rows, input, table, action_of_row);
}

bool bindings_are_keyboard_defaults(const kb::ActionInput& input) {
  if (input.binding_map.empty()) return false;  // every row names an action
  const auto reference = keyboard_rows();
  for (std::size_t i = 0; i < sr::kBindingRowCount; ++i) {
    const auto action = controller_action_index(sr::kBindingRowNames[i]);
    if (action == kNoAction) continue;
    // The reference is indexed by row and the live map by action code, so kBindingRowNames must
    // keep the row order of the default table.
    const auto it = input.binding_map.find(kb::kInputActions[action].code);
    if (it == input.binding_map.end() || !(it->second == reference[i])) return false;
  }
  return true;
}

// Judges the language from the letters of the text rather than from a setting. Cyrillic letters
// fill bytes 192 to 255 in the Windows single-byte code page, so such text read as cp1252 has only
// values above 191. A plain K is 75 and selects the English name, as does a text that is absent or
// has nothing to count.
std::string keyboard_name(const kvq_formats::fe_strings::FeStringTables& texts) {
  const auto text = kvq_formats::fe_strings::fe_text_by_id(texts, kKeyboardNameText);
  bool any = false;
  bool all_high = true;
  if (text) {
    for (std::size_t pos = 0; pos < text->size();) {
      const auto cp = kvq_formats::text::next_code_point(*text, pos);
      pos += cp.length;
      if (cp.value == U' ' || cp.value == U'%') continue;
      const auto byte = kvq_formats::text::cp1252_byte(cp.value);
      if (!byte) continue;
      any = true;
      all_high = all_high && *byte > 191;
    }
  }
  return any && all_high ? "Клавиатура" : "Keyboard";
}

std::string join_names_text(std::string_view heading, std::span<const std::string> names) {
  std::string out(heading);
  out += "  ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += names[i];
  }
  return out;
}

// Turns a list position into a rank among the selectable items, moving forward to the next
// selectable one first. With items yes, no, yes, yes and start 1 it stops at position 2, counts
// two and returns 1.
std::uint32_t selectable_row_index(std::span<const fe_lists::ListItem> items, std::size_t start) {
  if (items.empty()) return 0;
  std::size_t a = items.size() - 1;
  for (std::size_t i = start; i < items.size(); ++i) {
    if (fe_lists::selectable(items[i])) {
      a = i;
      break;
    }
  }
  std::uint32_t count = 0;
  for (std::size_t i = 0; i <= a; ++i)
    if (fe_lists::selectable(items[i])) ++count;
  return count - 1u;
}

std::vector<std::uint8_t> encode_tga16(std::span<const std::uint8_t> pixels, std::size_t byte_length,
                                       std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<std::uint8_t>(width & 0xFF);
  out[13] = static_cast<std::uint8_t>(width >> 8);
  out[14] = static_cast<std::uint8_t>(height & 0xFF);
  out[15] = static_cast<std::uint8_t>(height >> 8);
  out[16] = 16;
  out[17] = 0x20;
  const std::size_t length = std::min(byte_length, pixels.size());
  // Stops at whichever runs out first, the image size or the whole 4-byte pixels of the input, so
  // short data is not read past its end.
  const std::size_t count = std::min<std::size_t>(std::size_t{width} * height, length / 4);
  out.reserve(18 + count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = pixels.data() + i * 4;
    // Keeps the top five bits of three bytes and ignores the fourth: 255, 128, 0 becomes 0x7E00,
    // and 0xFE00 once the top bit is set below.
    std::uint16_t v = static_cast<std::uint16_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3));
    if (v != 0) v = static_cast<std::uint16_t>(v | 0x8000u);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

std::vector<std::string> controller_names(const state::AppState& app, bool pads_only) {
  std::vector<std::string> out;
  if (!pads_only) {
    const auto* strings = app.fe.fe_screen && app.fe.fe_screen->strings ? app.fe.fe_screen->strings.get()
                                                                        : &app.prepared.config.texts;
    out.push_back(keyboard_name(*strings));
  }
  if (app.pads)
    for (auto& pad : kvq_input::gamepad::state::pad_names(*app.pads))
      if (pad.connected) out.push_back(std::move(pad.name));
  return out;
}

std::optional<std::size_t> controller_pad_index(const state::AppState& app, std::uint64_t choice) {
  // Zero must be turned away before the subtraction below, which would wrap. Choice 1 is then pad
  // 0.
  if (choice == 0 || !app.pads) return std::nullopt;
  const auto pads = kvq_input::gamepad::state::pad_names(*app.pads).size();
  if (choice - 1 < pads) return static_cast<std::size_t>(choice - 1);
  return std::nullopt;
}

}  // namespace open_driftmoor::app::controllers
