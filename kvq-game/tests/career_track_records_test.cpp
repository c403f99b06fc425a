/*
 * Checks how track records are loaded, changed, staged, written and reset, and how a finished time
 * is placed among the holders of a track. The loading tests work on a temporary folder with the
 * title's file and, beside it, a saved copy that wins when it is good. A staged save is held in
 * memory for the whole process until it is flushed or dropped, so it outlives a single test and
 * has to be cleared around them. The last test turns a knockout series into its save form, through
 * the encoded bytes and back.
 */
#include "kvq_game/career/track_records.hpp"

#include <gtest/gtest.h>

#include "kvq_formats/files.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace career_track_records_test {

namespace tr = kvq_game::career::track_records;
namespace kc = kvq_formats::career;

// Two tracks; "Dune Loop" (id 3) keeps best laps; holder ACE on Harbour Run.
std::vector<std::uint8_t> records(std::int32_t ace_time = 3000) {
  auto a = kvq_testkit::trk_db_record(2, "Harbour Run");
  kvq_testkit::poke_trk_holder(a, 0, "ACE", "GT", ace_time);
  a.poke_u16(430, 1);
  auto b = kvq_testkit::trk_db_record(3, "Dune Loop");
  b.poke_u16(110, 1);
  return kvq_testkit::db_file({&a, &b});
}

// Gives a test its own title file and a path for the copy. dir must stay the first member, because
// root and copy are built from its path. The copy itself is not written, so a test starts without
// one.
struct Folders {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path() / "game"};
  std::filesystem::path copy = dir.path() / "saves" / "kvq5.trk";
  Folders() {
    // The staged save is not tied to a folder object: one left by an earlier test would be read in
    // place of the files made here. The destructor drops it again for the tests that follow.
    tr::drop_track_records_save();
    dir.write("game/FEData/Data/kvq5.trk", records());
  }
  ~Folders() { tr::drop_track_records_save(); }
};

TEST(TrackRecords, TheCopyElseTheTitlesFile) {
  Folders f;
  // Absent, empty and broken copies: the title's records.
  for (const std::optional<std::string>& copy : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>(std::string(1000, 'x'))}) {
    if (copy) f.dir.write("saves/kvq5.trk", *copy);
    const auto state = tr::load_track_records(f.root, f.copy);
    ASSERT_EQ(state.image.size(), 2 * kc::kTrackRecordSize);
    ASSERT_EQ(state.tracks.size(), 2u);
    EXPECT_EQ(state.tracks[1], (tr::TrackRecordsEntry{"Dune Loop", 1, 3, 1}));
    // The name is looked up without regard to case: the file spells it "Harbour Run".
    const auto found = tr::find_track_records(state, "HARBOUR RUN");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->holders.size(), 8u);
    EXPECT_EQ(found->holders[0], (kc::RecordHolder{"ACE", "GT", 3000}));
    EXPECT_EQ(found->track_id(), 2);
  }
  // A good copy wins; the track list still comes from the title's file.
  f.dir.write("saves/kvq5.trk", records(2500));
  const auto state = tr::load_track_records(f.root, f.copy);
  // The optional is read without a check, so this line relies on the track being in the copy.
  EXPECT_EQ(tr::find_track_records(state, "harbour run")->holders[0].time, 2500);
  EXPECT_EQ(tr::find_track_records(state, "Harbour R\xC3\xBCn"), std::nullopt);
  EXPECT_EQ(tr::load_track_records(kvq_assets::GameDataRoot{f.dir.path() / "none"}, f.dir.path() / "none.trk").image.size(), 0u);
}

TEST(TrackRecords, StagingAndFlushing) {
  Folders f;
  auto state = tr::load_track_records(f.root, f.copy);
  // 2 is the track id of Harbour Run, not a position in the list. 2000 beats ACE's 3000, so Me
  // becomes the first holder.
  ASSERT_TRUE(tr::enter_time(state, 2, "Me", "Roadster", 2000).has_value());
  tr::stage_track_records_save(tr::TrackRecordsState{}, f.copy);
  EXPECT_FALSE(tr::track_records_save_pending(f.copy)) << "an empty image stages nothing";
  auto first = state;
  // One flipped bit makes the two staged images differ, so the bytes on disk tell which of them
  // was written. The empty stage after them must not push out the good one.
  first.image[500] ^= 1;
  tr::stage_track_records_save(first, f.copy);
  tr::stage_track_records_save(state, f.copy);
  tr::stage_track_records_save(tr::TrackRecordsState{}, f.copy);
  // A reload before the flush reads the staged image.
  EXPECT_EQ(tr::load_track_records(f.root, f.copy).image, state.image);
  ASSERT_TRUE(tr::flush_track_records_save().has_value()) << "the save folder is created";
  EXPECT_EQ(*kvq_formats::files::read_file(f.copy), state.image) << "only the second stage is written";
  EXPECT_TRUE(tr::flush_track_records_save().has_value()) << "nothing staged";
  EXPECT_EQ(tr::find_track_records(tr::load_track_records(f.root, f.copy), "Harbour Run")->holders[0].name, "Me");

  tr::stage_track_records_save(state, f.copy);
  const auto reset = tr::reset_track_records(f.root, f.copy);
  EXPECT_FALSE(tr::track_records_save_pending(f.copy)) << "the reset drops the staged save";
  // The copy flushed above has Me in first place, so ACE here means the reset answers with the
  // title's records.
  EXPECT_EQ(tr::find_track_records(reset, "Harbour Run")->holders[0].name, "ACE");
}

TEST(TrackRecords, FilingForTheResultPages) {
  const std::vector<kc::RecordHolder> h{{"A", "x", 2900}, {"B", "y", 3000}, {"C", "z", 3100}};
  auto filed = tr::file_track_record(h, true, "Me", "car", 3000, 0);
  EXPECT_TRUE(filed.found);
  // The place is looked up by time, not by row: B already holds 3000 at index 1, so the place is 1
  // although the new row goes in at index 2.
  EXPECT_EQ(filed.place, 1u) << "the first position holding 3000";
  EXPECT_FALSE(filed.best);
  ASSERT_EQ(filed.rows.size(), 3u);
  EXPECT_EQ(filed.rows[2], (tr::RecordRow{"Me", "car", 3000})) << "behind the equal time; C drops off";
  filed = tr::file_track_record(h, true, std::string(40, 'n'), "car", 100, 0);
  EXPECT_TRUE(filed.best);
  // A holder name is cut to 31 characters.
  EXPECT_EQ(filed.rows[0].holder, std::string(31, 'n'));
  filed = tr::file_track_record(h, true, "Me", "car", 0, 0);
  EXPECT_EQ(filed.rows[0].holder, "A") << "time 0 files nothing";
  EXPECT_FALSE(filed.best);
  // With the flag false the time is passed as the last argument. 3100 only equals C's time, so the
  // rows stay as they are, and the place is the index of C.
  filed = tr::file_track_record(h, false, "Me", "car", 0, 3100);
  EXPECT_EQ(filed.rows[2].holder, "C") << "no better than all: not filed";
  EXPECT_EQ(filed.place, 2u);
}

TEST(TrackRecords, KnockoutForms) {
  // The lists are deliberately shorter than the save form. Missing in_series entries become 0,
  // while missing slots and results become 0xFFFFFFFF, so an unused slot can't be mistaken for
  // slot 0.
  tr::KnockoutSeries s;
  s.round_index = 2;
  s.opponents = 5;
  s.in_series = {true, false, true};
  s.drivers = {-5};
  s.slots = {4, 1};
  s.active = 1;
  const auto form = tr::knockout_series_save_form(s);
  EXPECT_EQ(form.in_series, (std::array<std::uint8_t, 16>{1, 0, 1}));
  EXPECT_EQ(form.slots[1], 1u);
  EXPECT_EQ(form.slots[2], 0xFFFFFFFFu);
  EXPECT_EQ(form.results[0], 0xFFFFFFFFu);
  // The trip runs from form to record to bytes and back, so a field lost or misplaced at one of
  // these steps shows up below.
  auto back = tr::knockout_series_from_form(tr::knockout_form_from_record(
      kvq_formats::sav::decode_knockout_block(kvq_formats::sav::encode_sav_record132(tr::knockout_form_record(form)))));
  // The lists come back at the full size of the form, 16 and 9, not at the 3 and 2 entries they
  // were filled with.
  EXPECT_EQ(back.in_series.size(), 16u);
  EXPECT_EQ(back.slots.size(), 9u);
  EXPECT_EQ(back.drivers[0], -5);
  EXPECT_EQ(back.round_index, 2u);
  EXPECT_EQ(back.active, 1);
  auto wide = form;
  wide.drivers[1] = 70000;
  // The form holds drivers in a wider type than the series. The low 16 bits are kept, so 70000
  // comes back as 4464.
  EXPECT_EQ(tr::knockout_series_from_form(wide).drivers[1], static_cast<std::int16_t>(70000 & 0xFFFF));
}

}  // namespace career_track_records_test
