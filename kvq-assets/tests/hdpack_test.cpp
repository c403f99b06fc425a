/*
 * Follows an HD texture pack from the folder search to the finished replacement image. A folder is
 * accepted by its pack.txt and file names, scanned into a set of relative paths, and then looked
 * up by sanitised keys; a file that is found must be the title texture's size times the pack's
 * scale before its pixels are used. Packs are written into temporary folders, and captured log
 * lines show that a refusal is reported once and that a missing file is not reported at all. The
 * process-wide pack keeps its first search result, so its test depends on running in a fresh
 * process.
 */
#include "kvq_assets/hdpack.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "kvq_testkit/png.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/log_capture.hpp"

using kvq_testkit::LogCapture;

namespace {

using namespace kvq_assets::hdpack;
using kvq_platform::env::Environment;
using kvq_testkit::TempDir;
namespace tk_hd = kvq_testkit::hdpack;
namespace fs = std::filesystem;

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) { return tk_hd::png_file(w, h); }

// ---- finding and indexing ----

TEST(HdPackFind, EnvironmentFolderAloneDecides) {
  // A good pack waits beside the executable, yet a set variable that names a folder without a pack
  // ends the search with no result: there is no fallback to the other candidates.
  TempDir d;
  tk_hd::write_hd_pack(d.path() / "exe" / "hd_textures", {.files = {{"a.png", png(4, 4)}}});
  fs::create_directories(d.path() / "notpack");
  const auto env = Environment::from_map({{"KVQ_HD_TEX_DIR", (d.path() / "notpack").native()}});
  EXPECT_FALSE(find_hd_pack(d.path() / "data", env, d.path() / "exe"));
  // Empty counts as unset.
  const auto empty = Environment::from_map({{"KVQ_HD_TEX_DIR", ""}});
  auto pack = find_hd_pack(d.path() / "data", empty, d.path() / "exe");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->dir, d.path() / "exe" / "hd_textures");
}

TEST(HdPackFind, CandidatesInOrderWithAndWithoutABundle) {
  const fs::path exe = "/x/Game.app/Contents/MacOS";
  const auto bundle = hd_pack_candidates("/data", exe);
  // The twelve paths are four base folders with three subfolders each, in the order hd_textures,
  // enhanced/hd_textures, remaster/hd_textures. The bases are the executable's folder, the folder
  // that holds the bundle, the data folder and the bundle's Resources, so index 7 is the second
  // subfolder of the third base.
  ASSERT_EQ(bundle.size(), 12u);
  EXPECT_EQ(bundle[0], exe / "hd_textures");
  EXPECT_EQ(bundle[3], fs::path("/x/hd_textures"));
  EXPECT_EQ(bundle[7], fs::path("/data/enhanced/hd_textures"));
  EXPECT_EQ(bundle[11], fs::path("/x/Game.app/Contents/Resources/remaster/hd_textures"));
  // A bundle needs a name before the dot and a lower-case .app. Otherwise only the executable's
  // folder and the data folder remain, 2 × 3 paths, and without an executable path just the data
  // folder's three.
  EXPECT_EQ(hd_pack_candidates("/data", fs::path("/x/.app/Contents/MacOS")).size(), 6u);
  EXPECT_EQ(hd_pack_candidates("/data", fs::path("/x/Game.APP/Contents/MacOS")).size(), 6u);
  EXPECT_EQ(hd_pack_candidates("/data", std::nullopt).size(), 3u);

  // The first candidate that is a pack wins; a rejected one is passed over.
  TempDir d;
  tk_hd::write_hd_pack(d.path() / "data" / "hd_textures",
                    {.pack_txt = "scale=2\n", .files = {{"a.png", png(4, 4)}}});
  tk_hd::write_hd_pack(d.path() / "data" / "remaster" / "hd_textures", {.files = {{"b.png", png(4, 4)}}});
  auto pack = find_hd_pack(d.path() / "data", Environment::from_map({}), std::nullopt);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->dir, d.path() / "data" / "remaster" / "hd_textures");
}

TEST(HdPackOpen, AcceptanceRules) {
  struct Case {
    const char* what;
    tk_hd::HdPackPlan plan;
    bool accepted;
  };
  // The first two cases have the same pack.txt and differ in in_x4: the scale of 2 is refused only
  // without it. A scale of 17, a word or a missing line does not refuse the pack but leaves the
  // scale at 4, whereas a missing pack.txt does refuse it. Several accepted files are empty, so
  // opening goes by the lower-case extensions .png and .ktx2 and not by the contents.
  const Case cases[] = {
      {"x4 with scale 2 inside", {.pack_txt = "scale=2\n", .in_x4 = true, .files = {{"a.png", png(4, 4)}}}, true},
      {"scale 2", {.pack_txt = "scale=2\n", .files = {{"a.png", png(4, 4)}}}, false},
      {"scale 17", {.pack_txt = "scale=17\n", .files = {{"a.png", {}}}}, true},
      {"not a number", {.pack_txt = "scale=four\n", .files = {{"a.png", {}}}}, true},
      {"no scale line", {.pack_txt = "name=x\n", .files = {{"a.ktx2", {}}}}, true},
      {"no pack.txt", {.pack_txt = std::nullopt, .files = {{"a.png", {}}}}, false},
      {"other extensions", {.files = {{"a.dds", {}}, {"b.pngx", {}}}}, false},
      {"upper-case extension", {.files = {{"a.PNG", {}}}}, false},
  };
  for (const Case& c : cases) {
    TempDir d;
    tk_hd::write_hd_pack(d.path(), c.plan);
    auto pack = open_hd_pack_dir(d.path());
    EXPECT_EQ(pack.has_value(), c.accepted) << c.what;
    if (pack) {
      EXPECT_EQ(pack->scale, 4u) << c.what;
    }
  }
  // A folder named pack.txt is not a pack.txt file.
  TempDir d;
  fs::create_directories(d.path() / "pack.txt");
  kvq_testkit::car::write_bytes(d.path() / "a.png", png(4, 4));
  EXPECT_FALSE(open_hd_pack_dir(d.path()));
}

TEST(HdPackScale, PackTxtLines) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  };
  // The first line with a usable number wins: 7 is taken before 3, and -6 is passed over for 8.
  // Blanks are allowed before the key and around the number, but not between the key and the
  // equals sign. 4294967296 is 2^32, one more than 32 bits hold, and a stray byte after the digits
  // spoils the number.
  const Case cases[] = {
      {"  scale=  7  \r\nscale=3", 7}, {"scale =5\n", std::nullopt}, {"scale=+6", 6},
      {"scale=-6\nscale=8\n", 8},      {"scale=4294967296\n", std::nullopt},
      {"x\r\n\tscale=9", 9},           {"scale=1\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.write("pack.txt", c.text);
    EXPECT_EQ(read_hd_pack_scale(d.path()), c.want) << c.text;
  }
  TempDir none;
  EXPECT_FALSE(read_hd_pack_scale(none.path()));
}

TEST(HdPackScan, DepthLimitAndSets) {
  TempDir d;
  std::string seven = "a/b/c/d/e/f/g";
  // A file seven folders down is still listed. The eighth folder is recorded by name, but its
  // contents are not, so out.png is missing while its folder is in dirs.
  kvq_testkit::car::write_bytes(d.path() / seven / "in.png", {});
  kvq_testkit::car::write_bytes(d.path() / (seven + "/h") / "out.png", {});
  auto pack = scan_hd_pack_dir(d.path());
  ASSERT_TRUE(pack);
  EXPECT_TRUE(pack->files.contains(seven + "/in.png"));
  EXPECT_FALSE(pack->files.contains(seven + "/h/out.png"));
  EXPECT_TRUE(pack->dirs.contains(seven + "/h"));
  EXPECT_TRUE(pack->dirs.contains("a"));
  // The root has to be a folder; a path to a file gives no pack.
  EXPECT_FALSE(scan_hd_pack_dir(d.path() / seven / "in.png"));
}

TEST(HdPackScan, FolderLinkingToItselfStopsWithOneWarning) {
  TempDir d;
  kvq_testkit::car::write_bytes(d.path() / "a.png", {});
  // Twelve links back to the folder: 12^8 listings without a stop.
  for (int i = 0; i < 12; ++i) fs::create_directory_symlink(d.path(), d.path() / ("l" + std::to_string(i)));
  LogCapture log;
  // The second argument bounds the walk. Reaching it keeps what was found so far and does not fail
  // the scan, so a.png is still there.
  auto pack = scan_hd_pack_dir(d.path(), 2000);
  ASSERT_TRUE(pack);
  EXPECT_TRUE(pack->files.contains("a.png"));
  EXPECT_GT(pack->files.size(), 100u);  // listed again below every link
  EXPECT_EQ(log.count({"WARN", "kvq_assets::hdpack", "HD texture pack walk stopped"}), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

// ---- keys ----

TEST(HdKeys, SanitisingAndForms) {
  // Blanks at both ends are dropped, letters are lowered, and bytes such as the space (hex 20) and
  // the dot (hex 2e) become a tilde with two hex digits. A name with nothing left becomes a single
  // tilde, so the key part is never empty.
  EXPECT_EQ(sanitize_hd_key("  Car Body.FSH \t"), "car~20body~2efsh");
  EXPECT_EQ(sanitize_hd_key("   "), "~");
  EXPECT_EQ(sanitize_hd_key("\xC3\xA9"), "~c3~a9");
  EXPECT_EQ(sanitize_hd_key("\xC3\x89"), "~c3~a9");  // lowered first
  // A texture name can never step out of its folder.
  EXPECT_EQ(sanitize_hd_key("../x"), "~2e~2e~2fx");
  EXPECT_EQ(sanitize_hd_key("a\\b"), "a~5cb");
  // The entry number is padded to three digits but never cut: 5 gives 005 and 1234 stays whole.
  // The flag picks damage_l for true and damage_d for false.
  EXPECT_EQ(hd_key_car_damage("Racer", true, 5, "Door"), "car/racer/damage_l/005_door");
  EXPECT_EQ(hd_key_car_damage("Racer", false, 1234, "Door"), "car/racer/damage_d/1234_door");
  EXPECT_EQ(hd_key_car("Racer", 2, "0001"), "car/racer/f2/0001");
  EXPECT_EQ(hd_key_car_global("Global", "Tyre"), "carglobal/global/tyre");
  EXPECT_EQ(hd_key_sky("Dusk", "Sun"), "sky/dusk/sun");
  EXPECT_EQ(hd_key_track("Harbour", "Wall"), "track/harbour/wall");
}

TEST(HdKeys, FindPrefersKtx2AndMatchesExactly) {
  // The pack is filled in by hand, so the lookup is tested against the set of names alone.
  HdPack pack;
  pack.dir = "/pack";
  pack.files = {"track/t/wall.png", "track/t/wall.ktx2", "track/t/road.png", "track/t/Sky.png"};
  EXPECT_EQ(hd_find_file(pack, "track/t/wall"), (HdFile{"/pack/track/t/wall.ktx2", HdFormat::Ktx2}));
  EXPECT_EQ(hd_find_file(pack, "track/t/road"), (HdFile{"/pack/track/t/road.png", HdFormat::Png}));
  // Matching is case-sensitive, and sanitised keys are lower-case, so a pack file with a capital
  // letter in its name is not reached by them.
  EXPECT_FALSE(hd_find_file(pack, "track/t/sky"));
  EXPECT_FALSE(hd_find_file(HdPack{}, "track/t/wall"));
}

// ---- replacement images ----

struct PackFixture {
  // The folder is declared before the pack, so it is created first and removed last, and the
  // pack's paths stay valid for the life of the fixture.
  TempDir d;
  HdPack pack;
  explicit PackFixture(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
    tk_hd::write_hd_pack(d.path(), {.files = std::move(files)});
    // The result is dereferenced without a check, so the files handed in must add up to a pack
    // that opens; at least one .png or .ktx2 name is needed.
    pack = *open_hd_pack_dir(d.path());
  }
};

TEST(HdReplace, SizeCheckAndAlpha) {
  kvq_testkit::png::PngOptions cut;
  cut.truncate = 60;
  PackFixture f({{"track/t/good.png", tk_hd::png_file(256, 128, 77)},
                 {"track/t/narrow.png", png(255, 128)},
                 {"track/t/cut.png", kvq_testkit::png::write_png(256, 128, kvq_testkit::png::gradient_rgba(256, 128), cut)}});
  // The title is 64 × 32 and the pack's scale is 4, so the only accepted size is 256 × 128.
  const std::vector<std::uint8_t> title(64 * 32 * 4, 255);  // opaque
  LogCapture log;
  auto good = hd_replace_texture(f.pack, "track/t/good", title, 64, 32);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->width, 256u);
  EXPECT_EQ(good->pixels[3], 255);  // alpha 77 follows the opaque title texture
  EXPECT_EQ(good->pixels[4], 1);    // colour untouched
  EXPECT_TRUE(log.lines().empty());

  EXPECT_FALSE(hd_replace_texture(f.pack, "track/t/narrow", title, 64, 32));
  EXPECT_EQ(log.count({"WARN", "kvq_assets::hdpack",
                       "HD texture has the wrong size: the original is used (ENHANCEMENT E41)",
                       "key=\"track/t/narrow\"", "got=255x128", "want=256x128"}),
            1u);
  EXPECT_FALSE(hd_replace_texture(f.pack, "track/t/cut", title, 64, 32));
  EXPECT_EQ(log.count({"WARN", "HD texture unreadable: the original is used (ENHANCEMENT E41)",
                       "key=\"track/t/cut\""}),
            1u);
  // A key without a file is the normal case and stays silent: the log still holds only the two
  // warnings from above.
  EXPECT_FALSE(hd_replace_texture(f.pack, "track/t/absent", title, 64, 32));
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(HdReplace, HugeHeaderIsRefusedBeforeDecoding) {
  kvq_testkit::png::PngOptions huge;
  // The real picture is 4 × 4, exactly what a 1 × 1 title asks for, so the refusal shows that the
  // size is taken from the header. Decoding at the claimed size would need 2^62 bytes.
  huge.header_width = 1u << 30;
  huge.header_height = 1u << 30;
  PackFixture f({{"k.png", kvq_testkit::png::write_png(4, 4, kvq_testkit::png::gradient_rgba(4, 4), huge)}});
  LogCapture log;
  const std::vector<std::uint8_t> title(4, 255);
  EXPECT_FALSE(hd_replace_texture(f.pack, "k", title, 1, 1));
  EXPECT_EQ(log.count({"wrong size", "got=1073741824x1073741824", "want=4x4"}), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

// The size check passes, but the file's pixel data cannot fill a picture
// that large: refused as unreadable before the picture is allocated.
TEST(HdReplace, RightSizeOverTooLittleDataAllocatesNothing) {
  kvq_testkit::png::PngOptions claim;
  // 2048 is 512 × 4, so the claimed size matches the title and the size check lets the file
  // through.
  claim.header_width = 2048;
  claim.header_height = 2048;
  // 578 bytes: enough for 16 MiB at 32 RGBA bytes a file byte times deflate's
  // ratio, far too few for the rows the header claims.
  PackFixture f({{"k.png", kvq_testkit::png::write_png(4, 30, kvq_testkit::png::gradient_rgba(4, 30), claim)}});
  LogCapture log;
  const std::vector<std::uint8_t> title(512 * 512 * 4, 255);
  // Read the counter only after the pack and the title exist: the title alone is 512 × 512 × 4
  // bytes, which is the whole 1 MiB limit. The claimed picture would take 16 MiB.
  const std::uint64_t before = kvq_testkit::allocated_bytes();
  EXPECT_FALSE(hd_replace_texture(f.pack, "k", title, 512, 512));
  EXPECT_LT(kvq_testkit::allocated_bytes() - before, 1u << 20);
  EXPECT_EQ(log.count({"HD texture unreadable: the original is used (ENHANCEMENT E41)", "key=\"k\""}), 1u);
}

TEST(HdTwin, Ktx2KeptCompressedOrDecodedAndPngConformed) {
  PackFixture f({{"t/a.ktx2", tk_hd::ktx2_file(16, 8, 3)},
                 {"t/a.png", png(16, 8)},
                 {"t/b.png", tk_hd::png_file(16, 8, 200)},
                 {"t/bad.ktx2", {'K', 'T', 'X'}}});
  const std::vector<std::uint8_t> title(4 * 2 * 4, 0);  // all alpha 0: two-level
  // The key has both a .ktx2 and a .png file, and the KTX2 one is used. The last argument asks for
  // its BC7 blocks to be kept; with false the same three levels come back as RGBA.
  auto kept = load_hd_twin(f.pack, "t/a", title, 4, 2, true);
  ASSERT_TRUE(kept);
  const auto* bc7 = std::get_if<HdTwinBc7>(&*kept);
  ASSERT_TRUE(bc7);
  EXPECT_EQ(bc7->texture.levels.size(), 3u);
  auto decoded = load_hd_twin(f.pack, "t/a", title, 4, 2, false);
  ASSERT_TRUE(decoded);
  const auto* levels = std::get_if<HdTwinRgbaLevels>(&*decoded);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->levels.size(), 3u);
  EXPECT_EQ(levels->levels[0].size(), 16u * 8 * 4);
  EXPECT_NE(levels->levels[0][3], 255);  // KTX2 twins keep their own alpha
  auto rgba = load_hd_twin(f.pack, "t/b", title, 4, 2, false);
  ASSERT_TRUE(rgba);
  // The title's alpha is 0 throughout, which is the two-level profile, so 200 lies above the cut
  // at 128 and becomes 255.
  EXPECT_EQ(std::get<HdTwinRgba>(*rgba).image.pixels[3], 255);  // 200 → 255 in a cut-out
  LogCapture log;
  EXPECT_FALSE(load_hd_twin(f.pack, "t/bad", title, 4, 2, true));
  EXPECT_EQ(log.count({"HD texture unreadable", "key=\"t/bad\""}), 1u);
}

TEST(HdDamage, FlaggedPagesGrowFromThePackOrByRepetition) {
  PackFixture f({{"car/racer/damage_d/001_0001.png", png(8, 8)}});
  // The centre_x value doubles as the index into the flags passed below. A page has 2 × 2 pixels
  // whose bytes count up from 1, so a copied pixel can be recognised by its first byte, and a
  // second level that enlarging has to drop.
  auto page = [](std::uint16_t flag, std::uint64_t index, std::string name) {
    kvq_assets::car::CarPageImage p;
    p.entry_name = std::move(name);
    p.entry_index = index;
    p.centre_x = flag;
    p.size = {2, 2};
    p.position = {3, 4};
    p.levels = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {9}};
    return p;
  };
  std::vector<kvq_assets::car::CarPageImage> pages = {page(0, 1, "0001"), page(1, 2, "0002"),
                                                       page(5, 3, "0003"), page(2, 4, "0004")};
  // The pages are moved into the call, so a copy is kept to compare the untouched ones with.
  const auto before = pages;
  auto out = attach_hd_car_damage_pages(std::move(pages), {true, true, false}, "Racer", false, f.pack);
  ASSERT_EQ(out.size(), 4u);
  // From the pack.
  EXPECT_EQ(out[0].levels.size(), 1u);
  EXPECT_EQ(out[0].levels[0].size(), 8u * 8 * 4);
  EXPECT_EQ(out[0].size, (std::array<std::uint32_t, 2>{8, 8}));
  // The position grows with the page, or it would land elsewhere on the enlarged texture: (3, 4)
  // times 4 is (12, 16).
  EXPECT_EQ(out[0].position, (std::array<std::uint32_t, 2>{12, 16}));
  // By repetition: the top-left 4 × 4 block repeats the first pixel.
  ASSERT_EQ(out[1].levels.size(), 1u);
  const auto& big = out[1].levels[0];
  ASSERT_EQ(big.size(), 8u * 8 * 4);
  for (std::size_t y = 0; y < 4; ++y) {
    for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(big[(y * 8 + x) * 4], 1);
  }
  // Pixel (4, 0) starts the block of the second source pixel, first byte 5, and pixel (0, 4) that
  // of the third, first byte 9.
  EXPECT_EQ(big[(0 * 8 + 4) * 4], 5);
  EXPECT_EQ(big[(4 * 8 + 0) * 4], 9);
  // Beyond the flags, or not flagged: unchanged.
  EXPECT_EQ(out[2], before[2]);
  EXPECT_EQ(out[3], before[3]);
  // Four times these sides no longer fits in 32 bits, so enlarging must give no result.
  EXPECT_FALSE(enlarge_by_repetition(big, 0xFFFFFFFFu, 0xFFFFFFFFu, 4));
}

}  // namespace

namespace {

TEST(HdReplace, Ktx2TopLevelIsConformedToTheTitleAlpha) {
  PackFixture f({{"k.ktx2", tk_hd::ktx2_file(8, 4, 2)}});
  const std::vector<std::uint8_t> opaque(2 * 1 * 4, 255);
  // Here the KTX2 picture takes on the title's alpha, unlike the twins above, which keep their
  // own. The size check uses the top level, 8 × 4 for a 2 × 1 title.
  auto image = hd_replace_texture(f.pack, "k", opaque, 2, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 8u);
  EXPECT_EQ(image->pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(image->pixels[3], 255);
  LogCapture log;
  EXPECT_FALSE(hd_replace_texture(f.pack, "k", opaque, 4, 1));
  EXPECT_EQ(log.count({"wrong size", "got=8x4", "want=16x4"}), 1u);
}

// The process-wide pack is searched once; later folders are ignored. (Each
// test runs in its own process.)
TEST(HdGlobalPack, SearchedOnceAndLogged) {
  // A set variable decides the search alone, so the folder made below would never be looked at.
  if (Environment::process().get_nonempty("KVQ_HD_TEX_DIR")) GTEST_SKIP() << "KVQ_HD_TEX_DIR is set";
  TempDir d;
  tk_hd::write_hd_pack(d.path() / "hd_textures", {.files = {{"a.png", png(4, 4)}}});
  LogCapture log;
  const auto& first = global_hd_pack(d.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dir, d.path() / "hd_textures");
  EXPECT_EQ(log.count({"INFO", "kvq_assets::hdpack", "HD texture pack (ENHANCEMENT E41)", "scale=4"}), 1u);
  TempDir other;
  // The same address shows that the stored result is returned and no second search is made; the
  // unchanged line count shows that it is not logged again either.
  EXPECT_EQ(&global_hd_pack(other.path()), &first);
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
