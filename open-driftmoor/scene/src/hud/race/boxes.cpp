/*
 * Builds the race's pop-up boxes as sprites in 640 x 480 frame coordinates. draw_hud_box draws the
 * shared shell and returns true once the box has reached its full height; the notice, question,
 * menu, entry and portrait boxes call it first and add their content after that. Their choices go
 * through draw_option_row, with button pictures from draw_pad_prompts beside them. The portrait
 * box also reveals its text gradually, using character_count and first_characters.
 */
#include "open_driftmoor/hud/race/boxes.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_formats/text.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::hud::race {
namespace {

using geometry::FrameRect;
using geometry::kHorizontalUv;
using geometry::kVerticalUv;
using geometry::kWhite;
using geometry::Rgba;
using geometry::rgba_bytes;

constexpr float kTextSize = 18.0f;

float trunc_f(float v) { return std::trunc(v); }

}  // namespace

// Steps by the length the decoder reports, so a character of several bytes counts once.
// first_characters steps the same way, and the two must agree for the portrait box's budget to
// come out right.
std::uint64_t character_count(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += kvq_formats::text::next_code_point(text, i).length;
  return n;
}

// Cuts between characters, never inside one. A budget of 0 gives an empty view and one beyond the
// text's length gives all of it. The result points into text and lives no longer than its storage.
std::string_view first_characters(std::string_view text, std::uint64_t budget) {
  std::size_t i = 0;
  for (std::uint64_t n = 0; n < budget && i < text.size(); ++n) i += kvq_formats::text::next_code_point(text, i).length;
  return text.substr(0, i);
}

// The box opens from the vertical middle: a height of 100 gives top 190 and bottom 290. Until
// kBoxOpenHeight is reached, just the background and the sweep bands are drawn and the result is
// false, which tells callers to hold back their content.
bool draw_hud_box(art::HudArt& art, Sprites& sprites, float /*aspect*/, const HudBoxTexts& texts) {
  const float hb = std::min(art.box_height, kBoxOpenHeight);
  const float top = trunc_f((480.0f - hb) / 2.0f);
  const float bottom = top + hb;
  geometry::push_rect(sprites, art.box_texture, {70.0f, top, 500.0f, hb}, kVerticalUv, kWhite);

  // The sweep crosses the 500-pixel width in 32 clock ticks, so 16 ticks into a pass v is 250.
  const float v = trunc_f(static_cast<float>(art.box_clock % 32) * 500.0f * 0.03125f);
  // Counts the 32-tick periods since the start; even passes run right, odd ones left. With start
  // 40 and clock 80, n = 2 - 1 = 1 and v = 250, so p = 570 - 250 = 320. The clamp covers a clock
  // that lies before the start.
  const std::int64_t n = std::max<std::int64_t>(
      static_cast<std::int64_t>(art.box_clock / 32) - static_cast<std::int64_t>(art.box_clock_start / 32), 0);
  const float p = n % 2 == 0 ? 70.0f + v : 570.0f - v;
  // Two rectangles meet at p, the right one with its texture's u running backwards from 0.75 to
  // 0.25. A side with no width is left out.
  const auto band = [&](float y) {
    if (p > 70.0f) geometry::push_rect(sprites, art.box_sweep_texture, {70.0f, y, p - 70.0f, 22.0f}, kHorizontalUv, kWhite);
    if (p < 570.0f)
      geometry::push_rect(sprites, art.box_sweep_texture, {p, y, 570.0f - p, 22.0f}, {0.75f, 0.5f, 0.25f, 0.5f}, kWhite);
  };
  if (hb >= 22.0f) band(top);
  // This band starts 44 above the bottom, so a lower box would have it stick out at the top.
  if (hb >= 44.0f) band(bottom - 44.0f);
  if (hb < kBoxOpenHeight) return false;

  geometry::push_hud_bevel(art, sprites, {70.0f, top, 500.0f, hb}, 4.0f, true);
  geometry::push_hud_bar(art, sprites, 70.0f, top, 500.0f, 22.0f);
  geometry::push_hud_bar(art, sprites, 70.0f, bottom - 44.0f, 500.0f, 22.0f);
  const float title_y = trunc_f(top + 3.0f);
  geometry::emit_text_run(art, sprites, texts.title, 80.0f, title_y, kTextSize, kWhite);
  geometry::emit_text_run(art, sprites, texts.title_right,
                          560.0f - geometry::measure_text_run(art, texts.title_right, kTextSize), title_y, kTextSize,
                          kWhite);
  // The right footer depends on the left one: without footer_left neither is drawn.
  if (texts.footer_left) {
    const float footer_y = trunc_f(bottom - 41.0f);
    geometry::emit_text_run(art, sprites, *texts.footer_left, 80.0f, footer_y, kTextSize, kWhite);
    if (texts.footer_right) {
      const float w = geometry::measure_text_run(art, *texts.footer_right, kTextSize);
      geometry::emit_text_run(art, sprites, *texts.footer_right, 560.0f - w, footer_y, kTextSize, kWhite);
      // Row 255 means no button pictures. Otherwise the texture is a grid of 8 columns and 3 rows,
      // and the picture ends 4 pixels left of the text.
      if (art.pad_glyph_row != 255) {
        const float row = art.pad_glyph_row;
        geometry::push_rect(sprites, art.pad_glyph_texture, {536.0f - w, footer_y - 2.0f, 20.0f, 20.0f},
                            {0.0f, row / 3.0f, 0.125f, (row + 1.0f) / 3.0f}, kWhite);
      }
    }
  }
  return true;
}

// Draws a 142 x 19 row with a one-pixel border, a centred label and a shadow set off by 5 pixels
// to the right and below. blink matters just for a selected row, where it swaps the plain bar for
// four edge gradients.
void draw_option_row(art::HudArt& art, Sprites& sprites, float /*aspect*/, float x, float y, std::string_view text,
                     bool selected, bool blink) {
  geometry::push_flat(sprites, art, {x, y, 142.0f, 19.0f}, selected ? rgba_bytes(250, 180, 0, 255) : rgba_bytes(188, 0, 0, 255));
  const Rgba black{0.0f, 0.0f, 0.0f, 1.0f};
  geometry::push_flat(sprites, art, {x, y, 142.0f, 1.0f}, black);
  geometry::push_flat(sprites, art, {x, y + 18.0f, 142.0f, 1.0f}, black);
  geometry::push_flat(sprites, art, {x, y, 1.0f, 19.0f}, black);
  geometry::push_flat(sprites, art, {x + 141.0f, y, 1.0f, 19.0f}, black);
  if (selected && blink) {
    geometry::push_rect(sprites, art.grad_black_fade_down, {x, y, 142.0f, 4.0f}, kVerticalUv, kWhite);
    geometry::push_rect(sprites, art.grad_white_rise_right, {x + 138.0f, y, 4.0f, 19.0f}, kHorizontalUv, kWhite);
    geometry::push_rect(sprites, art.grad_white_rise_down, {x, y + 15.0f, 142.0f, 4.0f}, kVerticalUv, kWhite);
    geometry::push_rect(sprites, art.grad_black_fade_right, {x, y, 4.0f, 19.0f}, kHorizontalUv, kWhite);
  } else {
    geometry::push_hud_bar(art, sprites, x, y, 142.0f, 19.0f);
  }
  geometry::push_rect(sprites, art.grad_black_fade_right, {x + 142.0f, y + 5.0f, 5.0f, 19.0f}, kHorizontalUv, kWhite);
  geometry::push_rect(sprites, art.grad_black_fade_down, {x + 5.0f, y + 19.0f, 142.0f, 5.0f}, kVerticalUv, kWhite);
  const float w = geometry::measure_text_run(art, text, kTextSize);
  geometry::emit_text_run(art, sprites, text, x + (142.0f - w) * 0.5f, trunc_f(y + 1.5f), kTextSize,
                          selected ? black : kWhite);
}

void draw_pad_prompts(art::HudArt& art, Sprites& sprites, float /*aspect*/, float x, float y,
                      std::span<const PadPrompt> prompts) {
  if (art.pad_glyph_row == 255) return;
  const float row = art.pad_glyph_row;
  for (std::size_t k = 0; k < prompts.size(); ++k) {
    const auto [kind, index] = prompts[k];
    // Kind 0 picks among columns 0 to 3 by index, with larger indices held at 3; other kinds start
    // after those, so kind 1 takes column 4.
    const float c = kind == 0 ? static_cast<float>(std::min<std::uint8_t>(index, 3)) : static_cast<float>(kind + 3);
    // Starts 8 pixels right of the 142-wide row, with 27 pixels from one picture to the next. The
    // 2.5 lift centres a 24-high picture on the 19-high row.
    geometry::push_rect(sprites, art.pad_glyph_texture, {x + 150.0f + 27.0f * static_cast<float>(k), y - 2.5f, 24.0f, 24.0f},
                        {c / 8.0f, row / 3.0f, (c + 1.0f) / 8.0f, (row + 1.0f) / 3.0f}, kWhite);
  }
}

void draw_notice_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                     std::string_view message) {
  // Without a font the whole notice is skipped, shell included.
  if (!art.default_font) return;
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  const float w = geometry::measure_text_run(art, message, kTextSize);
  geometry::emit_text_run(art, sprites, message, trunc_f(320.0f - w / 2.0f), 231.0f, kTextSize, {0.0f, 0.0f, 0.0f, 1.0f});
}

void draw_question_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                       const QuestionBox& q) {
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  const Rgba ink{0.0f, 0.0f, 0.0f, 192.0f / 255.0f};
  geometry::emit_text_run(art, sprites, q.line_1, 249.0f, 186.0f, kTextSize, ink);
  geometry::emit_text_run(art, sprites, q.line_2, 249.0f, 212.0f, kTextSize, ink);
  draw_option_row(art, sprites, aspect, 249.0f, 238.0f, q.option_0, q.selected == 0, q.blink);
  // The confirm picture follows the selection, while the back picture stays on the second row,
  // which shows both when it is selected.
  if (q.selected == 0) draw_pad_prompts(art, sprites, aspect, 249.0f, 238.0f, kConfirmOnly);
  draw_option_row(art, sprites, aspect, 249.0f, 264.0f, q.option_1, q.selected == 1, q.blink);
  if (q.selected == 1) {
    draw_pad_prompts(art, sprites, aspect, 249.0f, 264.0f, kConfirmAndBack);
  } else {
    draw_pad_prompts(art, sprites, aspect, 249.0f, 264.0f, kBackOnly);
  }
}

void draw_menu_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                   std::span<const std::string_view> options, std::uint32_t rows, std::uint32_t selected, bool blink) {
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  // At most four rows, and never more than there are options, so options[i] stays in range. A
  // selected value of n or more highlights no row.
  const std::uint32_t n = std::min<std::uint32_t>({rows, 4, static_cast<std::uint32_t>(options.size())});
  for (std::uint32_t i = 0; i < n; ++i) {
    const float y = 194.0f + 30.0f * static_cast<float>(i);
    const bool on = i == selected;
    draw_option_row(art, sprites, aspect, 249.0f, y, options[i], on, blink);
    // Here the back picture stays on the first row, unlike in the question box.
    if (i == 0) {
      if (on) {
        draw_pad_prompts(art, sprites, aspect, 249.0f, y, kConfirmAndBack);
      } else {
        draw_pad_prompts(art, sprites, aspect, 249.0f, y, kBackOnly);
      }
    } else if (on) {
      draw_pad_prompts(art, sprites, aspect, 249.0f, y, kConfirmOnly);
    }
  }
}

void draw_entry_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts, const EntryBox& e) {
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  // The typed text always uses the selected, blinking look, whatever e.selected says.
  draw_option_row(art, sprites, aspect, 249.0f, 200.0f, e.entry, true, true);
  if (e.caret && art.default_font) {
    const float w = geometry::measure_text_run(art, e.entry, kTextSize);
    // Repeats the row's centring to find where the text ends. A width of 40 starts at 249 + 51 =
    // 300, ends at 340 and puts the caret at 341; y = 201 matches the label's truncated 200 + 1.5.
    const float x = trunc_f(trunc_f((142.0f - w) * 0.5f + 249.0f) + w) + 1.0f;
    geometry::emit_text_run(art, sprites, "I", x, 201.0f, kTextSize, rgba_bytes(128, 128, 128, 255));
  }
  // Without focus neither option is highlighted, but their button pictures stay.
  draw_option_row(art, sprites, aspect, 249.0f, 225.0f, e.option_0, e.focus && e.selected == 0, e.blink);
  draw_pad_prompts(art, sprites, aspect, 249.0f, 225.0f, kConfirmOnly);
  draw_option_row(art, sprites, aspect, 249.0f, 252.0f, e.option_1, e.focus && e.selected == 1, e.blink);
  draw_pad_prompts(art, sprites, aspect, 249.0f, 252.0f, kBackOnly);
  geometry::emit_text_run(art, sprites, e.title, 249.0f, 172.0f, kTextSize, {0.0f, 0.0f, 0.0f, 192.0f / 255.0f});
}

void draw_portrait_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                       const PortraitBox& p) {
  if (!art.default_font) return;
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  if (p.picture_shown && p.picture < art.factory_people.size() && art.factory_people[p.picture].present) {
    geometry::push_rect(sprites, art.factory_people[p.picture].texture, {90.0f, 176.0f, 54.0f, 64.0f},
                        geometry::kFullUv, kWhite);
  }
  const float cw = geometry::measure_text_run(art, p.caption, 14.0f);
  // The caption is centred under the 54-pixel picture: a width of 30 starts at 102. One of 54 or
  // more starts at 92 and runs on to the right.
  geometry::emit_text_run(art, sprites, p.caption, cw < 54.0f ? trunc_f((54.0f - cw) * 0.5f + 90.0f) : 92.0f, 242.0f,
                          14.0f, {0.0f, 0.0f, 0.0f, 204.0f / 255.0f});
  draw_option_row(art, sprites, aspect, 249.0f, 326.0f, p.option, p.selected, p.blink);
  // The budget is shared by the lines in order, and no typed value means everything is shown. With
  // lines of 10 and 12 characters and typed = 15, the first is whole, 5 remain, and the second
  // shows 5 before the loop ends. Leaving at budget <= length also keeps the subtraction from
  // wrapping.
  std::uint64_t budget = p.typed.value_or(UINT64_MAX);
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    const std::uint64_t length = character_count(p.lines[i]);
    const std::string_view shown = first_characters(p.lines[i], budget);
    geometry::emit_text_run(art, sprites, shown, 195.0f, 159.0f + 21.0f * static_cast<float>(i), 14.0f,
                            {0.0f, 0.0f, 0.0f, 1.0f});
    if (budget <= length) break;  // this line used the rest of the budget
    budget -= length;
  }
}

}  // namespace open_driftmoor::hud::race
