/*
 * Tests the car loading code: the file set and its fallbacks, sim and AI records, style sections,
 * texture pages, damage, colours and decals. Folder tests fill a CarFolderPlan, write it to a
 * temporary directory and load it back, while pixel tests build pages in memory and compare exact
 * bytes. The helpers make inputs whose origin can be read off the result, such as a red value that
 * marks a file or a glyph width that marks a character. Where log lines are counted, the
 * LogCapture has to exist before the load.
 */
#include "kvq_assets/car.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/sharing.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/log_capture.hpp"

using kvq_testkit::LogCapture;

namespace {

using namespace kvq_assets::car;
using kvq_assets::AssetError;
using kvq_assets::GameDataRoot;
using kvq_testkit::TempDir;
namespace tk = kvq_testkit::car;
namespace ini = kvq_formats::ini;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A page file with a single entry in one flat colour. The red value is a marker that tells which
// file a loaded texture came from.
std::vector<std::uint8_t> pages(std::uint8_t red) {
  tk::PageEntry e;
  e.fill = {red, 0, 0, 255};
  return tk::page_fsh(std::span<const tk::PageEntry>(&e, 1));
}

// ---- file set ----

TEST(CarFiles, NamesMatchWithoutCaseAndNoTextureFilesGiveEmptyLists) {
  TempDir d;
  tk::CarFolderPlan plan;
  // The names on disk differ in case from the "car" asked for, in the stem as well as the
  // extension, so an exact comparison would find neither file on a case-sensitive file system.
  plan.crp_file = "CAR.CRP";
  plan.tpg_file = "car.TPG";
  const fs::path folder = tk::write_car_folder(d.path(), plan);
  auto car = load_car_files(folder, "car");
  ASSERT_TRUE(car) << car.error().message();
  EXPECT_EQ(car->name, "car");
  EXPECT_EQ(car->folder, folder);
  EXPECT_TRUE(car->d_textures->empty());
  // Compares the pointers, not the contents: both members have to share one empty list.
  EXPECT_EQ(car->d_textures, car->l_textures);
  EXPECT_EQ(car->style, 0u);
  EXPECT_FALSE(car->plate);
  EXPECT_TRUE(car->switch_overrides.empty());
  // A fresh car reads the style1 section.
  EXPECT_EQ(read_car_style(car->tpg, car->style + 1).name, "Plain");
}

TEST(CarFiles, DAndLStandInForEachOther) {
  const auto d_file = pages(1), l_file = pages(2);
  // Begins with the letters of a page file but ends after five bytes. It stands for a file that is
  // present yet fails to parse, which is a different case from an absent one.
  const std::vector<std::uint8_t> broken = {'S', 'H', 'P', 'I', 1};
  struct Case {
    std::optional<std::vector<std::uint8_t>> d, l;
    std::uint8_t d_red, l_red;
    bool shared;
  };
  const Case cases[] = {
      {d_file, l_file, 1, 2, false},
      {d_file, std::nullopt, 1, 1, true},
      {std::nullopt, l_file, 2, 2, true},
      {broken, l_file, 2, 2, true},  // a malformed D is dropped silently
  };
  for (const Case& c : cases) {
    TempDir d;
    tk::CarFolderPlan plan;
    plan.d_fsh = c.d;
    plan.l_fsh = c.l;
    LogCapture log;
    tk::write_car_folder(d.path(), plan);
    auto car = load_car_by_name(GameDataRoot{d.path()}, "car");
    ASSERT_TRUE(car) << car.error().message();
    ASSERT_EQ(car->d_textures->size(), 1u);
    ASSERT_EQ(car->l_textures->size(), 1u);
    EXPECT_EQ(car->d_textures->front().levels[0][0], c.d_red);
    EXPECT_EQ(car->l_textures->front().levels[0][0], c.l_red);
    // Checks identity again: when one file stands in for the other, both members point at the same
    // list, so the pixels are held once.
    EXPECT_EQ(car->d_textures == car->l_textures, c.shared);
    EXPECT_EQ(log.count({"kvq_assets"}), 0u);
  }
}

TEST(CarFiles, RequiredFilesAndBrokenGeometry) {
  {
    TempDir d;
    tk::CarFolderPlan plan;
    // The plan otherwise describes a complete car, so resetting one member isolates one missing
    // file, and the error has to name exactly that file.
    plan.tpg.reset();
    const fs::path folder = tk::write_car_folder(d.path(), plan);
    auto car = load_car_files(folder, "car");
    ASSERT_FALSE(car);
    EXPECT_EQ(car.error(), AssetError::missing_file(folder, "car.tpg"));
  }
  {
    TempDir d;
    tk::CarFolderPlan plan;
    plan.crp.reset();
    const fs::path folder = tk::write_car_folder(d.path(), plan);
    EXPECT_EQ(load_car_files(folder, "car").error(), AssetError::missing_file(folder, "car.crp"));
  }
  {
    TempDir d;
    tk::CarFolderPlan plan;
    // The file exists but is no geometry, so the error must be a Format one that carries the full
    // path, not a MissingFile.
    plan.crp = bytes_of("not a crp file at all");
    const fs::path folder = tk::write_car_folder(d.path(), plan);
    auto car = load_car_files(folder, "car");
    ASSERT_FALSE(car);
    ASSERT_TRUE(car.error().is<AssetError::Format>());
    EXPECT_EQ(car.error().as<AssetError::Format>()->path, folder / "car.crp");
  }
}

TEST(CarFiles, PackedGeometryAndInvalidUtf8StyleFileLoad) {
  TempDir d;
  tk::CarFolderPlan plan;
  plan.pack_crp = true;
  // The literal is split because a hex escape swallows every hex digit that follows: without the
  // break, the B would become part of the escape after \xFF.
  plan.tpg = std::string("[style1]\nname=A\xFF" "B\n");
  const fs::path folder = tk::write_car_folder(d.path(), plan);
  auto car = load_car_files(folder, "car");
  ASSERT_TRUE(car) << car.error().message();
  // The loaded bytes equal the plain geometry, so code that reads crp_bytes does not need to know
  // that the file was packed.
  EXPECT_EQ(car->crp_bytes, tk::minimal_car_crp());
  // 0xFF can never occur in UTF-8. It is replaced by U+FFFD, whose encoding is EF BF BD, instead
  // of failing the load.
  EXPECT_EQ(read_car_style(car->tpg, 1).name, "A\xEF\xBF\xBD" "B");
}

TEST(CarFiles, NamesCannotLeaveTheCarFolder) {
  TempDir d;
  const fs::path folder = tk::write_car_folder(d.path(), {});
  // A complete car one folder up, reachable only through "..".
  tk::write_bytes(d.path() / "GameData" / "x.crp", tk::minimal_car_crp());
  tk::write_bytes(d.path() / "GameData" / "x.tpg", bytes_of("[style1]\n"));
  // Both slash styles are tried, and an absolute name too, because joining an absolute path with
  // the path operator discards the folder on its left. All three have to look like a car that does
  // not exist.
  for (std::string_view name : {"../x", "..\\x", "/etc/x"}) {
    auto car = load_car_files(folder, name);
    ASSERT_FALSE(car) << name;
    EXPECT_TRUE(car.error().is<AssetError::MissingFile>()) << name;
  }
}

TEST(CarFiles, TwinsReloadWithTheirDressing) {
  TempDir d;
  const fs::path folder = tk::write_car_folder(d.path(), {});
  auto car = load_car_files(folder, "car");
  ASSERT_TRUE(car);
  *car = set_switch_overrides(std::move(*car), {{1, 2, -3}});
  car->plate = CarPlate{{'A', 'B'}, 7};
  car->style = 3;
  car->variant = 5;
  car->variant_alt = true;
  car->no_hd = true;
  car->switch_58 = 9;
  const CarFilesRequest request = car_files_request(*car);
  auto twin = load_car_for_twins(request);
  ASSERT_TRUE(twin);
  EXPECT_EQ(car_files_request(*twin), request);
  // The request comparison above cannot notice a field that car_files_request itself leaves out,
  // so the overrides are also checked on the reloaded car.
  EXPECT_EQ(twin->switch_overrides, (std::vector<SwitchOverride>{{1, 2, -3}}));
}

TEST(CarRecords, SimFallsBackToDefaultWithOneWarning) {
  TempDir d;
  tk::CarFolderPlan plan;
  auto sim = kvq_testkit::sim_record();
  // The text marks the source: only default.sim holds "fallback", so reading it back proves that
  // this file was parsed for the unknown car.
  kvq_testkit::poke_text(sim, 0, "fallback");
  plan.default_sim = sim.take();
  tk::write_car_folder(d.path(), plan);
  const GameDataRoot root{d.path()};
  LogCapture log;
  auto record = load_car_sim_data(root, "racer");
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->name, "fallback");
  EXPECT_EQ(log.count({"WARN", "kvq_assets::car", "no such .sim; falling back to default.sim (0x49C7D4)",
                       "variant=\"racer\""}),
            1u);
  // The count above checks the wording of the warning; this one rules out any further line beside
  // it.
  EXPECT_EQ(log.lines().size(), 1u);

  TempDir empty;
  tk::write_car_folder(empty.path(), {});
  // With both files absent the error names default.sim, the last one tried. The AI record below
  // differs and names the car's own file.
  auto missing = load_car_sim_data(GameDataRoot{empty.path()}, "racer");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            AssetError::missing_file(empty.path() / "GameData/Simulation/CarData", "default.sim"));
}

TEST(CarRecords, AisFallsBackSilentlyAndNamesTheCarsOwnFile) {
  TempDir d;
  tk::CarFolderPlan plan;
  plan.default_ais = kvq_testkit::ais_record().take();
  tk::write_car_folder(d.path(), plan);
  LogCapture log;
  EXPECT_TRUE(load_ai_car_data(GameDataRoot{d.path()}, "racer"));
  EXPECT_TRUE(log.lines().empty());

  TempDir empty;
  tk::write_car_folder(empty.path(), {});
  auto missing = load_ai_car_data(GameDataRoot{empty.path()}, "racer");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            AssetError::missing_file(empty.path() / "GameData/Simulation/AICarData", "racer.ais"));

  // A found file that does not parse is an error; default.ais is not tried.
  TempDir bad;
  // The plan still holds a good default.ais, so a loader that fell back here would succeed and
  // hide the broken file.
  plan.ais = bytes_of("short");
  tk::write_car_folder(bad.path(), plan);
  auto broken = load_ai_car_data(GameDataRoot{bad.path()}, "car");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<AssetError::Format>());
}

// ---- styles ----

ini::IniFile tpg(std::string_view text) { return ini::parse_ini(text); }

TEST(CarStyle, ReadsSwitchesAndAbsentStyle) {
  const auto file = tpg(
      "[style2]\nname=Sport\ncount=4\n"
      "type1=3\ngeometry1=12\n"
      "type2=5\ntexture2=7\n"
      "type3=9\ngeometry3=-1\n"  // negative geometry, no texture key: texture switch 0
      "type4=4294967297\ngeometry4=4294967308\n");  // both cut to 32 bits
  // The type is the value to store, the geometry or texture key the switch to store it in.
  // 4294967297 is 2^32 + 1 and is cut to 1; 4294967308 is 2^32 + 12 and is cut to 12. Entry 4
  // therefore overwrites the 3 that entry 1 had put in geometry switch 12.
  const CarStyle s = read_car_style(file, 2);
  EXPECT_EQ(s.name, "Sport");
  EXPECT_EQ(s.geometry_switches, (std::map<std::uint32_t, std::int32_t>{{12, 1}}));
  EXPECT_EQ(s.texture_switches, (std::map<std::uint32_t, std::int32_t>{{0, 9}, {7, 5}}));
  EXPECT_EQ(s.testdrive, 2);

  const CarStyle none = read_car_style(file, 1);
  EXPECT_EQ(none, CarStyle{});
  // A switch that was never set reads as 0.
  EXPECT_EQ(switch_value(none.geometry_switches, 12), 0);
}

TEST(CarStyle, HugeCountVisitsOnlyTheEntriesThatMatter) {
  const auto t0 = std::chrono::steady_clock::now();
  // Entries beyond the last key reset texture switch 0, however many there are.
  const std::string keys = "type1=2\ngeometry1=3\ntype2=4\ntexture2=0\n";
  const CarStyle s = read_car_style(tpg("[style1]\ncount=1000000000000\n" + keys), 1);
  // Entry 2 puts 4 into texture switch 0. Entry 3 has no keys, so it counts as type 0 for texture
  // switch 0 and replaces the 4 with 0.
  EXPECT_EQ(s.texture_switches, (std::map<std::uint32_t, std::int32_t>{{0, 0}}));
  EXPECT_EQ(s.geometry_switches, (std::map<std::uint32_t, std::int32_t>{{3, 2}}));
  // Up to count only: with count 2 the reset never comes.
  EXPECT_EQ(read_car_style(tpg("[style1]\ncount=2\n" + keys), 1).texture_switches.at(0), 4);

  const auto section = tpg("[s]\ncount=1000000000000\ntype1=1\ngeometry1=2\n");
  CarStyle style;
  style.geometry_switches[2] = 5;
  style.texture_switches[0] = 1;
  // One matching entry would be enough, but there is none: entry 1 wants geometry switch 2 at 1
  // and finds 5, and the entries without keys want texture switch 0 at 0 and find 1.
  EXPECT_FALSE(car_section_applies(style, *section.section("s")));
  style.texture_switches[0] = 0;  // entry 2 onwards now match
  EXPECT_TRUE(car_section_applies(style, *section.section("s")));
  // A loop over 10^12 entries could not end within a second, so the limit catches any return to
  // visiting them one by one.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

  // Entry 1 comes first, then each number that has a key and the number after it: 3 and 7 give 3,
  // 4, 7, 8. The number after a key stands for the run of entries without keys that starts there.
  EXPECT_EQ(style_entries_to_visit(*tpg("[s]\ntype3=1\nTEXTURE7=2\ntype07=1\n").section("s"), 1000),
            (std::vector<std::int64_t>{1, 3, 4, 7, 8}));
  EXPECT_TRUE(style_entries_to_visit(*tpg("[s]\ntype3=1\n").section("s"), 0).empty());
  // The largest 64-bit number has no successor, so it has to be listed alone; adding one would
  // overflow.
  EXPECT_EQ(style_entries_to_visit(*tpg("[s]\ntype9223372036854775807=1\n").section("s"),
                                   std::numeric_limits<std::int64_t>::max()),
            (std::vector<std::int64_t>{1, std::numeric_limits<std::int64_t>::max()}));
}

TEST(CarStyle, SectionRules) {
  CarStyle base;
  // The entry cases are matched against this state. The second applies through its entry 2
  // although entry 1 asks for 1, the third has only the failing entry, and count=0 asks for
  // nothing.
  base.geometry_switches[4] = 2;
  struct Case {
    const char* section;
    bool frontend, night;
    std::uint8_t testdrive;
    bool applies;
  };
  // With testdrive at 2, a section saying testdrive=0 applies and one saying 1 does not; at 1 it
  // is the other way round. The last case shows that the frontend key need not be exactly 1.
  const Case cases[] = {
      {"count=0\n", false, false, 2, true},
      {"count=2\ntype1=1\ngeometry1=4\ntype2=2\ngeometry2=4\n", false, false, 2, true},
      {"count=1\ntype1=1\ngeometry1=4\n", false, false, 2, false},
      {"testdrive=0\n", false, false, 2, true},
      {"testdrive=1\n", false, false, 2, false},
      {"testdrive=1\n", false, false, 1, true},
      {"testdrive=0\n", false, false, 1, false},
      {"night=1\n", true, false, 2, true},  // the front end ignores night
      {"night=1\n", false, false, 2, false},
      {"night=1\n", false, true, 2, true},
      {"frontend=1\n", false, false, 2, false},
      {"frontend=5\n", true, false, 2, true},
  };
  for (const Case& c : cases) {
    CarStyle s = base;
    s.frontend = c.frontend;
    s.night = c.night;
    s.testdrive = c.testdrive;
    const auto file = tpg(std::string("[x]\n") + c.section);
    EXPECT_EQ(car_section_applies(s, *file.section("x")), c.applies) << c.section;
  }
}

TEST(CarStyle, FixedSwitches) {
  CarStyle s;
  s.geometry_switches[37] = 3;
  remap_car_switch_37(s, false);
  EXPECT_EQ(s.geometry_switches[41], 5);
  // The index operator inserts 0 for a missing key, so this would also pass if switch 37 had been
  // erased. The map comparison below is stricter.
  EXPECT_EQ(s.geometry_switches[37], 0);
  CarStyle t;
  remap_car_switch_37(t, true);
  // Equality covers the keys, so both switches have to be stored with an explicit 0 even though
  // neither was set before.
  EXPECT_EQ(t.geometry_switches, (std::map<std::uint32_t, std::int32_t>{{37, 0}, {41, 0}}));

  struct Case {
    std::uint32_t index;
    bool plain, alt;
    std::map<std::uint32_t, std::int32_t> want;
  };
  const Case cases[] = {
      {5, false, false, {{9, 8}, {43, 4}, {56, 2}}},
      {0, false, false, {{9, 2}, {43, 2}, {56, 1}}},
      {3, true, true, {{9, 0}}},
      {8, false, true, {{9, 1}, {43, 1}}},
      {2, false, true, {{9, 1}, {43, 1}, {56, 2}}},
      {6, false, true, {{9, 6}, {43, 3}, {56, 1}}},
  };
  for (const Case& c : cases) {
    CarStyle style;
    set_car_switches_by_index(style, c.index, c.plain, c.alt);
    // Comparing whole maps also checks what must stay unset: index 3 with both flags on writes
    // switch 9 alone, and index 8 leaves out switch 56.
    EXPECT_EQ(style.geometry_switches, c.want) << c.index;
  }
}

TEST(CarStyle, DriverCamera) {
  EXPECT_FALSE(read_driver_camera(tpg("[style1]\n"), 0));
  // Two numbers are too few for a position, and there is no line for style 0 to take its place.
  EXPECT_FALSE(read_driver_camera(tpg("[header]\ndrivercampos=1,2\n"), 0));
  // The position for style 0 makes up for the short general one, and its fourth number is ignored.
  // A missing rotation reads as zeros.
  EXPECT_EQ(read_driver_camera(tpg("[header]\ndrivercampos=1,2\ndrivercamposstyle0=4,5,6,7\n"), 0),
            (DriverCamera{{4, 5, 6}, {0, 0, 0}}));
  // The position given for style 1 must not leak into style 0, so the general one is used.
  EXPECT_EQ(read_driver_camera(tpg("[header]\ndrivercampos=1,2,3\ndrivercamposstyle1=4,5,6\n"
                                   "drivercamrot=0.5,0,1\n"),
                               0),
            (DriverCamera{{1, 2, 3}, {0.5f, 0, 1}}));
}

// ---- texture pages ----

TEST(CarPages, LoadsDigitEntriesInTheTitlesOrder) {
  TempDir d;
  std::vector<tk::PageEntry> entries(5);
  entries[0].name = "0003";
  entries[1].name = "0001";
  entries[2].name = "0001";
  entries[3].name = "0100";  // not a page
  entries[4].name = "00a1";  // not a page
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].fill.r = static_cast<std::uint8_t>(i);
    // With equal centre words the pages have to keep their file order: 0003 stays ahead of 0001,
    // so names play no part in the sorting.
    entries[i].centre_x = 7;
    entries[i].x = 0xF005;  // masked to 12 bits
  }
  tk::CarFolderPlan plan;
  plan.l_fsh = tk::page_fsh(entries);
  tk::write_car_folder(d.path(), plan);
  auto loaded = load_car_texture_pages(GameDataRoot{d.path()}, "car", true);
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_EQ(loaded->size(), 3u);
  EXPECT_EQ((*loaded)[0].entry_name, "0003");
  EXPECT_EQ((*loaded)[0].page, 3);
  EXPECT_EQ((*loaded)[1].entry_index, 1u);
  EXPECT_EQ((*loaded)[2].entry_index, 2u);
  EXPECT_EQ((*loaded)[0].position[0], 5u);
  EXPECT_EQ((*loaded)[0].size, (std::array<std::uint32_t, 2>{4, 4}));

  // Signed centre words sort as unsigned 32-bit values of their extension.
  entries.resize(3);
  entries[0].centre_x = 0xFFFF;  // -1: sorts last
  entries[1].centre_x = 2;
  entries[2].centre_x = 1;
  plan.l_fsh.reset();
  plan.d_fsh = tk::page_fsh(entries);
  TempDir e;
  tk::write_car_folder(e.path(), plan);
  auto sorted = load_car_texture_pages(GameDataRoot{e.path()}, "car", false);
  ASSERT_TRUE(sorted);
  ASSERT_EQ(sorted->size(), 3u);
  // The centre words extend to 0xFFFFFFFF, 2 and 1, so the entries come out in the order 2, 1, 0.
  EXPECT_EQ((*sorted)[0].entry_index, 2u);
  EXPECT_EQ((*sorted)[2].centre_x_signed, -1);
  // A car without page files gives an empty list, not an error.
  EXPECT_TRUE(load_car_texture_pages(GameDataRoot{e.path()}, "other", false)->empty());
}

TEST(CarPages, EntriesSharingOneImageAreBoundedByTheFile) {
  const auto block = kvq_testkit::sharing::shpi_packed_image_block(0x40);
  // 64 page entries all naming one packed 256 x 256 image: decoded one by
  // one they would keep 16 MB live from a file of under 2 KB.
  const auto shared = kvq_testkit::sharing::shpi_page_sharing(64, block);
  ASSERT_LT(shared.size(), 2048u);
  TempDir d;
  const std::string_view bytes(reinterpret_cast<const char*>(shared.data()), shared.size());
  d.write("carD.fsh", bytes);
  auto pages = load_car_texture_pages_in(d.path(), "car", false);
  ASSERT_TRUE(pages) << pages.error().message();
  std::size_t kept = 0;
  for (const auto& page : *pages) {
    for (const auto& level : page.levels) kept += level.size();
  }
  // One page of 256 × 256 × 4 = 262144 bytes is kept, and the other 63 are left out without
  // failing the load.
  EXPECT_EQ(pages->size(), 1u);
  EXPECT_LE(kept, 256u * 256 * 4);

  // The same image named once decodes whole.
  auto honest = decode_car_texture_pages("carD.fsh", kvq_testkit::sharing::shpi_page_sharing(1, block));
  // The counterpart to the limit: a small file that expands to 262144 bytes only once must not be
  // refused.
  ASSERT_TRUE(honest);
  ASSERT_EQ(honest->size(), 1u);
  EXPECT_EQ((*honest)[0].size, (std::array<std::uint32_t, 2>{256, 256}));
  EXPECT_EQ((*honest)[0].levels.at(0), std::vector<std::uint8_t>(256 * 256 * 4, 0x40));
}

// Red tells the band apart: band 8 has 90 and band 17 has 180, and green and blue are the same in
// all 18.
BandColours test_bands() {
  BandColours b;
  for (std::size_t i = 0; i < 18; ++i) b.bands[i] = {static_cast<std::uint8_t>((i + 1) * 10), 200, 100};
  return b;
}

TEST(CarPages, TintBands) {
  const BandColours bands = test_bands();
  struct Case {
    std::uint8_t alpha;
    std::array<std::uint8_t, 4> want;
  };
  // Alpha 13 and 140 select a band, and the pixel's red of 128 shades all three channels: 128 ×
  // 180 / 256 = 90, 128 × 200 / 256 = 100, 128 × 100 / 256 = 50. The other four alphas select
  // none, and their pixels pass unchanged.
  const Case cases[] = {
      {0, {128, 1, 2, 0}},     {127, {128, 1, 2, 127}}, {128, {128, 1, 2, 128}},
      {255, {128, 1, 2, 255}}, {13, {90, 100, 50, 255}},  // band 17
      {140, {45, 100, 50, 255}},                          // band 8
  };
  for (const Case& c : cases) {
    const CarPageDescriptor desc{kKind32, 2, 2, 0};
    auto set = alloc_car_texture_pages(1, std::span(&desc, 1));
    ASSERT_TRUE(set);
    const std::vector<std::uint8_t> px = {128, 1, 2, c.alpha};
    copy_texture_page_block(*set, 0, 1, 1, RgbaView{px, 1, 1}, 1, bands);
    EXPECT_TRUE(set->used[0]);
    // The pixel was written at (1, 1) of a page two wide, so it starts at byte (1 × 2 + 1) × 4 =
    // 12.
    const auto& out = *set->pages[0].pixels;
    EXPECT_EQ((std::array<std::uint8_t, 4>{out[12], out[13], out[14], out[15]}), c.want) << int(c.alpha);
  }
}

TEST(CarPages, ScaledWritesClipAndUnusedPagesLoseTheirPixels) {
  const CarPageDescriptor descs[] = {{kKind32, 2, 2, 11}, {kKind565, 2, 2, 12}, {kKind1555, 1, 1, 13}};
  auto set = alloc_car_texture_pages(4, descs);
  ASSERT_TRUE(set);
  // The first argument of the allocation multiplies the title's page size: 2 × 4 = 8.
  EXPECT_EQ(set->pages[0].width, 8u);
  EXPECT_EQ(set->pages[0].pixels->size(), 8u * 8 * 4);
  // A 3 × 3 image at (-1, -1) in title units: only its part on the page lands.
  const std::vector<std::uint8_t> px(3 * 3 * 4, 200);
  copy_texture_page_block(*set, 1, 0, 0, RgbaView{px, 3, 3}, 2, {});
  copy_texture_page_block(*set, 1, -1, -1, RgbaView{px, 3, 3}, 2, {});
  const auto& p1 = *set->pages[1].pixels;
  EXPECT_EQ(p1[3], 255);  // alpha forced on 565 pages
  // The image is not enlarged with the page: placed at (0, 0) it covers pixels 0 to 2 each way, so
  // (3, 3) stays empty and (2, 2) is its last pixel.
  EXPECT_EQ(p1[(3 * 8 + 3) * 4], 0);
  EXPECT_EQ(p1[(2 * 8 + 2) * 4], 200);
  // Mode 0 writes nothing to a 565 page.
  CarPage& page565 = set->pages[1];
  const auto before = *page565.pixels;
  blit_tinted_rgba(page565, 5, 5, RgbaView{px, 3, 3}, 0, {});
  EXPECT_EQ(*page565.pixels, before);
  const std::vector<std::uint8_t> records = {1, 2, 3};
  auto out = filter_car_texture_pages(std::move(*set), records, 3);
  // Pages 0 and 2 were never written to. They stay in the list without pixels, so indexes keep
  // their meaning and page 2 still has its tag.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FALSE(out[0].pixels);
  EXPECT_TRUE(out[1].pixels);
  EXPECT_EQ(out[1].stamp, 2);
  EXPECT_EQ(out[2].tag, 13);
  // A page whose size overflows is refused, not wrapped.
  const CarPageDescriptor huge{kKind32, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  EXPECT_FALSE(alloc_car_texture_pages(4, std::span(&huge, 1)));
}

TEST(CarPages, BlitKindsAndPrecision) {
  const std::vector<std::uint8_t> px = {0xAB, 0xAB, 0xAB, 0xAB};
  struct Case {
    std::uint32_t kind, mode;
    std::array<std::uint8_t, 4> want;
  };
  // Each channel is cut to its bit depth and widened by repeating its top bits. 0xAB in four bits
  // is 0xA and returns as 0xAA; in five bits it is 21 and returns as 168 + 5 = 0xAD; in six bits
  // it is 42 and returns as 168 + 2 = 0xAA.
  const Case cases[] = {
      {kKind4444, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
      {kKind565, 2, {0xAD, 0xAA, 0xAD, 255}},
      {kKind1555, 0, {0xAD, 0xAD, 0xAD, 255}},
      {kKind32, 0, {0xAB, 0xAB, 0xAB, 0xAB}},
  };
  for (const Case& c : cases) {
    CarPage page{std::vector<std::uint8_t>(4, 0), c.kind, 1, 1, 0, 0};
    blit_tinted_rgba(page, 0, 0, RgbaView{px, 1, 1}, c.mode, {});
    const auto& o = *page.pixels;
    EXPECT_EQ((std::array<std::uint8_t, 4>{o[0], o[1], o[2], o[3]}), c.want) << c.kind;
  }
  // 1555, mode 2: alpha from all four channels.
  CarPage p1555{std::vector<std::uint8_t>(4, 0), kKind1555, 1, 1, 0, 0};
  // Red 8 is the smallest value that survives the cut to five bits. Mode 2 therefore makes the
  // pixel opaque, while mode 0 goes by its alpha of 0.
  const std::vector<std::uint8_t> no_alpha = {8, 0, 0, 0};
  blit_tinted_rgba(p1555, 0, 0, RgbaView{no_alpha, 1, 1}, 2, {});
  EXPECT_EQ((*p1555.pixels)[3], 255);
  blit_tinted_rgba(p1555, 0, 0, RgbaView{no_alpha, 1, 1}, 0, {});
  EXPECT_EQ((*p1555.pixels)[3], 0);

  EXPECT_EQ(convert_pixel_to_argb(kKind1555, 0), 0u);
  // An alpha of 1 is already enough to switch the single alpha bit on, which widens to 0xFF.
  EXPECT_EQ(convert_pixel_to_argb(kKind1555, 0x01000000u), 0xFF000000u);
  EXPECT_EQ(convert_pixel_to_argb(kKind4444, 0xABABABABu), 0xAAAAAAAAu);
  EXPECT_EQ(convert_pixel_to_argb(kKind565, 0x00ABABABu), 0xFFADAAADu);
  EXPECT_EQ(convert_pixel_to_argb(kKind32, 0x12345678u), 0x12345678u);

  // A returned view may point into this buffer, so it has to be read before the next call reuses
  // it.
  std::vector<std::uint8_t> scratch;
  CarPage p32{std::vector<std::uint8_t>{0xAB, 0x10, 0xFF, 0x0F}, kKind32, 1, 1, 0, 0};
  // Even a 32-bit page is read at four bits a channel here: 0x10 becomes 0x11 and 0x0F becomes
  // 0x00.
  auto view = page_pixels_at_title_precision(p32, scratch);
  EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()),
            (std::vector<std::uint8_t>{0xAA, 0x11, 0xFF, 0x00}));
  // 7, 3 and 7 all vanish in 5, 6 and 5 bits, and the black that remains becomes transparent. The
  // second pixel keeps some red and is opaque. The stored alpha of 99 counts for neither.
  CarPage p565{std::vector<std::uint8_t>{7, 3, 7, 99, 0xAB, 3, 7, 99}, kKind565, 2, 1, 0, 0};
  view = page_pixels_at_title_precision(p565, scratch);
  EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0xAD, 0, 0, 255}));
  CarPage p4444{std::vector<std::uint8_t>{1, 2, 3, 4}, kKind4444, 1, 1, 0, 0};
  // The same address shows that a 4444 page is handed back without a copy, so this view depends on
  // the page and not on scratch.
  EXPECT_EQ(page_pixels_at_title_precision(p4444, scratch).data(), p4444.pixels->data());
}

TEST(CarPages, DamageThresholdAndBlend) {
  DamageRecord damage;
  damage.images.push_back(DamageImage{{0xAB, 0xAB, 0xAB, 0xAB}, 1, 1});
  damage.width = damage.height = 1;
  damage.threshold = 0.5f;
  CarPage page{std::vector<std::uint8_t>(4, 0), kKind4444, 1, 1, 0, 0};
  // The level equals the threshold, and it has to exceed it before anything is painted.
  paint_damage_texture(page, damage, 0.5f);
  EXPECT_EQ(*page.pixels, std::vector<std::uint8_t>(4, 0));
  paint_damage_texture(page, damage, 0.6f);
  EXPECT_EQ(*page.pixels, std::vector<std::uint8_t>(4, 0xAA));

  // Blend at full strength (level 80: k capped at 255) on a 32-bit page.
  damage.threshold = 0;
  damage.images[0].pixels = {200, 100, 0, 255};
  CarPage p32{std::vector<std::uint8_t>{50, 50, 50, 10}, kKind32, 1, 1, 0, 0};
  // Divisions drop the remainder, so green is 255 × 100 / 256 = 99. The result's alpha is 255, not
  // the page's 10.
  paint_damage_texture(p32, damage, 80.0f);
  // a = 254: 50 × 1 / 256 = 0 plus 255 × 200 / 256 = 199.
  EXPECT_EQ(*p32.pixels, (std::vector<std::uint8_t>{199, 99, 0, 255}));
  paint_damage_texture(p32, damage, 0.0f);  // no level: nothing
  EXPECT_EQ((*p32.pixels)[0], 199);
}

TEST(CarPages, UnpackEntryBounds) {
  // Entry 0 compressed with no block size, entry 1 plain.
  kvq_testkit::fsh::ShpiFilePlan plan;
  std::vector<std::uint8_t> idx(4 * 2, 5);
  auto packed = kvq_testkit::fsh::compressed(
      kvq_testkit::fsh::image_block(kvq_testkit::fsh::PixelFormat::Indexed8, 4, 2, idx));
  packed.next = 0;
  plan.entries.push_back({"0000", {packed}, std::nullopt});
  plan.entries.push_back({"0001", {kvq_testkit::fsh::image_block(kvq_testkit::fsh::PixelFormat::Indexed8, 4, 2, idx)},
                          std::nullopt});
  const auto file = kvq_testkit::fsh::write_shpi(plan).bytes;
  auto dir = kvq_formats::fsh::parse_shpi_directory(file);
  ASSERT_TRUE(dir);
  // Entry 0 has no size of its own, so its end comes from the next sorted offset, the value that
  // the shifted directory below changes.
  EXPECT_EQ(unpack_car_entry(*dir, file, file.size(), 0), idx);
  EXPECT_EQ(unpack_car_entry(*dir, file, file.size(), 1), idx);
  EXPECT_FALSE(unpack_car_entry(*dir, file, file.size(), 2));
  // One byte less cuts into the last image. The result has to be empty, not a shortened image.
  EXPECT_FALSE(unpack_car_entry(*dir, file, file.size() - 1, 1));
  // Entry 0 told to end before its own header ends: no bytes, no wrap.
  auto shifted = *dir;
  shifted.sorted_offsets = {shifted.entries[0].offset, shifted.entries[0].offset + 8};
  EXPECT_FALSE(unpack_car_entry(shifted, file, file.size(), 0));

  // The palette has 255 colours, so index 255 is the first one outside. It gives a plain 0 that
  // skips the conversion, which would otherwise have set its lowest bit.
  std::array<std::uint32_t, 255> palette{};
  palette[5] = 0x11223344;
  const std::vector<std::uint8_t> indices = {5, 255};
  EXPECT_EQ(expand_indexed_image(palette, indices, [](std::uint32_t c) { return c | 1u; }),
            (std::vector<std::uint32_t>{0x11223345, 0}));
}

// ---- colours and decals ----

kvq_formats::career::CarDbEntry db_entry(std::size_t paints, std::size_t interiors) {
  // Red holds ten times the set number and the other channels the row, 1 to 3, so a picked colour
  // shows which set and row it came from. Interiors carry their index in red and 9 elsewhere.
  kvq_formats::career::CarDbEntry e;
  for (std::size_t i = 0; i < paints; ++i) {
    kvq_formats::career::PaintSet p;
    const auto v = static_cast<std::uint8_t>(i * 10);
    p.rgb = {{{v, 1, 1}, {v, 2, 2}, {v, 3, 3}}};
    e.paint_sets.push_back(p);
  }
  for (std::size_t i = 0; i < interiors; ++i) e.interior_colours.push_back({static_cast<std::uint8_t>(i), 9, 9});
  return e;
}

TEST(CarColours, PickAndOverride) {
  const Rgb red{212, 16, 16};
  EXPECT_EQ(pick_car_colours(db_entry(0, 0), 3, 0, 0, 0, 1), (CarColours{1, red, red, red, red}));
  // Paint index 3 of 3 entries wraps to 0; interior index 2 of 2 keeps entry 0.
  const CarColours c = pick_car_colours(db_entry(3, 2), 3, 2, 1, 2, 0);
  // Each colour has its own row: the body is row 1 of set 0, stripe1 row 2 of set 1 and stripe2
  // row 3 of set 2.
  EXPECT_EQ(c, (CarColours{0, {0, 1, 1}, {10, 2, 2}, {20, 3, 3}, {0, 9, 9}}));
  // Without interior colours the interior takes the body colour of the chosen paint set, not the
  // fixed red.
  EXPECT_EQ(pick_car_colours(db_entry(2, 0), 1, 0, 0, 0, 0).interior, (Rgb{10, 1, 1}));
  ColourOverrides o;
  o.body = 0x123456;
  o.stripe2 = 0xFF0000;
  const CarColours d = apply_colour_overrides(c, o);
  EXPECT_EQ(d.body, (Rgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(d.stripe2, (Rgb{255, 0, 0}));
  EXPECT_EQ(d.stripe1, c.stripe1);
}

TEST(CarColours, PackageBands) {
  CarColours c{1, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  // Every call gets a fresh directory, so no earlier ini can be found. The lambda holds c by
  // reference and leaves the last package number in it.
  auto bands = [&](std::optional<std::string> ini, std::uint32_t package) {
    TempDir d;
    tk::CarFolderPlan plan;
    plan.packages_ini = std::move(ini);
    tk::write_car_folder(d.path(), plan);
    c.package = package;
    return read_car_packages_ini(c, GameDataRoot{d.path()});
  };
  BandColours all_body;
  all_body.bands.fill(c.body);
  EXPECT_EQ(bands(std::nullopt, 0), all_body);
  // Packages count from 0, so 2 is already outside a count of 2 and every band falls back to the
  // body colour.
  EXPECT_EQ(bands("[header]\ncount=2\n", 2), all_body);
  EXPECT_EQ(bands("[header]\ncount=2\n\xFF", 0), all_body);  // not UTF-8: no file

  BandColours defaults = all_body;
  defaults.bands[14] = defaults.bands[15] = c.interior;
  // Package 1 belongs to section package2. A valid package gives bands 14 and 15 the interior
  // colour, with or without its section.
  EXPECT_EQ(bands("[header]\ncount=2\n[package2]\n", 1), defaults);
  EXPECT_EQ(bands("[header]\ncount=2\n", 1), defaults);  // section absent

  // Values outside the range land at its ends: 7 gives the interior and -2 the body. Band 14 has a
  // key that replaces its default, and band 15 keeps the interior.
  const BandColours b = bands("[header]\ncount=1\n[package1]\nband5=7\nband6=-2\nband7=1\nband14=2\n", 0);
  EXPECT_EQ(b.bands[5], c.interior);
  EXPECT_EQ(b.bands[6], c.body);
  EXPECT_EQ(b.bands[7], c.stripe1);
  EXPECT_EQ(b.bands[14], c.stripe2);
  EXPECT_EQ(b.bands[15], c.interior);
}

// A font whose glyph for each code is (code % 8 + 1) pixels wide, one high,
// fully covered, so a drawn text shows which glyphs it used.
std::vector<std::uint8_t> font_file(std::initializer_list<std::uint16_t> codes) {
  std::vector<kvq_testkit::FntGlyph> glyphs;
  std::int8_t x = 0;
  for (std::uint16_t code : codes) {
    // The digit 0 has code 48 and gets width 1, 7 has code 55 and gets 8, and A has code 65 and
    // gets 2. The advance is one more than the width, so glyphs never overlap and the pixel count
    // is the sum of the widths.
    const auto w = static_cast<std::uint8_t>(code % 8 + 1);
    glyphs.push_back({code, w, 1, 0, 0, static_cast<std::int8_t>(w + 1), 0, 0});
    x = static_cast<std::int8_t>(x + w);
  }
  // Eight bytes cover 16 × 1 pixels, which is four bits for each, all set.
  kvq_testkit::FntAtlas atlas{16, 1, std::vector<std::uint8_t>(8, 0xFF)};
  return kvq_testkit::fntf_font(glyphs, atlas);
}

// Drawn pixels and the colour of the first.
struct Drawn {
  std::size_t count = 0;
  std::array<std::uint8_t, 4> first{};
};
// Goes by alpha, so black text counts as drawn. This works only on a page that started out with
// all bytes zero.
Drawn drawn(const CarPage& page) {
  Drawn d;
  const auto& px = *page.pixels;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] == 0) continue;
    if (d.count++ == 0) d.first = {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  return d;
}

TEST(CarDecals, TextsNumbersAndColours) {
  TempDir d;
  tk::CarFolderPlan plan;
  // Stored in upper case although the tests ask for license.ffn, so the font is also looked up
  // without regard to case.
  plan.extra.push_back({"LICENSE.FFN", font_file({'A', 'B', '4', '5', '6', '7', '8', 0x80, ' '})});
  plan.extra.push_back({"racedecal.ffn", font_file({'0', '1', '2', '7'})});
  tk::write_car_folder(d.path(), plan);
  const GameDataRoot root{d.path()};
  const DecalPlacement place{{0, 0, 64, 4}, {0, 4, 64, 4}, {0, 8, 64, 8}};
  auto page = [] { return CarPage{std::vector<std::uint8_t>(64 * 16 * 4, 0), kKind32, 64, 16, 0, 0}; };
  const auto keys = [](std::string_view text) { return *ini::parse_ini(text).section("k"); };

  // Race number 7 is drawn as 07: glyph widths 1 + 8.
  struct Case {
    int number;
    Rgb body;
    std::size_t pixels;
    std::uint8_t text;
  };
  // 12 draws widths 2 + 3 = 5. The body colour decides the colour of the digits: black for the
  // first car, white for the second.
  const Case cases[] = {{7, {200, 10, 10}, 9, 0}, {12, {189, 189, 189}, 5, 255}};
  for (const Case& c : cases) {
    CarPage p = page();
    CarColours colours;
    colours.body = c.body;
    read_car_decals(p, root, CarPlate{{}, c.number}, keys("[k]\nracedecal=1\n"), place, colours);
    const Drawn got = drawn(p);
    EXPECT_EQ(got.count, c.pixels) << c.number;
    EXPECT_EQ(got.first, (std::array<std::uint8_t, 4>{c.text, c.text, c.text, 255})) << c.number;
  }

  // A lower-case plate draws the upper-case glyphs: A (2) + B (3); no plate
  // draws neither the plate nor the number.
  CarPage p = page();
  read_car_decals(p, root, CarPlate{{'a', 'b'}, 1}, keys("[k]\nlicense=1\n"), place, {});
  EXPECT_EQ(drawn(p).count, 5u);
  CarPage none = page();
  read_car_decals(none, root, std::nullopt, keys("[k]\nlicense=1\nracedecal=1\n"), place, {});
  EXPECT_EQ(drawn(none).count, 0u);
  // The flyer needs no plate: 4 5 6 7 8 7 give 5 + 6 + 7 + 8 + 1 + 8.
  CarPage flyer = page();
  read_car_decals(flyer, root, std::nullopt, keys("[k]\nflyer=1\nlicense=0\n"), place, {});
  EXPECT_EQ(drawn(flyer).count, 35u);

  // The euro sign draws the glyph of code 0x80 (1 pixel); a missing font
  // draws nothing.
  CarPage euro = page();
  // The three bytes are one UTF-8 character. Windows-1252 has the euro sign at 0x80, a code that
  // this font contains.
  draw_car_decal_text(euro, root, "license.ffn", "\xE2\x82\xAC", {0, 0, 64, 4},
                      DecalColours{0xFF000000u, 0, 0xFF000000u}, false);
  EXPECT_EQ(drawn(euro).count, 1u);
  draw_car_decal_text(euro, root, "nofont.ffn", "AB", {0, 0, 64, 4}, DecalColours{0xFF000000u, 0, 0},
                      false);
  // The page was not cleared, so the 1 is the euro glyph from before and the missing font added
  // nothing.
  EXPECT_EQ(drawn(euro).count, 1u);
}

TEST(CarDecals, CentredAndClipped) {
  auto font = kvq_formats::fnt::parse_fntf_font(font_file({'A'}));  // 2 × 1
  ASSERT_TRUE(font);
  CarPage page{std::vector<std::uint8_t>(8 * 4 * 4, 0), kKind32, 8, 4, 0, 0};
  draw_decal_text_with_font(page, *font, "A", {0, 0, 8, 4}, DecalColours{0xFF112233u, 0, 0}, false);
  // Box: 0 to max(pen 3, right edge 2) = 3 wide, 1 high: x = 2.5 → 3, y = 1.5 → 2.
  const auto& px = *page.pixels;
  // Row 2, column 3 of a page eight wide starts at byte 76. The colour word holds alpha, red,
  // green and blue from the top, while the page stores red first and alpha last.
  const std::size_t at = (2 * 8 + 3) * 4;
  EXPECT_EQ((std::array<std::uint8_t, 4>{px[at], px[at + 1], px[at + 2], px[at + 3]}),
            (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0xFF}));
  EXPECT_EQ(drawn(page).count, 2u);
  // Off the page: nothing written, nothing read outside.
  CarPage edge{std::vector<std::uint8_t>(8 * 4 * 4, 0), kKind32, 8, 4, 0, 0};
  // A box without size at (8, 3) centres the text at x = 8 - 1.5 = 6.5, rounded to 7, and y = 3 -
  // 0.5 = 2.5, rounded to 3. The glyph covers columns 7 and 8, and only 7 is on the page.
  draw_decal_text_with_font(edge, *font, "A", {8, 3, 0, 0}, DecalColours{0xFF112233u, 0, 0}, false);
  EXPECT_EQ(drawn(edge).count, 1u);
}

}  // namespace
