/*
 * Sorts widgets that drew nothing into tallies and prints them as a text report. tally_blank puts
 * each record in one of three places: knockout rows past the opponent count, blanks with a known
 * reason, or the unexplained ones by class and by source. format_report then lists these together
 * with the counts for drop-downs, captions, bars and car views. The small parsers pull row
 * numbers, accessor names and numeric text out of binding strings.
 */
#include "open_driftmoor/app/layout_sweep/report.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <vector>

#include <fmt/format.h>

namespace open_driftmoor::app::layout_sweep::report {
namespace {

using kvq_game::layout::draw::UndrawnElement;

constexpr std::string_view kBadgeReason = "licence badge, no mission passed (0x51AE00 = -1, 0x4CF3ED / 0x4CF61D)";
constexpr std::string_view kPortraitReason = "mini portrait, no mission passed (0x51AE00 = -1, 0x4CFCA3 -> 0x4CFD4D)";
constexpr std::string_view kUsedLotReason = "used-car lot empty (0x4F5980, 0x4F61C6, 0x4F6EC2 -> 0x521CB0)";
constexpr std::string_view kBasketReason = "empty basket / play list (0x4C53A0, 0x4C670B)";
constexpr std::string_view kClipReason =
    "chronicle clip [0x699C98] never built (0x507642; callers 0x5080F8 / 0x508137)";
constexpr std::string_view kIconReason = "chronicle icon past the media list (0x5087CF)";
constexpr std::string_view kStackReason = "undefined in the original: uninitialised stack (0x515DCA)";

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Shrinks the view from both ends without copying, so the result still points into the caller's
// text.
std::string_view trim(std::string_view t) {
  while (!t.empty() && white(t.front())) t.remove_prefix(1);
  while (!t.empty() && white(t.back())) t.remove_suffix(1);
  return t;
}

std::uint64_t sum(const Tally& t) {
  return std::accumulate(t.begin(), t.end(), std::uint64_t{0}, [](std::uint64_t a, const auto& kv) { return a + kv.second; });
}

// Largest count first; equal counts keep key order.
std::vector<std::pair<std::string, std::uint64_t>> by_count(const Tally& t) {
  // The tally is copied in key order first; the stable sort then keeps that order among equal
  // counts, which makes the report repeatable.
  std::vector<std::pair<std::string, std::uint64_t>> out(t.begin(), t.end());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

void counted_lines(std::string& out, std::string_view title, const Tally& t) {
  out += fmt::format("\n{}{}\n", title, sum(t));
  for (const auto& [name, count] : by_count(t)) out += fmt::format("  {:>4}  {}\n", count, name);
}

}  // namespace

// Drops the arguments: "Parts.AllParts(DESC)" becomes "Parts.AllParts". A path without a bracket
// is kept whole apart from the outer white space.
std::string accessor_key(std::string_view path) { return std::string(trim(path.substr(0, path.find('(')))); }

std::optional<std::uint64_t> knockout_row_index(std::string_view detail) {
  constexpr std::string_view kRow = "Knockout.TrackNumber(";
  const auto at = detail.find(kRow);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = detail.substr(at + kRow.size());
  std::uint64_t n = 0;
  // Reads the digits right after the bracket, so "Knockout.TrackNumber(3)" gives 3. A name or a
  // minus sign there, or a number too large for 64 bits, gives nothing.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  return n;
}

bool bar_text_answers(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.back() == '%') text.remove_suffix(1);
  text = trim(text);
  if (text.empty()) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up by the number: "12.5" answers, "12a" does not. A leading plus
  // sign is refused too, since from_chars does not accept one.
  return ec == std::errc() && end == text.data() + text.size();
}

// Looks for a reason by class first, then by binding and the facts of the current state. Class and
// accessor names must match in case. The returned view points at one of the constants above, so it
// stays valid after the call.
std::optional<std::string_view> known_blank_reason(const UndrawnElement& record, const BlankFacts& facts,
                                                   std::int64_t& icon_allowance) {
  const std::string_view cls = record.class_name;
  const std::string_view detail = record.binding;
  constexpr std::string_view kAccessor = "accessor=";
  // A binding with another prefix leaves the accessor empty, so the accessor tests below do not
  // match it.
  const std::string_view accessor = detail.starts_with(kAccessor) ? detail.substr(kAccessor.size()) : std::string_view{};
  if (cls == "KVQ5.BADGE" || cls == "KVQ5.MINIBADGE") {
    if (facts.no_mission_passed) return kBadgeReason;
  } else if (cls == "KVQ5.MINIPLAYERPICTURE") {
    if (facts.no_mission_passed) return kPortraitReason;
  } else if (cls == "KVQ5.CarLogo" || cls == "KVQ5.GouraudIndicatorBar") {
    if (accessor.starts_with("UsedCar.Car") && facts.used_lot_empty) return kUsedLotReason;
  } else if (cls == "KVQ5.AccessorWatch") {
    if (accessor == "UsedCar.Car(ASKINGPRICE)" && facts.used_lot_empty) return kUsedLotReason;
  } else if (cls == "KVQ5.ListBox") {
    if ((accessor == "Parts.ShoppingList" || accessor == "CDPlayer.SelectedList" ||
         accessor == "Parts.RepairShoppingList") &&
        facts.empty_item_list && facts.empty_item_list(accessor))
      return kBasketReason;
  } else if (cls == "KVQ5.MOVIEBOX") {
    if (detail == "othersource=chronicle") return kClipReason;
  } else if (cls == "KVQ5.ChroniclePictureIcon") {
    // Each excused icon uses up one unit of the caller's allowance. With an allowance of 2 the
    // first two icons are known blanks and the third is reported, so the result depends on the
    // order of the records.
    if (icon_allowance > 0) {
      --icon_allowance;
      return kIconReason;
    }
  } else if (cls == "KVQ5.WORDWRAPACCESSORWATCH") {
    if (accessor == "Parts.AllParts(DESC)") return kStackReason;
  }
  return std::nullopt;
}

void tally_blank(SweepTallies& t, const UndrawnElement& record, const BlankFacts& facts, std::int64_t& icon_allowance,
                 std::uint64_t knockout_opponents) {
  // Rows count from 0: with 4 opponents, rows 0 to 3 go on to the checks below and row 4 is
  // counted here. Coming first, this test also returns before the icon allowance can be touched.
  if (const auto row = knockout_row_index(record.binding); row && *row >= knockout_opponents) {
    ++t.knockout_rows;
    return;
  }
  if (const auto reason = known_blank_reason(record, facts, icon_allowance)) {
    ++t.known_blank[std::string(*reason)];
    return;
  }
  // Both tallies rise together, so the class total and the source total agree for records that
  // pass through here.
  ++t.by_class[record.class_name];
  ++t.by_source[{record.class_name, record.binding}];
}

std::string format_report(const SweepTallies& t) {
  std::string out = fmt::format("layouts swept: {} of {}\n", t.loaded, t.attempted);
  out += "widgets that drew nothing, by class:\n";
  for (const auto& [cls, count] : by_count(t.by_class)) {
    std::string samples;
    std::size_t taken = 0;
    // Relies on by_source being sorted by class before binding: lower_bound lands on the first
    // entry of the class and the loop stops at the next class.
    for (auto it = t.by_source.lower_bound({cls, std::string()}); it != t.by_source.end() && it->first.first == cls;
         ++it) {
      // At most four samples are shown, in key order and not by count.
      if (taken == 4) break;
      if (taken++ > 0) samples += ", ";
      samples += fmt::format("{} x{}", it->first.second, it->second);
    }
    out += fmt::format("  {:>5}  {:<32} {}\n", count, cls, samples);
  }
  out += fmt::format("total: {}\n", sum(t.by_class));
  counted_lines(out, "combos with an empty drop-down: ", t.empty_drop_downs);
  counted_lines(out, "combos whose caption answers nothing: ", t.silent_captions);
  out += fmt::format("\n3D car widgets (never a sprite, drawn by the 3D pass \u2014 0x4C0990): {}\n", t.car_views);
  out += fmt::format("knockout rows past Game.NumKOOpponents (empty in the original \u2014 0x4BA7CF): {}\n",
                     t.knockout_rows);
  out += fmt::format("blank in the original too, in this state: {}\n", sum(t.known_blank));
  for (const auto& [reason, count] : t.known_blank) out += fmt::format("  {:>4}  {}\n", count, reason);
  counted_lines(out, "indicator bars whose accessor answers nothing: ", t.silent_bars);
  out += "\nby source:\n";
  // Holds pointers to the map's keys instead of copies; t is not changed here, so they stay valid
  // until the report is done.
  std::vector<std::pair<const std::pair<std::string, std::string>*, std::uint64_t>> sources;
  sources.reserve(t.by_source.size());
  for (const auto& [key, count] : t.by_source) sources.emplace_back(&key, count);
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    // Equal counts are ordered by binding, then by class, which leaves no ties between distinct
    // keys and so a fixed order.
    if (a.first->second != b.first->second) return a.first->second < b.first->second;
    return a.first->first < b.first->first;
  });
  for (const auto& [key, count] : sources) out += fmt::format("  {:>4}  {:<30} {}\n", count, key->first, key->second);
  return out;
}

}  // namespace open_driftmoor::app::layout_sweep::report
