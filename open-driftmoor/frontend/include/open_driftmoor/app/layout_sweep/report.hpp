#pragma once

// The layout sweep's tallies and its printed report: which widgets that drew
// nothing are blank for a known reason, which are not, and the ten sections
// of the report. Pure: the sweep hands in what it found on each screen.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kvq_ui/layout/draw.hpp"

namespace open_driftmoor::app::layout_sweep::report {

using Tally = std::map<std::string, std::uint64_t>;
// By (class name, detail).
using SourceTally = std::map<std::pair<std::string, std::string>, std::uint64_t>;

struct SweepTallies {
  std::uint64_t attempted = 0;
  std::uint64_t loaded = 0;
  std::uint64_t car_views = 0;
  std::uint64_t knockout_rows = 0;
  Tally by_class;
  SourceTally by_source;
  Tally empty_drop_downs;
  Tally silent_captions;
  Tally known_blank;
  Tally silent_bars;
};

// The accessor path cut before its first "(", white space removed at both ends.
std::string accessor_key(std::string_view path);

// N of "Knockout.TrackNumber(" followed directly by its digits, anywhere in
// the detail; none without digits or past 64 bits.
std::optional<std::uint64_t> knockout_row_index(std::string_view detail);

// An indicator bar's accessor text answers when, trimmed, stripped of every
// trailing "%" and trimmed again, it reads as a number.
bool bar_text_answers(std::string_view text);

// What the known-blank table asks of the state, for one screen.
struct BlankFacts {
  bool no_mission_passed = true;  // no career, or its first factory mission not passed
  bool used_lot_empty = true;     // no career, or its used-car market empty
  // Whether the named item list exists and has no entries.
  std::function<bool(std::string_view accessor)> empty_item_list;
};

// The reason text of a known-blank widget, or none. A chronicle icon takes
// one of the allowance, lowering it.
std::optional<std::string_view> known_blank_reason(const kvq_game::layout::draw::UndrawnElement& record,
                                                   const BlankFacts& facts, std::int64_t& icon_allowance);

// One record of the draw pass's collector into the tallies: a knockout row
// past the opponents, a known blank, or an unexplained one.
void tally_blank(SweepTallies& t, const kvq_game::layout::draw::UndrawnElement& record, const BlankFacts& facts,
                 std::int64_t& icon_allowance, std::uint64_t knockout_opponents);

// The whole report, each line ending in a line break.
std::string format_report(const SweepTallies& t);

}  // namespace open_driftmoor::app::layout_sweep::report
