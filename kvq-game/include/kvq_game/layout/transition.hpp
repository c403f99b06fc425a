#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_game/layout/screen.hpp"
#include "kvq_renderer/sprite.hpp"

// The slide or fade with which a screen, the screens behind it and its
// panels come in and go out: the screen's level (0 in place, 512 fully
// away), each element's offset, and a panel drawn inside its parent.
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

// The draw pass of one screen, appending its Sprites.
using DrawPass = std::function<void(const Screen& screen, std::vector<Sprite>& out)>;

// The panel drawn with the parent's level, its Sprites moved by the panel
// element's position. `aspect` is the frame's width over its height.
std::vector<Sprite> draw_panel_transition(const Screen& parent, Screen& panel, const LcElement& panel_element,
                                          float aspect, const DrawPass& draw);

}  // namespace kvq_game::layout::transition
