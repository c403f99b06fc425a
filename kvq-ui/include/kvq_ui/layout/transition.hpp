#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_renderer/sprite.hpp"

// The slide or fade with which a screen, the screens behind it and its
// panels come in and go out: the screen's level (0 in place, 512 fully
// away), each element's offset, and a panel drawn inside its parent; the
// per-frame screen step that runs them, and the tab strips whose pages
// switch through them.
namespace kvq_game::layout::transition {

using kvq_formats::lc::LcElement;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

inline constexpr std::uint32_t kTransitionMs = 500;
inline constexpr std::uint32_t kFullLevel = 512;
inline constexpr std::uint32_t kIntroDelayFrames = 3;

// Transition words: bits of parse_transition_word.
inline constexpr std::uint8_t kSame = 1, kLeft = 2, kRight = 4, kTop = 8, kBottom = 16, kFade = 32;
// Trimmed and case-folded; 0 for anything else.
std::uint8_t parse_transition_word(std::string_view text);

struct TransitionLevel {
  std::uint32_t level = 0;  // λ, 0..512
  bool closing = false;     // κ
};
TransitionLevel screen_transition_level(const Screen& s);

// Opening on the screen, the screens behind it and every shown panel.
void start_screen_intro(Screen& s);

struct TransitionOffset {
  float dx = 0.0f, dy = 0.0f;  // layout units
  float alpha = 1.0f;
  friend bool operator==(const TransitionOffset&, const TransitionOffset&) = default;
};
TransitionOffset element_transition_offset(const Screen& s, const LcElement& e);

// The draw pass of one screen, appending its Sprites (draw::draw_screen in
// the program; the screen is taken for its caches and animation state).
using DrawPass = std::function<void(Screen& screen, std::vector<Sprite>& out)>;

// The panel drawn with the parent's level, its Sprites moved by the panel
// element's position. `aspect` is the frame's width over its height.
std::vector<Sprite> draw_panel_transition(const Screen& parent, Screen& panel, const LcElement& panel_element,
                                          float aspect, const DrawPass& draw);
// The same appended to `out`: only the panel's own records move.
void draw_panel_transition(const Screen& parent, Screen& panel, const LcElement& panel_element, float aspect,
                           const DrawPass& draw, std::vector<Sprite>& out);

// ---- the screen step and tab strips ----

// Advances the clock, the pointer's rest time and the transition of the
// screen, the screens behind it and its panels; hides panels that have
// closed and carries out pending tab switches. True when the screen's
// transition is idle or complete. Allocates nothing in a steady state.
bool tick_screen(Screen& s, std::uint32_t dt_ms);

// What loading a tab's page needs.
struct PanelLoad {
  kvq_renderer::images::ImageUpload& upload;
  const kvq_assets::GameDataRoot& root;
  const loader::LayoutEnv& env;
};
// A press of a tab button inside a KVQ5.RADIOGROUP: the shown page starts
// closing and the pressed tab's switch waits in `pending_tab`. True when
// the press was such a tab press (or the selected tab again).
bool activate_group_button(Screen& s, const PanelLoad& load, std::uint64_t global);

// The element's own non-empty `panel`; none past the elements.
std::optional<std::string_view> element_panel_name(std::span<const LcElement> elements, std::uint64_t index);
std::optional<std::string_view> tab_panel_name(std::span<const LcElement> elements, std::uint64_t index);
// The first KVQ5.PANEL whose own `name` equals the name, ASCII case ignored.
std::optional<std::uint64_t> find_panel_by_name(std::span<const LcElement> elements, std::string_view name);

}  // namespace kvq_game::layout::transition
