/*
 * Derives the HUD's size and aspect from the window, and picks the number of the gamepad kind.
 * Each answer has a fallback, so a missing surface or pad still gives a usable value.
 */
#include "open_driftmoor/app/render_scene/hud_size.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_input/gamepad/state.hpp"

namespace open_driftmoor::app::render_scene::hud_size {
namespace {

std::uint32_t side(double v) {
  const double r = std::round(v);  // halves away from zero
  // Negated so that NaN gives 1 as well; no side is ever 0.
  if (!(r >= 1.0)) return 1;
  if (r >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(r);
}

}  // namespace

// A forced size wins over the surface and is divided by its own scale.
std::array<std::uint32_t, 2> hud_screen_size(const std::optional<ForcedHudSize>& forced,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> surface,
                                             float window_scale) {
  if (forced) {
    const double k = forced->scale;
    return {side(forced->width / k), side(forced->height / k)};
  }
  double w = 640.0, h = 480.0;
  if (surface) {
    w = std::max<std::uint32_t>(surface->first, 1);
    h = std::max<std::uint32_t>(surface->second, 1);
  }
  // Scales below 1 count as 1, so the HUD never exceeds the surface. 1920 by 1080 at 1.5 gives
  // 1280 by 720.
  const double k = std::max(window_scale, 1.0f);
  return {side(w / k), side(h / k)};
}

float aspect(std::optional<std::pair<std::uint32_t, std::uint32_t>> surface) {
  if (!surface) return 1.3333334f;
  // A height of 0 counts as 1 to avoid dividing by zero.
  const float h = surface->second == 0 ? 1.0f : static_cast<float>(surface->second);
  return static_cast<float>(surface->first) / h;
}

// A recognised name overrides the detected pad; an unknown one falls through to it, and 255 means
// neither is known.
std::uint8_t pad_kind(std::optional<std::string_view> env, std::optional<std::uint8_t> from_pads) {
  using kvq_formats::text::equals_ascii_nocase;
  if (env) {
    if (equals_ascii_nocase(*env, "xbox")) return 0;
    if (equals_ascii_nocase(*env, "ps") || equals_ascii_nocase(*env, "playstation")) return 1;
    if (equals_ascii_nocase(*env, "switch") || equals_ascii_nocase(*env, "nintendo")) return 2;
  }
  return from_pads.value_or(255);
}

std::optional<std::uint8_t> attached_pad_kind(const kvq_input::gamepad::InputState* pads) {
  if (pads == nullptr) return std::nullopt;
  const auto family = kvq_input::gamepad::state::attached_pad_family(*pads);
  if (!family) return std::nullopt;
  // The family's own number is handed on, so its order matters to whoever reads the kind.
  return static_cast<std::uint8_t>(*family);
}

}  // namespace open_driftmoor::app::render_scene::hud_size
