#pragma once

// Result tables inside the HUD's message box: the heading band, up to eight
// body rows with swatches and an optional highlight, and the three result
// boxes built on it (results, standings, event results with its details).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "open_driftmoor/hud/race/boxes.hpp"

namespace open_driftmoor::hud::race {

using geometry::Rgba;

struct TableCell {
  std::string_view text;
  std::optional<Rgba> swatch;  // alpha 0 or less: opaque black
};
using TableRow = std::span<const TableCell>;

inline constexpr std::size_t kTableRows = 8;

// The first `n` characters of a name; a text that is not valid UTF-8 is
// cut byte by byte.
std::string_view first_name_characters(std::string_view text, std::uint64_t n);

// left = trunc(trunc((500 - total) x 0.5) + 70).
float table_left(std::span<const float> widths);

void draw_hud_table(art::HudArt& art, Sprites& sprites, float aspect, std::span<const float> widths, TableRow heading,
                    std::span<const TableRow> rows, bool highlight, std::uint64_t highlighted_row);

struct ResultRow {
  std::string name;
  std::string detail;
  Rgba detail_colour{};
  std::optional<std::uint64_t> time_a;
  std::optional<std::uint64_t> time_b;
};

// Per-row cell texts the standings box writes into; kept by the caller so a
// warm frame allocates nothing.
struct TableScratch {
  std::vector<std::array<TableCell, 8>> cells;
  std::vector<TableRow> rows;
  std::vector<std::array<std::string, 3>> texts;  // time A, time B, points
};

struct StandingsBox {
  std::span<const ResultRow> rows;
  std::span<const std::string_view> labels;
  std::uint64_t first_label = 0;
  std::uint64_t highlighted_row = 0;
  bool time_a_shown = false;
  bool points_shown = false;
  std::span<const float> widths;
  std::span<const std::string_view> heading_texts;  // after the empty first cell
};

struct ResultsList {
  std::span<const TableRow> rows;
  std::optional<std::uint64_t> highlight;
};

struct DetailEntry {
  std::uint64_t number = 0;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};
struct EventRow {
  std::span<const DetailEntry> details;
  std::optional<std::uint64_t> extra;
  std::uint64_t last = 0;
};
struct EventPage {
  std::span<const TableRow> rows;
  std::optional<std::uint64_t> highlight;
  bool wide = false;
  bool panel = false;
  std::array<std::string_view, 3> heading_texts;
  std::array<std::string_view, 4> detail_labels;
  std::optional<EventRow> highlighted;  // the highlighted row's details
  std::optional<std::array<float, 2>> mouse;
};

// The race time text with the HUD's cap; fourteen dashes for none.
void time_cell_text(std::optional<std::uint64_t> ticks, std::string& out);

void draw_results_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                      const ResultsList& results, const std::array<std::string_view, 3>& heading_texts);
void draw_standings_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                        const StandingsBox& standings, TableScratch& scratch);
// True when the details panel opened.
bool draw_event_results_box(art::HudArt& art, Sprites& sprites, float aspect, const HudBoxTexts& texts,
                            const EventPage& page);

}  // namespace open_driftmoor::hud::race
