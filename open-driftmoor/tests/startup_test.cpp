/*
 * Checks what a start settles before play and how a replay finds its car. A level test first
 * prepares the safe mode, the named set or a stored settings file, then calls settle once and
 * compares the returned levels with the log, the flag file and the process-wide settings. Inputs
 * must be in place before settle, which reads them only then. Some of those settings outlive a
 * test, so the fixture resets the safe mode and counts the settles of the whole process. The JSON
 * and replay tests stand alone and share none of this.
 */
#include <gtest/gtest.h>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/guard.hpp"
#include "open_driftmoor/main.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

namespace settings = kvq_game::enhanced::settings;
using open_driftmoor::main::settle_enhancement_levels;
using kvq_testkit::TempDir;

TEST(JsonQuote, EscapesOnlyWhatJsonNeeds) {
  using open_driftmoor::app::replay::json_quote;
  EXPECT_EQ(json_quote("a\"b\\c\nd\te\rf\x7f\xc3\xa9"),
            "\"a\\\"b\\\\c\\nd\\u0009e\\u000df\x7f\xc3\xa9\"");
  EXPECT_EQ(json_quote(""), "\"\"");
  // The length is given because a plain C string would end at the NUL and test the empty string
  // again.
  EXPECT_EQ(json_quote(std::string_view("\0", 1)), "\"\\u0000\"");
  EXPECT_EQ(open_driftmoor::app::replay::not_run_json("no \"track\""),
            "{\"status\":\"not_run\",\"reason\":\"no \\\"track\\\"\"}\n");
}

// Each case runs on a fresh settings folder, which is also the guard folder.
class StartupLevels : public ::testing::Test {
 protected:
  // The folder is set both in the process environment and in the settings environment, so code
  // that reads either one lands in the same place.
  void SetUp() override {
    ASSERT_TRUE(kvq_platform::env::set_var("KVQ5_SAVE_DIR", dir_.path().string()));
    env_.save_dir = dir_.path();
    env_.user_dir = dir_.path();
  }
  // The flag is global to the process; left set, it would put the next test into safe mode.
  void TearDown() override { open_driftmoor::guard::SAFE_MODE.store(false); }

  // Raises both halves of the safe mode, the file on disk and the flag in memory, since the tests
  // follow each of them. Call it before settle.
  void safe_start() {
    dir_.write("gpu-safe.flag");
    open_driftmoor::guard::SAFE_MODE.store(true);
  }
  open_driftmoor::main::StartupEnhancements settle() {
    ++settles_in_process;
    return settle_enhancement_levels(env_, [&] { return lookup(); });
  }
  // Static, because gtest builds a new fixture object for each test while the count must run
  // across them.
  static inline int settles_in_process = 0;
  // Reports the pack as present and counts the question, so a test can tell whether it was asked
  // at all.
  bool lookup() {
    ++lookups_;
    return true;
  }

  TempDir dir_;
  settings::SettingsEnvironment env_;
  int lookups_ = 0;
  kvq_testkit::LogCapture capture_;
};

// The flag file stays on disk here, and the pack is still looked up once although every level ends
// at zero.
TEST_F(StartupLevels, SafeModeWithoutASetTurnsEverythingOff) {
  safe_start();
  const auto out = settle();
  EXPECT_EQ(out.levels, settings::EnhancementLevels{});
  EXPECT_FALSE(settings::FIRST_RUN.load());  // no settings file, but no first-run set either
  EXPECT_EQ(capture_.count("WARN open_driftmoor::main: safe mode: every enhancement off for this start"), 1u);
  EXPECT_EQ(capture_.count("enhanced game enhancements=\"off\" hard_original=false"), 1u);
  EXPECT_EQ(settings::current_enhancement_levels(), settings::EnhancementLevels{});
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "gpu-safe.flag"));
  EXPECT_EQ(lookups_, 1);
  EXPECT_TRUE(settings::hd_pack_present());
}

// An explicitly named set outranks the safe mode: E1 gets its 3, and both the flag in memory and
// the file are cleared.
TEST_F(StartupLevels, SafeModeWithANamedSetEndsTheSafeMode) {
  safe_start();
  env_.kvq_enh = "E1=3";
  const auto out = settle();
  EXPECT_EQ(settings::level_of(out.levels, "E1"), 3);
  EXPECT_EQ(capture_.count("every enhancement off"), 0u);
  EXPECT_FALSE(open_driftmoor::guard::SAFE_MODE.load());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "gpu-safe.flag"));
  EXPECT_EQ(capture_.count("enhanced game enhancements=\"E1=3\""), 1u);
}

// Blanks and letter case don't matter in the value. Off is decided before the pack is looked up,
// hence no lookups.
TEST_F(StartupLevels, OffIsTheTitlesOwnLook) {
  env_.kvq_enh = " OFF ";
  const auto out = settle();
  EXPECT_TRUE(out.hard_original);
  EXPECT_EQ(lookups_, 0);
  // Both are set once per process, by its first start-up.
  if (settles_in_process == 1) {
    EXPECT_TRUE(open_driftmoor::main::original_look());
    EXPECT_TRUE(settings::enhancements_forced_off());
  }
  EXPECT_FALSE(out.kept_levels);
  EXPECT_EQ(capture_.count("enhanced game enhancements=\"off\" hard_original=true"), 1u);
}

// The stored set comes back in kept_levels while the levels in force are empty, so the view can be
// switched back later without losing the choice.
TEST_F(StartupLevels, OriginalLookViewOfTheLastRunIsKept) {
  const auto stored = settings::default_enhancement_levels();
  settings::save_enhancements_to(dir_.path() / "enhancements.json", stored, true);
  const auto out = settle();
  ASSERT_TRUE(out.kept_levels);
  EXPECT_EQ(*out.kept_levels, stored);
  EXPECT_EQ(out.levels, settings::EnhancementLevels{});
  EXPECT_EQ(capture_.count("the original-look view kept from the last run (ENH-VIEW)"), 1u);
}

// With an empty stored set there is nothing to switch back to, so neither the kept levels nor the
// log line appear.
TEST_F(StartupLevels, OriginalLookViewWithNothingOnKeepsNothing) {
  settings::save_enhancements_to(dir_.path() / "enhancements.json", settings::EnhancementLevels{},
                                 true);
  const auto out = settle();
  EXPECT_FALSE(out.kept_levels);
  EXPECT_EQ(capture_.count("ENH-VIEW"), 0u);
}

}  // namespace

namespace {

TEST(ReplayCar, ResolvedFromTheCatalogueById) {
  kvq_testkit::TempDir resolve_dir;
  kvq_testkit::demo::write_demo_data(resolve_dir.path());
  const auto catalogue = resolve_dir.path() / "FEData/Data/kvq5.car";
  struct Case {
    const char* what;
    std::int16_t id;
    std::string car;
    std::string expected_car;
    std::string expected_sim;
  };
  // Only a record without a car name and with an id the catalogue knows is filled: 12 gives "abc"
  // for both the car file and its spec. A name already there wins, and then the spec isn't filled
  // either.
  const Case cases[] = {
      {"an id of the catalogue", 12, "", "abc", "abc"},
      {"id 0 stays unchanged", 0, "", "", ""},
      {"a named car stays unchanged", 12, "xyz", "xyz", ""},
      {"an unknown id stays unchanged", 99, "", "", ""},
  };
  for (const auto& c : cases) {
    kvq_game::replay::ReplayRecord r;
    r.local_car_type = c.id;
    r.car_file_name = c.car;
    open_driftmoor::app::replay::resolve_replay_car(r, catalogue);
    EXPECT_EQ(r.car_file_name, c.expected_car) << c.what;
    EXPECT_EQ(r.car_spec_name, c.expected_sim) << c.what;
  }
  // A missing catalogue costs one warning and leaves the record as it was.
  kvq_game::replay::ReplayRecord r;
  r.local_car_type = 12;
  kvq_testkit::LogCapture log;
  open_driftmoor::app::replay::resolve_replay_car(r, resolve_dir.path() / "nothing.car");
  EXPECT_EQ(log.count("WARN open_driftmoor::app::replay: kvq5.car"), 1u);
  EXPECT_TRUE(r.car_file_name.empty());
}

TEST(ReplayCar, NeitherFormatReadsNothing) {
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(open_driftmoor::app::replay::read_rpl_file(junk));
}

}  // namespace
