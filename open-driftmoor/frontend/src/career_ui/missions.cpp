/*
 * Runs the career's missions from choice to result. start_next_mission picks the first mission not
 * passed, or first hands over a stage prize car that is due; start_mission builds the launch with
 * its opponents and sets pending_event, and file_mission_result records the outcome and the status
 * line. An environment setting can force a particular mission. The rest reads the fields of a
 * mission record, and find_fac_mission uses a byte key made from them to find a record again in
 * the catalogue file.
 */
#include "open_driftmoor/career_ui/missions.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_race/opponents.hpp"
#include "kvq_race/race/random.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/race_start/header.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::missions");

namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;

constexpr std::string_view kMissionSwitch = "KVQ_MISSION";

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool has_sim(const CarDbEntry& car) { return !app::catalogue::sim_name(car).empty(); }

// Just the value 1 counts as passed. Missions beyond the end of the career's list count as not
// passed.
bool passed(const Career& c, std::size_t i) { return i < c.missions.size() && c.missions[i] == 1; }

// Finds the first gap, not the place after the last pass: results {1, 0, 1} give 1.
std::optional<std::size_t> first_not_passed(const Career& c, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!passed(c, i)) return i;
  return std::nullopt;
}

Rgb colour_bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// The byte is read as signed, so 0xFF becomes -1 and means no opponents.
std::uint32_t opponent_count_of(std::uint8_t count_class) {
  return opponent_count_for_class(static_cast<std::int8_t>(count_class));
}

// Paint and trim from the game generator, decal and race number from the
// career's own one.
void draw_look(const GameCatalogues& c, const CarDbEntry& car, kvq_game::race::GameRandom& random, OpponentEntry& e) {
  const std::size_t paints = car.paint_sets.size();
  const std::size_t trims = car.interior_colours.size();
  // An empty list takes no draw, so what the lists hold affects how far the generator advances.
  // Paint is drawn before trim; swapping them would change the looks that follow from a given
  // generator state.
  const std::size_t paint = paints != 0 ? kvq_game::race::game_random(random) % paints : 0;
  const std::size_t trim = trims != 0 ? kvq_game::race::game_random(random) % trims : 0;
  namespace op = kvq_game::opponents;
  std::uint32_t decal = 0;
  // Remainders 51 to 99 bring a decal, 49 of 100. The second draw is made even when there are no
  // packages, which keeps the number of draws the same.
  if (op::title_rand() % 100u >= 51u) {
    const std::uint32_t r = op::title_rand();
    decal = c.package_count != 0 ? r % c.package_count : 0;
  }
  std::uint8_t number = 255;
  // Remainders 81 to 99 bring a number. The second draw gives 0 to 98, except that a remainder of
  // 0 wraps on the subtraction and is cut to 255, the same value as having no number.
  if (op::title_rand() % 100u >= 81u) number = static_cast<std::uint8_t>(op::title_rand() % 100u - 1u);
  e.decal = static_cast<std::uint8_t>(decal);
  e.race_number = number;
  if (paint < paints) {
    e.body_colour = car.paint_sets[paint].rgb[0];
    // The entry's leading byte is its extra colour byte.
    e.second_colour = static_cast<std::uint16_t>(car.paint_sets[paint].tag & 0xFF);
  } else {
    e.body_colour = {32, 64, 192};
    e.second_colour = 255;
  }
  const Rgb t = trim < trims ? car.interior_colours[trim] : Rgb{255, 255, 255};
  // The first component ends up highest: {0x10, 0x20, 0x30} gives 0x102030.
  e.trim = std::uint32_t{t[0]} << 16 | std::uint32_t{t[1]} << 8 | t[2];
}

// Writes the word low byte first at byte offset 4 * word, so word 6 fills bytes 24 to 27. Going
// through unsigned makes the shifts well defined for negative values.
void put_word(MissionKey& key, std::size_t word, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t b = 0; b < 4; ++b) key[4 * word + b] = static_cast<std::uint8_t>(u >> (8 * b));
}

std::string mission_time_text(std::int64_t ticks) {
  // There are 64 ticks to a second: 4800 ticks are 75 seconds and print as 1:15.00.
  const double seconds = static_cast<double>(ticks) / 64.0;
  const std::int64_t minutes = ticks < 0 ? 0 : static_cast<std::int64_t>(std::floor(seconds / 60.0));
  return fmt::format("{}:{:05.2f}", minutes, std::fmod(seconds, 60.0));
}

}  // namespace

MissionFields mission_fields(const FactoryRecord& f) {
  MissionFields m;
  m.name = cat::mission_name(f);
  m.track_id = cat::mission_track_id(f);
  m.car_id = cat::mission_car_id(f);
  m.laps = cat::mission_laps(f);
  m.stage = rules::mission_group(f);
  m.prize_car = static_cast<std::uint16_t>(rules::mission_prize_car(f));
  // The word is taken as signed, so skill_test_scene_name can reject values below 1.
  m.scene_stage = static_cast<std::int16_t>(f.word_190);
  m.count_class = f.word_28[0];
  m.car_class = f.word_28[1];
  m.flag_byte = f.word_28[2];
  m.reverse = f.flag_38 ? 1 : 0;
  m.first_colour = {f.raw_160[0], f.raw_160[1], f.raw_160[2]};
  // The second colour starts at byte 4; byte 3 belongs to neither colour.
  m.second_colour = {f.raw_160[4], f.raw_160[5], f.raw_160[6]};
  m.colour_value = f.word_188;
  m.extra_colour = f.byte_192;
  return m;
}

kvq_game::race::missions::MissionGoals mission_goals(const FactoryRecord& f) {
  const std::uint8_t* g = f.raw_88.data();
  return {le16(g), le16(g + 2), le16(g + 4), le16(g + 6), le16(g + 8), le16(g + 10), le16(g + 12), le16(g + 14)};
}

// The two raw blocks are laid end to end in values, so values must have room for both;
// mission_key_of copies them from there into its key.
app::race_start::settings::MissionRef mission_ref(const FactoryRecord& f) {
  app::race_start::settings::MissionRef m;
  const MissionFields fields = mission_fields(f);
  m.kind = fields.flag_byte;
  m.number = static_cast<std::uint16_t>(fields.scene_stage);
  std::copy(f.raw_88.begin(), f.raw_88.end(), m.values.begin());
  std::copy(f.raw_104.begin(), f.raw_104.end(), m.values.begin() + f.raw_88.size());
  m.first_limit = f.option_194;
  m.second_limit = f.option_198;
  // Both alternatives end up in third_limit, and third_of_second_kind tells them apart. With no
  // choice in the record third_limit is left as it was.
  if (f.choice_200) {
    if (const auto* first = std::get_if<kvq_formats::career::FactoryChoiceFirst>(&*f.choice_200)) {
      m.third_limit = first->value;
    } else {
      m.third_limit = std::get<kvq_formats::career::FactoryChoiceSecond>(*f.choice_200).value;
      m.third_of_second_kind = true;
    }
  }
  m.signed_value = cat::mission_category(f);
  m.fourth_limit = f.option_210;
  return m;
}

// A mission has a scene when its stage is at least 1 and it lists no opponents; stage 7 gives
// "_st7.scn".
std::optional<std::string> skill_test_scene_name(const FactoryRecord& f) {
  const std::int16_t n = mission_fields(f).scene_stage;
  if (n < 1 || !f.pairs.empty()) return std::nullopt;
  return fmt::format("_st{}.scn", n);
}

// An unset variable, text that is not a decimal number, or an index past the last mission all
// count as no switch.
std::optional<std::size_t> mission_switch(const kvq_platform::env::Environment& env, std::size_t mission_count) {
  const auto text = env.get_utf8(std::string(kMissionSwitch));
  if (!text) return std::nullopt;
  const auto v = kvq_game::opponents::parse_u32_decimal(*text);
  if (!v || *v >= mission_count) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

// Each check returns before pending_event is set, so a failed start leaves an earlier pending
// event alone. The index passed in is ignored when the environment names a valid mission.
std::optional<CareerEventLaunch> start_mission(CareerSession& s, std::size_t mission_index,
                                               const kvq_platform::env::Environment& env) {
  const auto& missions = s.catalogues.factories;
  if (const auto forced = mission_switch(env, missions.size())) mission_index = *forced;
  if (mission_index >= missions.size()) return std::nullopt;
  const FactoryRecord& record = missions[mission_index];
  const MissionFields m = mission_fields(record);
  const auto* car = cat::find_car(s.catalogues, m.car_id);
  if (car == nullptr) return std::nullopt;
  if (!has_sim(*car)) {
    s.status_line = "MISSION CAR HAS NO SIMULATION DATA";
    return std::nullopt;
  }
  const auto* track = cat::find_track(s.catalogues, m.track_id);
  if (track == nullptr) {
    s.status_line = fmt::format("UNKNOWN TRACK {}", m.track_id);
    return std::nullopt;
  }
  CareerEventLaunch l;
  l.mission_scene = skill_test_scene_name(record);
  for (const auto& [personality, car_id] : record.pairs) {
    const auto* opponent = cat::find_car(s.catalogues, car_id);
    // Skipping comes before draw_look, so an opponent that cannot race takes no draws from the
    // generators.
    if (opponent == nullptr || !has_sim(*opponent)) continue;
    OpponentEntry e;
    e.car = *opponent;
    e.factors = personality_factors(s.catalogues, personality);
    e.personality_id = personality;
    draw_look(s.catalogues, *opponent, s.random, e);
    e.driver_name = cat::driver_name_text(s.catalogues, personality);
    l.opponents.push_back(std::move(e));
  }
  l.parts = catalogue_parts(s.catalogues, record.part_ids);
  // Kind 0 and the mission flag tell the filing code that no garage car is involved and that this
  // is not a tournament event.
  s.pending_event = PendingEvent{0, 0, true, mission_index, 0, 0, false, false};
  std::vector<unsigned> numbers;
  std::vector<unsigned> decals;
  for (const auto& o : l.opponents) {
    numbers.push_back(o.race_number);
    decals.push_back(o.decal);
  }
  KVQ_INFO("mission start", field("mission", mission_index), field("track", track->name),
           field("scene", l.mission_scene.value_or(std::string())), field("car", car->name),
           field("opponents", fmt::format("{}", numbers)), field("decals", fmt::format("{}", decals)));
  l.track_name = track->name;
  l.car = *car;
  l.mission = record;
  l.mission_index = mission_index;
  l.has_grid = 0;
  l.is_mission_launch = 1;
  const Rgb value = colour_bytes(m.colour_value);
  // The single colour value of the record fills both middle entries.
  l.mission_colours = MissionColours{m.first_colour, value, value, m.second_colour, m.extra_colour};
  l.laps = std::max<std::uint32_t>(m.laps, 1);
  l.opponent_count = opponent_count_of(m.count_class);
  l.reverse = m.reverse;
  l.mirrored = 0;
  l.colour = m.first_colour;
  l.car_class = std::min<std::uint8_t>(m.car_class, 2);
  return l;
}

namespace {

// The last filed mission's stage is done and its prize not taken.
bool stage_prize_due(const CareerSession& s) {
  const auto& missions = s.catalogues.factories;
  const auto last = last_mission(s);
  if (!last || *last >= missions.size()) return false;
  const auto open = first_not_passed(s.career, missions.size());
  // The stage is done if no mission is open, or if the first open one lies in another group than
  // the last filed: last filed in group 3 and first open in group 4 means group 3 is finished.
  const bool stage_done = !open || rules::mission_group(missions[*open]) != rules::mission_group(missions[*last]);
  // A prize_taken list too short to reach this mission counts as not taken.
  const bool prize_taken = *last < s.career.prize_taken.size() && s.career.prize_taken[*last];
  return stage_done && !prize_taken;
}

}  // namespace

// Changes nothing unless a prize is due, so repeated calls do not hand the car out again once it
// is marked as taken.
std::optional<std::uint16_t> accept_stage_prize_car(CareerSession& s) {
  if (!stage_prize_due(s)) return std::nullopt;
  const auto car = rules::take_mission_prize_car(s.career, s.catalogues);
  if (!car) return std::nullopt;
  const auto id = static_cast<std::uint16_t>(*car);
  const auto* entry = cat::find_car(s.catalogues, id);
  s.status_line = "PRIZE CAR ACCEPTED: " + (entry ? entry->name : std::string());
  return id;
}

// A call that finds a prize due spends itself on accepting it and returns no launch; the next call
// can start the mission.
std::optional<CareerEventLaunch> start_next_mission(CareerSession& s, const kvq_platform::env::Environment& env) {
  const auto& missions = s.catalogues.factories;
  const auto open = first_not_passed(s.career, missions.size());
  // The prize is accepted once; a stage already paid lets the next one start.
  if (stage_prize_due(s)) {
    (void)accept_stage_prize_car(s);
    return std::nullopt;
  }
  if (open) return start_mission(s, *open, env);
  // With all missions passed a start needs the switch to be set. Index 0 is a fallback:
  // start_mission replaces it if the switch holds a valid number, and otherwise runs mission 0.
  if (env.get_utf8(std::string(kMissionSwitch))) return start_mission(s, 0, env);
  return std::nullopt;
}

void file_mission_result(CareerSession& s, std::size_t mission_index, const MissionResult& result, bool stage_text,
                         std::uint32_t text_id, std::string_view text) {
  // Cleared before the index is checked, so the mission stops pending even if it cannot be filed.
  s.pending_event.reset();
  const auto& missions = s.catalogues.factories;
  if (mission_index >= missions.size()) return;
  const auto stage = rules::record_mission_result(s.career, missions, mission_index, result.passed ? 1 : 0);
  const std::int32_t damage = kvq_game::career::condition::damage_total(result.damage);
  // Grown to one entry per mission, with zeros for the new ones, so that the index below is in
  // range.
  if (s.career.mission_stats.size() < missions.size()) s.career.mission_stats.resize(missions.size(), {0, 0, 0});
  auto& stats = s.career.mission_stats[mission_index];
  // The low 16 bits are kept: 70000 ticks are stored as 4464. The status line uses the full count.
  stats[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(result.ticks) & 0xFFFF));
  // Damage is stored in tenths, rounded toward zero: a total of 257 gives 25.
  stats[1] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(damage / 10) & 0xFFFF));
  stats[2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(result.cones & 0xFFFF));
  std::string line = fmt::format("{}: {}  ({}, {} CONES)  ", result.passed ? "PASSED" : "FAILED",
                                 mission_fields(missions[mission_index]).name, mission_time_text(result.ticks),
                                 result.cones);
  if (stage_text) {
    std::string fe;
    if (text_id != 0) {
      const auto found = kvq_formats::fe_strings::fe_text_by_id(s.catalogues.texts, text_id);
      fe = found ? std::string(*found) : std::string("Not Found");
    }
    // Just the first placeholder is filled. A template without one, or text id 0, leaves text out
    // of the line.
    if (const auto at = fe.find("%s"); at != std::string::npos) fe.replace(at, 2, text);
    line += fe;
  }
  if (stage) line += fmt::format("   STAGE {} COMPLETE: PROMOTION!", *stage);
  s.status_line = std::move(line);
}

MissionKey mission_key_of(const FactoryRecord& f) {
  const auto ref = mission_ref(f);
  MissionKey key{};
  std::copy(ref.values.begin(), ref.values.end(), key.begin());
  const auto words = app::race_start::header::mission_limits(ref);
  // The limits are written from word 6, byte 24, onward, so the key must hold 24 bytes plus four
  // for each limit.
  for (std::size_t w = 0; w < words.size(); ++w) put_word(key, 6 + w, words[w]);
  return key;
}

// Reads and parses the catalogue file on each call and returns the first match. An unreadable
// file, one that does not parse and a missing record all give nothing. match_stage narrows the
// search when records share a key.
std::optional<FoundMission> find_fac_mission(const kvq_assets::GameDataRoot& root, const MissionKey& key,
                                             bool match_stage, std::int16_t stage) {
  const auto bytes = cat::read_catalogue_file(cat::catalogue_dir(root), "kvq5.fac");
  if (!bytes) return std::nullopt;
  auto records = kvq_formats::career::parse_fac_db(*bytes);
  if (!records) return std::nullopt;
  for (std::size_t i = 0; i < records->size(); ++i) {
    auto& r = (*records)[i];
    if (mission_key_of(r) != key) continue;
    if (match_stage && mission_fields(r).scene_stage != stage) continue;
    // Taken before the record is moved into the result, since it reads fields of r.
    auto scene = skill_test_scene_name(r);
    return FoundMission{std::move(r), i, std::move(scene)};
  }
  return std::nullopt;
}

}  // namespace open_driftmoor::career_ui
