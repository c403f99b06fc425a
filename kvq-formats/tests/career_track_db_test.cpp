/*
 * Covers two ways of handling the track database: parse_trk_db turns the bytes into records, while
 * load_trk_raw returns a byte image that enter_track_record edits in place. Loading the image also
 * normalises its record tables, marking slots without a time as empty, and the tests that enter
 * times start from such an image. Results are read back through read_trk_holders. Records are 1192
 * bytes long and have eight holder slots.
 */
#include "kvq_formats/career/track_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/career.hpp"

using kvq_formats::FormatError;
using kvq_formats::career::enter_track_record;
using kvq_formats::career::kEmptyRecordTime;
using kvq_formats::career::load_trk_raw;
using kvq_formats::career::parse_trk_db;
using kvq_formats::career::read_trk_holders;
using kvq_formats::career::RecordHolder;
using kvq_testkit::db_file;
using kvq_testkit::poke_trk_holder;
using kvq_testkit::trk_db_record;

namespace {

// Reads all eight slots of one record whatever its stored count says, so an index in the result is
// the slot number. The second argument is the record's position in the file, not its track id.
std::vector<RecordHolder> holders(const std::vector<std::uint8_t>& image, std::size_t record) {
  std::vector<RecordHolder> out;
  read_trk_holders(image, record, 0, 8, out);
  return out;
}

}  // namespace

TEST(TrackDb, ParsesRecordsAndTheirHolders) {
  auto a = trk_db_record(11, "Harbour");
  poke_trk_holder(a, 0, "Ann", "Coupe", 900);
  poke_trk_holder(a, 1, "Bo\xE9", "Roadster", 1000);
  // The count at 430 decides how many holders parse_trk_db returns. Poking the slots alone would
  // leave the list empty.
  a.poke_u16(430, 2).poke_u16(108, 7).poke_u16(110, 1).poke_u32(120, 120).poke_u32(148, 148);
  kvq_testkit::poke_text(a, 28, "t28");
  auto b = trk_db_record(12, "Quarry");
  b.poke_u16(110, 2);
  auto db = parse_trk_db(db_file({&a, &b}));
  ASSERT_TRUE(db) << db.error().message();
  ASSERT_EQ(db->size(), 2u);
  const auto& t = (*db)[0];
  EXPECT_EQ(t.head[0], 11);
  EXPECT_EQ(t.name, "Harbour");
  EXPECT_EQ(t.text_28, "t28");
  EXPECT_EQ(t.word_108, 7);
  EXPECT_TRUE(t.flag_110);
  EXPECT_EQ(t.word_120, 120u);
  EXPECT_EQ(t.word_148, 148u);
  // Names are stored as Latin-1 and returned as UTF-8, so the single byte 0xE9 becomes two.
  EXPECT_EQ(t.holders, (std::vector<RecordHolder>{{"Ann", "Coupe", 900}, {"Bo\u00e9", "Roadster", 1000}}));
  EXPECT_FALSE((*db)[1].flag_110);  // 2 is not 1
  EXPECT_TRUE((*db)[1].holders.empty());
}

TEST(TrackDb, Faults) {
  auto ok = trk_db_record(1, "A");
  auto bad = trk_db_record(2, "B");
  bad.poke_u16(430, 9);
  // One byte more than two records. parse_trk_db reports the whole-record size below it (2384)
  // against the actual size, while load_trk_raw reports the record size and the remainder, 1.
  std::vector<std::uint8_t> stray(2385, 0);
  EXPECT_EQ(parse_trk_db(stray).error(), FormatError::size_mismatch("kvq5.trk", 2384, 2385));
  EXPECT_EQ(load_trk_raw(stray).error(), FormatError::size_mismatch("kvq5.trk", 1192, 1));
  // The bad count is in the second record, yet the expected offset is 430: here it counts from the
  // start of the record, not of the file.
  EXPECT_EQ(parse_trk_db(db_file({&ok, &bad})).error(),
            FormatError::unexpected_value("kvq5.trk", 430, "<= 8 record holders", "9"));
  ASSERT_TRUE(parse_trk_db({}));
  EXPECT_TRUE(parse_trk_db({})->empty());
  EXPECT_TRUE(load_trk_raw({})->empty());
}

TEST(TrackDb, NormalisingMarksOnlyEmptySlots) {
  auto rec = trk_db_record(5, "Dunes");
  for (std::size_t k = 0; k < 8; ++k) poke_trk_holder(rec, k, "Kim", "Van", k == 3 ? 0 : 500);
  auto image = load_trk_raw(rec.span());
  ASSERT_TRUE(image);
  const auto h = holders(*image, 0);
  // Only the name and time are replaced, so the car text of an emptied slot survives.
  EXPECT_EQ(h[3], (RecordHolder{"n/a", "Van", kEmptyRecordTime}));
  EXPECT_EQ(h[2], (RecordHolder{"Kim", "Van", 500}));
  // Nothing but the slot's first four name bytes and its time changes.
  std::size_t changed = 0;
  for (std::size_t i = 0; i < image->size(); ++i) changed += (*image)[i] != rec.data()[i];
  // This is an upper bound because a byte may already hold its new value, like the NUL after
  // "Kim", which also ends "n/a".
  EXPECT_LE(changed, 8u);
}

TEST(TrackDb, EnteringATimeShiftsTheSlowerOnesDown) {
  auto other = trk_db_record(3, "Other");
  auto rec = trk_db_record(7, "Valley");
  poke_trk_holder(rec, 0, "A", "Car A", 900);
  poke_trk_holder(rec, 1, "B", "Car B", 1000);
  poke_trk_holder(rec, 2, "C", "Car C", 1100);
  auto image = *load_trk_raw(db_file({&other, &rec}));
  const auto before_other = holders(image, 0);

  // A tie goes below the time already there: the new 1000 lands in slot 2, under B, and C moves to
  // slot 3.
  EXPECT_EQ(enter_track_record(image, 7, "New", "Car N", 1000), std::optional<std::size_t>(2));
  const auto h = holders(image, 1);
  EXPECT_EQ(h[0].time, 900);
  EXPECT_EQ(h[1].time, 1000);
  EXPECT_EQ(h[2], (RecordHolder{"New", "Car N", 1000}));
  EXPECT_EQ(h[3], (RecordHolder{"C", "Car C", 1100}));
  EXPECT_EQ(h[4], (RecordHolder{"n/a", "", kEmptyRecordTime}));
  EXPECT_EQ(h[7], (RecordHolder{"n/a", "", kEmptyRecordTime}));
  EXPECT_EQ(holders(image, 0), before_other);
  EXPECT_EQ(image[430 + 1192], 0);  // the holder count stays
}

TEST(TrackDb, PlacesNoneAndEdgeTexts) {
  auto rec = trk_db_record(7, "Valley");
  auto image = *load_trk_raw(rec.span());
  // Ties rank below, so a time equal to the empty mark falls behind all eight empty slots and gets
  // no place. One less, as further down, takes slot 0.
  EXPECT_EQ(enter_track_record(image, 7, "X", "Y", kEmptyRecordTime), std::nullopt);
  // An unknown track files nothing rather than land in another table.
  EXPECT_EQ(enter_track_record(image, 8, "X", "Y", 1), std::nullopt);
  EXPECT_EQ(image, *load_trk_raw(rec.span()));
  // One byte short of a record, so there is no table to search and the call must return without a
  // place.
  std::vector<std::uint8_t> short_image(1191, 0);
  EXPECT_EQ(enter_track_record(short_image, 0, "X", "Y", 1), std::nullopt);

  EXPECT_EQ(enter_track_record(image, 7, std::string(25, 'd'), std::string(30, 'c'), kEmptyRecordTime - 1),
            std::optional<std::size_t>(0));
  auto h = holders(image, 0);
  // Texts that are too long are cut, names to 20 characters and cars to 17, instead of being
  // refused.
  EXPECT_EQ(h[0].name, std::string(20, 'd'));
  EXPECT_EQ(h[0].car, std::string(17, 'c'));
  EXPECT_EQ(h[1].name, "n/a");

  // Characters the file cannot hold become '?', never a NUL inside the name.
  EXPECT_EQ(enter_track_record(image, 7, "\xC4\x80Z\xC3\xA9", "\xD0\x80", 5), std::optional<std::size_t>(0));
  h = holders(image, 0);
  EXPECT_EQ(h[0].name, "?Z\u00e9");
  EXPECT_EQ(h[0].car, "?");
  // The 25-character name moved down whole with its car.
  EXPECT_EQ(h[1].name, std::string(20, 'd'));
  EXPECT_EQ(h[1].car, std::string(17, 'c'));
}
