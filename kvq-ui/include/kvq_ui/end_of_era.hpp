#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_race/race/random.hpp"

// The end-of-era screen's script: era titles that pulse, years at random
// places, event texts and a closing title that types itself out, played
// step by step over the era pictures, blinking lights and lines and a
// closing frame. Ticks of 1/128 s.
namespace kvq_game::end_of_era {

// Given by the front-end flow from the career's records.
struct EraText {
  std::array<std::string, 3> era_titles;
  std::vector<std::pair<std::int32_t, std::string>> events;  // (year, text)
  std::array<std::vector<std::string>, 3> era_texts;
  std::string closing_title;
  // 0..2; larger values come from a profile and count as 2.
  std::uint32_t first_era = 0, last_era = 0, mode = 0;
  std::int32_t text_x = 0, text_y = 0;  // event texts, 640 x 480 units
  bool whole_history = false;
};

struct EraStep {
  std::string text;
  std::int32_t year = 0;  // 0 when none
  std::int32_t x = 0, y = 0;
  float scale = 1.0f;
  std::uint32_t colour = 0xFFFFFF;  // RGB
  std::uint8_t is_year = 0;
  std::uint8_t is_title = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const EraStep&, const EraStep&) = default;
};

struct EraScreen {
  std::vector<EraStep> steps;
  std::uint32_t first_era = 0, last_era = 0, mode = 0;  // 0..2
  // The script clock, set by the first step call.
  std::optional<std::int64_t> start_tick, last_step_tick, last_blink_tick, first_call_tick;
  std::optional<std::int64_t> frame_start;  // when the closing frame first showed
  std::size_t step = 0;
  std::uint8_t blink = 0;
  std::size_t second_era_step = 0;
  bool finished = false;
};

namespace draw {
struct Picture {
  std::string_view file;
  std::uint8_t alpha = 255;
  friend bool operator==(const Picture&, const Picture&) = default;
};
struct Light {
  std::uint8_t size = 0, group = 0;
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Light&, const Light&) = default;
};
struct Line {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Piece {
  std::uint8_t piece = 0, turns = 0;  // piece 0, 1 or 4; quarter turns 0..3
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Piece&, const Piece&) = default;
};
struct Panel {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::uint8_t alpha = 0;
  friend bool operator==(const Panel&, const Panel&) = default;
};
struct Corner {
  std::uint8_t turns = 0;
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Corner&, const Corner&) = default;
};
struct Year {
  std::array<std::uint8_t, 4> digits{};
  std::int32_t x = 0, y = 0;
  std::uint8_t alpha = 0;
  friend bool operator==(const Year&, const Year&) = default;
};
struct Text {
  std::string_view text;  // a view of the screen's step
  std::int32_t x = 0, y = 0;
  std::uint32_t colour = 0;  // 0xAARRGGBB
  float scale = 1.0f;
  friend bool operator==(const Text&, const Text&) = default;
};
}  // namespace draw

using EraDraw = std::variant<draw::Picture, draw::Light, draw::Line, draw::Piece, draw::Panel, draw::Corner,
                             draw::Year, draw::Text>;

// Era 0..2 start and end years.
inline constexpr std::array<std::int32_t, 3> kEraStartYears = {1950, 1970, 1989};
inline constexpr std::array<std::int32_t, 3> kEraEndYears = {1970, 1989, 2000};

EraScreen build_end_of_era(const EraText& text, race::GameRandom& random);
void era_title_pulse(std::vector<EraStep>& steps, std::string_view title);

// Advances the screen and rebuilds this frame's draws into `out` (cleared
// first; its storage is kept, so a frame allocates nothing once warm).
void end_of_era_step(EraScreen& screen, std::int64_t now, std::vector<EraDraw>& out);
std::vector<EraDraw> end_of_era_step(EraScreen& screen, std::int64_t now);

}  // namespace kvq_game::end_of_era
