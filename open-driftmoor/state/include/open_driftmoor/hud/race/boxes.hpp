#pragma once

// The race HUD's message boxes: one 500-wide frame with title and footer
// bands, the option row, the pad prompts and the notice, question, menu,
// name-entry and portrait boxes. They keep no state.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "open_driftmoor/hud/geometry.hpp"

namespace open_driftmoor::hud::race {

using geometry::Sprites;

struct HudBoxTexts {
  std::string_view title;
  std::string_view title_right;
  std::optional<std::string_view> footer_left;
  std::optional<std::string_view> footer_right;  // only with footer_left
};

// (kind, index): kind 0 picks column min(index, 3), kinds 1-4 columns 4-7.
using PadPrompt = std::pair<std::uint8_t, std::uint8_t>;
inline constexpr std::array<PadPrompt, 1> kBackOnly{{{0, 1}}};
inline constexpr std::array<PadPrompt, 1> kConfirmOnly{{{0, 0}}};
inline constexpr std::array<PadPrompt, 2> kConfirmAndBack{{{0, 0}, {0, 1}}};

struct QuestionBox {
  std::string_view line_1, line_2, option_0, option_1;
  std::uint8_t selected = 0;
  bool blink = false;
};

struct EntryBox {
  bool focus = false;
  std::uint8_t selected = 0;
  std::string_view title, entry, option_0, option_1;
  bool caret = false;
  bool blink = false;
};

struct PortraitBox {
  bool picture_shown = false;
  std::uint64_t picture = 0;
  std::string_view caption;
  std::span<const std::string_view> lines;
  std::optional<std::uint64_t> typed;  // characters; none: all
  std::string_view option;
  bool selected = false;
  bool blink = false;
};

inline constexpr float kBoxOpenHeight = 325.0f;

bool draw_hud_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts);
void draw_option_row(art::HudArt& art, Sprites& sprites, float aspect, float x, float y, std::string_view text,
                     bool selected, bool blink);
void draw_pad_prompts(art::HudArt& art, Sprites& sprites, float aspect, float x, float y,
                      std::span<const PadPrompt> prompts);
void draw_notice_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                     std::string_view message);
void draw_question_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                       const QuestionBox& question);
void draw_menu_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                   std::span<const std::string_view> options, std::uint32_t rows, std::uint32_t selected, bool blink);
void draw_entry_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts, const EntryBox& entry);
void draw_portrait_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                       const PortraitBox& portrait);

// The first `budget` characters (UTF-8) of a text.
std::string_view first_characters(std::string_view text, std::uint64_t budget);
std::uint64_t character_count(std::string_view text);

}  // namespace open_driftmoor::hud::race
