/*
 * Draws the HUD's tabular boxes: results, standings and event results. Each box function first
 * requires the default font and a successful draw_hud_box, then builds its headings and hands
 * column widths and rows to draw_hud_table, which does the drawing in a fixed frame layout. Cells
 * carry string views, so the strings behind them must outlive the table call; the standings box
 * keeps its formatted texts in a caller-owned scratch for that reason. The event box can add a
 * detail panel on top when the mouse is over the highlighted row's last cell.
 */
#include "open_driftmoor/hud/race/tables.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "kvq_formats/text.hpp"
#include "kvq_race/race/race_time.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::hud::race {
namespace {

using geometry::kHorizontalUv;
using geometry::kVerticalUv;
using geometry::kWhite;
using geometry::rgba_bytes;

constexpr Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr std::string_view kNoTime = "--------------";  // fourteen

// Cells beyond the given widths advance by zero, so they overlap at the same x rather than read
// past the span.
float width_at(std::span<const float> widths, std::size_t i) { return i < widths.size() ? widths[i] : 0.0f; }

}  // namespace

std::string_view first_name_characters(std::string_view text, std::uint64_t n) {
  // Text that is not valid UTF-8 is cut by bytes, since it has no reliable character boundaries.
  if (!kvq_formats::text::is_valid_utf8(text)) return text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(n, text.size())));
  return first_characters(text, n);
}

float table_left(std::span<const float> widths) {
  const float total = std::accumulate(widths.begin(), widths.end(), 0.0f);
  // Centres the table in a 500 wide band that starts at 70: widths totalling 360 leave 140, so the
  // left edge is 70 + 70 = 140.
  return std::trunc(std::trunc((500.0f - total) * 0.5f) + 70.0f);
}

void draw_hud_table(art::HudArt& art, Sprites& sprites, float /*aspect*/, std::span<const float> widths,
                    TableRow heading, std::span<const TableRow> rows, bool highlight, std::uint64_t highlighted_row) {
  const float total = std::accumulate(widths.begin(), widths.end(), 0.0f);
  const float left = table_left(widths);
  geometry::push_flat(sprites, art, {left, 149.0f, total, 20.0f}, rgba_bytes(250, 180, 0, 255));
  geometry::push_flat(sprites, art, {left, 169.0f, total, 160.0f}, rgba_bytes(255, 255, 255, 64));
  if (highlight) {
    // The heading takes the first 20 units from 149, so row 0 starts at 169 and row 2 at 209.
    const float y = static_cast<float>(highlighted_row + 1) * 20.0f + 149.0f;
    geometry::push_flat(sprites, art, {left, y, total, 20.0f}, rgba_bytes(250, 180, 0, 128));
  }
  // The four gradients bevel the heading bar, so they come after its flat fill and before the
  // black frame lines.
  geometry::push_rect(sprites, art.grad_white_rise_down, {left, 149.0f, total, 4.0f}, {0.5f, 0.75f, 0.5f, 0.25f}, kWhite);
  geometry::push_rect(sprites, art.grad_black_fade_right, {left + total - 4.0f, 149.0f, 4.0f, 20.0f},
                      {0.75f, 0.5f, 0.25f, 0.5f}, kWhite);
  geometry::push_rect(sprites, art.grad_black_fade_down, {left, 165.0f, total, 4.0f}, {0.5f, 0.75f, 0.5f, 0.25f}, kWhite);
  geometry::push_rect(sprites, art.grad_white_rise_right, {left, 149.0f, 4.0f, 20.0f}, {0.75f, 0.5f, 0.25f, 0.5f}, kWhite);
  for (const geometry::FrameRect r : {geometry::FrameRect{left, 149.0f, total, 1.0f}, geometry::FrameRect{left, 169.0f, total, 1.0f},
                                      geometry::FrameRect{left, 329.0f, total, 1.0f}, geometry::FrameRect{left, 149.0f, 1.0f, 180.0f},
                                      geometry::FrameRect{left + total, 149.0f, 1.0f, 180.0f}}) {
    geometry::push_flat(sprites, art, r, kBlack);
  }
  float edge = left;
  // Starts at 1 because the left border is already drawn; the dividers begin at 169 and leave the
  // heading undivided.
  for (std::size_t j = 1; j < widths.size(); ++j) {
    edge += widths[j - 1];
    geometry::push_flat(sprites, art, {edge, 169.0f, 1.0f, 160.0f}, kBlack);
  }
  float x = left;
  for (std::size_t i = 0; i < heading.size(); ++i) {
    geometry::emit_text_run(art, sprites, heading[i].text, x + 4.0f, 152.0f, 14.0f, kBlack);
    x += width_at(widths, i);
  }
  // Rows past kTableRows are dropped.
  for (std::size_t k = 0; k < std::min(rows.size(), kTableRows); ++k) {
    const float y = static_cast<float>(k + 1) * 20.0f + 149.0f;
    x = left;
    for (std::size_t i = 0; i < rows[k].size(); ++i) {
      const TableCell& cell = rows[k][i];
      float tx = x + 4.0f;
      if (cell.swatch) {
        Rgba c = *cell.swatch;
        // Written as a negated comparison so that a NaN alpha also falls back to black, along with
        // zero and negative ones.
        if (!(c[3] > 0.0f)) c = kBlack;
        geometry::push_flat(sprites, art, {x + 4.0f, y + 7.0f, 18.0f, 6.0f}, c);
        geometry::push_flat(sprites, art, {x + 4.0f, y + 7.0f, 18.0f, 1.0f}, kBlack);
        geometry::push_flat(sprites, art, {x + 4.0f, y + 12.0f, 18.0f, 1.0f}, kBlack);
        geometry::push_flat(sprites, art, {x + 4.0f, y + 7.0f, 1.0f, 6.0f}, kBlack);
        geometry::push_flat(sprites, art, {x + 21.0f, y + 7.0f, 1.0f, 6.0f}, kBlack);
        // Moves the text clear of the 18 wide swatch, leaving a gap of 4.
        tx += 22.0f;
      }
      geometry::emit_text_run(art, sprites, cell.text, tx, y + 3.0f, 14.0f, kBlack);
      x += width_at(widths, i);
    }
  }
}

void time_cell_text(std::optional<std::uint64_t> ticks, std::string& out) {
  if (!ticks) {
    out.assign(kNoTime);
    return;
  }
  out = kvq_game::race::race_time::format_race_time(*ticks, kvq_game::race::race_time::kHudRaceTimeCapTicks);
}

void draw_results_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                      const ResultsList& results, const std::array<std::string_view, 3>& heading_texts) {
  // Checked before draw_hud_box, so without the font not even the box is drawn.
  if (!art.default_font) return;
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  static constexpr std::array<float, 4> kWidths{40.0f, 100.0f, 120.0f, 100.0f};
  const std::array<TableCell, 4> heading{TableCell{{}, {}}, TableCell{heading_texts[0], {}},
                                         TableCell{heading_texts[1], {}}, TableCell{heading_texts[2], {}}};
  draw_hud_table(art, sprites, aspect, kWidths, heading, results.rows, results.highlight.has_value(),
                 results.highlight.value_or(0));
}

void draw_standings_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                        const StandingsBox& s, TableScratch& scratch) {
  if (!art.default_font) return;
  if (!draw_hud_box(art, sprites, aspect, texts)) return;
  std::array<TableCell, 8> heading{};
  // The first heading cell stays blank above the label column, which leaves room for at most seven
  // texts.
  const std::size_t heads = std::min<std::size_t>(s.heading_texts.size(), heading.size() - 1);
  for (std::size_t i = 0; i < heads; ++i) heading[i + 1].text = s.heading_texts[i];
  const std::size_t n = s.rows.size();
  // Both vectors grow before the loop because rows are spans into cells and cells are views into
  // texts; resizing while rows are collected could leave those dangling. They are not shrunk, so
  // later calls reuse the storage.
  if (scratch.cells.size() < n) scratch.cells.resize(n);
  if (scratch.texts.size() < n) scratch.texts.resize(n);
  scratch.rows.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const ResultRow& r = s.rows[k];
    auto& cells = scratch.cells[k];
    auto& text = scratch.texts[k];
    // The label index counts from first_label, not from the top of the visible rows: with
    // first_label 3, the second row uses label 4. An index past the labels gives an empty cell.
    const std::uint64_t i = s.first_label + k;
    std::size_t c = 0;
    cells[c++] = {i < s.labels.size() ? s.labels[i] : std::string_view{}, std::nullopt};
    cells[c++] = {first_name_characters(r.name, 31), std::nullopt};
    cells[c++] = {first_name_characters(r.detail, 15), r.detail_colour};
    if (s.time_a_shown) {
      // The text is written before its view is taken, and the slot is not touched again until the
      // table is drawn.
      time_cell_text(r.time_a, text[0]);
      cells[c++] = {text[0], std::nullopt};
    }
    time_cell_text(r.time_b, text[1]);
    cells[c++] = {text[1], std::nullopt};
    if (s.points_shown) {
      // Gives a single digit by place: index 0 shows 8, index 6 shows 2, and index 7 or higher
      // shows 1.
      text[2].assign(1, static_cast<char>('0' + 8 - std::min<std::uint64_t>(i, 7)));
      cells[c++] = {text[2], std::nullopt};
    }
    scratch.rows.push_back(TableRow(cells.data(), c));
  }
  draw_hud_table(art, sprites, aspect, s.widths, TableRow(heading.data(), heads + 1), scratch.rows, true,
                 s.highlighted_row);
}

// Returns true only when the detail panel was drawn, not merely the table.
bool draw_event_results_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                            const EventPage& page) {
  if (!art.default_font) return false;
  if (!draw_hud_box(art, sprites, aspect, texts)) return false;
  static constexpr std::array<float, 4> kNarrow{40.0f, 90.0f, 100.0f, 100.0f};
  static constexpr std::array<float, 4> kWide{40.0f, 90.0f, 120.0f, 100.0f};
  const auto& widths = page.wide ? kWide : kNarrow;
  const std::array<TableCell, 4> heading{TableCell{{}, {}}, TableCell{page.heading_texts[0], {}},
                                         TableCell{page.heading_texts[1], {}}, TableCell{page.heading_texts[2], {}}};
  draw_hud_table(art, sprites, aspect, widths, heading, page.rows, page.highlight.has_value(), page.highlight.value_or(0));
  if (!page.highlight || !page.panel || !page.highlighted || !page.mouse) return false;
  const float left = table_left(widths);
  // Left edge of the fourth column: the wide layout totals 350, so left is 145 and x4 is 395.
  const float x4 = left + widths[0] + widths[1] + widths[2];
  const float yr = static_cast<float>(*page.highlight + 1) * 20.0f + 149.0f;
  const auto [mx, my] = *page.mouse;
  // The comparisons are strict, so a mouse exactly on a cell border does not open the panel.
  if (!(mx > x4 && mx < x4 + 100.0f && my > yr && my < yr + 20.0f)) return false;
  struct Line {
    std::string text;
    std::uint64_t count;
  };
  std::vector<Line> lines;
  const auto& row = *page.highlighted;
  for (const auto& d : row.details) {
    lines.push_back({fmt::format("{} {} ", page.detail_labels[0], d.number), d.first});
    lines.push_back({fmt::format("{} {} ", page.detail_labels[1], d.number), d.second});
  }
  if (row.extra) lines.push_back({std::string(page.detail_labels[2]), *row.extra});
  lines.push_back({std::string(page.detail_labels[3]), row.last});
  // Signed, because e - 1 is negative when there are no details; the panel then starts 21 lower
  // instead of the value wrapping.
  const auto e = static_cast<std::int64_t>(row.details.size());
  const float x = std::trunc(x4) + 50.0f;
  float top = std::trunc(yr) + 10.0f - static_cast<float>((e - 1) * 21);
  // Reserves 2e + 3 lines of 21 plus 20, which is more than the 2e + 2 lines that can occur; two
  // details give 7 * 21 + 20 = 167.
  const float S = static_cast<float>((2 * e + 3) * 21 + 20);
  const auto screen = geometry::hud_screen();
  // Bottom of a 480 high frame centred on the screen: a height of 600 gives 600 - (300 - 240) =
  // 540.
  const float bottom = static_cast<float>(static_cast<std::int64_t>(screen[1]) - (static_cast<std::int64_t>(screen[1] / 2) - 240));
  if (top + S > bottom) top = bottom - S - 10.0f;
  const float m = static_cast<float>(lines.size());
  geometry::push_flat(sprites, art, {x, top, 200.0f, std::trunc(m * 21.0f + top + 10.0f) + 31.0f - top},
                      rgba_bytes(0, 0, 0, 128));
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const float tx = std::trunc(x + 10.0f), ty = std::trunc(static_cast<float>(j) * 21.0f + top + 10.0f);
    geometry::emit_text_run(art, sprites, lines[j].text, tx, ty, 14.0f, kWhite);
    const std::string count = fmt::format("{} ", lines[j].count);
    // Subtracting the measured width right-aligns the counts at tx + 180; the trailing space is
    // part of that width.
    geometry::emit_text_run(art, sprites, count, std::trunc(tx + 180.0f - geometry::measure_text_run(art, count, 14.0f)),
                            ty, 14.0f, kWhite);
  }
  return true;
}

}  // namespace open_driftmoor::hud::race
