/*
 * Checks three queries on a level set: the one-line summary, whether anything is on, and the
 * forced-off flag. Sets are built from an all-zero record, so a case shows just the rows it turns
 * on. The flag is shared by the whole process, so its test resets it before and after.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kvq_settings/enhanced/settings.hpp"

namespace {

using namespace kvq_game::enhanced::settings;

// The id must name a row, because the lookup result is dereferenced unchecked.
EnhancementLevels only(std::string_view id, int level) {
  EnhancementLevels l;
  l.level[*find_enhancement_row(id)] = static_cast<std::uint8_t>(level);
  return l;
}

TEST(EnhancementQueries, SummaryNamesTheSetOrItsRows) {
  const std::span<const EnhancementEntry> table(ENHANCEMENT_TABLE);
  EXPECT_EQ(enhancement_summary(EnhancementLevels{}, table), "off");
  EXPECT_EQ(enhancement_summary(default_enhancement_levels(), table), "all");
  EXPECT_EQ(enhancement_summary(light_preset_levels(), table), "lite");
  EXPECT_EQ(enhancement_summary(only("E1", 3), table), "E1=3");
  EXPECT_EQ(enhancement_summary(only("E9", 1), table), "E9");  // E9's default is 1
  EnhancementLevels two = only("E1", 3);
  two.level[*find_enhancement_row("E9")] = 1;
  EXPECT_EQ(enhancement_summary(two, table), "E1=3,E9");
  // A copy of the table is not the built-in one: no "lite".
  const std::vector<EnhancementEntry> copy(ENHANCEMENT_TABLE.begin(), ENHANCEMENT_TABLE.end());
  EXPECT_NE(enhancement_summary(light_preset_levels(), copy), "lite");
  EXPECT_EQ(enhancement_summary(default_enhancement_levels(), copy), "all");
}

TEST(EnhancementQueries, AnyOnLooksAtEveryByte) {
  EXPECT_FALSE(any_enhancement_on(EnhancementLevels{}));
  EXPECT_TRUE(any_enhancement_on(only("E1", 1)));
  EnhancementLevels tail;
  // Byte 63 lies beyond the 47 table rows, so a scan that stopped at the last row would miss it.
  tail.level[63] = 1;
  EXPECT_TRUE(any_enhancement_on(tail));
}

TEST(EnhancementQueries, ForcedOffIsSetOnceAndReadsSetBeforeThat) {
  reset_enhancements_forced_off();
  EXPECT_TRUE(enhancements_forced_off());
  set_enhancements_forced_off(false);
  EXPECT_FALSE(enhancements_forced_off());
  // The false stored above was the first store, so this one is dropped until a reset.
  set_enhancements_forced_off(true);
  EXPECT_FALSE(enhancements_forced_off());
  // A reset starts over: unset reads as set, and the next store counts.
  reset_enhancements_forced_off();
  EXPECT_TRUE(enhancements_forced_off());
  set_enhancements_forced_off(true);
  EXPECT_TRUE(enhancements_forced_off());
  reset_enhancements_forced_off();
}

}  // namespace
