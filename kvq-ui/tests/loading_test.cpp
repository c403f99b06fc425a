/*
 * Checks the placing of loading screen pictures, text and progress bars, and the loading of their
 * art in numbered steps. The layout tests pass plain numbers in and compare sprites whose
 * positions are fractions of the screen. The art tests write small image files into a temporary
 * directory and drive a state object with a front that has no display. Step 0 must come first and
 * builds the screen, step 5 exchanges the picture, step 10 ends it, and -1 merely refreshes the
 * markers. Files once tried are remembered in the state.
 */
#include "kvq_ui/loading.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/loading_art.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace loading_test {

using namespace kvq_game::loading;
namespace art = kvq_testkit::loading_art;

TEST(LoadingLayout, TheFourThreeFitPillarboxesOnlyWiderScreens) {
  struct Case {
    float aspect, left;
  };
  // x = 320 of 640: the middle of the picture.
  for (const Case c : {Case{4.0f / 3.0f, 0.5f}, Case{1.0f, 0.5f}, Case{16.0f / 9.0f, 0.5f}}) {
    const auto s = fit_sprite(7, 320, 240, 48, 96, c.aspect, kWhite);
    EXPECT_FLOAT_EQ(s.pos[0], c.left);
    EXPECT_FLOAT_EQ(s.pos[1], 0.5f);
    // Both sizes are fractions of the height: 48 / 480 = 0.1 and 96 / 480 = 0.2. They therefore do
    // not change with the aspect, unlike the horizontal position.
    EXPECT_FLOAT_EQ(s.size[0], 0.1f);
    EXPECT_FLOAT_EQ(s.size[1], 0.2f);
  }
  // The left edge: at 0 up to 4:3, an eighth in on 16:9 (s = 3/4).
  EXPECT_FLOAT_EQ(fit_sprite(7, 0, 0, 1, 1, 4.0f / 3.0f, kWhite).pos[0], 0.0f);
  EXPECT_FLOAT_EQ(fit_sprite(7, 0, 0, 1, 1, 1.0f, kWhite).pos[0], 0.0f);
  EXPECT_FLOAT_EQ(fit_sprite(7, 0, 0, 1, 1, 16.0f / 9.0f, kWhite).pos[0], 0.125f);
  // The last argument mirrors the sprite by swapping its left and right texture coordinates.
  const auto m = fit_sprite(7, 0, 0, 1, 1, 1.0f, kWhite, true);
  EXPECT_EQ(m.uv, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(m.anchor, (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(LoadingLayout, CentredPixelsStartAtHalfTheWidthRoundedDown) {
  const auto s = centred_sprite(1, 0, 0, 640, 480, 801, 600, kWhite);
  // Half of 801 is rounded down to 400 before 320 is taken off, which keeps the picture on whole
  // pixels. Positions are divided by the screen's own width or height, but both sizes by the
  // height.
  EXPECT_FLOAT_EQ(s.pos[0], 80.0f / 801.0f);  // 400 - 320
  EXPECT_FLOAT_EQ(s.pos[1], 60.0f / 600.0f);
  EXPECT_FLOAT_EQ(s.size[0], 640.0f / 600.0f);
  EXPECT_FLOAT_EQ(s.size[1], 480.0f / 600.0f);
}

TEST(LoadingLayout, TiledPictureRowsAndPartialFiles) {
  const struct {
    std::size_t entry;
    float x, y, size;
  } cells[] = {{0, 0, 0, 32}, {19, 608, 0, 32}, {20, 0, 32, 64}, {29, 576, 32, 64},
               {30, 0, 96, 128}, {36, 128, 224, 128}, {44, 512, 352, 128}};
  for (const auto& c : cells) {
    // Entries run row by row: 20 cells of 32, then 10 of 64, then 15 of 128 in three rows of five,
    // filling 640 by 480. Entry 36 is the second cell of the second large row, so x = 128 and y =
    // 96 + 128 = 224.
    const auto cell = tile_cell(c.entry);
    ASSERT_TRUE(cell) << c.entry;
    EXPECT_EQ(cell->x, c.x);
    EXPECT_EQ(cell->y, c.y);
    EXPECT_EQ(cell->size, c.size);
  }
  EXPECT_FALSE(tile_cell(45));
  const std::vector<ArtTile> three(3, ArtTile{5, 4, 4, 0, 0});
  // A picture with too few tiles is drawn as far as it goes, and tiles beyond the 45 cells are
  // ignored.
  EXPECT_EQ(tiled_screen_sprites(three, 1.0f).size(), 3u);
  const std::vector<ArtTile> many(50, ArtTile{5, 4, 4, 0, 0});
  EXPECT_EQ(tiled_screen_sprites(many, 1.0f).size(), 45u);
}

TEST(LoadingLayout, TextSpritesEndWithTheBar) {
  LoadingArt la;
  la.tiles.assign(2, ArtTile{3, 4, 4, 0, 0});
  la.white_texture = 9;
  // The full width of 124 belongs to progress 9. Progress 1 gives 124 / 9 = 13.78, cut to 13.
  for (auto [progress, width] : {std::pair{0u, 0.0f}, std::pair{9u, 124.0f}, std::pair{1u, 13.0f}}) {
    const auto sprites = loading_text_sprites(la, 4.0f / 3.0f, progress);
    ASSERT_EQ(sprites.size(), 3u);
    const auto& bar = sprites.back();
    EXPECT_EQ(bar.texture, 9u);
    EXPECT_FLOAT_EQ(bar.size[0], width / 480.0f) << progress;
    EXPECT_FLOAT_EQ(bar.pos[0], 302.0f / 640.0f);
    EXPECT_EQ(bar.colour, kBarOrange);
  }
  la.text_tile = ArtTile{11, 200, 20, 220, 400};
  const auto with_text = loading_text_sprites(la, 4.0f / 3.0f, 0);
  ASSERT_EQ(with_text.size(), 4u);
  // The text tile goes between the picture's two tiles and the bar, so the bar stays the last
  // sprite.
  EXPECT_EQ(with_text[2].texture, 11u);
  EXPECT_FLOAT_EQ(with_text[2].pos[1], 400.0f / 480.0f);
}

TEST(LoadingLayout, MarkerBarsFollowTheirStep) {
  LoadingScreenState st;
  st.white_texture = 2;
  st.markers = {{true, 100, 40, 54, 64, 0}, {true, 200, 41, 54, 64, 10}, {true, 300, 42, 54, 64, 200},
                {false, 400, 0, 0, 0, 5}};
  const auto s = loading_screen_sprites(st, 640, 480);
  // The three markers flagged true take three sprites apiece, with the remainder second and the
  // filled bar third: indices 1 and 2 for the first marker, 4 and 5 for the next, 7 and 8 for the
  // last. One black sprite follows at the end.
  ASSERT_EQ(s.size(), 3u * 3u + 1u);
  // Step 0: the remainder spans all 54, the filled bar is empty.
  EXPECT_FLOAT_EQ(s[1].size[0] * 480.0f, 54.0f);
  EXPECT_FLOAT_EQ(s[2].size[0], 0.0f);
  // Step 10, and a peer's step past 10: filled.
  EXPECT_FLOAT_EQ(s[5].size[0] * 480.0f, 54.0f);
  EXPECT_FLOAT_EQ(s[8].size[0] * 480.0f, 54.0f);
  EXPECT_FLOAT_EQ(s[7].size[0], 0.0f);
  EXPECT_EQ(s[9].colour, kBlack);
  EXPECT_FLOAT_EQ(s[9].size[1] * 480.0f, 64.0f);
  std::vector<kvq_renderer::sprite::Sprite> reused;
  loading_screen_sprites(st, 640, 480, reused);
  // The second call into the same vector must replace its contents. If it appended, the comparison
  // below would see twice the sprites.
  loading_screen_sprites(st, 640, 480, reused);
  EXPECT_EQ(reused, s);
}

// A game directory with just enough art for the tests. The directory member has to stand before
// root, which is initialised from its path. File names mix upper and lower case while the tests
// ask for alps and ALPS, so lookups must ignore case. Era 2 has a first picture but no second one,
// on purpose.
struct ArtTree {
  kvq_testkit::TempDir dir;
  kvq_game::loading::GameDataRoot root{dir.path()};
  ArtTree() {
    const auto fe = dir.path() / "FEData";
    kvq_testkit::car::write_bytes(fe / "Art" / "ERA0.FSH", art::plain_tiles_fsh(45));
    kvq_testkit::car::write_bytes(fe / "Art" / "era0tr.fsh", art::plain_tiles_fsh(10));
    kvq_testkit::car::write_bytes(fe / "Art" / "era2.fsh", art::plain_tiles_fsh(5));
    kvq_testkit::car::write_bytes(fe / "Art" / "MLoading.fsh", art::plain_tiles_fsh(6));
    const std::vector<art::TilePlan> text{{100, 10, -50, -440, 1}, {120, 10, -60, -450, 2}};
    kvq_testkit::car::write_bytes(fe / "Art" / "loadtext.fsh", art::art_fsh(text));
    const std::vector<art::TilePlan> track{
        {300, 200, -20, -30, 1}, {100, 50, 10, 40, 2}, {30, 30, -70, 80, 3}, {40, 20, 90, -100, 4}};
    kvq_testkit::car::write_bytes(fe / "TrackArt" / "Alps.fsh", art::art_fsh(track));
  }
};

TEST(RaceLoadingArt, StepsZeroToTenBuildTheScreenAndStopIt) {
  ArtTree tree;
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  auto st = new_loading_screen_state(front);
  LoadingRequest r;
  r.track_art_name = "alps";
  r.text_index = 2;
  r.strip = 1;
  r.markers = {{false, 10, 0, 0, 0, 3}};
  EXPECT_FALSE(load_track_loading_art(st, front, tree.root, 3, r)) << "not started";
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, 0, r));
  // The 45 picture cells come first, then three strip tiles, then the text. Text index 2 picks the
  // second entry of loadtext.fsh, so the index counts from one.
  ASSERT_EQ(st.items.size(), 45u + 3u + 1u);
  EXPECT_EQ(st.items[45].top, 322.0f);
  EXPECT_EQ(st.items[47].width, 128.0f);
  EXPECT_EQ(st.items[48].left, 60.0f);  // entry 1, negated offsets
  EXPECT_EQ(st.items[48].top, 450.0f);
  EXPECT_EQ(st.bar_width, 0.0f);
  EXPECT_EQ(st.markers.size(), 1u);
  // The width is 124 x step / 10, cut to a whole number: step 3 gives 37.2 and so 37, step 9 gives
  // 111.6 and so 111.
  const float bars[] = {0, 12, 24, 37, 49, 62, 74, 86, 99, 111};
  for (int step = 1; step <= 9; ++step) {
    // Step 5 replaces the picture and would change the item count that this loop expects to stay
    // at 49, so it is tested on its own below.
    if (step == 5) continue;
    ASSERT_TRUE(load_track_loading_art(st, front, tree.root, step, r));
    EXPECT_EQ(st.bar_width, bars[step]) << step;
    EXPECT_EQ(st.items.size(), 49u);
  }
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, 5, r));
  EXPECT_EQ(st.bar_width, 62.0f);
  // era0tr's 10 cells, three track tiles (variant 0 OR 2 is tile 2), strip and text.
  ASSERT_EQ(st.items.size(), 10u + 3u + 3u + 1u);
  EXPECT_EQ(st.items[10].left, 20.0f);
  EXPECT_EQ(st.items[10].top, 30.0f);
  EXPECT_EQ(st.items[12].left, 70.0f);
  // Step 10 ends the screen and reports false. Later steps are then refused, as before the start,
  // until step 0 begins anew.
  EXPECT_FALSE(load_track_loading_art(st, front, tree.root, 10, r));
  EXPECT_FALSE(load_track_loading_art(st, front, tree.root, 4, r));
  EXPECT_TRUE(load_track_loading_art(st, front, tree.root, 0, r));
}

TEST(RaceLoadingArt, MirroredTrackArtAndTheCareerEra) {
  ArtTree tree;
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  auto st = new_loading_screen_state(front);
  LoadingRequest r;
  r.track_art_name = "ALPS";
  r.mirror = 1;
  // The variant is combined with 2 by OR, and 1 OR 2 is 3, the last entry of Alps.fsh.
  r.variant = 1;  // tile 3
  r.era = 2;
  r.race_kind = kCareerRaceKind;
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, 0, r));
  EXPECT_EQ(st.items.size(), 5u);  // era2.fsh
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, 5, r));
  // era2tr.fsh is missing: only the track's tiles.
  ASSERT_EQ(st.items.size(), 3u);
  EXPECT_EQ(st.items[0].mirror, 1);
  EXPECT_EQ(st.items[1].mirror, 0);
  // Comes to 30. The 100 and 10 match the width and x offset of track entry 1, which itself stays
  // unmirrored, and 90 is the x offset of entry 3.
  EXPECT_EQ(st.items[2].left, 100.0f + 2.0f * 10.0f - 90.0f);
  EXPECT_EQ(st.items[2].mirror, 1);
  // A failed file is remembered and not read again.
  EXPECT_TRUE(st.art_cache.contains("art/era2tr.fsh"));
  // An unchanged id counter shows that repeating step 5 uploads no texture, neither for the failed
  // file nor for the track tiles already loaded.
  const auto ids = front.next_texture_id;
  load_track_loading_art(st, front, tree.root, 5, r);
  EXPECT_EQ(front.next_texture_id, ids);
}

TEST(RaceLoadingArt, KindNineKeepsTheFirstPictureAndAddsTheStripAgain) {
  ArtTree tree;
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  auto st = new_loading_screen_state(front);
  LoadingRequest r;
  r.race_kind = kNoTrackArtKind;
  r.strip = 1;
  r.text_index = 3;  // beyond loadtext.fsh: no text
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, 0, r));
  EXPECT_EQ(st.items.size(), 48u);
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, 5, r));
  // The 48 items of step 0 stay and the strip's three tiles are added once more, since this race
  // kind has no track picture to put in their place.
  EXPECT_EQ(st.items.size(), 51u);
  // A redraw while waiting changes only the markers.
  r.markers = {{false, 1, 0, 0, 0, 9}};
  // Step -1 leaves the bar at 62, its width from step 5, and takes over the markers from the
  // request.
  ASSERT_TRUE(load_track_loading_art(st, front, tree.root, -1, r));
  EXPECT_EQ(st.bar_width, 62.0f);
  EXPECT_EQ(st.markers.size(), 1u);
}

TEST(FeLoadingArt, EraPictureWithTextAndAMissingTree) {
  ArtTree tree;
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  const auto la = load_loading_screen_art(front, tree.root, 1);
  EXPECT_EQ(la.tiles.size(), 45u);
  ASSERT_TRUE(la.text_tile);
  // Index 1 picks the first text entry, whose x offset is -50. Index 0 and index 3, one beyond the
  // two entries, give no text tile below.
  EXPECT_EQ(la.text_tile->x, 50.0f);  // negated
  EXPECT_EQ(la.text_tile->width, 100.0f);
  EXPECT_FALSE(load_loading_screen_art(front, tree.root, 0).text_tile);
  EXPECT_FALSE(load_loading_screen_art(front, tree.root, 3).text_tile);
  kvq_testkit::TempDir empty;
  const auto none = load_fe_loading_screen(front, kvq_game::loading::GameDataRoot{empty.path()});
  EXPECT_TRUE(none.tiles.empty());
  // Even without any art files the white texture exists, so there is still a texture to draw the
  // bar with.
  EXPECT_NE(none.white_texture, 0u);
}

}  // namespace loading_test
