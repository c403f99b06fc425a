/*
 * Checks that career state survives being written into save sections and read back, and pins what
 * changes on the way: clamped numbers, dropped parts, results put in slot order. The fixture
 * builds a small catalogue afresh for each test, and round_trip drives the whole path from career
 * to file bytes and back. Other tests fill a SavFile by hand to control the stored words exactly.
 * The writer starts from the catalogue's bytes, so a test that alters those must do it before
 * saving.
 */
#include "kvq_game/career/sav_career.hpp"

#include <gtest/gtest.h>

#include "kvq_formats/career/parts_db.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace career_sav_career_test {

namespace scar = kvq_game::career::sav_career;
namespace rec = kvq_game::career::record;
namespace sav = kvq_formats::sav;
using kvq_testkit::career_model::PartSpec;
using kvq_testkit::career_model::TournamentSpec;

// Low byte first and signed: 0xFD 0xFF gives -3. The caller must keep at + 1 inside the vector.
std::int16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | b[at + 1] << 8));
}

struct SavCareer : ::testing::Test {
  kvq_game::career::catalogues::GameCatalogues c;
  void SetUp() override {
    PartSpec p;
    p.id = 3;
    c = kvq_testkit::career_model::catalogues({p}, {}, {TournamentSpec{11}, TournamentSpec{12}});
    // Each tournament has 15 events.
    for (auto& t : c.tournaments) t.events.resize(15);
    c.factory_bytes.assign(2 * kvq_formats::career::kFactoryRecordSize, 0);
  }
  // Goes through real file bytes instead of handing the sections straight to the mapping, so
  // limits of the stored format show up too.
  rec::Career round_trip(const rec::Career& career) {
    sav::SavFile f;
    scar::build_career_sections(career, c, {"Ann", 3}, scar::kDefaultTournamentWords, f);
    return scar::sav_career_mapping(*sav::parse_sav(sav::serialize_sav(f)), c);
  }
};

TEST_F(SavCareer, MissingSectionsGiveTheDefaults) {
  const rec::Career career = scar::sav_career_mapping(sav::SavFile{}, c);
  EXPECT_EQ(career, rec::Career{});
  EXPECT_EQ(career.money, 11000);
  EXPECT_EQ(career.year, 1950);
}

TEST_F(SavCareer, EraWordsAndMoney) {
  sav::SavFile f;
  f.tournament.emplace();
  // The unlisted words 0 and 600 fall back to Classic, the same as 521.
  for (const auto& [word, era] : std::vector<std::pair<std::uint32_t, rec::CareerEra>>{
           {521, rec::CareerEra::Classic}, {0, rec::CareerEra::Classic}, {600, rec::CareerEra::Classic},
           {522, rec::CareerEra::Golden}, {523, rec::CareerEra::Modern}}) {
    f.tournament->values[3] = word;
    EXPECT_EQ(scar::sav_career_mapping(f, c).era, era) << word;
  }
  rec::Career career;
  for (const auto& [money, saved] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {1'500'000'000, 999'999'999}, {-2'000'000'000, -999'999'999}, {42, 42}}) {
    career.money = money;
    EXPECT_EQ(round_trip(career).money, saved) << money;
  }
  f.player_info.emplace();
  // The stored word is unsigned but is read as a signed 32-bit amount, so all bits set means -1.
  f.player_info->value_a = 0xFFFFFFFFu;
  EXPECT_EQ(scar::sav_career_mapping(f, c).money, -1);
}

TEST_F(SavCareer, TournamentResultsInTheirSlots) {
  rec::Career career;
  career.year = 1971;
  career.era = rec::CareerEra::Golden;
  career.evolution_complete = true;
  rec::EventResult r;
  r.points = {8, 3, 0, 0, 0, 0, 0, 0};
  r.times = {100, 200, 300, 0, 0, 0, 0, 0};
  r.prize = 1000;
  r.bonus = 50;
  r.earned = {7, 500, 250, 0, 0, 0, 0, 9};
  rec::EventResult none = r;
  none.points[0] = 0;
  rec::EventResult over = r;
  over.points[0] = 12;
  // Copied before r.event is set below, so it carries no event number and lands in slot 2, its
  // index in the list.
  rec::EventResult third = r;  // no event: its place in the list
  rec::TournamentState state;
  state.entered = true;
  state.completions = 40000;
  r.event = 4;
  none.event = 0;
  over.event = 1;
  state.events = {r, none, third, over};
  career.tournaments[11] = state;
  const rec::Career back = round_trip(career);
  EXPECT_EQ(back.year, 1971);
  EXPECT_EQ(back.era, rec::CareerEra::Golden);
  EXPECT_TRUE(back.evolution_complete);
  ASSERT_EQ(back.tournaments.size(), 1u);
  const auto& t = back.tournaments.at(11);
  // 40000 does not fit a signed 16-bit count and is held at the maximum instead of wrapping to a
  // negative one.
  EXPECT_EQ(t.completions, 32767u);
  EXPECT_TRUE(t.completed);
  ASSERT_EQ(t.events.size(), 4u) << "in slot order";
  EXPECT_EQ(t.events[0].event, 0);
  // The position is 9 minus the points: 8 points give 1, 0 points give 9.
  EXPECT_EQ(t.events[0].position, 9) << "0 points";
  EXPECT_EQ(t.events[1].points[0], 9) << "12 points load as 9";
  EXPECT_EQ(t.events[2].event, 2);
  EXPECT_EQ(t.events[3].event, 4);
  EXPECT_EQ(t.events[3].position, 1) << "8 points";
  // The 7 set in earned[0] is not what loads: the first amount is worked out again as 1000 + 50.
  EXPECT_EQ(t.events[3].earned[0], 1050u) << "prize + bonus";
  EXPECT_EQ(t.events[3].earned[1], 500u);
  EXPECT_EQ(t.events[3].earned[7], 9u);
  EXPECT_EQ(t.events[3].times, r.times);
  EXPECT_EQ(t.events[3].prize, 1000u);
  EXPECT_EQ(t.events[3].bonus, 50u);
}

TEST_F(SavCareer, ResultsPastTheFifteenSlotsAreNotWritten) {
  rec::Career career;
  rec::TournamentState state;
  for (std::uint8_t i = 0; i < 16; ++i) {
    rec::EventResult r;
    r.points[0] = 1;
    state.events.push_back(r);  // the 16th has no slot
  }
  rec::EventResult late;
  // Slots run from 0 to 14, so an explicit 15 is refused too; with the 16th list entry that makes
  // two log messages.
  late.event = 15;
  state.events.push_back(late);
  state.completions = 0;
  career.tournaments[11] = state;
  kvq_testkit::LogCapture log;
  const auto bytes = scar::patch_tournaments(career, c);
  // 0xD3C is 3388, just below the end of the record at 3392, so results written past the slots
  // could run into this count or the next tournament.
  EXPECT_EQ(get16(bytes, 0xD3C), 0) << "the completions stay";
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 3392, bytes.end()),
            std::vector<std::uint8_t>(c.tournament_bytes.begin() + 3392, c.tournament_bytes.end()))
      << "the next record is untouched";
  EXPECT_EQ(log.count("tournament result past the 15 event slots not saved"), 2u);
  // This saves the same career again, so it comes after the log count.
  EXPECT_EQ(round_trip(career).tournaments.at(11).events.size(), 15u);
}

TEST_F(SavCareer, CompletionsWithoutResults) {
  sav::SavFile f;
  f.tournament.emplace();
  f.tournament->data = c.tournament_bytes;
  for (const auto& [raw, has_state] : std::vector<std::pair<std::int16_t, bool>>{{-3, false}, {2, true}}) {
    // Low byte first: -3 is 0xFFFD, stored as 0xFD, 0xFF. A negative count loads as no state,
    // while 2 is enough for a completed tournament.
    f.tournament->data[0xD3C] = static_cast<std::uint8_t>(raw);
    f.tournament->data[0xD3D] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(raw) >> 8);
    const auto career = scar::sav_career_mapping(f, c);
    ASSERT_EQ(career.tournaments.count(11), has_state ? 1u : 0u) << raw;
    if (has_state) {
      EXPECT_FALSE(career.tournaments.at(11).entered);
      EXPECT_TRUE(career.tournaments.at(11).completed);
      EXPECT_EQ(career.tournaments.at(11).completions, 2u);
    }
  }
}

TEST_F(SavCareer, SparesMissionsAndPrizes) {
  rec::Career career;
  career.spares = {{3, 12.5f}, {77, 1.0f}};
  career.missions = {2, -1};
  career.mission_stats = {{{1, 2, 3}}};
  career.prize_taken = {true, false};
  // A -1 already in the source stays: a false entry writes nothing.
  c.factory_bytes[240 + 12] = c.factory_bytes[240 + 13] = c.factory_bytes[240 + 14] = c.factory_bytes[240 + 15] = 0xFF;
  // The second record starts at byte 240, and its four 0xFF bytes form the -1 that loads as taken.
  const rec::Career back = round_trip(career);
  EXPECT_EQ(back.spares, (std::vector<rec::SparePart>{{3, 12.5f}})) << "part 77 is not in the catalogue";
  EXPECT_EQ(back.missions, career.missions);
  EXPECT_EQ(back.prize_taken, (std::vector<bool>{true, true}));
  EXPECT_EQ(back.mission_stats, (std::vector<std::array<std::int16_t, 3>>{{1, 2, 3}, {0, 0, 0}}));

  sav::SavFile f;
  // 500 bytes are two whole records of 240 and 20 left over.
  f.missions = std::vector<std::uint8_t>(500, 0);
  EXPECT_EQ(scar::sav_career_mapping(f, c).missions.size(), 2u) << "the last 20 bytes are ignored";
}

}  // namespace career_sav_career_test
