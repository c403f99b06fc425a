/*
 * Gathers small career rules that share little state: which tracks are offered in a year, the
 * count in packages.ini, the draw of opponent personalities, the rows of the key binding screen
 * and two text helpers. For the tracks, catalogue records are first reduced to TrackEntry and
 * TournamentTracks, which available_track_list then filters. The binding rows are tied together by
 * index across the names, the actions and the bindings passed in.
 */
#include "kvq_game/career/small_rules.hpp"

#include <limits>

#include "kvq_formats/files.hpp"
#include "kvq_formats/ini.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_race/opponents.hpp"

namespace kvq_game::career::small_rules {
namespace {

namespace kb = kvq_input::bindings;
using kvq_formats::text::equals_ascii_nocase;

// An era opens in its start year and does not close again here. An era past the table counts as
// not open unless the tournament covers all eras.
bool open_in_year(const TournamentTracks& t, std::uint16_t year) {
  if (t.all_eras) return true;
  return t.era < kEraStartYears.size() && year >= kEraStartYears[t.era];
}

bool used_by_open_tournament(std::uint16_t track_id, std::span<const TournamentTracks> tournaments,
                             std::uint16_t year) {
  for (const auto& t : tournaments) {
    if (!open_in_year(t, year)) continue;
    for (const std::uint16_t id : t.track_ids)
      if (id == track_id) return true;
  }
  return false;
}

// A signed decimal with an optional sign that fits 64 bits.
std::optional<std::int64_t> signed_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // The negative range reaches one further than the positive, so the limit depends on the sign.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With the positive limit ending in 807, the
    // digits 922337203685477580 accept a final 7 but refuse an 8.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (!negative) return static_cast<std::int64_t>(v);
  // The lowest value is returned directly, because its magnitude doesn't fit the signed type and
  // could not be negated.
  return v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  // Text of blanks alone gives an empty view, which signed_decimal then refuses.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

TrackEntry track_entry(const kvq_formats::career::TrackRecord& r) {
  TrackEntry e;
  e.name = r.name;
  e.track_id = catalogues::track_id(r);
  // Only the low byte of word_108 is the kind; the rest is dropped.
  e.kind = static_cast<std::uint8_t>(r.word_108 & 0xFFu);
  e.second_list = r.flag_110;
  return e;
}

// A non-zero third word of word_228 opens the tournament in all eras, whatever its own era is.
TournamentTracks tournament_tracks(const kvq_formats::career::TournamentRecord& r) {
  return {r.list_12, catalogues::tournament_era(r), r.word_228[2] != 0};
}

std::vector<TrackEntry> track_entries(std::span<const kvq_formats::career::TrackRecord> records) {
  std::vector<TrackEntry> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(track_entry(r));
  return out;
}

std::vector<TournamentTracks> tournament_entries(std::span<const kvq_formats::career::TournamentRecord> records) {
  std::vector<TournamentTracks> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(tournament_tracks(r));
  return out;
}

// Tracks keep the order of the input. A tournament-only track needs an open tournament that uses
// it, except in kAllTracksMode; the skid pad is left out in every mode. looped holds a subset of
// the names in tracks.
OfferedTracks available_track_list(std::span<const TrackEntry> tracks, std::span<const TournamentTracks> tournaments,
                                   std::uint16_t year, std::uint8_t list_mode) {
  OfferedTracks out;
  for (const auto& t : tracks) {
    if (t.kind == kTournamentOnlyTrack && list_mode != kAllTracksMode &&
        !used_by_open_tournament(t.track_id, tournaments, year))
      continue;
    if (equals_ascii_nocase(t.name, "skidpad")) continue;
    out.tracks.push_back(t.name);
    if (t.second_list) out.looped.push_back(t.name);
  }
  return out;
}

// A missing header section gives 0, but a header without a count gives 1. A count that is
// malformed, negative or too large for 64 bits gives 0.
std::uint32_t packages_ini_count_of(std::string_view text) {
  const auto ini = kvq_formats::ini::parse_ini(text);
  const auto* header = kvq_formats::ini::ini_section(ini, "header");
  if (!header) return 0;
  const auto count = kvq_formats::ini::ini_get(*header, "count");
  if (!count) return 1;
  const auto v = signed_decimal(trim(*count));
  if (!v || *v < 0) return 0;
  // A count of 4294967297 therefore comes out as 1.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v));  // its low 32 bits
}

// A missing or unreadable file counts as 0, the same as a file without a header.
std::uint32_t packages_ini_count(const std::filesystem::path& folder) {
  const auto path = kvq_formats::files::find_file_nocase(folder, "packages.ini");
  if (!path) return 0;
  const auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return 0;
  return packages_ini_count_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<std::string> car_family_name(const kvq_formats::career::CarDbEntry&) { return std::nullopt; }

// Without a group every personality is a candidate. The seed is passed on by reference, so the
// caller's own value is the one draw_ids works with.
std::vector<std::uint16_t> pick_random_personalities(std::span<const kvq_formats::career::PersonalityRecord> personalities,
                                                     std::optional<std::int32_t> group, std::uint32_t n,
                                                     std::uint32_t& seed) {
  std::vector<std::uint16_t> candidates;
  for (const auto& p : personalities) {
    const auto g = static_cast<std::int32_t>(opponents::personality_skill_group(p));
    if (!group || g == *group) candidates.push_back(p.word_0);
  }
  return opponents::draw_ids(std::move(candidates), n, seed);
}

// The order matters: row_action uses the same index into kb::kRowActions, and set_binding_rows
// uses it for the caller's bindings. Moving a name alone would attach it to another row's action.
const std::array<std::string_view, kBindingRowCount> kBindingRowNames = {
    "Controller.Accel",         "Controller.Brake",           "Controller.HandBrake", "Controller.SteerLeft",
    "Controller.SteerRight",    "Controller.Horn",            "Controller.ShiftUp",   "Controller.ShiftDown",
    "Controller.LookBehind",    "Controller.Lights",          "Controller.ResetCar",  "Controller.CameraView",
    "Controller.Pause",         "Controller.LeftTurnSignal",  "Controller.RightTurnSignal",
    "Controller.Hazards",       "Controller.LookLeft",        "Controller.LookRight", "Controller.LookForward",
};

// Matches the exact spelling, case included; an unknown name gives nullopt.
std::optional<std::size_t> row_action(std::string_view name) {
  for (std::size_t i = 0; i < kBindingRowCount; ++i)
    if (kBindingRowNames[i] == name) return kb::kRowActions[i];
  return std::nullopt;
}

// The names are filled in for all rows before action_of is first called. If two rows resolve to
// the same action, the later row's binding stands.
void set_binding_rows(BindingRowsRecord& rows, kb::ActionInput& input,
                      std::span<const kb::Binding, kBindingRowCount> bindings, const ActionOfRow& action_of) {
  for (std::size_t i = 0; i < kBindingRowCount; ++i) rows.names[i] = std::string(kBindingRowNames[i]);
  for (std::size_t i = 0; i < kBindingRowCount; ++i) {
    const auto action = action_of(rows.names[i]);
    // Rows without a usable action keep their name but change no binding; the range test also
    // guards the table lookup below.
    if (!action || *action >= kb::kActionCount) continue;
    const std::uint16_t code = kb::kInputActions[*action].code;
    // Runs before the assignment, so it can't undo the entry about to be written.
    kb::release_input_elsewhere(input, bindings[i]);
    input.binding_map[code] = bindings[i];
  }
}

// Two levels come out as "[a b] *name | [c] *-", with the dash for a level that has no name.
std::string screen_stack_text(std::span<const StackLevel> levels) {
  std::string out;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i != 0) out += " | ";
    out += '[';
    for (std::size_t k = 0; k < levels[i].screens.size(); ++k) {
      if (k != 0) out += ' ';
      out += levels[i].screens[k];
    }
    out += "] *";
    out += levels[i].name.value_or("-");
  }
  return out;
}

// Accepts an optional plus sign and digits that fit an unsigned 64-bit number: "+7" passes, while
// "-1", "+" and 18446744073709551616 do not. The value is built up only to detect overflow and is
// then discarded.
bool debug_switch_is_number(const enhanced::EnvSwitches& switches) {
  const auto text = switches.text(enhanced::Switch::kvq_sky_level);
  if (!text) return false;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  return true;
}

}  // namespace kvq_game::career::small_rules
