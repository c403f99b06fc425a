/*
 * Picks the cars and drivers of a race's opponents and turns each pick into the data the race is
 * set up with. draw_opponents runs the draw: choose_opponent_cars narrows the catalogue through
 * opponent_candidates and draws from what is left, then driver ids are drawn with the same running
 * seed, which is stored back at the end. build_opponent_entry and store_knockout_drivers work on
 * finished choices. A choice names its car by catalogue index, so these functions must be given
 * the same catalogue in the same order.
 */
#include "open_driftmoor/app/opponents/choice.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"

namespace open_driftmoor::app::opponents {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::opponents");

// Shifts A to Z by 32, so 'R' (82) becomes 'r' (114). Other bytes pass unchanged whatever the
// locale, so both sides of the file name comparison are folded alike.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The lower-cased names of the folder's entries; empty when it cannot be listed.
std::unordered_set<std::string> folder_names(const std::filesystem::path& folder) {
  std::unordered_set<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.insert(lower_ascii(it->path().filename().string()));
  return names;
}

}  // namespace

std::vector<std::uint64_t> opponent_candidates(const kvq_assets::GameDataRoot& root,
                                               std::span<const CarDbEntry> catalogue) {
  std::vector<std::uint64_t> out;
  std::unordered_set<std::string> names;
  // Delays the folder read until a car passes the filters, then reuses it: at most one listing per
  // call, and none for an empty catalogue.
  bool listed = false;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const auto& e = catalogue[i];
    if (catalogue::excluded(e) || catalogue::sim_name(e).empty()) continue;
    const std::string file = std::string(catalogue::model_name(e)) + ".crp";
    // The listing matches plain names only: the lookup gate refuses the others.
    if (kvq_formats::files::is_refused_name(file) || file.find_first_of("/\\") != std::string::npos) continue;
    if (!listed) {
      names = folder_names(kvq_assets::car_model_dir(root));
      listed = true;
    }
    if (names.contains(lower_ascii(file))) out.push_back(i);
  }
  return out;
}

std::vector<OpponentChoice> choose_opponent_cars(const kvq_assets::GameDataRoot& root, OpponentCarRule rule,
                                                 std::span<const CarDbEntry> catalogue, std::uint64_t player,
                                                 std::uint32_t& title_seed, std::optional<std::uint32_t> shared_seed) {
  // An out-of-range player yields no choices before any folder is read or generator seeded. This
  // also keeps the catalogue[player] lookup in the log below in range.
  if (player >= catalogue.size()) return {};
  const auto candidates = opponent_candidates(root, catalogue);
  const auto packages = kvq_game::opponents::read_package_count(kvq_assets::car_model_dir(root));
  std::vector<kvq_game::opponents::DrawCar> cars;
  cars.reserve(catalogue.size());
  // The catalogue carries no era: every car counts as era 0.
  for (const auto& e : catalogue)
    cars.push_back({0, catalogue::car_class(e), e.paint_sets.size(), e.interior_colours.size()});
  // A shared seed fixes the generator's starting state, so callers passing the same one start from
  // the same place; without it the start comes from a setting or the clock.
  auto random = shared_seed ? kvq_game::race::seed_game_random(*shared_seed)
                            : kvq_game::opponents::seed_from_setting_or_clock();
  const auto drawn =
      kvq_game::opponents::draw_opponent_choices(rule, cars, candidates, player, packages, random, title_seed);
  if (kvq_base::log::enabled(kvq_base::log::Level::Info, kvq_log_target)) {
    std::string list = "[";
    for (const auto& c : drawn) {
      if (list.size() > 1) list += ", ";
      list += fmt::format("({}, {}, {}, {})", kvq_base::log::quoted(catalogue::car_name(catalogue[c.car])), c.paint,
                          c.package, c.extra);
    }
    list += "]";
    KVQ_INFO("opponent cars (0x4F4FA0)", field("choice", kvq_game::opponents::rule_name(rule)),
             field("candidates", candidates.size()), field("player", catalogue::car_name(catalogue[player])),
             field("cars", display(list)));
  }
  return {drawn.begin(), drawn.end()};
}

DrawnOpponents draw_opponents(const kvq_assets::GameDataRoot& root, std::uint32_t skill, OpponentCarRule rule,
                              std::span<const CarDbEntry> catalogue, std::uint64_t player, std::int64_t count,
                              std::optional<std::uint32_t> shared_seed) {
  std::uint32_t seed = shared_seed.value_or(kvq_game::opponents::title_seed());
  DrawnOpponents out;
  out.choices = choose_opponent_cars(root, rule, catalogue, player, seed, shared_seed);
  // An empty choice list leaves driver_ids as it is and skips reading the personalities. The order
  // matters: the driver draw takes seed as the car draw left it.
  if (!out.choices.empty()) {
    const auto personalities = catalogues::read_personalities(root);
    out.driver_ids = kvq_game::opponents::draw_driver_ids(personalities, skill, count, seed);
  }
  // Stored even when nothing was drawn or the seed was shared, so a later unshared draw can
  // continue from it.
  kvq_game::opponents::set_title_seed(seed);
  return out;
}

OpponentEntry build_opponent_entry(const kvq_formats::fe_strings::FeStringTables& texts,
                                   std::span<const PersonalityRecord> personalities,
                                   std::span<const CarDbEntry> catalogue, const OpponentChoice& choice,
                                   std::uint16_t use_personality, std::uint16_t driver_id) {
  OpponentEntry e;
  // An index past the end falls back to entry 0; an empty catalogue leaves the default-constructed
  // car, and the lookups below then work on that.
  if (!catalogue.empty()) e.car = catalogue[choice.car < catalogue.size() ? choice.car : 0];
  e.car_name = std::string(catalogue::car_name(e.car));
  if (const auto set = catalogue::colour_set(e.car, choice.paint)) {
    e.paint = {set->exterior, set->stripe1, set->stripe2};
    e.main_colour = set->exterior;
  } else {
    // Fallback when the car has no colour set for this paint index: all three paint areas turn
    // red, while main_colour gets a separate value.
    e.paint = {{{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}};
    e.main_colour = {32, 64, 192};
  }
  e.interior = choice.interior < e.car.interior_colours.size() ? e.car.interior_colours[choice.interior]
                                                               : race_start::settings::Rgb24{255, 255, 255};
  // The car's name stands in for the driver until a personality supplies a text. A matching record
  // without a text still sets driving and personality but keeps this name.
  e.driver_name = e.car_name;
  if (use_personality == 1) {
    const auto it = std::find_if(personalities.begin(), personalities.end(),
                                 [&](const PersonalityRecord& p) { return p.word_0 == driver_id; });
    if (it != personalities.end()) {
      e.driving = kvq_game::opponents::personality_driving_values(*it);
      e.personality = it->word_0;
      if (const auto name = kvq_formats::fe_strings::fe_text_by_id(
              texts, kvq_game::opponents::personality_name_text_id(*it)))
        e.driver_name = std::string(*name);
    }
  }
  e.package = choice.package;
  e.scale = 1.0f;
  e.extra = choice.extra;
  return e;
}

std::vector<KnockoutDriver> store_knockout_drivers(std::span<const OpponentChoice> choices,
                                                   std::span<const CarDbEntry> catalogue) {
  // Choices with an index outside the catalogue are dropped, so the result can be shorter than
  // choices and positions need not line up.
  std::vector<KnockoutDriver> out;
  for (const auto& c : choices)
    if (c.car < catalogue.size()) out.push_back({c.paint, c.interior, c.package, c.extra, catalogue[c.car].car_id});
  return out;
}

}  // namespace open_driftmoor::app::opponents
