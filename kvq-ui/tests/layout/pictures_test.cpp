/*
 * Checks how pictures are read from art files, uploaded, cached on a Screen and tied to its
 * elements. A load looks in the screen's pictures map first, under file name and entry number, and
 * goes to the file and the uploader on a miss; element_pictures then names the key an element
 * shows. Car logos, player pictures and HUD art build on the same cache, and the last tests cover
 * panning, icon lookup and the counts of undrawn widgets. Files come from a temporary tree, so a
 * test can add or remove them between calls.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace layout_pictures_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using records::PictureKey;
using screen::Screen;

// Lowers the log filter to debug for the lifetime of the object and sets it to info on the way
// out, even when a test returns early.
struct PicturesDebugLog {
  PicturesDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~PicturesDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

Screen pictures_screen(std::vector<lt::LayElement> elements) {
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), nullptr, nullptr);
}

// A cleared picture is an absent map entry, which comes back as nullopt, so one comparison covers
// both shown and cleared.
std::optional<PictureKey> shown(const Screen& s, std::uint64_t e) {
  const auto it = s.element_pictures.find(e);
  if (it == s.element_pictures.end()) return std::nullopt;
  return it->second;
}

TEST(ElementPictures, SetElementPicture) {
  Tree t;
  t.tree.write_art("three.fsh", fsh_file(3));
  write_file(t.tree.fe_data() / "Showcase" / "three.fsh", fsh_file(3, {}, 4, 4));
  Screen s = pictures_screen({{"KVQ5.PICTURE", {}}, {"KVQ5.PICTURE", {}}});
  struct Case {
    const char* what;
    std::string_view file;
    std::uint64_t entry;
    std::optional<PictureKey> expect;
  };
  // The rows share one screen. Entry 5 and the empty name each follow a row that sets a picture,
  // so a clear that did nothing would show up.
  const Case cases[] = {
      {"entry 2 of 3", "three.fsh", 2, PictureKey{"three.fsh", 2}},
      {"entry 5 of 3 clears", "three.fsh", 5, std::nullopt},
      {"entry 1 again", "three.fsh", 1, PictureKey{"three.fsh", 1}},
      {"an empty name clears", "", 1, std::nullopt},
      {"a missing file clears", "none.fsh", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    pictures::set_element_picture(s, t.upload, t.root, "Art", 0, c.file, c.entry);
    EXPECT_EQ(shown(s, 0), c.expect) << c.what;
  }
  // The folder is not part of the key: the 2 x 2 picture loaded first stays.
  pictures::set_element_picture(s, t.upload, t.root, "Showcase", 1, "three.fsh", 2);
  EXPECT_EQ(shown(s, 1), (PictureKey{"three.fsh", 2}));
  EXPECT_EQ(s.pictures.at(PictureKey{"three.fsh", 2}).width, 2.0f);
  EXPECT_EQ(t.upload.uploads().size(), 2u);  // entries 2 and 1
}

TEST(ElementPictures, ACacheHitReadsNoFile) {
  Tree t;
  const auto path = t.tree.write_art("one.fsh", fsh_file(1));
  Screen s = pictures_screen({{"KVQ5.PICTURE", {}}});
  pictures::set_element_picture(s, t.upload, t.root, "Art", 0, "one.fsh", 0);
  // With the file gone, the second call can succeed from the cache alone.
  std::filesystem::remove(path);
  pictures::set_element_picture(s, t.upload, t.root, "Art", 0, "one.fsh", 0);
  EXPECT_EQ(shown(s, 0), (PictureKey{"one.fsh", 0}));
  EXPECT_EQ(t.upload.uploads().size(), 1u);
  // A missing file is looked for again on the next miss.
  pictures::load_picture_for_element(s, t.upload, t.root, "Art", "late.fsh", 0);
  t.tree.write_art("late.fsh", fsh_file(1));
  pictures::load_picture_for_element(s, t.upload, t.root, "Art", "late.fsh", 0);
  EXPECT_TRUE(s.pictures.contains(PictureKey{"late.fsh", 0}));
}

TEST(ElementPictures, UploadsEmptyTheExpressionCaches) {
  Tree t;
  t.tree.write_art("one.fsh", fsh_file(1));
  Screen s = pictures_screen({{"KVQ5.PICTURE", {}}});
  // Indexing the map inserts an entry, so there is something for the upload to clear.
  s.expr_cache.borrow_mut()->ints[{0, 0}];
  pictures::load_picture_for_element(s, t.upload, t.root, "Art", "one.fsh", 0);
  EXPECT_TRUE(s.expr_cache.borrow()->ints.empty());
}

TEST(ElementPictures, CarLogos) {
  PicturesDebugLog debug;
  Tree t;
  t.tree.write_art("logo.fsh", fsh_file(8));
  t.tree.write_art("short.fsh", fsh_file(7));
  struct Case {
    const char* what;
    std::string_view logo;
    std::uint16_t number;
    std::optional<PictureKey> expect;
    std::size_t missing_events;
  };
  // Logo number n uses entries 2n and 2n + 1, and both must exist. Number 3 needs 6 and 7;
  // short.fsh has seven entries, 0 to 6, so 7 is missing. Bit 15 means no logo, whatever the lower
  // bits hold, and logs nothing.
  const Case cases[] = {
      {"number 3 uses 6 and 7", "logo", 3, PictureKey{"logo.fsh", 6}, 0},
      {"number 0 uses 0 and 1", "logo", 0, PictureKey{"logo.fsh", 0}, 0},
      {"bit 15 clears", "logo", 0x8000, std::nullopt, 0},
      {"any number with bit 15 clears", "logo", 0x8003, std::nullopt, 0},
      {"an empty name clears", "", 1, std::nullopt, 0},
      {"a missing b + 1", "short", 3, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    Screen s = pictures_screen({{"KVQ5.CarLogo", {}}});
    // Start from an old picture so that a clear can be told from a call that did nothing.
    s.element_pictures[0] = PictureKey{"old.fsh", 0};
    kvq_testkit::LogCapture log;
    pictures::set_car_logo_picture(s, t.upload, t.root, 0, c.logo, c.number);
    EXPECT_EQ(shown(s, 0), c.expect) << c.what;
    EXPECT_EQ(log.count({"car logo entry missing", "short.fsh", "7"}), c.missing_events) << c.what;
  }
  Screen s = pictures_screen({{"KVQ5.CarLogo", {}}});
  pictures::set_car_logo_picture(s, t.upload, t.root, 0, "short", 3);
  // Entry 6 was loaded before 7 was found missing, and it stays in the cache although the element
  // shows no logo.
  EXPECT_TRUE(s.pictures.contains(PictureKey{"short.fsh", 6}));
}

TEST(ElementPictures, PlayerPictureAndHudArt) {
  Tree t;
  t.tree.write_art("face.fsh", fsh_file(1));
  t.tree.write_art("LicenseShadow.fsh", fsh_file(2));
  t.tree.write_art("hud.fsh", fsh_file(16));
  Screen s = pictures_screen({{"KVQ5.LABEL", {}}});
  auto panel = std::make_unique<Screen>(pictures_screen({{"KVQ5.PLAYERPICTURE", {}}, {"KVQ5.HUD", {}}}));
  s.panels.emplace(0, std::move(panel));

  // Element numbers run on from the screen into its panel: the screen has one element, so 1 is the
  // panel's element 0. The picture, texts and style are stored on the panel, as is entry 1 of the
  // shadow file.
  pictures::load_player_picture(s, t.upload, t.root, 1, "face.fsh", "first", "second", 7);
  const Screen& p = *s.panels.at(0);
  EXPECT_EQ(shown(p, 0), (PictureKey{"face.fsh", 0}));
  EXPECT_TRUE(p.pictures.contains(PictureKey{"LicenseShadow.fsh", 1}));
  EXPECT_EQ(p.player_pictures.at(0).second_text, "second");
  EXPECT_EQ(p.player_pictures.at(0).style, 7);

  // The HUD sits in the panel: the screen itself loads nothing.
  pictures::load_hud_pictures(s, t.upload, t.root);
  EXPECT_FALSE(s.pictures.contains(PictureKey{"hud.fsh", 1}));
  // The file holds entries 0 to 15, so the absence of 0 and 15 is a matter of range and not of
  // missing data: loading covers 1 to 14.
  EXPECT_FALSE(p.pictures.contains(PictureKey{"hud.fsh", 0}));
  EXPECT_TRUE(p.pictures.contains(PictureKey{"hud.fsh", 1}));
  EXPECT_TRUE(p.pictures.contains(PictureKey{"hud.fsh", 14}));
  EXPECT_FALSE(p.pictures.contains(PictureKey{"hud.fsh", 15}));
}

TEST(ElementPictures, PanAndDrag) {
  Screen s = pictures_screen({{"KVQ5.ChroniclePicture", {{"size", "60,80"}}}, {"KVQ5.ChroniclePicture", {}}});
  s.pictures[PictureKey{"c.fsh", 9}] = {5, 100.0f, 80.0f};
  s.element_pictures[0] = PictureKey{"c.fsh", 9};
  // The picture is 100 x 80 in a 60 x 80 element, so it can pan by at most 40 across and 0 down.
  // The stored offset of 70, 10 is therefore held to 40, 0.
  s.drag_offsets[0] = {70.0f, 10.0f};
  EXPECT_EQ(pictures::element_picture_rect(s, 0), (pictures::PictureRect{40.0f, 0.0f, 100.0f, 80.0f}));
  EXPECT_EQ(pictures::element_picture_rect(s, 1), std::nullopt);
  EXPECT_EQ(pictures::element_picture_rect(s, 9), std::nullopt);

  EXPECT_TRUE(pictures::begin_picture_drag(s, 0, 3.0f, 4.0f));
  // The drag starts from the limited pan of 40 and not from the stored 70; otherwise the first 30
  // units of movement back would show nothing.
  EXPECT_EQ(s.picture_drag->pan_x, 40.0f);
  // Element 1 has no picture, so the call returns false, yet it still replaces the drag record,
  // with a pan of 0.
  EXPECT_FALSE(pictures::begin_picture_drag(s, 1, 5.0f, 6.0f));
  EXPECT_EQ(s.picture_drag->element, 1u);
  EXPECT_EQ(s.picture_drag->pointer_x, 5.0f);
  EXPECT_EQ(s.picture_drag->pan_x, 0.0f);
  EXPECT_EQ(s.picture_drag->pan_y, 0.0f);
}

TEST(ElementPictures, CachedIconAndUndrawnCounts) {
  Screen s = pictures_screen({{"KVQ5.CarLogo", {}},
                              {"KVQ5.CarLogo", {}},
                              {"KVQ5.ListBox", {}},
                              {"KVQ5.carlogo", {}}});
  // cached_picture takes an entry number of weeicons.fsh and gives a null pointer when that entry
  // is not cached.
  s.pictures[PictureKey{"weeicons.fsh", 3}] = {8, 1.0f, 1.0f};
  EXPECT_EQ(pictures::cached_picture(s, 3)->image, 8u);
  EXPECT_EQ(pictures::cached_picture(s, 4), nullptr);

  s.element_pictures[1] = PictureKey{"l.fsh", 0};
  s.undrawn_classes = {{"KVQ5.Zed", 2}, {"KVQ5.Able", 4}};
  // The result merges undrawn_classes with the elements that lack a picture, sorted by class name.
  // Of the two CarLogo elements one has a picture, so the count is 1. Class names are matched by
  // case, which keeps KVQ5.carlogo out.
  const std::vector<std::pair<std::string, std::uint32_t>> expect = {
      {"KVQ5.Able", 4}, {"KVQ5.CarLogo", 1}, {"KVQ5.ListBox", 1}, {"KVQ5.Zed", 2}};
  EXPECT_EQ(pictures::undrawn_widget_counts(s), expect);
}

}  // namespace

}  // namespace layout_pictures_test
