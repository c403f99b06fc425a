/*
 * Writes small catalogue folders with the test kit and checks what the two loaders make of them.
 * The full loader stops at its first error, so the order in which it reads and parses the files
 * shows in which error comes back when two of them are damaged. The track loader returns whatever
 * it could get and has no error path. The remaining tests build catalogues in memory and check the
 * display texts and the tournament lists drawn from them.
 */
#include "kvq_game/career/catalogues.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "kvq_testkit/career.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace career_catalogues_test {

namespace cat = kvq_game::career::catalogues;
namespace cm = kvq_testkit::career_model;

// One default part, car and tournament give a set that loads, so whatever a case then damages is
// the sole cause of its error.
cm::CatalogueFiles files() {
  cm::PartSpec part;
  cm::CarSpec car;
  return cm::catalogue_files({part}, {car}, {cm::TournamentSpec{}});
}

// Success comes back as the word "loaded", so a case that loads against expectation fails with a
// readable mismatch instead of reading an error that is not there.
std::string load_error(const kvq_testkit::TempDir& dir) {
  const auto r = cat::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()});
  return r ? std::string("loaded") : r.error().message();
}

TEST(GameCatalogues, LoadsAndFailsInTheFixedOrder) {
  struct Case {
    const char* what;
    std::function<void(cm::CatalogueFiles&)> change;
    std::string file;    // the path named, below FEData/Data
    std::string prefix;  // or the message's start
  };
  const Case cases[] = {
      {"no kvq5.per after the three parses",
       [](cm::CatalogueFiles& f) {
         // An emptied file counts as absent, as the expected "No such file" text shows.
         f.per.clear();
         f.car.resize(10);  // parsed only after kvq5.per is read
       },
       "kvq5.per", ""},
      {"no kvq5.car before any other file",
       [](cm::CatalogueFiles& f) {
         // Both files are absent and the error names kvq5.car, so that one is read before
         // kvq5.trn.
         f.car.clear();
         f.trn.clear();
       },
       "kvq5.car", ""},
      {"kvq5.prt of a broken length", [](cm::CatalogueFiles& f) { f.prt.push_back(0); }, "", "kvq5.prt: "},
      {"kvq5.prt parsed before kvq5.per is read",
       [](cm::CatalogueFiles& f) {
         // The parse error must win over the absent kvq5.per; reading all the files first and
         // parsing afterwards would break this case.
         f.prt.push_back(0);
         f.per.clear();
       },
       "", "kvq5.prt: "},
      {"kvq5.trk parsed before kvq5.prt",
       [](cm::CatalogueFiles& f) {
         // With both files damaged the message names kvq5.trk, which fixes the order of these two
         // parses.
         f.prt.push_back(0);
         f.trk.push_back(0);
       },
       "", "kvq5.trk: "},
      {"a broken kvq5.car last", [](cm::CatalogueFiles& f) { f.car.resize(10); }, "", "kvq5.car: "},
  };
  for (const Case& c : cases) {
    kvq_testkit::TempDir dir;
    auto f = files();
    c.change(f);
    cm::write_catalogue_folder(dir.path(), f);
    const std::string error = load_error(dir);
    if (!c.file.empty()) {
      const auto path = dir.path() / "FEData" / "Data" / c.file;
      EXPECT_EQ(error, "cannot read " + path.string() + ": No such file or directory") << c.what;
    } else {
      // Just the start is compared, since the rest of the message is the parser's own wording.
      EXPECT_TRUE(error.starts_with(c.prefix)) << c.what << ": " << error;
    }
  }
}

TEST(GameCatalogues, NamesInAnyCaseAndThePackageCount) {
  kvq_testkit::TempDir dir;
  auto f = files();
  cm::write_catalogue_folder(dir.path(), f);
  const auto data = dir.path() / "FEData" / "Data";
  // On a case-sensitive file system the loader has to match the name without regard to case to
  // find this file.
  std::filesystem::rename(data / "kvq5.trn", data / "KVQ5.TRN");
  auto r = cat::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->tournaments.size(), 1u);
  EXPECT_EQ(r->car_bytes, f.car);
  EXPECT_EQ(r->part_bytes, f.prt);
  EXPECT_EQ(r->package_count, 0u) << "no packages.ini";
  dir.write("GameData/CarModel/packages.ini", "[header]\ncount=4\n");
  EXPECT_EQ(cat::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()})->package_count, 4u);
  // The landed count reads 0 without a count line.
  dir.write("GameData/CarModel/packages.ini", "[header]\n");
  EXPECT_EQ(cat::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()})->package_count, 0u);
}

TEST(GameCatalogues, TrackCatalogueNeverFails) {
  kvq_testkit::TempDir dir;
  auto f = files();
  // One extra byte spoils kvq5.trn. The track is still returned and the tournaments come back
  // empty, where the full loader would stop at a broken file.
  f.trn.push_back(1);
  cm::write_catalogue_folder(dir.path(), f);
  const auto t = cat::load_track_catalogue(kvq_assets::GameDataRoot{dir.path()});
  EXPECT_EQ(t.tracks.size(), 1u);
  EXPECT_TRUE(t.tournaments.empty());
  kvq_testkit::TempDir empty;
  const auto none = cat::load_track_catalogue(kvq_assets::GameDataRoot{empty.path()});
  EXPECT_TRUE(none.tracks.empty());
}

TEST(GameCatalogues, TextsOfTracksAndDrivers) {
  auto c = cm::catalogues({}, {});
  // Track 4 points to text 501, which is added below, and track 5 to text 502, which stays absent.
  // An unknown track id, an absent text and text id 0 thus give three different results: "track
  // 7", "Not Found" and an empty string.
  const auto named = cm::track_record(4, "dunes", 501);
  const auto missing = cm::track_record(5, "lost", 502);
  c.tracks = *kvq_formats::career::parse_trk_db(kvq_testkit::db_file({&named, &missing}));
  const auto d1 = cm::personality_record(1, 501);
  const auto d2 = cm::personality_record(2, 0);
  c.personalities = *kvq_formats::career::parse_per_db(kvq_testkit::db_file({&d1, &d2}));
  c.texts.fe_texts[501] = "Dune Road";
  EXPECT_EQ(cat::catalogue_entry_text(c, 7), "track 7");
  EXPECT_EQ(cat::catalogue_entry_text(c, 4), "Dune Road");
  EXPECT_EQ(cat::catalogue_entry_text(c, 5), "Not Found");
  EXPECT_EQ(cat::driver_name_text(c, 1), "Dune Road");
  EXPECT_EQ(cat::driver_name_text(c, 2), "");
  EXPECT_EQ(cat::driver_name_text(c, 9), "Driver 9");
  const auto zero = cm::track_record(6, "zero", 0);
  c.tracks = *kvq_formats::career::parse_trk_db(kvq_testkit::db_file({&zero}));
  EXPECT_EQ(cat::catalogue_entry_text(c, 6), "");
}

TEST(GameCatalogues, TournamentOrders) {
  using T = cm::TournamentSpec;
  // The values are id, kind, era and a last one that is 2 for a finale. The ids are out of order
  // so that sorting shows.
  const auto c = cm::catalogues({}, {},
                                {T{5, 0, 1, 0}, T{9, 0, 1, 0}, T{2, 0, 1, 2}, T{4, 1, 2, 0}, T{3, 1, 0, 0},
                                 T{8, 1, 0, 2}, T{1, 1, 0, 0}, T{6, 0, 0, 0}});
  const auto ids = [](const std::vector<const cat::TournamentRecord*>& v) {
    std::vector<std::int16_t> out;
    for (const auto* t : v) out.push_back(cat::tournament_id(*t));
    return out;
  };
  EXPECT_EQ(ids(cat::era_tournaments(c, 1)), (std::vector<std::int16_t>{5, 9, 2})) << "the finale last";
  // Kind 1 without its finale 8, by era: 1 and 3 from era 0, then 4 from era 2, although the
  // catalogue holds 4, 3, 1.
  EXPECT_EQ(ids(cat::ordered_tournaments(c)), (std::vector<std::int16_t>{1, 3, 4}));
  EXPECT_EQ(ids(cat::ordered_tournaments_in_era(c, 0)), (std::vector<std::int16_t>{1, 3}));
  EXPECT_EQ(cat::tournament_id(*cat::tournament_for_key(c, 1)), 2);
  // Tournament 8 is a finale in era 0 but of kind 1, so it does not count here and the catalogue's
  // first entry is returned.
  EXPECT_EQ(cat::tournament_id(*cat::tournament_for_key(c, 0)), 5) << "no finale: the first";
  EXPECT_EQ(cat::tournament_id(*cat::tournament_for_key(c, -1)), 5);
  EXPECT_EQ(cat::tournament_for_key(cm::catalogues({}, {}), 1), nullptr);
}

}  // namespace career_catalogues_test
