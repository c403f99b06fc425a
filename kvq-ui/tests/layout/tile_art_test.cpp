/*
 * Feeds hand-made texture lists and small picture files to tile_art and checks the joined
 * canvases, the cached pictures and the logged refusals. The canvas tests build their lists in
 * memory with tile(), which fills a tile with one byte value, so at() can tell from a single byte
 * which tile covers a pixel. The file tests write into the fixture's Tree, load through a Screen,
 * then look at its maps and at the number of uploads. The steps inside CachedByFile build on the
 * pictures set before them, so their order matters.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/tile_art.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace layout_tile_art_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using kvq_assets::texture::DecodedTexture;
using records::PictureKey;
using screen::Screen;
namespace fsh = kvq_testkit::fsh;

// Lowers the log filter to debug for one scope so that LogCapture can count the refusal events.
// The destructor sets info, whatever filter stood before.
struct TileDebugLog {
  TileDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~TileDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

Screen tile_screen(std::size_t n) {
  return screen::make_screen(
      lc::parse_lc_layout(lt::lay_script(std::vector<lt::LayElement>(n, {"KVQ5.ChroniclePicture", {}}))), nullptr,
      nullptr);
}

// Gives the alpha byte the same value as the colour bytes. With pixels false the levels stay empty
// while width and height keep their sizes: a tile that takes up room but has nothing to copy.
DecodedTexture tile(std::string name, std::uint32_t w, std::uint32_t h, std::uint8_t value, bool pixels = true) {
  DecodedTexture t;
  t.name = std::move(name);
  t.width = w;
  t.height = h;
  if (pixels) t.levels.push_back(std::vector<std::uint8_t>(std::size_t{w} * h * 4, value));
  return t;
}

// Reads the first of the pixel's four bytes. x and y must lie inside the canvas, as nothing checks
// them here.
std::uint8_t at(const tile_art::ChronicleCanvas& c, std::uint32_t x, std::uint32_t y) {
  return c.pixels[(std::size_t{y} * c.width + x) * 4];
}

TEST(ChroniclePicture, Grid) {
  // Two leading entries, then 7 tiles of which 3 lead with "1111": 3 columns,
  // 2 rows, the seventh tile ignored.
  std::vector<DecodedTexture> list = {tile("head", 1, 1, 0), tile("head", 1, 1, 0)};
  const std::uint8_t values[] = {1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) list.push_back(tile(i < 3 ? "1111" : "tile", 2, 2, values[i]));
  const auto c = tile_art::assemble_chronicle_canvas(list, "grid.fsh");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 6u);
  EXPECT_EQ(c->height, 4u);
  EXPECT_EQ(at(*c, 0, 0), 1);
  // With 2 x 2 tiles, pixel (x, y) is in column x / 2 and row y / 2. (5, 1) is column 2 of row 0,
  // value 3; (2, 2) is column 1 of row 1, index 3 + 1, value 5.
  EXPECT_EQ(at(*c, 5, 1), 3);
  EXPECT_EQ(at(*c, 2, 2), 5);
  EXPECT_EQ(at(*c, 5, 3), 6);
}

TEST(ChroniclePicture, CutTilesAndTilesWithoutPixels) {
  std::vector<DecodedTexture> list = {tile("a", 1, 1, 0), tile("b", 1, 1, 0), tile("1111", 2, 2, 1),
                                      tile("1111", 2, 2, 2),
                                      // Row 1: a tile without pixels still moves x on; a tile too
                                      // wide and too tall is cut at the canvas edge.
                                      tile("x", 2, 2, 9, false), tile("x", 5, 3, 4)};
  const auto c = tile_art::assemble_chronicle_canvas(list, "cut.fsh");
  ASSERT_TRUE(c);
  // Two leading `1111` tiles 2 wide give the width, and two rows 2 high give the height. The 5 x 3
  // tile does not enlarge the canvas.
  EXPECT_EQ(c->width, 4u);
  EXPECT_EQ(c->height, 4u);
  EXPECT_EQ(at(*c, 0, 2), 0);
  EXPECT_EQ(at(*c, 1, 3), 0);
  EXPECT_EQ(at(*c, 2, 2), 4);
  EXPECT_EQ(at(*c, 3, 3), 4);
}

TEST(ChroniclePicture, Refusals) {
  TileDebugLog debug;
  struct Case {
    const char* what;
    std::vector<DecodedTexture> list;
    // Null where the refusal alone is checked and no event is looked for.
    const char* event;
  };
  // In the first case both `1111` entries are the two leading ones, so no tile is left. In the
  // second, index 2 holds `2222`, and the later `1111` does not count. The last would need 4001 x
  // 4000, about 16 million pixels, for two tiles of 4000 pixels each.
  const Case cases[] = {
      {"two entries", {tile("1111", 1, 1, 0), tile("1111", 1, 1, 0)}, "chronicle picture has no `1111` tiles"},
      {"no 1111 first", {tile("a", 1, 1, 0), tile("b", 1, 1, 0), tile("2222", 1, 1, 0), tile("1111", 1, 1, 0)},
       "chronicle picture has no `1111` tiles"},
      {"an empty row", {tile("a", 1, 1, 0), tile("b", 1, 1, 0), tile("1111", 0, 4, 0, false)}, nullptr},
      {"a side past 8192", {tile("a", 1, 1, 0), tile("b", 1, 1, 0), tile("1111", 9000, 1, 0, false)},
       "chronicle picture too large"},
      // One tall narrow tile at the head of each row and one wide flat one:
      // the canvas would be far larger than the tiles.
      {"far more canvas than tiles",
       {tile("a", 1, 1, 0), tile("b", 1, 1, 0), tile("1111", 1, 4000, 0, false), tile("1111", 4000, 1, 0, false)},
       "chronicle picture too large"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the count of 1 free of events from earlier cases.
    kvq_testkit::LogCapture log;
    EXPECT_FALSE(tile_art::assemble_chronicle_canvas(c.list, "bad.fsh")) << c.what;
    if (c.event != nullptr) {
      EXPECT_EQ(log.count({c.event, "bad.fsh"}), 1u) << c.what;
    }
  }
}

// Two leading entries, then two columns and two rows of 2 x 2 tiles: a 4 x 4 canvas.
std::vector<std::uint8_t> chronicle_file() {
  fsh::ShpiFilePlan plan;
  for (const char* name : {"hd0", "hd1", "1111", "1111", "next", "next"}) {
    const std::vector<std::uint8_t> px(2 * 2 * 4, 7);
    plan.entries.push_back({name, {fsh::image_block_rgba(fsh::PixelFormat::Argb32, 2, 2, px)}, std::nullopt});
  }
  return fsh::write_shpi(plan).bytes;
}

TEST(ChroniclePicture, CachedByFile) {
  TileDebugLog debug;
  Tree t;
  write_file(t.tree.fe_data() / "Chron" / "era.fsh", chronicle_file());
  Screen s = tile_screen(2);
  auto panel = std::make_unique<Screen>(tile_screen(1));
  s.panels.emplace(1, std::move(panel));
  tile_art::set_chronicle_picture(s, t.upload, t.root, 0, "era.fsh");
  tile_art::set_chronicle_picture(s, t.upload, t.root, 1, "era.fsh");
  // The key names the file and a fixed entry, not the element, so both elements share one picture
  // and one upload.
  const PictureKey key{"era.fsh", records::kAssembledPictureEntry};
  EXPECT_EQ(s.element_pictures.at(0), key);
  EXPECT_EQ(s.element_pictures.at(1), key);
  EXPECT_EQ(s.pictures.at(key).width, 4.0f);
  EXPECT_EQ(s.pictures.at(key).height, 4.0f);
  ASSERT_EQ(t.upload.uploads().size(), 1u);

  // Element numbers run on from the screen into its panel: 0 and 1 are the screen's own, 2 is the
  // panel's element 0.
  tile_art::set_chronicle_picture(s, t.upload, t.root, 2, "era.fsh");  // the panel's element
  EXPECT_EQ(s.panels.at(1)->element_pictures.at(0), key);

  kvq_testkit::LogCapture log;
  // A file that cannot be found counts as a list of 0 entries, and the picture set earlier for the
  // element is removed.
  tile_art::set_chronicle_picture(s, t.upload, t.root, 0, "missing.fsh");
  EXPECT_FALSE(s.element_pictures.contains(0));
  EXPECT_EQ(log.count({"chronicle picture has no `1111` tiles", "entries=0"}), 1u);
  tile_art::set_chronicle_picture(s, t.upload, t.root, 1, "");
  EXPECT_FALSE(s.element_pictures.contains(1));
}

std::vector<std::uint8_t> track_file(std::initializer_list<std::tuple<std::uint16_t, std::int16_t>> entries) {
  fsh::ShpiFilePlan plan;
  for (const auto& [w, x] : entries) {
    const std::vector<std::uint8_t> px(std::size_t{w} * 4, 1);
    auto block = fsh::image_block_rgba(fsh::PixelFormat::Argb32, w, 1, px);
    // The signed offset is kept in an unsigned 16-bit field: -5 is stored as 65531 and is read
    // back as -5 in the overlay's x.
    block.misc[0] = static_cast<std::uint16_t>(x);
    plan.entries.push_back({"trk", {block}, std::nullopt});
  }
  return fsh::write_shpi(plan).bytes;
}

TEST(TrackArt, BaseAndOverlay) {
  Tree t;
  write_file(t.tree.fe_data() / "TrackArt" / "map.fsh", track_file({{200, 0}, {50, 30}, {20, -5}}));
  Screen s = tile_screen(1);
  // The third field picks the overlay, counted after the base entry, and the fourth mirrors it.
  const tile_art::TrackArtRequest requests[] = {
      {"map", "plain", 0, 0}, {"map", "mirrored", 0, 1}, {"map", "second overlay", 1, 0}, {"gone", "none", 0, 0}};
  tile_art::load_track_art(s, t.upload, t.root, 0, requests);
  const auto& list = s.track_art.at(0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].overlay->x, 30.0f);
  EXPECT_EQ(list[1].label, "mirrored");
  // Mirrored inside the 200 wide base: 200 - 30 - 50 = 120.
  EXPECT_EQ(list[1].overlay->x, 120.0f);
  EXPECT_EQ(list[2].overlay->width, 20.0f);
  EXPECT_EQ(list[2].overlay->x, -5.0f);
  EXPECT_FALSE(list[3].base);
  EXPECT_FALSE(list[3].overlay);
  // Entries shared by several tracks go up once.
  EXPECT_EQ(t.upload.uploads().size(), 3u);
}

TEST(TrackArt, CacheKeepsTheExpressionCaches) {
  Screen s = tile_screen(1);
  kvq_renderer::images::HeadlessImageUpload upload;
  // Puts one entry into the expression cache, so the last check can tell whether caching a picture
  // cleared it.
  s.expr_cache.borrow_mut()->ints[{0, 0}];
  const std::vector<DecodedTexture> list = {tile("a", 2, 2, 1), tile("b", 2, 2, 1, false)};
  EXPECT_TRUE(tile_art::cache_track_art_entry(list, "f.fsh", s.pictures, upload, 0));
  // Entry 1 has no pixels and entry 2 is past the end of the list; both are refused.
  EXPECT_FALSE(tile_art::cache_track_art_entry(list, "f.fsh", s.pictures, upload, 1));
  EXPECT_FALSE(tile_art::cache_track_art_entry(list, "f.fsh", s.pictures, upload, 2));
  EXPECT_FALSE(s.expr_cache.borrow()->ints.empty());
}

TEST(CareerTabs, TabsAndFonts) {
  Tree t;
  // "tab2" differs from the wanted name in case alone, and tab2 stays unset.
  t.tree.write_art("careertabs.fsh", fsh_file(3, {"Tab1", "Tab3", "tab2"}));
  t.tree.write_art("univers7b.ffn", font_file());
  Screen s = tile_screen(1);
  tile_art::load_career_tabs(s, t.upload, t.root);
  ASSERT_TRUE(s.career_tabs);
  EXPECT_TRUE(s.career_tabs->tab1);
  EXPECT_FALSE(s.career_tabs->tab2);
  EXPECT_TRUE(s.career_tabs->tab3);
  EXPECT_TRUE(s.career_tabs->small_font);
  // No file for the large font was written. The tabs and the small font are still loaded.
  EXPECT_FALSE(s.career_tabs->large_font);
  EXPECT_TRUE(s.pictures.empty());
}

}  // namespace

}  // namespace layout_tile_art_test
