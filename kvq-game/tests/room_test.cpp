/*
 * Runs the room functions on hand-made state and checks which room a screen id picks, where the
 * cars of a line-up stand, and how blend, turntable and movie move with time. These last three
 * keep their progress in a struct that the caller owns and passes back in, so within a test the
 * calls build on one another and can't be reordered. Blend and turntable take the current tick,
 * while the movie takes the time elapsed since the last call.
 */
#include "kvq_game/room.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/mad.hpp"

namespace {

namespace room = kvq_game::room;
namespace tk = kvq_testkit;

// Blanks around an id are ignored, but its case counts. Null and the ID_NONE room are different
// answers: ID_SHOWROOM gives null, while empty or blank text falls back to ID_NONE.
TEST(RoomKind, ScreenIdsPickTheirRooms) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> room;
  };
  const Case cases[] = {
      {"  ID_DEALER\t", "ID_DEALER"}, {"id_dealer", std::nullopt}, {"ID_TESTROOM", "ID_NONE"},
      {"", "ID_NONE"},                {"   ", "ID_NONE"},          {"ID_TRACK", "ID_TRACK"},
      {"ID_SHOWROOM", std::nullopt},  {"ID_NONE", "ID_NONE"},
  };
  for (const auto& c : cases) {
    const auto* r = room::room_kind_for_screen(c.text);
    if (!c.room) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_EQ(r->screen_id, *c.room);
    }
  }
  const auto* dealer = room::room_kind_for_screen("ID_DEALER");
  ASSERT_TRUE(dealer->fixed_yaw);
  EXPECT_EQ(*dealer->fixed_yaw, 0.5f);
  EXPECT_EQ(dealer->models.size(), 3u);
  const auto* none = room::room_kind_for_screen("");
  EXPECT_TRUE(none->models.empty());
  EXPECT_EQ(none->car_position, (room::Vec3{0.0f, -1.2f, 4.2f}));
  EXPECT_EQ(room::room_kinds().size(), 6u);
}

TEST(RoomLineup, ShownCarZeroSkipsNegativeSlots) {
  const room::LineupView view{1.0f, 2.0f, 3.0f, -2, 1, 0};
  const auto three = room::room_lineup_positions(view, 0, 3);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0], (room::LineupSlot{0, 1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(three[1].kind, 1u);
  EXPECT_FLOAT_EQ(three[1].x, 11.53f);
  EXPECT_FLOAT_EQ(three[1].z, 0.9f);
  const auto two = room::room_lineup_positions(view, 0, 2);
  ASSERT_EQ(two.size(), 2u);
  // Slot 1 has kind 1 among three cars but kind 2 among two, where it is the last.
  EXPECT_EQ(two[1].kind, 2u);
  // Slots past the last car count as the last.
  EXPECT_EQ(room::room_lineup_positions({0, 0, 0, -1, 2, 0}, 1, 2).back().kind, 2u);
}

TEST(RoomLineup, SlideToTheNextCarStartsRightAndNearerAndEndsAtTheBase) {
  const room::Vec3 base{0.0f, -1.1f, 4.8f};
  room::LineupSlide slide{1, 0, 0.0f, true};
  auto v = room::room_slide_offset(slide, base, 0.0f);
  EXPECT_FLOAT_EQ(v.x, 10.53f);
  EXPECT_FLOAT_EQ(v.z, 4.8f - 2.1f);
  EXPECT_EQ(v.first, -2);
  EXPECT_EQ(v.last, 1);
  EXPECT_EQ(v.direction, -1);
  slide.progress = 1.0f;
  v = room::room_slide_offset(slide, base, 0.0f);
  EXPECT_NEAR(v.x, 0.0f, 1e-5f);
  EXPECT_NEAR(v.z, 4.8f, 1e-5f);

  room::LineupSlide back{0, 1, 0.0f, true};
  v = room::room_slide_offset(back, base, 0.0f);
  EXPECT_FLOAT_EQ(v.x, -10.53f);
  EXPECT_FLOAT_EQ(v.z, 4.8f + 2.1f);
  EXPECT_EQ(v.direction, 1);

  // A jump of two ends the slide; an idle line-up follows the intro.
  room::LineupSlide jump{3, 0, 0.5f, true};
  // Cars 3 and 0 are more than one apart, so the call clears active in the slide passed to it, and
  // the next call finds the line-up idle.
  v = room::room_slide_offset(jump, base, 0.0f);
  EXPECT_FALSE(jump.active);
  EXPECT_EQ(jump.target, 0);
  v = room::room_slide_offset(jump, base, 1.0f);
  EXPECT_FLOAT_EQ(v.x, 0.0f);
  EXPECT_FLOAT_EQ(v.y, -0.8f);
  EXPECT_FLOAT_EQ(v.z, 0.3f);
}

// The result is true on the calls that start a blend. A blend runs for 256 ticks: from its start
// at 10, tick 138 gives 128 / 256 = 0.5 and tick 266 gives 1.
TEST(RoomValueBlend, AChangeDuringABlendWaitsForItsEnd) {
  room::ValueBlend b;
  EXPECT_FALSE(room::value_blend_tick(b, 0, 0));
  EXPECT_FALSE(b.active);
  EXPECT_TRUE(room::value_blend_tick(b, 10, 1));
  EXPECT_TRUE(b.active);
  EXPECT_FALSE(room::value_blend_tick(b, 138, 2));  // taken up only later
  EXPECT_FLOAT_EQ(b.progress, 0.5f);
  EXPECT_EQ(b.value, 1);
  // At exactly 256 ticks the blend still counts as running, so the waiting value 2 is not taken up
  // yet.
  EXPECT_FALSE(room::value_blend_tick(b, 266, 2));
  EXPECT_FLOAT_EQ(b.progress, 1.0f);
  EXPECT_TRUE(room::value_blend_tick(b, 267, 2));  // the first blend ends, the second starts
  EXPECT_EQ(b.previous, 1);
  EXPECT_EQ(b.value, 2);
  EXPECT_FALSE(room::value_blend_tick(b, 600, 2));
  EXPECT_FALSE(b.active);
  EXPECT_EQ(b.previous, 2);
}

TEST(RoomTurntable, AChangeTurnsAQuarterAndSendsTheStops) {
  room::RoomTurntable t;
  // The first call takes 7 as the starting value without turning; a later call with a different
  // value turns the table.
  auto s = room::room_turntable_step(t, 0, 7, false, false, true);
  EXPECT_EQ(t.quarter, 0u);
  ASSERT_EQ(s.events.size(), 1u);  // the next stop goes out at once
  EXPECT_EQ(s.events[0], (room::TurntableEvent{3, 1}));
  s = room::room_turntable_step(t, 10, 8, false, false, true);
  EXPECT_EQ(t.quarter, 1u);
  EXPECT_TRUE(t.stepping);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0], (room::TurntableEvent{3, 0}));  // 0 after 4
  // 350 ticks a whole turn: a quarter in 87.5.
  room::room_turntable_step(t, 60, 8, false, false, true);
  // The 10 ticks before the change was seen count too, so the angle is 60 / 350 and not 50 / 350.
  EXPECT_NEAR(t.angle, 60.0f / 350.0f, 1e-6f);
  room::room_turntable_step(t, 200, 8, false, false, true);
  EXPECT_FLOAT_EQ(t.angle, 0.25f);
  room::room_turntable_step(t, 210, 8, false, false, true);
  EXPECT_EQ(t.shown_quarter, 1u);
  // Backwards from quarter 0 goes through the whole turn.
  room::RoomTurntable back;
  room::room_turntable_step(back, 0, 1, false, false, false);
  // No time passes between these two calls, so the turn back starts at tick 0. At tick 35 a tenth
  // of a turn is done, 35 / 350, and the angle has run from 1 down to 0.9.
  room::room_turntable_step(back, 0, 1, true, false, false);
  EXPECT_EQ(back.quarter, 3u);
  room::room_turntable_step(back, 35, 1, true, false, false);
  EXPECT_NEAR(back.angle, 0.9f, 1e-6f);
}

// Stops lie 0.3334 apart, starting at 0.001. The step begun at tick 513 is half done 32 ticks
// later, at 545, and by 700 it has ended.
TEST(RoomTurntable, TheCycleStepsThroughItsThreeStops) {
  room::RoomTurntable t;
  auto s = room::room_turntable_step(t, 0, 0, false, false, true);
  EXPECT_FLOAT_EQ(s.cycle, 0.001f);
  EXPECT_FALSE(t.stepping);
  s = room::room_turntable_step(t, 513, 0, false, false, true);
  EXPECT_TRUE(t.stepping);
  s = room::room_turntable_step(t, 545, 0, false, false, true);
  EXPECT_NEAR(s.cycle, 0.001f + 0.5f * 0.3334f, 1e-6f);
  s = room::room_turntable_step(t, 700, 0, false, false, true);
  EXPECT_EQ(s.stop, 1u);  // the position still counts from the stop it left
  EXPECT_NEAR(s.cycle, 0.001f + 0.3334f, 1e-6f);
  EXPECT_FALSE(t.stepping);
}

TEST(RoomTextureScroll, FactoryAndGarageScrollTwoSlots) {
  const auto f = room::room_texture_scroll("ID_FACTORY", 384);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], (room::TextureScroll{1, {3.0f, 0.0f, 0.0f}}));
  EXPECT_EQ(f[1], (room::TextureScroll{2, {2.0f, 0.0f, 0.0f}}));
  const auto g = room::room_texture_scroll("ID_GARAGE", 384);
  EXPECT_EQ(g[0].value, (room::Vec3{0.0f, 0.0f, 3.0f}));
  EXPECT_TRUE(room::room_texture_scroll("ID_VICTORY", 384).empty());
  const auto [a, b] = room::pack_texture_scroll({1.5f, -2.0f, 3.25f});
  EXPECT_EQ(room::unpack_texture_scroll(a, b), (room::Vec3{1.5f, -2.0f, 3.25f}));
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr std::uint32_t k100ms = 100u << 16;

TEST(RoomMovie, TheScanPassesOtherChunksAndStopsAtAShortSize) {
  const std::vector<std::uint8_t> body(16, 0);
  const auto frame = tk::mad_flat_key_frame(32, 16, k100ms, 20);
  auto movie = room::open_room_movie(tk::invented_mad_tables(),
                                     cat({tk::mad_chunk("SCHl", body), frame, frame, frame}));
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->frames.size(), 3u);
  EXPECT_EQ(movie->width, 32u);
  EXPECT_EQ(movie->height, 16u);
  EXPECT_FLOAT_EQ(movie->frame_duration, 100.0f);

  // A chunk claiming 4 bytes ends the walk before the frame after it.
  std::vector<std::uint8_t> short_chunk{'S', 'C', 'D', 'l', 4, 0, 0, 0};
  // The claimed size is smaller than the 8 bytes of tag and size already there, so the walk can't
  // step on from it. The one frame found before it is enough for a movie; with the bad chunk in
  // front there is no frame and so no movie.
  auto cut = room::open_room_movie(tk::invented_mad_tables(), cat({frame, short_chunk, frame}));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->frames.size(), 1u);
  EXPECT_FALSE(room::open_room_movie(tk::invented_mad_tables(), cat({short_chunk, frame})));
  EXPECT_FALSE(room::open_room_movie(tk::invented_mad_tables(), tk::mad_chunk("SCHl", body)));
}

TEST(RoomMovie, PictureSizesTheStartUpMoviesRefuseGiveNone) {
  for (const auto& [w, h] : {std::pair<std::int16_t, std::int16_t>{0, 16}, {16, 0}, {-16, 16}, {4112, 16}}) {
    const auto frame = tk::mad_frame_chunk('k', w, h, 0, k100ms, std::vector<std::uint8_t>(64, 0));
    EXPECT_FALSE(room::open_room_movie(tk::invented_mad_tables(), frame)) << w << "x" << h;
  }
  // A picture larger than the file can hold.
  EXPECT_FALSE(room::open_room_movie(tk::invented_mad_tables(), tk::mad_claiming_movie(2048, 2048)));
}

TEST(RoomMovie, FramesFollowTheClockOneACallAndLoop) {
  const auto frame = tk::mad_flat_key_frame(16, 16, k100ms, 5);
  auto movie = room::open_room_movie(tk::invented_mad_tables(), cat({frame, frame, frame}));
  ASSERT_TRUE(movie);
  EXPECT_FALSE(room::room_movie_frame(*movie, 1000.0f));  // the first call only starts
  EXPECT_FALSE(room::room_movie_frame(*movie, 50.0f));
  // 50 + 60 = 110 passes the 100 ms of frame 0. The 1000 of the first call was not counted, or the
  // call before would have moved already.
  EXPECT_TRUE(room::room_movie_frame(*movie, 60.0f));
  EXPECT_EQ(movie->frame_index, 1u);
  // A large elapsed time moves one frame only, and the clock is held back.
  EXPECT_TRUE(room::room_movie_frame(*movie, 1.0e6f));
  EXPECT_EQ(movie->frame_index, 2u);
  // The clock is set back to the start of frame 2, 2 x 100, so the excess is dropped and later
  // calls have nothing to catch up.
  EXPECT_FLOAT_EQ(movie->clock, 200.0f);
  EXPECT_TRUE(room::room_movie_frame(*movie, 100.0f));  // past the last: back to 0
  EXPECT_EQ(movie->frame_index, 0u);
  EXPECT_EQ(movie->frames_shown, 0u);
  EXPECT_FLOAT_EQ(movie->clock, 0.0f);
}

}  // namespace
