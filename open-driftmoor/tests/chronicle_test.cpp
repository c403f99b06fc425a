// The chronicle's slider range, icon slots, pages, picture names, logo text
// and drag, over icon sets written with the FSH test kit.
#include "open_driftmoor/app/chronicle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/state.hpp"

namespace chronicle_test {
namespace {

namespace ch = open_driftmoor::app::chronicle;
namespace tf = kvq_testkit::fsh;
using open_driftmoor::app::state::AppState;

// Feeds short lists of icon names and small archives built in memory or in a temporary folder to
// the chronicle functions, and compares what they derive. Names start with a two-digit year; they
// are grouped into slots, the slots and a slider position give the pages, and a page gives the
// picture file names. The later tests put the same steps behind an AppState, first with files on
// disk, then with a screen whose buttons and icons are refreshed. The drag test is arithmetic
// alone.
std::vector<std::uint8_t> shpi(const std::vector<std::pair<std::string, std::string>>& entries) {
  tf::ShpiFilePlan plan;
  for (const auto& [name, text] : entries) plan.entries.push_back({name, {tf::text_block(text)}, std::nullopt});
  return tf::write_shpi(plan).bytes;
}

std::vector<std::string> names(std::initializer_list<const char*> n) { return {n.begin(), n.end()}; }

TEST(Chronicle, FourEntriesOfFiftyMakeTwoSlotsAndASubPage) {
  const auto icons = names({"50pa", "50pb", "50pc", "50pd"});
  // Two icons of one year share a slot, so four give two: entries 0 and 1, then 2 and 3.
  const auto slots = ch::icon_slots(icons);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0], (ch::IconSlot{0, 0, 50, 0, 1}));
  EXPECT_EQ(slots[1], (ch::IconSlot{0, 1, 50, 2, 3}));
  // Position 0 stands for year 48, so a first icon of year 50 gives position 50 - 48 = 2.
  const auto [position, count] = ch::slider_range(icons, std::nullopt);
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(count, 49u);
  const auto pages = ch::pages(position, slots);
  // Year 50 has a second slot and so takes two pages before 51 follows; with a single slot, 51
  // would be the second page.
  EXPECT_EQ(pages[0], (ch::Page{50, 0}));
  EXPECT_EQ(pages[1], (ch::Page{50, 1}));
  EXPECT_EQ(pages[2], (ch::Page{51, 0}));
}

// With nothing stored, the position comes from the first icon's year, 52 - 48 = 4. A stored 400 is
// held at 48, the last of 49 positions, and names without a leading two-digit year fall back to 0.
TEST(Chronicle, RangesAndPages) {
  struct Case {
    const char* what;
    std::vector<std::string> icons;
    std::optional<std::uint32_t> stored;
    std::uint32_t position, count;
  };
  const Case cases[] = {
      {"no icon set", {}, std::nullopt, 0, 49},
      {"first year 52", names({"52pa", "60m1"}), std::nullopt, 4, 49},
      {"stored past the end", names({"52pa"}), 400, 48, 49},
      {"short and odd names", names({"5", "ab"}), std::nullopt, 0, 49},
  };
  for (const auto& c : cases) {
    const auto [p, n] = ch::slider_range(c.icons, c.stored);
    EXPECT_EQ(p, c.position) << c.what;
    EXPECT_EQ(n, c.count) << c.what;
  }
  // A year 00 is slot number 100, while its page is 00: no sub-page found.
  const auto slots = ch::icon_slots(names({"00pa", "00pb", "00pc"}));
  // Three icons still need two slots; the second holds the one left over.
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].number, 100u);
  // Position 52 is 48 + 52 = 100, which wraps to page 00.
  const auto pages = ch::pages(52, slots);
  EXPECT_EQ(pages[0], (ch::Page{0, 0}));
  EXPECT_EQ(pages[1], (ch::Page{1, 0}));
  // The year is cut to two digits, so 100 is written 00. The digit after it is the row counted
  // from 1, and sub-page 0 gives the letter a.
  EXPECT_EQ(ch::picture_names(ch::PictureKind::Picture, 'C', {100, 0})[0], "pC001a.fsh");
  // Index 3 is the fourth row, hence the 4 after year 48; sub-page 6 gives the letter e.
  EXPECT_EQ(ch::picture_names(ch::PictureKind::Movie, 'E', {48, 6})[3], "vE484e.fsh");
  EXPECT_EQ(ch::picture_kind("ChronicleMedia"), ch::PictureKind::Media);
  EXPECT_EQ(ch::picture_kind(std::nullopt), ch::PictureKind::Picture);
}

// A logo text is an optional sign, digits, then a name that may not be empty. The number is kept
// as unsigned 16 bits, so -5 becomes 65536 - 5 = 0xFFFB.
TEST(Chronicle, LogoText) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::uint16_t>> logo;
  };
  const Case cases[] = {
      {"-5AB", std::pair<std::string, std::uint16_t>{"AB", 0xFFFB}},
      {"+3X", std::pair<std::string, std::uint16_t>{"X", 3}},
      {"42Logo", std::pair<std::string, std::uint16_t>{"Logo", 42}},
      {"-5", std::nullopt},
      {"x5AB", std::nullopt},
      {"+AB", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ch::logo_from_text(c.text), c.logo) << c.text;
  EXPECT_FALSE(ch::logo_from_file(shpi({{"car0", "-5AB"}})));  // one entry: no logo
  // The first entry's text holds no number, so the logo can only have come from the second.
  EXPECT_EQ(ch::logo_from_file(shpi({{"car0", "x"}, {"car1", "-5AB"}})),
            (std::pair<std::string, std::uint16_t>{"AB", 0xFFFB}));
  // Three bytes are too few for an archive; the answer is no logo, not a failure.
  EXPECT_FALSE(ch::logo_from_file(std::vector<std::uint8_t>{1, 2, 3}));
}

// The names on disk differ in case on purpose: the lookup has to find them on a file system that
// tells upper case from lower.
TEST(Chronicle, FilesInTheChronFolder) {
  kvq_testkit::TempDir dir;
  dir.write("FEData/Chron/ICONSRACE.FSH", std::span<const std::uint8_t>(shpi({{"50pa", "Fifty"}, {"50pb", "b"}})));
  dir.write("FEData/Chron/pC501a.fsh", std::span<const std::uint8_t>(shpi({{"a", "b"}})));
  dir.write("FEData/Chron/pc502a.FSH", std::span<const std::uint8_t>(shpi({{"a", "b"}})));
  dir.write("FEData/Chron/pC504a.fsh", std::span<const std::uint8_t>(shpi({{"a", "b"}})));
  AppState app;
  app.game_data_root = dir.path();
  const ch::ChronicleView view;
  EXPECT_EQ(ch::chronicle_slider_range(app, view), (std::pair<std::uint32_t, std::uint32_t>{2, 49}));
  // Rows end at the first gap: 503 is absent, so pC504a.fsh is not listed although it exists. The
  // names come back as they were built, not as spelled on disk.
  EXPECT_EQ(ch::chronicle_rows(app, view), (std::vector<std::string>{"pC501a.fsh", "pC502a.fsh"}));
  // A model line whose icon set is not known reads nothing.
  ch::ChronicleView second;
  second.model_line = 2;
  EXPECT_TRUE(ch::chronicle_icon_slots(app, second).empty());
  std::array<ch::ModelLine, 4> lines{};
  lines[0] = {"ID_LINEONE", "iconsrace"};
  // The view's 1 reads the set named by lines[0], so the table starts one below the view's number.
  // Its two icons make one slot.
  EXPECT_EQ(ch::chronicle_icon_slots(app, ch::ChronicleView{1, std::nullopt, &lines}).size(), 1u);
}

// An icon set entry with a picture and an attached text.
std::vector<std::uint8_t> icons_with_pictures(const std::vector<std::pair<std::string, std::string>>& entries) {
  tf::ShpiFilePlan plan;
  for (const auto& [name, text] : entries) {
    // Two by two pixels at four bytes each make the 16 bytes.
    const std::vector<std::uint8_t> px(16, 7);
    plan.entries.push_back(
        {name, {tf::image_block_rgba(tf::PixelFormat::Argb32, 2, 2, px), tf::text_block(text)}, std::nullopt});
  }
  return tf::write_shpi(plan).bytes;
}

TEST(Chronicle, ModelButtonsAndIconsOfTheScreen) {
  kvq_testkit::TempDir dir;
  const auto icons = icons_with_pictures({{"50pa", "Fifty"}, {"50pb", "b"}});
  dir.write("FEData/Chron/iconsrace.fsh", std::span<const std::uint8_t>(icons));
  dir.write("FEData/Chron/pC501a.fsh", std::span<const std::uint8_t>(icons));
  // Both rounds expect the same entries and selection; only the loaded pictures depend on the
  // renderer.
  for (const bool renderer : {true, false}) {
    AppState app;
    app.game_data_root = dir.path();
    if (renderer) app.front = kvq_renderer::front::new_headless_front(640, 480);
    namespace lt = kvq_testkit::layout_text;
    // The order matters: the checks below find the elements by index, 0 for the button, 1 and 2
    // for the icons.
    const std::vector<lt::LayElement> elements{{"KVQ5.GOTOBUTTON", {{"name", "id_racemodel"}}},
                                               {"KVQ5.ChroniclePictureIcon", {{"number", "-3"}}},
                                               {"KVQ5.ChroniclePictureIcon", {{"number", "9"}}}};
    app.fe.fe_screen = kvq_game::layout::screen::make_screen(
        kvq_formats::lc::parse_lc_layout(lt::lay_script(elements)), nullptr, nullptr);
    auto& s = *app.fe.fe_screen;
    ch::refresh_model_buttons(app, ch::state_view(app));
    ch::refresh_chronicle_icons(app, ch::state_view(app));
    EXPECT_TRUE(s.selected.contains(0));  // the race line, names without case
    // Five pages from 1950, the first with its caption.
    ASSERT_EQ(s.shared_entries.size(), 5u);
    EXPECT_EQ(s.shared_entries[0].text, "Fifty");
    EXPECT_EQ(s.shared_entries[0].value, 50);
    // Year 51 has no icon in the set, so its page is listed with an empty caption.
    EXPECT_EQ(s.shared_entries[1].text, "");
    ASSERT_EQ(s.chronicle_entries.size(), 5u);
    EXPECT_EQ(s.chronicle_entries[0].year, 50);
    // Icon -3 shows row 0; one past the rows gets no picture; nothing loads without a renderer.
    if (renderer) {
      ASSERT_TRUE(s.element_pictures.contains(1));
      EXPECT_EQ(s.element_pictures.at(1).file, "pC501a.fsh");
      EXPECT_EQ(s.element_pictures.at(1).entry, 0u);
    } else {
      EXPECT_FALSE(s.element_pictures.contains(1));
    }
    EXPECT_FALSE(s.element_pictures.contains(2));
    // Another model line: the button is no longer selected.
    app.fe.model_line = 1;
    // The refresh has to take back an old selection as well as set a new one.
    ch::refresh_model_buttons(app, ch::state_view(app));
    EXPECT_FALSE(s.selected.contains(0));
  }
}

// The first argument is the position where the drag began, the last the one held now. Fifty pixels
// are just over half the travel of 96, which moves about 25 positions, from 10 to 35.
TEST(Chronicle, Drag) {
  // From x 100 at position 10 to x 150 over 49 positions and a travel of 96.
  EXPECT_EQ(ch::drag_position(10, 150, 100, 96.0f, 49, 10), 35u);
  // The result equals the position already held, so no change is reported.
  EXPECT_EQ(ch::drag_position(10, 150, 100, 96.0f, 49, 35), std::nullopt);
  // The distance between these two x values does not fit in 64 signed bits, yet the result must
  // stop at the last position, 49 - 1.
  EXPECT_EQ(ch::drag_position(10, INT64_MAX, INT64_MIN, 1.0f, 49, 0), 48u);  // held, never wraps
  EXPECT_EQ(ch::drag_position(10, -5000, 100, 96.0f, 49, 10), 0u);
  EXPECT_EQ(ch::drag_position(10, 150, 100, 0.0f, 49, 3), 10u);  // no travel: the start stays
  // With a single position 0 is the only answer, even for a travel that is not a number.
  EXPECT_EQ(ch::drag_position(10, 150, 100, NAN, 1, 3), 0u);
}

}  // namespace
}  // namespace chronicle_test
