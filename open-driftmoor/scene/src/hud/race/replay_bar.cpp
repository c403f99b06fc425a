/*
 * Lays out, hit-tests and draws the row of replay buttons with its backdrop and tooltips.
 * draw_replay_bar asks replay_bar_hovered which button to brighten and replay_bar_icon which
 * picture to show, and both drawing and hit-testing take their corners from button_corner, so they
 * agree on position. replay_bar_share turns a fade state and two clock values into a percentage of
 * the kind that the drawing code takes as fade_percent.
 */
#include "open_driftmoor/hud/race/replay_bar.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "open_driftmoor/app/hud/replay_bar_buttons.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::hud::race {
namespace {

namespace rb = ::open_driftmoor::app::hud::replay_bar_buttons;

// The icon indexes art.icons, and w and h are the drawn size, which is centred inside the button
// frame.
struct Button {
  std::size_t icon;
  float w, h;
};
constexpr std::array<Button, 7> kButtons{{{0, 14, 12}, {3, 11, 9}, {1, 8, 9}, {2, 9, 10}, {5, 16, 13}, {4, 14, 13}, {9, 14, 13}}};

// Skipped buttons keep their cells, so the remaining ones do not move for a viewer.
bool viewer_skips(std::size_t i) { return i == 3 || i == 4 || i == 6; }

float bar_top() {
  const auto screen = geometry::hud_screen();
  // Widening to signed 64-bit lets a very short screen give a negative top instead of wrapping.
  return static_cast<float>(static_cast<std::int64_t>(screen[1]) - 33 - geometry::frame_origin()[1]);
}

std::array<float, 2> button_corner(std::size_t i) {
  const auto screen = geometry::hud_screen();
  const auto layout = rb::replay_bar_buttons(screen[0], screen[1]);
  return {layout.cells[i].x, layout.cells[i].y};
}

}  // namespace

std::optional<std::size_t> replay_bar_hovered(float mx, float my, bool viewer) {
  const auto x = kvq_base::saturating_cast<std::int64_t>(std::floor(mx));
  const auto y = kvq_base::saturating_cast<std::int64_t>(std::floor(my));
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    const auto c = button_corner(i);
    const auto bx = static_cast<std::int64_t>(c[0]), by = static_cast<std::int64_t>(c[1]);
    // Both ends are inclusive, matching the drawn frame: a cell at x 100 is hit from 100 to 121,
    // which is 22 pixels.
    if (x >= bx && x <= bx + 21 && y >= by && y <= by + 18) {
      if (viewer && viewer_skips(i)) return std::nullopt;
      return i;
    }
  }
  return std::nullopt;
}

std::size_t replay_bar_icon(std::size_t button, bool paused, bool viewer, std::uint8_t speed_step) {
  // Paused wins over viewer when both are set.
  if (button == 2) return paused ? 11 : viewer ? 10 : 1;
  // The step doubles as the icon index, held to 5 through 8: step 0 shows icon 5 and step 12 shows
  // icon 8.
  if (button == 4) return std::clamp<std::size_t>(speed_step, 5, 8);
  return kButtons[button].icon;
}

std::int32_t replay_bar_share(std::uint8_t state, std::uint64_t since, std::uint64_t now) {
  if (state == 3) return 100;
  // A start time later than now counts as no time elapsed, and the cap keeps the multiplication
  // below well within range.
  const std::int64_t d = static_cast<std::int64_t>(std::min<std::uint64_t>(now >= since ? now - since : 0, 1u << 30));
  // The ramp lasts 48 ticks: after 12 ticks p is 25, so state 1 gives 25 and state 2 gives 75.
  const auto p = static_cast<std::int32_t>(std::min<std::int64_t>(d * 100 / 48, 100));
  if (state == 1) return p;
  if (state == 2) return 100 - p;
  return 0;
}

void draw_replay_bar(art::HudArt& art, geometry::Sprites& sprites, float /*aspect*/, const ReplayBarInput& in) {
  const float top = bar_top();
  const std::int32_t f = std::clamp(in.fade_percent, 0, 100);
  const std::size_t first = sprites.size();
  if (art.replay_bar_backdrop) {
    geometry::push_rect(sprites, art.replay_bar_texture, {155.0f, top + 1.0f, 333.0f, 24.0f}, geometry::kVerticalUv,
                        geometry::kWhite);
    geometry::push_hud_bar(art, sprites, 154.0f, top, 333.0f, 24.0f);
    const float share = static_cast<float>(f) / 100.0f;
    // Only sprites pushed since first are faded; whatever the caller had queued earlier keeps its
    // alpha.
    for (std::size_t i = first; i < sprites.size(); ++i) {
      auto& s = sprites[i];
      s.colour[3] *= share;
      for (auto& c : s.corner_colours) c[3] *= share;
      for (auto& c : s.quad_colours) c[3] *= share;
    }
  }
  // Integer division steps the alpha in whole 255ths: f = 50 gives 127/255 for a1 and 38/255 for
  // a2.
  const float a1 = static_cast<float>(f * 255 / 100) / 255.0f;
  const float a2 = static_cast<float>(f * 76 / 100) / 255.0f;
  const std::optional<std::size_t> hovered =
      in.mouse ? replay_bar_hovered((*in.mouse)[0], (*in.mouse)[1], in.viewer) : std::nullopt;
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    if (in.viewer && viewer_skips(i)) continue;
    const auto [x, y] = button_corner(i);
    const geometry::Rgba outline{0.98f, 0.706f, 0.0f, hovered == i ? a1 : a2};
    geometry::push_flat(sprites, art, {x, y, 21.0f, 1.0f}, outline);
    geometry::push_flat(sprites, art, {x, y + 18.0f, 21.0f, 1.0f}, outline);
    geometry::push_flat(sprites, art, {x, y, 1.0f, 19.0f}, outline);
    geometry::push_flat(sprites, art, {x + 21.0f, y, 1.0f, 19.0f}, outline);
    const std::size_t icon = replay_bar_icon(i, in.paused, in.viewer, in.record.speed_step);
    if (icon < art.icons.size() && art.icons[icon].present) {
      const float w = kButtons[i].w, h = kButtons[i].h;
      // The spare width is halved as an integer to keep the icon on whole pixels: a 14 wide icon
      // leaves 7, so it sits 3 + 1 = 4 from the corner.
      const float ix = x + static_cast<float>(static_cast<std::int32_t>(21.0f - w) / 2) + 1.0f;
      const float iy = y + static_cast<float>(static_cast<std::int32_t>(18.0f - h) / 2) + 1.0f;
      geometry::push_rect(sprites, art.icons[icon].texture, {ix, iy, w, h}, geometry::kFullUv, {0.98f, 0.706f, 0.0f, a1});
    }
  }
  for (std::size_t k = 0; k < kButtons.size(); ++k) {
    // The tooltip waits until the hover counter reaches 40. This separate pass puts tooltips after
    // all the buttons in the sprite list.
    if (in.record.hover[k] <= 39) continue;
    const float x = button_corner(k)[0];
    const float w = geometry::measure_text_run(art, in.tooltips[k], 14.0f);
    geometry::push_flat(sprites, art, {x, top - 16.0f, std::trunc(w + 8.0f), 14.0f}, {1.0f, 1.0f, 1.0f, 64.0f / 255.0f});
    geometry::emit_text_run(art, sprites, in.tooltips[k], x + 4.0f, std::trunc(top - 16.0f), 14.0f, {0.0f, 0.0f, 0.0f, 1.0f});
  }
}

}  // namespace open_driftmoor::hud::race
