/*
 * Checks how profile settings are read from a save file's named rows and written back, together
 * with the knockout, personality and track record sections. Most tests build rows by hand, read
 * them into settings, write those into a new SavFile and inspect its rows. Some written rows come
 * from the career instead, such as the set-up rows of the first garage car. Rows with unknown
 * names are carried along in the settings, and the last test checks that repeated loading and
 * saving settles on the same bytes.
 */
#include "kvq_game/career/sav_settings.hpp"

#include <gtest/gtest.h>

#include "kvq_game/career/track_records.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/sav.hpp"

namespace career_sav_settings_test {

namespace ss = kvq_game::career::sav_settings;
namespace rec = kvq_game::career::record;
namespace sav = kvq_formats::sav;
namespace acc = kvq_formats::sav::accessor;

sav::SavFile with_rows(std::vector<sav::SavAccessorRow> rows) {
  sav::SavFile f;
  f.accessors = std::move(rows);
  return f;
}
sav::SavAccessorRow value(std::string name, std::int32_t v) {
  return {std::move(name), acc::Value{static_cast<std::uint32_t>(v)}};
}
// The pointers go into f.accessors, so f must outlive them and keep its rows unchanged.
std::vector<const sav::SavAccessorRow*> named(const sav::SavFile& f, std::string_view name) {
  std::vector<const sav::SavAccessorRow*> out;
  for (const auto& r : *f.accessors)
    if (r.name == name) out.push_back(&r);
  return out;
}
std::int32_t value_of(const sav::SavFile& f, std::string_view name) {
  const auto rows = named(f, name);
  // A missing row and a repeated one both give this marker, which no check expects, so either
  // makes the test fail.
  if (rows.size() != 1) return -99999;
  return static_cast<std::int32_t>(std::get<acc::Value>(rows[0]->value).value);
}

TEST(ProfileSettings, ValueRowsClampAndWriteBack) {
  struct Case {
    const char* row;
    std::int32_t stored;
    std::int32_t read;
    std::int32_t written;
  };
  // Laps and knockout opponents are stored one lower than they are read: 12 becomes 13, is capped
  // at 8 and is written as 7. The other rows are clamped without a shift, such as 300 to 127.
  const Case cases[] = {
      {"Track1.Laps", 0, 1, 0},          {"Track1.Laps", 12, 8, 7},
      {"Game.NumKOOpponents", -5, 1, 0}, {"Audio.MusicLevel", 300, 127, 127},
      {"Graphics.ViewDistance", -1, 0, 0}, {"Audio.Quality", 2, 2, 2},
      {"Game.NumOpponents", 9, 7, 7},    {"Track1.Traffic", 5, 3, 3},
  };
  const rec::Career career;
  for (const Case& k : cases) {
    const auto s = ss::read_settings_rows(with_rows({value(k.row, k.stored)}));
    // A new row name needs its own line here; otherwise got stays 0, and a case that expects 0
    // would pass without testing anything.
    std::int32_t got = 0;
    if (std::string_view(k.row) == "Track1.Laps") got = s.laps;
    if (std::string_view(k.row) == "Game.NumKOOpponents") got = s.num_ko_opponents;
    if (std::string_view(k.row) == "Audio.MusicLevel") got = s.music_level;
    if (std::string_view(k.row) == "Graphics.ViewDistance") got = s.view_distance;
    if (std::string_view(k.row) == "Audio.Quality") got = s.audio_quality;
    if (std::string_view(k.row) == "Game.NumOpponents") got = s.num_opponents;
    if (std::string_view(k.row) == "Track1.Traffic") got = s.traffic;
    EXPECT_EQ(got, k.read) << k.row << " " << k.stored;
    sav::SavFile out;
    ss::build_settings_rows(s, career, out);
    EXPECT_EQ(value_of(out, k.row), k.written) << k.row << " " << k.stored;
  }
  ss::ProfileSettings zero;
  // One less than zero laps would be -1; the written row is held at 0.
  zero.laps = 0;
  sav::SavFile out;
  ss::build_settings_rows(zero, career, out);
  EXPECT_EQ(value_of(out, "Track1.Laps"), 0);
}

TEST(ProfileSettings, KeptRowsOtherCaseAndTheYear) {
  const auto s = ss::read_settings_rows(with_rows(
      {value("audio.quality", 3), value("Foo.Bar", 42), value("Chronicle.Year", 1999), value("FDownForce", 11)}));
  EXPECT_EQ(s.audio_quality, 0) << "the name is matched with its case";
  rec::Career career;
  career.garage.emplace_back();
  career.garage[0].setup[0] = 70.0f;
  sav::SavFile out;
  ss::build_settings_rows(s, career, out);
  EXPECT_EQ(value_of(out, "audio.quality"), 3);
  EXPECT_EQ(value_of(out, "Foo.Bar"), 42);
  EXPECT_EQ(value_of(out, "Chronicle.Year"), 0) << "always 0";
  const auto downforce = named(out, "FDownForce");
  ASSERT_EQ(downforce.size(), 2u) << "the kept row, then the fresh one";
  EXPECT_EQ(std::get<acc::Value>(downforce[0]->value).value, 11u);
  // The float 70.0f from the garage car is written as the whole number 70.
  EXPECT_EQ(std::get<acc::Value>(downforce[1]->value).value, 70u);
  // Foo.Bar comes after the fixed, axis and binding rows.
  const auto at = [&](std::string_view n) {
    return std::find_if(out.accessors->begin(), out.accessors->end(), [&](const auto& r) { return r.name == n; }) -
           out.accessors->begin();
  };
  // An absent name gives the row count as its place, so this also fails if SliderB.Max is missing.
  EXPECT_GT(at("Foo.Bar"), at("SliderB.Max"));
  // The format writes only registered names: the row is dropped in the file.
  EXPECT_TRUE(named(*sav::parse_sav(sav::serialize_sav(out)), "Foo.Bar").empty());
}

TEST(ProfileSettings, AxisRowsTextsAndCars) {
  acc::AxisBound xrot;
  xrot.values = {1, 90, 5, 5};
  acc::AxisBound mid;
  mid.values = {1, 50};
  const auto s = ss::read_settings_rows(with_rows({
      {"XRot.Max", xrot},
      {"XAxis.Mid", mid},
      {"WAxis.Min", mid},
      {"UserList.NameInput", acc::TextInput{"Ann"}},
      {"Comms.IPList", acc::TextList{std::vector<std::string>{"a", "b"}, 1}},
      {"OwnedCars.Car", acc::CarList{3, 2}},
  }));
  // The maximum is taken from the second value, 90, and not from the leading 1.
  EXPECT_EQ(s.axis_bounds[3], (ss::AxisBounds{0, 90}));
  // XAxis.Mid and WAxis.Min set no bound, and the row total below shows that they are not carried
  // over as unknown rows either.
  EXPECT_EQ(s.axis_bounds[0], ss::AxisBounds{});
  EXPECT_EQ(s.user_name, "Ann");
  EXPECT_EQ(s.ip_list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.ip_list_index, 1);
  EXPECT_EQ(s.selected_car, 2);
  sav::SavFile out;
  ss::build_settings_rows(s, rec::Career{}, out);
  const auto& written = std::get<acc::AxisBound>(named(out, "XRot.Max")[0]->value);
  EXPECT_EQ(written.values[0], 90u);
  EXPECT_EQ(written.values[1], 90u);
  EXPECT_EQ(written.values[16], 127u);
  // The 3 that was read is not written back: the career's garage is empty, and the row gets 0
  // beside the selected car.
  EXPECT_EQ(std::get<acc::CarList>(named(out, "OwnedCars.Car")[0]->value), (acc::CarList{0, 2}));
  EXPECT_TRUE(named(out, "FDownForce").empty()) << "no garage: no set-up rows";
  EXPECT_EQ(out.accessors->size(), 16u + 16u + 1u) << "the fixed rows, the axis rows and the IP list";
}

TEST(ProfileSettings, SectionsKnockoutAndPersonalities) {
  ss::ProfileSettings none;
  sav::SavFile out;
  ss::build_settings_rows(none, rec::Career{}, out);
  // Without a series the sections are still present, as an empty list and 132 zero bytes.
  EXPECT_EQ(out.personalities, std::vector<std::uint16_t>{});
  EXPECT_EQ(out.knockout, std::vector<std::uint8_t>(132, 0));
  EXPECT_TRUE(out.track_records);

  ss::ProfileSettings s;
  kvq_game::career::standings::KnockoutSeries k;
  k.round_index = 1;
  k.opponents = 3;
  k.in_series = {true, true, false};
  k.drivers = {-5, 4};
  k.slots = {4, 1};
  k.active = 1;
  s.knockout = k;
  s.cd_playlist = {3, -1};
  // Starts from an empty file, so nothing left by the build above can satisfy the checks.
  out = {};
  ss::build_settings_rows(s, rec::Career{}, out);
  // In 16 bits -5 is 65536 - 5 = 0xFFFB; it stays unsigned as a personality but loads as -5 for a
  // driver.
  EXPECT_EQ(out.personalities, (std::vector<std::uint16_t>{0xFFFB, 4})) << "the series' drivers";
  const auto back = ss::read_settings_rows(*sav::parse_sav(sav::serialize_sav(out)));
  ASSERT_TRUE(back.knockout.has_value());
  EXPECT_EQ(back.knockout->drivers[0], -5);
  // Three flags were set, but loading fills the list to 16 places.
  EXPECT_EQ(back.knockout->in_series.size(), 16u);
  EXPECT_EQ(back.cd_playlist, s.cd_playlist);
  EXPECT_EQ(back.personality_ids, (std::vector<std::uint16_t>{0xFFFB, 4}));
}

TEST(ProfileSettings, TheTestkitProfileRebuildsStably) {
  // The settings and the career of a profile written elsewhere. The first
  // save appends fresh set-up rows after the kept ones; from the second save
  // on, loading and saving changes no byte.
  const auto c = kvq_testkit::career_model::catalogues({}, {});
  const auto file = *sav::parse_sav(kvq_testkit::full_sav_profile());
  const auto once_file = [](const std::vector<std::uint8_t>& bytes) { return *sav::parse_sav(bytes); };
  // One load and one save, with career and settings both read from the same file.
  const auto once = [&](const sav::SavFile& f) {
    const auto career = kvq_game::career::sav_career::sav_career_mapping(f, c);
    return sav::serialize_sav(ss::build_sav_rows(career, c, {"Ann", 1}, ss::read_settings_rows(f)));
  };
  // The inner call is already one save, so this holds the bytes of the second, and the next line
  // compares them with the third.
  const auto first = once(once_file(once(file)));
  EXPECT_EQ(once(once_file(first)), first);
  const auto settings = ss::read_settings_rows(file);
  // Values that differ from an empty profile show that the rows were really read, which equal
  // bytes alone would not.
  EXPECT_EQ(settings.music_level, 80);
  EXPECT_EQ(settings.opponent_cars->size(), 7u);
  EXPECT_EQ(settings.axis_bounds[0].maximum, 2);
}

}  // namespace career_sav_settings_test
