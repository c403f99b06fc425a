/*
 * Resolves textual paths such as "OwnedCars.Car(3)" into display strings taken from the
 * application state. A path is split into name, argument and family; the family picks a handler,
 * and a handler that declines passes the name on to a chain of checks by full name. That chain
 * covers showcase texts, levels, options, car setup, ratings, repair costs and audio, and ends
 * with the list rows. An empty optional means that there is no text for the path, which differs
 * from an empty string.
 */
#include "open_driftmoor/accessors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <vector>

#include "accessors/families.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/condition.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::accessors {
namespace {

namespace f = families;
namespace cs = car_sources;
using kvq_formats::fe_strings::fe_text_by_id;

// A catalogue text file is a few kilobytes; more is no text file.
constexpr std::uint64_t kMaxLocBytes = std::uint64_t{1} << 20;

// The live audio level bytes.
std::optional<std::uint8_t> audio_byte(const AppState& app, std::string_view name) {
  // The empty result for other names lets the caller go on to its next source.
  const auto& a = app.audio_levels;
  if (name == "Audio.SfxLevel") return a.sfx_level;
  if (name == "Audio.MusicLevel") return a.music_level;
  if (name == "Audio.EngineLevel") return a.engine_level;
  if (name == "Audio.SpeechLevel") return a.speech_level;
  if (name == "Audio.AmbientLevel") return a.ambient_level;
  return std::nullopt;
}

// The level settings' reader, with the fields this file reads.
struct Level {
  std::int32_t value, minimum, maximum;
};
// Empty when the name is not a level setting, which callers use as the test for one.
std::optional<Level> level_setting(const AppState& app, std::string_view name) {
  const auto v = app::fe_choices::level_setting_value(app, name);
  if (!v) return std::nullopt;
  return Level{v->value, v->minimum, v->maximum};
}

// The whole text must be a number: "+12" gives 12, while "", "-1", "12a" and a value beyond 64
// bits give nothing. The plus is stripped by hand because from_chars does not accept one.
std::optional<std::uint64_t> parse_showcase_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::uint8_t>> read_bounded(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  char buffer[4096];
  // The final short read sets the fail state but still delivers bytes, so gcount must be tested
  // too or the file's tail would be lost. An empty file gives an empty vector, not a failure.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    // Checked after every block, so an oversized file is given up at most 4096 bytes past the
    // limit. Exactly 1 MiB is still accepted.
    if (bytes.size() > kMaxLocBytes) return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> showcase_text(const AppState& app, std::string_view argument) {
  const auto number = parse_showcase_number(argument);
  if (!number) return std::nullopt;
  // Two successive numbers share a text, and k counts from 1: 2 and 3 give k = 1, the first
  // string, and 7 gives the third. 0 and 1 have no text.
  const std::uint64_t k = *number / 2;
  if (k == 0) return std::nullopt;
  const auto car = cs::resolve_car_source(app, "CarCompare1");
  if (!car || car->car == nullptr) return std::nullopt;
  const std::string& stem = car->car->model_code;
  // The stem comes from a catalogue: one plain name component only.
  if (stem.empty() || stem == "." || stem == ".." || stem.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  const auto folder = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Locale";
  const auto path = kvq_formats::files::find_file_nocase(folder, stem + ".loc");
  if (!path) return std::nullopt;
  const auto bytes = read_bounded(*path);
  if (!bytes) return std::nullopt;
  auto texts = kvq_formats::fe_strings::loc_table_strings(*bytes, app.loc_section_index);
  // The size test must come before the indexing. An empty entry is reported as no text at all.
  if (!texts || texts->size() < k || (*texts)[k - 1].empty()) return std::nullopt;
  return std::move((*texts)[k - 1]);
}


// Only the first count entries are categories; the rest of the fixed array is zero filler and must
// not reach the cost calculation. BODYWORK, for example, uses 6 and 7.
struct QuickFix {
  std::string_view word;
  std::array<std::uint32_t, 10> categories;
  std::size_t count;
};
constexpr std::array<QuickFix, 10> kQuickFix{{
    {"TIRES", {9}, 1},
    {"ENGINE", {1}, 1},
    {"BRAKES", {2}, 1},
    {"SHOCKS", {5}, 1},
    {"SWAYBARS", {8}, 1},
    {"COSMETIC", {10}, 1},
    {"SUSPENSION", {4}, 1},
    {"TRANSMISSION", {3}, 1},
    {"BODYWORK", {6, 7}, 2},
    {"OVERALL", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10},
}};

// The prefix admits names that the option table does not list.
bool is_option_name(std::string_view name) {
  return app::fe_choices::find_option(name) != nullptr || name.starts_with("Enh.");
}

// Only Fallthrough leads on to the lookup by name. An empty optional from a family handler is a
// final answer and is returned as it is.
std::optional<std::string> from_answer(f::Answer a, AppState& app, std::string_view name, std::string_view argument) {
  if (std::holds_alternative<f::Fallthrough>(a)) return accessor_text_by_name(app, name, argument);
  return std::get<std::optional<std::string>>(std::move(a));
}

}  // namespace

// "OwnedCars.Car(3)" gives the name "OwnedCars.Car", the argument "3" and the family "OwnedCars".
// Without a parenthesis the argument stays empty, and without a dot the family is the whole name.
// Every closing parenthesis at the end is dropped. The parts are views into the given path, which
// must outlive them.
Path parse_path(std::string_view path) {
  Path p;
  const auto open = path.find('(');
  p.name = path.substr(0, open);
  if (open != std::string_view::npos) {
    p.argument = path.substr(open + 1);
    while (!p.argument.empty() && p.argument.back() == ')') p.argument.remove_suffix(1);
  }
  p.family = p.name.substr(0, p.name.find('.'));
  return p;
}

// The open screen's strings win over the bottom bar's, and the prepared configuration is the
// fallback, so there is always a table to return. The reference points into the application state
// and lasts no longer than its owner.
const kvq_formats::fe_strings::FeStringTables& fe_strings(const AppState& app) {
  if (app.fe.fe_screen && app.fe.fe_screen->strings) return *app.fe.fe_screen->strings;
  if (app.fe.bottom_bar && app.fe.bottom_bar->strings) return *app.fe.bottom_bar->strings;
  return app.prepared.config.texts;
}

std::string format_grouped_number(std::int64_t value) {
  const bool negative = value < 0;
  // The magnitude of INT64_MIN does not fit a signed value.
  std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) out.push_back('-');
  // A comma goes in wherever a multiple of three digits remains. For 1234567 that is before index
  // 1 (6 left) and index 4 (3 left), giving 1,234,567. Excluding index 0 keeps 123456 from
  // starting with a comma.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Slot 0 stands for the track of the current race setup and does not read the knockout list. A
// slot past the list's end falls back to track 0, and a track index out of range gives an empty
// name.
std::string knockout_slot_track_name(const app::race_setup::RaceSetupState& setup, std::uint64_t slot) {
  std::uint64_t index = setup.race_track;
  if (slot != 0) index = slot < setup.knockout_races.size() ? setup.knockout_races[slot].track : 0;
  return index < setup.tracks.size() ? setup.tracks[index] : std::string();
}

std::optional<std::string> accessor_text(AppState& app, std::string_view path) {
  Path p = parse_path(path);
  if (p.name == "CARSETTINGS.CAR") {
    // This alias depends on whether a career is running. The family has to be derived again, since
    // the dispatch below goes by family and would otherwise miss the car handler. Literals are
    // used because the path holds only views.
    p.name = app.career ? std::string_view("OwnedCars.Car") : std::string_view("zMergedList.Car");
    p.family = p.name.substr(0, p.name.find('.'));
  }
  const auto fam = p.family;
  const auto name = p.name;
  const auto arg = p.argument;
  if (fam == "Game") return from_answer(f::game_family(app, name, arg), app, name, arg);
  if (fam == "Comms") return from_answer(f::comms_family(app, name, arg), app, name, arg);
  if (fam == "Factory") return from_answer(f::factory_family(app, name, arg), app, name, arg);
  if (fam == "Track" || fam == "Track1" || fam == "Record" || fam == "Knockout" || fam == "LoopedTrack")
    return from_answer(f::track_family(app, name, arg), app, name, arg);
  if (fam == "Tournament") return from_answer(f::tournament_family(app, name, arg), app, name, arg);
  if (fam == "CDPlayer") return from_answer(f::cdplayer_family(app, name, arg), app, name, arg);
  if (fam == "Controller") return from_answer(f::controller_family(app, name, arg), app, name, arg);
  if (fam == "UsedCar" || fam == "OwnedCar" || fam == "OwnedCars" || fam == "DealerCar" || fam == "PrizeCars" ||
      fam == "GenericCar" || fam == "GenericCar2" || fam == "zMergedList" || fam == "OpponentCar" || fam == "Parts")
    return from_answer(f::car_family(app, name, arg), app, name, arg);
  // Families without a handler of their own, such as Audio or Graphics, go straight to the lookup
  // by name.
  return accessor_text_by_name(app, name, arg);
}

// The order of the checks decides the result. Level values come before options, so a name that is
// both yields its number here and not the text of a choice. A PERCENT argument on a name that is
// no level simply carries on down the chain.
std::optional<std::string> accessor_text_by_name(AppState& app, std::string_view name, std::string_view argument) {
  if (name == "Showcase.Text") return showcase_text(app, argument);
  if (argument == "PERCENT") {
    if (const auto level = level_setting(app, name)) {
      // Keeps an empty range from dividing by zero below.
      if (level->minimum >= level->maximum) return "100";
      // 64-bit arithmetic, as the difference of two 32-bit values may not fit in 32 bits. The
      // division truncates: 3 in a range of 0 to 8 gives 300 / 8 = 37.
      const std::int64_t span = std::int64_t{level->maximum} - level->minimum;
      const std::int64_t pct = (std::int64_t{level->value} - level->minimum) * 100 / span;
      return std::to_string(std::min<std::int64_t>(pct, 100));
    }
  } else if (name.starts_with("FF.") || name == "Graphics.GammaCorrection") {
    if (const auto level = level_setting(app, name)) return std::to_string(level->value);
  }
  if (is_option_name(name)) {
    const auto choice = app::fe_choices::option_choice(app, name);
    // An index past the choices yields no text instead of reading beyond the list.
    if (!choice || choice->index >= choice->choices.size()) return std::nullopt;
    return f::text_of(app, choice->choices[choice->index]);
  }
  // The slider's position in this table is also its index into the car's setup values, so both
  // must keep the same order.
  for (std::size_t i = 0; i < kvq_game::career::record::car_setup_sliders.size(); ++i) {
    if (name != kvq_game::career::record::car_setup_sliders[i].name) continue;
    const auto* car = cs::current_garage_car(app);
    if (car == nullptr) return std::nullopt;
    return kvq_game::career::condition::setup_value_text(i, car->setup[i]);
  }
  if (name == "Chronicle.Year") {
    // The chronicle's slider comes with the chronicle screen; it rests at 0.
    return std::to_string(1948);
  }
  if (name == "CarCompare.Data") {
    const auto v = cs::car_rating_value(app, argument);
    if (!v) return std::nullopt;
    std::string s = std::to_string(*v);
    // Pads to two digits: 7 becomes "07", while 12 and 100 stay as they are.
    if (s.size() < 2) s.insert(0, 1, '0');
    return s;
  }
  if (name == "Graphics.Resolutions") {
    // The display modes arrive with the window's mode list.
    return std::string();
  }
  if (name.size() >= 9 && name.starts_with("QUICKFIX.")) {
    const auto word = name.substr(9);
    // Without a career session there is no text, whereas a session without a current car costs
    // "0". An unknown word also gives no text.
    const auto* s = cs::career_session(app);
    if (s == nullptr) return std::nullopt;
    for (const auto& q : kQuickFix) {
      if (q.word != word) continue;
      const auto* car = cs::current_garage_car(app);
      if (car == nullptr) return std::string("0");
      return format_grouped_number(
          cs::repair_cost(s->career, s->catalogues, *car, std::span<const std::uint32_t>(q.categories).first(q.count)));
    }
    return std::nullopt;
  }
  if (name == "Player.Name") return app.player_name;
  if (const auto b = audio_byte(app, name)) return std::to_string(*b);
  return f::list_row_text(app, name, argument);
}

std::optional<std::string_view> AppAccessorTexts::accessor_text(std::string_view path) const {
  // The qualifier is needed: inside the class the bare name would find this method instead of the
  // free function.
  auto text = accessors::accessor_text(app_, path);
  if (!text) return std::nullopt;
  // The returned view points at the string kept in texts_, so it is valid only while that element
  // exists and stays at its address. Each successful call adds another entry.
  return std::string_view(texts_.emplace_back(std::move(*text)));
}

}  // namespace open_driftmoor::accessors
