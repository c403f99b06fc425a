/*
 * Checks that record holders become numbered rows of four cells, with the time as text in the last
 * one. Times count 64 steps to a second, and rows are appended to those already there.
 */
#include <gtest/gtest.h>

#include "open_driftmoor/app/fe_lists/track_records.hpp"

namespace fe_track_records_test {
namespace {

namespace tr = open_driftmoor::app::fe_lists::track_records;

TEST(TrackRecordRows, RowsCellsAndTimes) {
  // 3904 / 64 is 61 seconds. 65 leaves one step over, 0.0156 s, and 63 is 0.984 s: hundredths are
  // cut off, not rounded.
  const std::vector<kvq_formats::career::RecordHolder> entries{
      {"ANN", "CAR A", 3904}, {"", "", 65}, {"CY", "C", 63}};
  std::vector<tr::ListRow> rows;
  EXPECT_EQ(tr::track_record_rows(entries, 0, rows), 3u);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(rows[i].cells.size(), 4u);
    EXPECT_EQ(rows[i].cells[0].text, std::to_string(i + 1));
    EXPECT_EQ(rows[i].cells[0].offset, -10.0f);
    EXPECT_EQ(rows[i].cells[3].element, "ID_RECORDTIMEPOS");
    EXPECT_EQ(rows[i].cells[2].display_b, 255);
  }
  EXPECT_EQ(rows[0].cells[1], (tr::ListCell{"ID_RECORDPLAYERPOS", "ANN", 4.0f, 0, 255}));
  EXPECT_EQ(rows[0].cells[3].text, "01:01.00");
  EXPECT_EQ(rows[1].cells[1].text, "");
  EXPECT_EQ(rows[1].cells[3].text, "00:01.01");
  EXPECT_EQ(rows[2].cells[3].text, "00:00.98");
  // Numbering continues after earlier rows; the cap.
  const std::vector<kvq_formats::career::RecordHolder> long_ones{
      {"A", "B", 230400}, {"A", "B", 234239}, {"A", "B", 234240}, {"A", "B", 999999}};
  // 230400 is exactly 60 minutes and still shown in full. 234239 is the last step before 61
  // minutes; from 234240 on the text is 59:59.99.
  EXPECT_EQ(tr::track_record_rows(long_ones, 3, rows), 7u);
  EXPECT_EQ(rows[3].cells[0].text, "4");
  EXPECT_EQ(rows[3].cells[3].text, "60:00.00");
  EXPECT_EQ(rows[4].cells[3].text, "60:59.98");
  EXPECT_EQ(rows[5].cells[3].text, "59:59.99");
  EXPECT_EQ(rows[6].cells[3].text, "59:59.99");
  // No table: no list at all.
  EXPECT_FALSE(tr::track_records_list(kvq_game::career::track_records::TrackRecordsState{}, "alps").has_value());
}

}  // namespace
}  // namespace fe_track_records_test
