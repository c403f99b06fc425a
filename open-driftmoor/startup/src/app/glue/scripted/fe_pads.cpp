/*
 * Supplies the controller entries for the front end, either one made-up neutral pad or the real
 * pads, and reads the dead zone override from text. A pad switch that is set wins over real
 * hardware.
 */
#include "open_driftmoor/app/glue/scripted/fe_pads.hpp"

#include <algorithm>
#include <charconv>

#include "kvq_input/gamepad/state.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

using kvq_game::enhanced::ensure_env_switches;
using kvq_game::enhanced::Switch;

// The middle of the 0 to 65535 range that real axes are clamped to below.
constexpr std::int32_t kNeutralAxis = 32767;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

// An optional sign, then digits only, within 32 bits.
std::optional<std::int32_t> signed_decimal(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Refuses an empty rest, so a lone sign fails, and also a second sign as in "+-5".
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (negative) {
    // The negative side reaches one further: 2147483648 is accepted with a minus and refused
    // without. The negation is done in 64 bits because that magnitude does not fit in 32.
    if (magnitude > std::uint64_t{1} << 31) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 0x7FFFFFFFu) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace

// Only the presence of fe_pad matters, not its text. Without it, missing pads or a layer that is
// not open give an empty list.
std::vector<ControllerEntry> fe_pad_states_from(std::optional<std::string_view> fe_pad,
                                                const std::optional<kvq_input::gamepad::InputState>& pads) {
  if (fe_pad) {
    ControllerEntry neutral;
    neutral.axes.fill(kNeutralAxis);
    neutral.axis_mask = 0xFF;
    neutral.active = 1;
    return {neutral};
  }
  // The order of these tests matters, as each one dereferences what the previous one established.
  if (!pads || !pads->pad_layer || !pads->pad_layer->open()) return {};
  const auto& layer = *pads->pad_layer;
  std::vector<ControllerEntry> out;
  for (const auto& entry : kvq_input::gamepad::state::pad_axes_list(layer.backend(), layer.devices)) {
    ControllerEntry c;
    for (std::size_t i = 0; i < c.axes.size(); ++i) c.axes[i] = std::clamp(entry.axes[i], 0, 65535);
    c.axis_mask = entry.axis_mask;
    // A pad with an empty axis mask stays in the list as inactive, so the entries after it keep
    // their positions.
    c.active = entry.axis_mask != 0 ? 1 : 0;
    out.push_back(c);
  }
  return out;
}

std::vector<ControllerEntry> fe_pad_states(const state::AppState& app) {
  return fe_pad_states_from(ensure_env_switches().text(Switch::kvq_fe_pad), app.pads);
}

// Both bounds are needed and are repeated for eight axes: "-100,200" fills sixteen slots with
// -100, 200, -100, 200 and so on. "5,6,7" is refused, because the text after the first comma is
// not a number.
std::optional<DeadZoneOverride> parse_fe_deadzone(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::size_t comma = text->find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto lower = signed_decimal(trimmed(text->substr(0, comma)));
  const auto upper = signed_decimal(trimmed(text->substr(comma + 1)));
  if (!lower || !upper) return std::nullopt;
  DeadZoneOverride out{};
  for (std::size_t axis = 0; axis < 8; ++axis) {
    out[axis * 2] = *lower;
    out[axis * 2 + 1] = *upper;
  }
  return out;
}

std::optional<DeadZoneOverride> split_comma_setting() {
  return parse_fe_deadzone(ensure_env_switches().text(Switch::kvq_fe_dz));
}

}  // namespace open_driftmoor::app::glue::scripted
