/*
 * Moves profile settings between ProfileSettings and the named rows and small sections of a save
 * file, and joins them with the career's sections into a whole file. A table ties each simple row
 * name to a field and a conversion, so reading and writing share one definition. Value rows are
 * also kept raw when read, which lets rows without a field here survive a load and save. The
 * career supplies the garage size and the setup sliders, so build_settings_rows needs it as well
 * as the settings.
 */
#include "kvq_game/career/sav_settings.hpp"

#include <algorithm>
#include <string_view>

#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/track_records.hpp"

namespace kvq_game::career::sav_settings {
namespace {

namespace sav = kvq_formats::sav;
namespace acc = kvq_formats::sav::accessor;
using kvq_input::bindings::Binding;

// A value row: how the stored field reads from the row's value, and which
// field it is (a byte or a 32-bit value); `one_above` fields are stored one
// above the row's value and written one below it (0 stays 0).
struct ValueRow {
  std::string_view name;
  std::int32_t (*read)(std::int32_t v);
  std::uint8_t ProfileSettings::*byte_field = nullptr;
  std::int32_t ProfileSettings::*int_field = nullptr;
  bool one_above = false;

  // With one_above, stored laps of 3 give row value 2, which laps_of turns back into 3. A stored 0
  // also gives 0, and that reads back as 1.
  std::int32_t get(const ProfileSettings& s) const {
    const std::int32_t v = byte_field ? s.*byte_field : s.*int_field;
    return one_above && v != 0 ? v - 1 : v;
  }
  // Expects a value already limited by read, since the cast to a byte would cut off anything above
  // 255. Each row must set one of the two field pointers, the byte field being tried first.
  void set(ProfileSettings& s, std::int32_t v) const {
    if (byte_field) {
      s.*byte_field = static_cast<std::uint8_t>(v);
    } else {
      s.*int_field = v;
    }
  }
};

std::int32_t level(std::int32_t v) { return std::clamp(v, 0, 127); }
std::int32_t zero_to_three(std::int32_t v) { return std::clamp(v, 0, 3); }
std::int32_t zero_to_seven(std::int32_t v) { return std::clamp(v, 0, 7); }
std::int32_t laps_of(std::int32_t v) { return std::clamp(v, 0, 7) + 1; }
std::int32_t ko_opponents_of(std::int32_t v) { return std::clamp(v, 0, 6) + 1; }

using S = ProfileSettings;
// In the order the rows are written after the first five fixed rows.
const ValueRow kValueRows[] = {
    {"Audio.MusicLevel", level, &S::music_level},
    {"Audio.SfxLevel", level, &S::sfx_level},
    {"Audio.EngineLevel", level, &S::engine_level},
    {"Audio.SpeechLevel", level, &S::speech_level},
    {"Audio.AmbientLevel", level, &S::ambient_level},
    {"Audio.Quality", zero_to_three, &S::audio_quality},
    {"Graphics.ViewDistance", zero_to_three, &S::view_distance},
    {"Track1.Laps", laps_of, nullptr, &S::laps, true},
    {"Game.NumOpponents", zero_to_seven, nullptr, &S::num_opponents},
    {"Track1.Traffic", zero_to_three, nullptr, &S::traffic},
    {"Game.NumKOOpponents", ko_opponents_of, nullptr, &S::num_ko_opponents, true},
};

std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The order of these six words is the stored format, so it must not change.
std::array<std::uint32_t, 6> binding_words(const Binding& b) {
  return {static_cast<std::uint32_t>(b.kind), b.device, b.index, u32(b.direction), b.hat_direction, b.character};
}

sav::SavAccessorRow value_row(std::string_view name, std::int32_t v) { return {std::string(name), acc::Value{u32(v)}}; }

// "XAxis.Min" and the like: the axis and whether it is the maximum.
std::optional<std::pair<std::size_t, bool>> axis_row(std::string_view name) {
  // Splits at the first dot and needs a known axis name before it: the minimum of axis 0 gives {0,
  // false}, and an unknown axis or bound gives nothing.
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view bound = name.substr(dot + 1);
  if (bound != "Min" && bound != "Max") return std::nullopt;
  for (std::size_t a = 0; a < kAxisCount; ++a)
    if (name.substr(0, dot) == kAxisNames[a]) return std::pair{a, bound == "Max"};
  return std::nullopt;
}

}  // namespace

ProfileSettings read_settings_rows(const sav::SavFile& file) {
  ProfileSettings s;
  if (file.knockout) {
    const auto form = track_records::knockout_form_from_record(sav::decode_knockout_block(*file.knockout));
    s.knockout = track_records::knockout_series_from_form(form);
  }
  if (file.personalities) s.personality_ids = *file.personalities;
  if (file.cd_player)
    for (const std::uint32_t v : *file.cd_player) s.cd_playlist.push_back(static_cast<std::int32_t>(v));
  if (file.tournament) {
    const auto& w = file.tournament->values;
    // Skips places 0, 3 and 6, which hold the year, the era and the completion flag and are
    // handled with the career.
    s.tournament_words = {w[1], w[2], w[4], w[5]};
  }
  // The sections above do not depend on the rows, so they are read before this early return.
  if (!file.accessors) return s;
  for (const sav::SavAccessorRow& row : *file.accessors) {
    if (const auto* v = std::get_if<acc::Value>(&row.value)) {
      const auto value = static_cast<std::int32_t>(v->value);
      for (const ValueRow& r : kValueRows)
        if (row.name == r.name) r.set(s, r.read(value));
      // Keeps the raw value even when a field has taken it. When saving, a name that is already
      // written is skipped, so the field's current value wins over this one.
      s.kept_value_rows.emplace_back(row.name, value);
    } else if (const auto* t = std::get_if<acc::TextInput>(&row.value)) {
      if (row.name == "UserList.NameInput") s.user_name = t->text;
    } else if (const auto* l = std::get_if<acc::TextList>(&row.value)) {
      // The index is taken only together with a list, so it never refers to a list that was not
      // loaded.
      if (row.name == "Comms.IPList" && l->items) {
        s.ip_list = *l->items;
        s.ip_list_index = static_cast<std::int32_t>(l->value);
      }
    } else if (const auto* c = std::get_if<acc::CarList>(&row.value)) {
      if (row.name == "OwnedCars.Car") s.selected_car = static_cast<std::int32_t>(c->second);
    } else if (const auto* o = std::get_if<acc::OpponentCarList>(&row.value)) {
      s.opponent_cars = o->cars;
      s.opponent_car_value = static_cast<std::int32_t>(o->value);
    } else if (const auto* a = std::get_if<acc::AxisBound>(&row.value)) {
      if (const auto axis = axis_row(row.name)) {
        // Only the second value counts; the writer puts the bound in both of the first two.
        auto& bounds = s.axis_bounds[axis->first];
        (axis->second ? bounds.maximum : bounds.minimum) = static_cast<std::int32_t>(a->values[1]);
      }
    }
  }
  return s;
}

// Appends rows in a fixed order, and the kept rows must come after the table's rows for the name
// check to find those.
void build_settings_rows(const ProfileSettings& s, const record::Career& career, sav::SavFile& out) {
  std::vector<sav::SavAccessorRow> rows;
  rows.push_back(value_row("Chronicle.Year", 0));
  rows.push_back({"OwnedCars.Car", acc::CarList{static_cast<std::uint32_t>(career.garage.size()), u32(s.selected_car)}});
  rows.push_back({"UserList.NameInput", acc::TextInput{s.user_name}});
  rows.push_back({"Tournament.Data", acc::Data{}});
  rows.push_back({"Factory.Data", acc::Data{}});
  for (const ValueRow& r : kValueRows) rows.push_back(value_row(r.name, r.get(s)));
  for (std::size_t a = 0; a < kAxisCount; ++a) {
    for (const bool maximum : {false, true}) {
      acc::AxisBound bound;
      const std::int32_t v = maximum ? s.axis_bounds[a].maximum : s.axis_bounds[a].minimum;
      // The remaining values get the end of the range, 0 for a minimum and 127 for a maximum,
      // before the actual bound replaces the first two.
      bound.values.fill(maximum ? 127u : 0u);
      bound.values[0] = u32(v);
      bound.values[1] = u32(v);
      rows.push_back({std::string(kAxisNames[a]) + (maximum ? ".Max" : ".Min"), bound});
    }
  }
  for (const auto& slot : s.bindings)
    if (slot) rows.push_back({slot->accessor, acc::ControllerBinding{binding_words(slot->binding)}});
  for (const auto& [name, value] : s.kept_value_rows) {
    // Compares with the rows added so far, including kept ones, so of two kept rows with the same
    // name only the first is written.
    const bool written = std::any_of(rows.begin(), rows.end(), [&](const sav::SavAccessorRow& r) { return r.name == name; });
    if (!written) rows.push_back(value_row(name, value));
  }
  if (s.ip_list) rows.push_back({"Comms.IPList", acc::TextList{s.ip_list, u32(s.ip_list_index)}});
  if (s.opponent_cars) rows.push_back({"OpponentCar.Car", acc::OpponentCarList{u32(s.opponent_car_value), *s.opponent_cars}});
  // The sliders describe the first car in the garage; an empty garage has no setup to take them
  // from.
  if (!career.garage.empty()) {
    const record::Setup& setup = career.garage.front().setup;
    for (std::size_t i = 0; i < record::kSetupValues; ++i) {
      const auto position = condition::setup_value_index(i, setup[i]).first;
      rows.push_back(value_row(record::car_setup_sliders[i].name, static_cast<std::int32_t>(position)));
    }
  }
  out.accessors = std::move(rows);
  // Loaded ids come first, then the drivers of a knockout series. Failing both, an empty list is
  // stored, so the section is present in each case.
  if (s.personality_ids) {
    out.personalities = *s.personality_ids;
  } else if (s.knockout && !s.knockout->drivers.empty()) {
    std::vector<std::uint16_t> ids;
    // The cast keeps the 16 bits, so a driver id of -1 is stored as 65535.
    for (const std::int16_t d : s.knockout->drivers) ids.push_back(static_cast<std::uint16_t>(d));
    out.personalities = std::move(ids);
  } else {
    out.personalities = std::vector<std::uint16_t>{};
  }
  // Without a series a default form is encoded, so the knockout block is written either way.
  const track_records::KnockoutSeriesForm form =
      s.knockout ? track_records::knockout_series_save_form(*s.knockout) : track_records::KnockoutSeriesForm{};
  const auto block = sav::encode_sav_record132(track_records::knockout_form_record(form));
  out.knockout = std::vector<std::uint8_t>(block.begin(), block.end());
  std::vector<std::uint32_t> cd;
  for (const std::int32_t v : s.cd_playlist) cd.push_back(u32(v));
  out.cd_player = std::move(cd);
  out.track_records = true;
}

sav::SavFile build_sav_rows(const record::Career& career, const catalogues::GameCatalogues& c,
                            const save_folder::ProfileId& profile, const ProfileSettings& settings) {
  sav::SavFile out;
  // The two builders fill separate sections of out. The tournament words are the one group of
  // settings that the career builder needs, as they share its tournament section.
  sav_career::build_career_sections(career, c, profile, settings.tournament_words, out);
  build_settings_rows(settings, career, out);
  return out;
}

sav::SavFile build_default_sav_rows(const record::Career& career, const catalogues::GameCatalogues& c,
                                    const save_folder::ProfileId& profile) {
  // Default settings hold no kept rows, so the value rows come only from the fixed rows, the table
  // and the first garage car.
  return build_sav_rows(career, c, profile, ProfileSettings{});
}

}  // namespace kvq_game::career::sav_settings
