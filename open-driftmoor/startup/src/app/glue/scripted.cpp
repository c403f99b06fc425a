/*
 * Turns switch text into typed settings for scripted runs, and holds small helpers for race order,
 * scene keys and stage timings. The parse functions work on optional text alone and answer
 * unreadable text with an empty or default value, so they can be called without any environment.
 * The env functions read their switch on every call, while the setting functions keep the result
 * of their first call until the process ends. Changing a switch after that first call therefore
 * has no effect on them.
 */
#include "open_driftmoor/app/glue/scripted.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "numbers.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

using detail::parse_decimal_float;
using detail::parse_unsigned;
using detail::trim;
using kvq_game::enhanced::Switch;

Text switch_text(Switch s) { return ensure_env_switches().text(s); }

std::optional<std::uint64_t> trimmed_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(trim(text));
}

// Folds only A to Z; other bytes must match exactly. The size test has to come first, because this
// form of std::equal reads b for as long as a lasts.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Width and height change together or not at all: "800x600" sets both, while "800x0" or "800x"
// leaves both defaults. The scale is judged separately, so a bad size does not discard a good
// scale.
ShotSize parse_shot_size(Text size, Text scale) {
  ShotSize out;
  if (size) {
    const auto x = size->find('x');
    if (x != std::string_view::npos) {
      auto w = parse_unsigned<std::uint32_t>(trim(size->substr(0, x)));
      auto h = parse_unsigned<std::uint32_t>(trim(size->substr(x + 1)));
      if (w && h && *w > 0 && *h > 0) {
        out.width = *w;
        out.height = *h;
      }
    }
  }
  if (scale) {
    auto s = parse_decimal_float<float>(trim(*scale));
    // Values below 1 keep the default scale, and so does NaN, since it fails the comparison.
    if (s && *s >= 1.0f) out.scale = *s;
  }
  return out;
}

std::optional<std::uint32_t> parse_whole_u32(Text value) {
  return value ? parse_unsigned<std::uint32_t>(*value) : std::nullopt;
}

// Whatever stands before the '@' is ignored, but the '@' itself is required. "a@300, 60,x" gives
// 300 and 60: unreadable items are skipped, and the written order is kept.
std::vector<std::uint64_t> parse_shot_tick_list(Text value) {
  std::vector<std::uint64_t> ticks;
  if (!value) return ticks;
  const auto at = value->find('@');
  if (at == std::string_view::npos) return ticks;
  std::string_view rest = value->substr(at + 1);
  while (true) {
    const auto comma = rest.find(',');
    // With no comma left, substr takes the whole remainder, so the last item is read before the
    // loop ends.
    if (auto t = trimmed_u64(rest.substr(0, comma))) ticks.push_back(*t);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ticks;
}

// Unset stays distinct from false. Only the exact text "0" gives false; " 0" and "false" both give
// true.
std::optional<bool> parse_cops(Text value) {
  if (!value) return std::nullopt;
  return *value != "0";
}

// "2.5@4000" gives factor 2.5 at tick 4000, and "2.5" alone uses tick 2500. A tick that is present
// but unreadable drops the whole setting instead of falling back to 2500.
std::optional<Speedhack> parse_speedhack(Text value) {
  if (!value) return std::nullopt;
  const auto at = value->find('@');
  auto factor = parse_decimal_float<float>(trim(value->substr(0, at)));
  std::optional<std::uint64_t> tick =
      at == std::string_view::npos ? std::optional<std::uint64_t>(2500)
                                   : trimmed_u64(value->substr(at + 1));
  if (!factor || !tick) return std::nullopt;
  return Speedhack{*factor, *tick};
}

// "600:3" gives tick 600 and value 3. A missing or unreadable value leaves 1, but an unreadable
// tick rejects everything.
std::optional<PaFinish> parse_pa_finish(Text value) {
  if (!value) return std::nullopt;
  const std::string_view text = trim(*value);
  const auto colon = text.find(':');
  auto tick = parse_unsigned<std::uint64_t>(text.substr(0, colon));
  if (!tick) return std::nullopt;
  PaFinish out{*tick, 1};
  if (colon != std::string_view::npos) {
    std::string_view second = text.substr(colon + 1);
    // Cuts at a second colon, so "600:3:9" still reads 3.
    second = second.substr(0, second.find(':'));
    if (auto v = parse_unsigned<std::uint32_t>(second)) out.value = *v;
  }
  return out;
}

std::optional<std::uint64_t> parse_refl_live(Text value) {
  return value ? trimmed_u64(*value) : std::nullopt;
}

// The place is required and the tick is not: "3:x" still gives place 3 with no tick, unlike the
// speedhack text.
std::optional<RacePlace> parse_race_place(Text value) {
  if (!value) return std::nullopt;
  const auto colon = value->find(':');
  auto place = trimmed_u64(value->substr(0, colon));
  if (!place) return std::nullopt;
  RacePlace out{*place, std::nullopt};
  if (colon != std::string_view::npos) out.tick = trimmed_u64(value->substr(colon + 1));
  return out;
}

std::vector<ScriptedInput> parse_scripted_inputs(std::string_view text) { return input_script_from(text); }

ShotSize env_shot_size() {
  return parse_shot_size(switch_text(Switch::kvq_shot_size), switch_text(Switch::kvq_shot_scale));
}
std::optional<std::uint32_t> env_traffic() {
  return parse_whole_u32(switch_text(Switch::kvq_traffic));
}
std::optional<std::uint32_t> env_traffic_seed() {
  return parse_whole_u32(switch_text(Switch::kvq_traffic_seed));
}
std::vector<std::uint64_t> env_shot_tick_list() {
  return parse_shot_tick_list(switch_text(Switch::kvq_shot_ticks));
}
std::optional<bool> env_cops() { return parse_cops(switch_text(Switch::kvq_cops)); }

// Function-local statics: the first caller computes, concurrent callers wait.
std::optional<Speedhack> speedhack_setting() {
  static const auto value = parse_speedhack(switch_text(Switch::kvq_test_speedhack));
  return value;
}
std::optional<PaFinish> pa_finish_setting() {
  static const auto value = parse_pa_finish(switch_text(Switch::kvq_pa_finish));
  return value;
}
std::optional<std::uint64_t> refl_live_tick() {
  static const auto value = parse_refl_live(switch_text(Switch::kvq_refl_live));
  return value;
}
std::optional<RacePlace> race_place_setting() {
  static const auto value = parse_race_place(switch_text(Switch::kvq_race_place));
  return value;
}
const std::vector<ScriptedInput>& scripted_inputs() {
  static const std::vector<ScriptedInput> value = [] {
    const auto path = switch_text(Switch::kvq_pa_input);
    return path ? read_input_script(std::filesystem::path(std::string(*path))) : std::vector<ScriptedInput>{};
  }();
  return value;
}

// The epoch is the moment of the first call, not of program start, so whoever calls first fixes
// the zero point.
std::chrono::steady_clock::time_point network_epoch() {
  static const auto epoch = std::chrono::steady_clock::now();
  return epoch;
}

bool is_network_mode_word(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kWords = {
      "local", "udpip", "modem", "joingame", "serverlist", "creategame", "peertopeerip"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return equals_ascii_nocase(word, w); });
}

// The result is at least 1. A listed name with count 4 gives 4 and with count 0 gives 1; an
// unlisted name or an empty list gives 1 whatever the count.
std::uint32_t count_if_listed(std::span<const std::string> names, std::string_view name,
                              std::uint32_t count) {
  if (names.empty()) return 1;
  const bool listed = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return equals_ascii_nocase(n, name); });
  return listed ? std::max<std::uint32_t>(count, 1) : 1;
}

// Car 0 is the player. With order {2, 0, 1}, times 40, 50, 60 in that order and place 1, the order
// becomes {0, 2, 1} and the sorted times are dealt out again: car 0 gets 40, car 2 gets 50, car 1
// gets 60. Times thus still rise with place.
void force_player_place(std::vector<std::uint64_t>& order, std::span<CarResult> records,
                        std::size_t count, std::uint64_t place) {
  auto player = std::find(order.begin(), order.end(), std::uint64_t{0});
  if (player == order.end()) return;
  order.erase(player);
  const std::uint64_t length = order.size() + 1;
  // Places count from 1. Zero is handled apart because subtracting 1 would wrap; a place past the
  // end means last, so 9 among 3 cars gives index 2.
  const std::uint64_t at = place == 0 ? 0 : std::min(place, length) - 1;
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), 0);

  const std::size_t known = std::min(count, records.size());
  std::vector<std::int32_t> times;
  for (std::uint64_t car : order) {
    if (car < known) times.push_back(records[car].time);
  }
  std::sort(times.begin(), times.end());
  std::size_t j = 0;
  for (std::uint64_t car : order) {
    if (car >= known) continue;  // no record for it: nothing to hand out
    // Places are numbered over cars with records only, so a car without one leaves no gap. The
    // loop that filled times used the same test, which keeps j in range.
    records[car].place = static_cast<std::uint32_t>(j + 1);
    records[car].time = times[j];
    ++j;
  }
}

// When a name occurs twice, the later value replaces the earlier one.
std::map<std::string, std::uint32_t> collect_scene_keys(std::span<const SceneKey> keys) {
  std::map<std::string, std::uint32_t> out;
  for (const SceneKey& key : keys) {
    if (key.name == "weather" || key.name == "time" || key.name == "fog") out[key.name] = key.value;
  }
  return out;
}

// Repeated labels within a frame are added up before the median is taken. A frame without the
// label still counts, with a zero sum.
std::vector<std::string> stage_medians(std::span<const std::string> names,
                                       std::span<const std::vector<StageTime>> frames) {
  std::vector<std::string> items;
  for (const std::string& name : names) {
    std::vector<double> sums;
    for (const auto& frame : frames) {
      // Negative zero is the exact identity of floating-point addition; starting from 0.0 would
      // turn a sum of -0.0 into +0.0.
      double sum = -0.0;
      for (const auto& [label, seconds] : frame) {
        if (label == name) sum += seconds;
      }
      sums.push_back(sum);
    }
    double median = 0.0;
    if (!sums.empty()) {
      std::sort(sums.begin(), sums.end(), [](double a, double b) { return std::isless(a, b); });
      // std::round takes halves away from zero, so an even count picks the upper middle: 4 sums
      // give 1.5 and index 2. The empty check above keeps size() - 1 from wrapping.
      const auto index = static_cast<std::size_t>(std::round((sums.size() - 1) * 0.5));
      median = sums[index];
    }
    items.push_back(fmt::format("{}={:.3f}", name, median));
  }
  return items;
}

}  // namespace open_driftmoor::app::glue::scripted
