/*
 * Composes car texture pages from short ini texts and small embedded image files and checks the
 * pixels that result. The helpers are also tested on their own: which file fills a page, which
 * draw mode an entry gets, and how a palette is found in raw bytes. A composition reads the
 * counts, creates the pages and then draws the files onto them, in that order, because each step
 * needs the result of the one before. An error in any step is passed on to the caller.
 */
#include "kvq_world/world/car_model/pages.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/car.hpp"

namespace world_car_model_pages_test {

namespace {

namespace pg = kvq_game::world::car_model::pages;
namespace car = kvq_assets::car;
namespace tkc = kvq_testkit::car;
namespace tkf = kvq_testkit::fsh;
using kvq_formats::ini::parse_ini;

// Pages composed from embedded files only (no folder is read).
struct Composed {
  car::CarFiles files;
  car::CarStyle style;
  car::BandColours bands;
  car::CarColours paint;
  kvq_assets::GameDataRoot root{"/nonexistent-car-root"};
  std::vector<std::vector<std::uint8_t>> fsh;
  std::vector<pg::EmbeddedFile> embedded;
  std::vector<pg::TexturePage> pages;

  Composed(std::string_view ini, std::vector<std::vector<std::uint8_t>> files_by_index, bool frontend = false)
      : fsh(std::move(files_by_index)) {
    files.tpg = parse_ini(ini);
    style.frontend = frontend;
    // The position in the list becomes the file's index, so the first file, index 0, serves the
    // section [file1.details].
    for (std::size_t i = 0; i < fsh.size(); ++i) embedded.push_back({static_cast<std::uint16_t>(i), fsh[i]});
    for (auto& b : bands.bands) b = {255, 0, 0};
  }
  kvq_assets::Result<void> compose() {
    auto counts = pg::read_page_counts(files.tpg, "car.crp");
    if (!counts) return std::unexpected(counts.error());
    auto made = pg::create_texture_pages(files.tpg, counts->pages, "car.crp");
    if (!made) return std::unexpected(made.error());
    pages = std::move(*made);
    pg::Composition c{files, root, style, bands, paint, "/nonexistent-car-root", "car.crp", embedded, std::nullopt};
    return pg::compose_car_pages(pages, *counts, c);
  }
  std::array<std::uint8_t, 4> pixel(std::size_t page, std::uint32_t x, std::uint32_t y) const {
    const auto& p = pages[page].image;
    // Rows follow each other with 4 bytes per pixel: on a page 8 wide, pixel (1, 1) starts at byte
    // (1 x 8 + 1) x 4 = 36.
    const std::size_t i = (std::size_t{y} * p.width + x) * 4;
    return {(*p.pixels)[i], (*p.pixels)[i + 1], (*p.pixels)[i + 2], (*p.pixels)[i + 3]};
  }
};

std::vector<std::uint8_t> one_entry(tkc::CarFshEntry e) { return tkc::car_fsh(std::span(&e, 1)); }

std::vector<std::uint8_t> rgb565_entry(std::uint16_t x, std::uint16_t y) {
  tkf::ShpiFilePlan plan;
  std::vector<std::uint8_t> rgba(16 * 4, 0xF8);
  auto block = tkf::image_block_rgba(tkf::PixelFormat::Rgb565, 4, 4, rgba);
  block.misc = {0, 0, x, y};
  plan.entries.push_back(tkf::ShpiEntryPlan{"flat", {std::move(block)}, std::nullopt});
  return tkf::write_shpi(plan).bytes;
}

TEST(CarPages, BorrowingGoesPageByPageOnTheSlotsAsTheyStand) {
  struct Case {
    const char* ini;
    std::vector<std::optional<std::int64_t>> want;
  };
  const char* files = "[file1.details]\ntpage=1\n[file2.details]\ntpage=2\n[file3.details]\ntpage=3\n";
  // Pages are settled in ascending order and each borrows what its source holds at that moment. In
  // the first case page 2 takes file 1 and page 3 then gets 1 from page 2. In the second, page 1
  // takes 2 before page 2 itself changes to 3. Borrowing from itself or from page 4, past the
  // count, changes nothing.
  for (const Case& c : {
           Case{"[tpage2.details]\nsourcetpage=1\n[tpage3.details]\nsourcetpage=2\n", {1, 1, 1}},
           Case{"[tpage1.details]\nsourcetpage=2\n[tpage2.details]\nsourcetpage=3\n", {2, 3, 3}},
           Case{"[tpage1.details]\nsourcetpage=1\n[tpage2.details]\nsourcetpage=4\n", {1, 2, 3}},
       }) {
    const auto ini = parse_ini(std::string(c.ini) + files);
    EXPECT_EQ(pg::page_files(ini, {3, 3}), c.want) << c.ini;
  }
  // Two files naming one page: the higher-numbered wins; a page beyond the
  // count is nobody's.
  const auto ini = parse_ini("[file1.details]\ntpage=1\n[file2.details]\ntpage=1\n[file3.details]\ntpage=3\n");
  // Three files but two pages: file 3 names page 3 and drops out, which leaves page 2 without a
  // file.
  EXPECT_EQ(pg::page_files(ini, {3, 2}), (std::vector<std::optional<std::int64_t>>{2, std::nullopt}));
}

TEST(CarPages, ModeTable) {
  struct Case {
    std::uint8_t cls;
    bool tint;
    std::uint32_t bpp;
    pg::DrawMode want;
  };
  // In these rows an entry without tint gets mode 2 whatever its class. With tint, class 0 gets
  // mode 0, and its flag is set on a 565 page only. Class 1 gets mode 1 on 1555 and 32-bit pages
  // and falls back to 2 on the others, as do the higher classes.
  for (const Case& c : {Case{0, true, 565, {0, true}}, Case{0, true, 1555, {0, false}}, Case{0, false, 565, {2, false}},
                        Case{1, true, 1555, {1, false}}, Case{1, true, 32, {1, false}}, Case{1, true, 565, {2, false}},
                        Case{1, true, 4444, {2, false}}, Case{1, false, 1555, {2, false}},
                        Case{2, true, 1555, {2, false}}, Case{5, true, 565, {2, false}}}) {
    EXPECT_EQ(pg::entry_draw_mode(c.cls, c.tint, c.bpp), c.want) << int(c.cls) << " " << c.bpp;
  }
  EXPECT_EQ(pg::entry_class(0x7B), 0);
  EXPECT_EQ(pg::entry_class(0xFD), 1);  // the packed bit is not part of the class
  EXPECT_EQ(pg::entry_class(0x6D), 4);
  EXPECT_EQ(pg::entry_class(0x70), std::nullopt);
}

TEST(CarPages, GlobalOutsideOneToFiveLeavesThePageBlank) {
  for (const char* g : {"0", "6"}) {
    Composed c(std::string("[header]\nnumfiles=1\nnumtpages=1\n[tpage1.details]\nwidth=8\nheight=8\n"
                           "[file1.details]\ntpage=1\nglobal=") + g + "\n",
               {one_entry({"body", 4, 4, 0, 0, false, {9, 9, 9, 255}, 1, {}})});
    ASSERT_TRUE(c.compose().has_value());
    // A drawn entry would leave 9, 9, 9, 255 here; four zeros, alpha included, show that nothing
    // touched the page.
    EXPECT_EQ(c.pixel(0, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << g;
    EXPECT_FALSE(c.pages[0].global);
  }
}

TEST(CarPages, IndexedTintDoesNotReachA565Page) {
  const tkc::CarFshEntry indexed{"pal", 4, 4, 0, 0, true, {}, 1, {{0, 0, 0, 0}, {40, 80, 120, 255}}};
  for (auto [bpp, written] : {std::pair{"565", false}, std::pair{"1555", true}}) {
    Composed c(std::string("[header]\nnumfiles=1\nnumtpages=1\n[tpage1.details]\nwidth=8\nheight=8\nbpp=") + bpp +
                   "\n[file1.details]\ntpage=1\n",
               {one_entry(indexed)});
    ASSERT_TRUE(c.compose().has_value());
    const auto p = c.pixel(0, 1, 1);
    // A blank page has alpha 0, so alpha alone tells whether the entry was drawn. The 4 x 4 entry
    // starts at (0, 0), so pixel (1, 1) lies inside it.
    EXPECT_EQ(p[3] != 0, written) << bpp;
  }
}

TEST(CarPages, MirroredEntriesDrawTwiceShiftedOnlyWhenTinted) {
  const char* ini =
      "[header]\nnumfiles=1\nnumtpages=1\n[tpage1.details]\nwidth=16\nheight=8\nbpp=1555\n"
      "[file1.details]\ntpage=1\nmirror=1\nmirroroffsetx=8\n";
  // Class 2 (always a plain copy): the mirror offset is not used.
  Composed flat(ini, {rgb565_entry(0, 0)});
  ASSERT_TRUE(flat.compose().has_value());
  EXPECT_NE(flat.pixel(0, 1, 1)[3], 0);
  // A copy shifted by 8 would cover columns 8 to 11, so column 9 tells whether the offset was
  // used.
  EXPECT_EQ(flat.pixel(0, 9, 1)[3], 0);
  // A tinted 32-bit entry on a 1555 page draws again at the offset.
  Composed tinted(ini, {one_entry({"body", 4, 4, 0, 0, false, {200, 0, 0, 200}, 1, {}})});
  ASSERT_TRUE(tinted.compose().has_value());
  EXPECT_NE(tinted.pixel(0, 1, 1)[3], 0);
  EXPECT_NE(tinted.pixel(0, 9, 1)[3], 0);
}

TEST(CarPages, EntrySectionsChooseEntriesForTheShowroomOrTheRace) {
  const char* ini =
      "[header]\nnumfiles=1\nnumtpages=1\n[tpage1.details]\nwidth=8\nheight=8\nbpp=32\n"
      "[file1.details]\ntpage=1\ntint=0\n[file1.race]\nfrontend=0\n";
  for (bool frontend : {false, true}) {
    Composed c(ini, {one_entry({"race", 4, 4, 0, 0, false, {7, 7, 7, 255}, 1, {}})}, frontend);
    ASSERT_TRUE(c.compose().has_value());
    // The section named after the entry restricts it with frontend=0: the race page shows its
    // value 7, and the showroom page stays at 0.
    EXPECT_EQ(c.pixel(0, 0, 0)[0], frontend ? 0 : 7);
  }
}

TEST(CarPages, BrokenEmbeddedDirectoryFailsNamingTheCrp) {
  // The fourth letter of the signature is wrong and the data ends after six bytes, so the
  // directory cannot be read. The message must carry the archive name that was handed to the
  // composition.
  Composed c("[header]\nnumfiles=1\nnumtpages=1\n[file1.details]\ntpage=1\n", {{'S', 'H', 'P', 'X', 0, 0}});
  auto r = c.compose();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("car.crp"), std::string::npos);
}

TEST(CarPages, PaletteWalkStopsOnALoopAndAtTheFileEnd) {
  // Block 0 leads 16 bytes on, block 16 leads back to block 0.
  kvq_testkit::ByteBuilder b;
  // The low byte of a block's first word is its type and the upper 24 bits are the signed distance
  // to the next block, so -16 leads backwards. Without a stop this walk would go round forever.
  b.u32(0x7B | (16u << 8)).zeros(12).u32(0x7B | (static_cast<std::uint32_t>(-16) << 8)).zeros(12);
  const auto loop = b.take();
  EXPECT_EQ(pg::find_entry_palette(loop, 0), std::nullopt);
  // A palette block whose colours run past the end keeps those at 0.
  kvq_testkit::ByteBuilder p;
  // The palette block follows at byte 16 and its colours begin at byte 32, where only one colour
  // of 4 bytes is left in the file.
  p.u32(0x7B | (16u << 8)).zeros(12).u32(0x2A).zeros(12).bytes({1, 2, 3, 4});
  const auto palette = pg::find_entry_palette(p.take(), 0);
  ASSERT_TRUE(palette.has_value());
  // The bytes 1, 2, 3, 4 are blue, green, red and alpha; in the result alpha takes the top byte,
  // followed by blue, green and red.
  EXPECT_EQ((*palette)[0], 0x04010203u);  // stored B, G, R, A
  EXPECT_EQ((*palette)[1], 0u);
  // An offset out of the file ends the walk.
  kvq_testkit::ByteBuilder far;
  // The next block would lie 4000 bytes on in a file of 16, so there is nothing to read and no
  // palette is found.
  far.u32(0x7B | (4000u << 8)).zeros(12);
  EXPECT_EQ(pg::find_entry_palette(far.take(), 0), std::nullopt);
}

}  // namespace

}  // namespace world_car_model_pages_test
