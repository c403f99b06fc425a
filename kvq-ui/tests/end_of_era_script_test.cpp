/*
 * Checks the end-of-era script, from building its list of steps to playing them, and then the
 * overlay drawn on the movie box. The script tests build a small text set with text_of, or fill an
 * EraScreen by hand when only the stepping matters. The overlay tests drive the clock themselves
 * and use fixed seeds, so their results repeat. A recording particle view stands in for the real
 * one and notes which slots are drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_ui/end_of_era.hpp"
#include "kvq_ui/movie_overlay.hpp"

namespace end_of_era_script_test {

namespace {

namespace era = kvq_game::end_of_era;
namespace mo = kvq_game::movie_overlay;

// Titles, the closing title and the single event are short and distinct, so a step can be
// recognised by its text.
era::EraText text_of(std::uint32_t first, std::uint32_t last) {
  era::EraText t;
  t.era_titles = {"Zero", "One", "Two"};
  t.closing_title = "End";
  t.first_era = first;
  t.last_era = last;
  t.events = {{1975, "event"}};
  return t;
}

std::vector<std::int32_t> years(const era::EraScreen& s) {
  std::vector<std::int32_t> v;
  for (const auto& st : s.steps)
    if (st.is_year) v.push_back(st.year);
  return v;
}

TEST(EndOfEraScript, YearsAndPulsesFromFirstToLastEra) {
  auto random = kvq_game::race::seed_game_random(1);
  const era::EraScreen s = era::build_end_of_era(text_of(1, 2), random);
  const auto y = years(s);
  // Checked with ASSERT because front and back below need a list that is not empty.
  ASSERT_EQ(y.size(), 31u);
  EXPECT_EQ(y.front(), 1970);
  EXPECT_EQ(y.back(), 2000);
  EXPECT_EQ(s.steps[0].text, "One") << "era 1's title pulses at 1970";
  EXPECT_EQ(s.steps[s.second_era_step].text, "Two");
  // One title pulse takes eleven steps, so the year that belongs to it stands at offset 11.
  EXPECT_EQ(s.steps[s.second_era_step + 11].year, 1989) << "era 2's title at 1989, before its year";
  // Each year has to fall inside an area 284 wide and 224 high whose corner is at 178, 128; the
  // far edges are excluded.
  for (const auto& st : s.steps) {
    if (!st.is_year) continue;
    EXPECT_GE(st.x, 178);
    EXPECT_LT(st.x, 178 + 284);
    EXPECT_GE(st.y, 128);
    EXPECT_LT(st.y, 128 + 224);
  }
  const auto ev = std::find_if(s.steps.begin(), s.steps.end(), [](const era::EraStep& st) { return st.text == "event"; });
  ASSERT_NE(ev, s.steps.end());
  EXPECT_EQ((ev - 1)->year, 1975) << "an event's text follows its year";
}

TEST(EndOfEraScript, ClosingTitleAddsNPlus36Steps) {
  // Era 0 alone: 21 years and its title pulsing twice (first and last era).
  for (const std::string title : {"", "A", "Finale"}) {
    auto r = kvq_game::race::seed_game_random(3);
    era::EraText t = text_of(0, 0);
    t.closing_title = title;
    const auto s = era::build_end_of_era(t, r);
    // The terms are the years, two title pulses of eleven steps, one step per character, and 36
    // fixed steps. "Finale" gives 21 + 22 + 6 + 36 = 85.
    EXPECT_EQ(s.steps.size(), 21u + 22u + title.size() + 10u + 5u + 21u) << title;
    if (!title.empty()) {
      // Index 43 is the first step after the 21 years and 22 pulse steps, and it shows only the
      // first character.
      EXPECT_EQ(s.steps[43].text, title.substr(0, 1));
      EXPECT_EQ(s.steps.back().alpha, 0);
      EXPECT_EQ(s.steps[s.steps.size() - 2].alpha, 232);
    }
  }
}

TEST(EndOfEraScript, WholeHistoryYearZeroPastTheSeventeenthText) {
  era::EraText t = text_of(0, 0);
  t.whole_history = true;
  // Ten and eight texts make 18 years, just enough to go one past the seventeenth, where the year
  // becomes 0.
  t.era_texts[0] = std::vector<std::string>(10, "a");
  t.era_texts[1] = std::vector<std::string>(8, "b");
  auto r = kvq_game::race::seed_game_random(2);
  const auto s = era::build_end_of_era(t, r);
  const auto y = years(s);
  ASSERT_EQ(y.size(), 18u);
  EXPECT_EQ(y[16], 2000);
  EXPECT_EQ(y[17], 0);
  const auto last_year = std::find_if(s.steps.rbegin(), s.steps.rend(), [](const era::EraStep& st) { return st.is_year; });
  EXPECT_EQ(last_year->text, "0");
}

TEST(EndOfEraScript, ErasAboveTwoCountAsTwo) {
  // r2 starts as a copy of r1. Both builds then draw the same random numbers, without which the
  // step lists could not be compared as equal.
  auto r1 = kvq_game::race::seed_game_random(4), r2 = r1;
  era::EraText a = text_of(7, 7), b = text_of(2, 2);
  a.mode = 9;
  const auto s7 = era::build_end_of_era(a, r1);
  const auto s2 = era::build_end_of_era(b, r2);
  EXPECT_EQ(s7.first_era, 2u);
  EXPECT_EQ(s7.mode, 2u);
  EXPECT_EQ(s7.steps, s2.steps);
  // Stepping changes the screen, so it runs on a copy.
  era::EraScreen play = s7;
  const auto draws = era::end_of_era_step(play, 0);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(std::get<era::draw::Picture>(draws[0]).file, "M1.fsh");
}

TEST(EndOfEraScript, BZeroSkipsTheFirstPhaseAndStepsEveryTwelveTicks) {
  era::EraScreen s;
  s.first_era = 0;
  s.last_era = 1;
  s.steps.resize(40);
  // The first call only sets the starting time. Counting from 100, the call at 111 is one tick
  // short of a step and the one at 112 completes it.
  const auto first = era::end_of_era_step(s, 100);
  EXPECT_EQ(std::get<era::draw::Picture>(first[0]).file, "G1.fsh") << "B = 0: the last era from the start";
  EXPECT_EQ(s.step, 0u);
  era::end_of_era_step(s, 111);
  EXPECT_EQ(s.step, 0u);
  era::end_of_era_step(s, 112);
  EXPECT_EQ(s.step, 1u);
  EXPECT_EQ(s.steps[0].alpha, 0);
  EXPECT_EQ(s.blink, 1);
}

TEST(EndOfEraScript, FinishedShowsTheClosingFrame) {
  era::EraScreen s;
  s.mode = 0;
  s.steps.resize(2);
  std::int64_t now = 0;
  std::vector<era::EraDraw> out;
  // Each pass moves the time on by one step's 12 ticks, and out ends up holding the draws of the
  // call that finished the script.
  while (!s.finished) {
    era::end_of_era_step(s, now, out);
    now += 12;
  }
  ASSERT_EQ(out.size(), 1u + 12u + 1u + 4u);
  EXPECT_EQ(std::get<era::draw::Picture>(out[0]).file, "C2.fsh");
  // One tick past the 2560 that mode 0 lasts. The panel is at index 13, behind the picture and the
  // twelve draws that follow it.
  era::end_of_era_step(s, *s.frame_start + 2560 + 1, out);
  EXPECT_EQ(std::get<era::draw::Panel>(out[13]).alpha, 0) << "faded out after the mode's length";
}

// ---- movie-box overlay ----

TEST(MovieOverlay, BoxOneWideKeepsVerticalLinesAtX0) {
  // Low is 10 and high is 11, so clamping to high - 1 and clamping to low give the same place.
  mo::MovieBoxOverlay o = mo::movie_box_overlay_new({10, 20, 11, 120}, 0, 12345);
  // 37 is not a multiple of the 16-tick step, so the calls catch up two or three steps at a time.
  for (std::int64_t t = 0; t <= 5000; t += 37) {
    mo::movie_box_overlay_step(o, t);
    for (std::size_t i = 3; i < 6; ++i) ASSERT_EQ(o.lines[i].position, 10) << t;
  }
}

TEST(MovieOverlay, SparkleHeightIsAMaskNotAModulo) {
  std::set<std::int32_t> offsets;
  // Many seeds and a long run make sure that each possible offset turns up. A height of 5 is
  // binary 101, so the mask can give 0, 1, 4 and 5, while a modulo would give 0 to 4.
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    mo::MovieBoxOverlay o = mo::movie_box_overlay_new({0, 100, 200, 105}, 0, seed);
    for (std::int64_t t = 0; t <= 20000; t += 16) {
      mo::movie_box_overlay_step(o, t);
      for (const auto& s : o.sparkles)
        if (s.active) offsets.insert(s.y - 100);
    }
  }
  EXPECT_EQ(offsets, (std::set<std::int32_t>{0, 1, 4, 5}));
}

TEST(MovieOverlay, DrawsLinesFlashesAndSparkles) {
  mo::MovieBoxOverlay o = mo::movie_box_overlay_new({0, 0, 100, 80}, 0, 7);
  // The state is set by hand, so the test does not depend on when the random waits run out. The
  // other sparkles and flashes stay inactive.
  o.sparkles.front().active = true;
  o.sparkles.front().start = 0;
  o.sparkles.front().duration = 100;
  o.flashes[0].active = true;
  o.flashes[0].frame = 2;
  o.clock = 10;  // p = 0.1: frame 1, alpha 0.5
  const auto d = mo::movie_box_overlay_draws(o);
  std::size_t pieces = 0, flashes = 0, sparkles = 0;
  for (const auto& x : d) {
    if (std::holds_alternative<mo::draw::LinePiece>(x)) ++pieces;
    if (std::holds_alternative<mo::draw::Flash>(x)) ++flashes;
    if (const auto* s = std::get_if<mo::draw::Sparkle>(&x)) {
      ++sparkles;
      EXPECT_EQ(s->frame, 1);
      // 0.5 * 255 is 127.5, and the cast cuts the fraction off.
      EXPECT_EQ(s->alpha, 127);
    }
  }
  EXPECT_EQ(pieces, 6u);
  EXPECT_EQ(flashes, 1u);
  EXPECT_EQ(sparkles, 1u);
  o.clock = 60;  // p = 0.6: g = 0.5, frame 25, alpha 0.3
  for (const auto& x : mo::movie_box_overlay_draws(o))
    if (const auto* s = std::get_if<mo::draw::Sparkle>(&x)) {
      EXPECT_EQ(s->frame, 25);
      EXPECT_EQ(s->alpha, 76);
    }
}

struct Particles final : mo::ParticleView {
  std::vector<mo::ParticleGroup> g;
  // Mutable because the overridden method is const but has to record its calls. No sprite is
  // added, so out stays empty.
  mutable std::vector<std::pair<std::size_t, std::size_t>> drawn;
  std::span<const mo::ParticleGroup> groups() const override { return g; }
  void draw_track_particles(std::size_t group, std::size_t slot, std::vector<kvq_renderer::sprite::Sprite>&) const override {
    drawn.emplace_back(group, slot);
  }
};

TEST(MovieOverlay, ParticlesOfKind100Only) {
  Particles p;
  p.g.resize(2);
  // Only this slot qualifies: the next one has another kind, and the one in group 1 has a flag
  // switched off.
  p.g[0].slots[1] = {true, true, 100, 3};
  p.g[0].slots[2] = {true, true, 7, 3};
  p.g[1].slots[4] = {true, false, 100, 3};
  std::vector<kvq_renderer::sprite::Sprite> out;
  mo::draw_movie_overlay(p, out);
  EXPECT_EQ(p.drawn, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
  // The base class can be used as it is and acts as a view without particles.
  mo::ParticleView none;
  mo::draw_movie_overlay(none, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace

}  // namespace end_of_era_script_test
