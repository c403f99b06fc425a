/*
 * Checks the rules behind the end-of-era display without drawing it: its lookup tables, when it
 * counts as finished, and what loading puts on the screen. The finish tests store a bare record
 * and move the clock, while the asset test writes a small game-data tree and loads from it. Both
 * work on the screen's shared end_of_era value, which is read through borrow and changed through
 * borrow_mut.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/end_of_era.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_testkit/mad.hpp"

namespace layout_end_of_era_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using end_of_era::EndOfEraRecord;
using screen::Screen;

Screen era_screen() { return screen::make_screen({}, nullptr, nullptr); }

// The first clock reading that shows the tick.
std::uint32_t ms_for(std::uint64_t tick) { return static_cast<std::uint32_t>((tick * 1000 + 127) / 128); }

// Replaces what the screen held with this record and empty assets; the finish rule can be tested
// with the record alone.
void store(Screen& s, const EndOfEraRecord& r) { s.end_of_era.borrow_mut()->emplace(end_of_era::EndOfEra{{}, r}); }

TEST(EndOfEra, Tables) {
  EXPECT_EQ(end_of_era::era_movie_name(0), "er2pc-av.mad");
  EXPECT_EQ(end_of_era::era_movie_name(1), "er3pc-av.mad");
  EXPECT_EQ(end_of_era::era_movie_name(7), "er4pc-av.mad");
  // At 128 ticks a second, 2560 ticks are 20 seconds and 3840 are 30.
  EXPECT_EQ(end_of_era::final_stage_ticks(1), 2560u);
  EXPECT_EQ(end_of_era::final_stage_ticks(7), 3840u);
  EXPECT_EQ(end_of_era::picture_set_files(0).first, "C1.fsh");
  EXPECT_EQ(end_of_era::picture_set_files(9).second, "M2.fsh");  // above 2: the last row
}

TEST(EndOfEra, FinishRule) {
  struct Case {
    const char* what;
    std::uint64_t era;
    std::optional<std::uint64_t> start;
    std::uint8_t all_lines;
    std::vector<std::pair<std::uint64_t, bool>> calls;  // tick, answer
  };
  // The calls of a case run in order on one screen. For era 0 the answer is true at 2560 ticks
  // after the start and false again on later calls, so a caller must act on the one true answer.
  const Case cases[] = {
      {"era 0", 0, 128, 1, {{128 + 2559, false}, {128 + 2560, true}, {128 + 2561, false}, {90000, false}}},
      {"era 7", 7, 128, 1, {{128 + 2560, false}, {128 + 3839, false}, {128 + 3840, true}}},
      {"lines still showing", 0, 0, 0, {{90000, false}}},
      // The final stage has not begun: not finished, however late.
      {"no final-stage start", 0, std::nullopt, 1, {{2560, false}, {90000, false}}},
      {"a clock behind the start", 0, 5000, 1, {{100, false}}},
  };
  for (const Case& c : cases) {
    Screen s = era_screen();
    // A screen without an end-of-era value is not finished.
    EXPECT_FALSE(end_of_era::end_of_era_done(s)) << c.what;
    EndOfEraRecord r;
    r.era = c.era;
    r.final_stage_start = c.start;
    r.all_lines_shown = c.all_lines;
    store(s, r);
    for (const auto& [tick, answer] : c.calls) {
      // In the last case the clock is behind the start; an unsigned 100 - 5000 would wrap to a
      // huge elapsed time and read as finished.
      s.clock_ms = ms_for(tick);
      EXPECT_EQ(end_of_era::end_of_era_done(s), answer) << c.what << " at " << tick;
    }
  }
}

std::vector<std::uint8_t> era_movie() {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 3; ++i) {
    const auto f = kvq_testkit::mad_flat_key_frame(16, 16, 40 * 65536);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

TEST(EndOfEra, Assets) {
  Tree t;
  write_file(t.tree.root() / "madtables.bin", kvq_testkit::madtables_bin(kvq_testkit::invented_mad_tables()));
  t.tree.write_art("G1.fsh", fsh_file(2));
  // The name on disk differs in case from the requested "G2.fsh". The file must still be found,
  // and is stored under the requested name.
  t.tree.write_art("g2.FSH", fsh_file(3));
  t.tree.write_art("numbers.fsh", fsh_file(10));
  t.tree.write_art("Univers20b.ffn", font_file());
  t.tree.write_movie("er4pc-av.mad", era_movie());
  Screen s = era_screen();
  EndOfEraRecord r;
  // Both picture sets name the same pair of files, which must be loaded only once; a second load
  // would add 2 + 3 uploads to the count below.
  r.picture_set_a = 1;
  r.picture_set_b = 1;
  r.era = 7;
  end_of_era::load_end_of_era_screen(s, t.upload, t.root, r, nullptr);
  {
    // The enclosing block ends this borrow before the code below asks for a mutable one.
    auto era = s.end_of_era.borrow();
    ASSERT_TRUE(*era);
    const auto& pictures = (*era)->assets.pictures;
    EXPECT_EQ(pictures.size(), 7u);
    EXPECT_EQ(pictures.at("G1.fsh").size(), 2u);
    EXPECT_EQ(pictures.at("G2.fsh").size(), 3u);
    // A missing art file leaves an empty entry under its name and does not make the load fail.
    EXPECT_TRUE(pictures.at("curves.fsh").empty());
    EXPECT_TRUE((*era)->assets.font);
    ASSERT_TRUE((*era)->assets.movie);
    EXPECT_EQ((*era)->record.era, 7u);
  }
  // G1 and G2 once each, numbers, the font's atlas and the movie's frame.
  EXPECT_EQ(t.upload.uploads().size(), 2u + 3u + 10u + 1u + 1u);

  // The era movie plays in the final stage only.
  movie::update_screen_movies(s, t.upload, 40, nullptr, 0);
  // Loading has already shown frame 0, so the next is 1, and it stays there while the final stage
  // has no start.
  EXPECT_EQ((*s.end_of_era.borrow())->assets.movie->next_frame, 1u);
  (*s.end_of_era.borrow_mut())->record.final_stage_start = 1;
  movie::update_screen_movies(s, t.upload, 40, nullptr, 0);
  EXPECT_EQ((*s.end_of_era.borrow())->assets.movie->next_frame, 2u);

  // Loading again replaces the old value.
  r.era = 0;
  // Era 0 names a movie that is not in the tree, so the old movie must disappear. The final-stage
  // start was set on the screen's record and not on r, so it is cleared too.
  end_of_era::load_end_of_era_screen(s, t.upload, t.root, r, nullptr);
  EXPECT_FALSE((*s.end_of_era.borrow())->assets.movie);
  EXPECT_FALSE((*s.end_of_era.borrow())->record.final_stage_start);
}

}  // namespace

}  // namespace layout_end_of_era_test
