/*
 * Checks the career screens, the text-mode menu and the key handling through the texts, positions,
 * colours and session changes they produce. Page functions draw into a recording sink in place of
 * glyph layout, so a test compares strings without a GPU or a real font. Key functions change the
 * session directly, and the next draw or a field check shows the effect. Most career tests start
 * from a fixture with a small catalogue, whose display order differs from its storage order, and
 * then alter it before acting. The menu tests at the end wrap the session in a shared pointer, as
 * the program's menus use it.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_formats/fnt.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/career_ui/event_page.hpp"
#include "open_driftmoor/career_ui/keys.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/screen.hpp"
#include "open_driftmoor/career_ui/summary.hpp"
#include "open_driftmoor/career_ui/text_menu.hpp"
#include "career_session_fixture.hpp"

namespace career_screens_test {
namespace {

namespace cu = open_driftmoor::career_ui;
namespace kf = kvq_formats::career;
using open_driftmoor::app::race_setup::MenuFont;
using open_driftmoor::app::race_setup::RaceSetupState;

// Every text as the glyph layout would get it.
struct Call {
  std::string text;
  float x = 0, y = 0, h = 0;
  cu::Rgba colour{};
};
// Stands in for the sink that lays out glyphs, and keeps the calls in drawing order so that tests
// can check order as well as content.
struct Recorder final : cu::TextSink {
  std::vector<Call> calls;
  void text(std::string_view t, float x, float y, float h, const cu::Rgba& c) override {
    calls.push_back({std::string(t), x, y, h, c});
  }
  // Gives the first text with this prefix, or null. The pointer leads into this recorder's list,
  // so it is good only while the recorder lives and nothing more is drawn into it.
  const Call* starting(std::string_view prefix) const {
    for (const auto& c : calls)
      if (c.text.starts_with(prefix)) return &c;
    return nullptr;
  }
  bool contains(std::string_view part) const {
    return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.text.find(part) != std::string::npos; });
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.text);
    return out;
  }
};

void expect_at(const Call* c, float x, float y, float h, const cu::Rgba& colour, const std::string& what) {
  // A failed ASSERT leaves this helper but not the calling test, so a caller that goes on to use
  // the pointer has to test it for null itself.
  ASSERT_NE(c, nullptr) << what;
  EXPECT_NEAR(c->x, x, 1e-6) << what;
  EXPECT_NEAR(c->y, y, 1e-6) << what;
  EXPECT_NEAR(c->h, h, 1e-6) << what;
  EXPECT_EQ(c->colour, colour) << what;
}

kf::CarDbEntry car(std::uint16_t id, std::string name, std::size_t paints, bool sim = true) {
  kf::CarDbEntry c;
  c.car_id = id;
  c.name = std::move(name);
  // An empty variant_key means no simulation data, which keeps the car from being raced. The wide
  // year range and the fixed price keep it on sale in the tests' years.
  c.variant_key = sim ? "sim" : "";
  c.first_year = 1950;
  c.last_year = 2100;
  c.price = 1000;
  for (std::size_t i = 0; i < paints; ++i) {
    kf::PaintSet p;
    // The red value tells the paints apart: paint 1 has 10, paint 2 has 20 and paint 3 has 30.
    p.rgb[0] = {static_cast<std::uint8_t>(10 * (i + 1)), 51, 255};
    c.paint_sets.push_back(p);
  }
  return c;
}

kf::TournamentEvent event(std::uint16_t track, std::uint32_t prize, std::uint32_t bonus, std::uint16_t laps = 3) {
  kf::TournamentEvent e;
  e.word_0 = track;
  e.word_2 = laps;
  // Spreads the prize over four bytes, low byte first: 2000 is 0x7D0 and becomes D0 07 00 00.
  for (int k = 0; k < 4; ++k) e.raw_8[k] = static_cast<std::uint8_t>(prize >> (8 * k));
  e.word_40 = bonus;
  return e;
}

kf::TournamentRecord tournament(std::uint16_t id, std::uint8_t era, bool club, std::uint32_t name_id,
                                std::size_t events) {
  kf::TournamentRecord t;
  t.word_0 = id;
  t.type_column = era;
  t.type_row = club;
  t.word_220 = name_id;
  // The subtitle's text id is taken as the one after the name's, so texts are registered in pairs
  // such as 1000 and 1001.
  t.word_272 = name_id + 1;
  t.word_232 = 700;
  t.eligible_cars = {1, 2};
  // Prizes go up by one per event (2000, 2001 and so on), so a line that shows the wrong event can
  // be recognised by its amount. All events use track 5.
  for (std::size_t e = 0; e < events; ++e) t.events.push_back(event(5, 2000 + static_cast<std::uint32_t>(e), 300));
  return t;
}

kf::PartRecord part(std::uint16_t id, std::uint32_t name_id, std::uint32_t price, std::uint16_t year) {
  kf::PartRecord p;
  p.part_id = id;
  p.word_4 = name_id;
  p.name = "Car 1";
  p.part_type = 1;
  p.first_year = year;
  p.word_92 = price;
  return p;
}

// A session: track 5 "ALPS", cars 1 (sim, fits parts 40, 41) and 2 (no
// sim data) and 3 (dealer only), era tournaments 10 and 11, club events 20
// (Golden) and 21, string texts for the eras and names.
struct Fixture : open_driftmoor::testing::CareerSessionFixture {
  Fixture() {
    auto& c = s.catalogues;
    auto& texts = c.texts.fe_texts;
    texts = {{521, "CLASSIC ERA"}, {522, "GOLDEN ERA"}, {523, "MODERN ERA"}, {100, "ALPS"},
             {1000, "Spring Cup"}, {1001, "four rounds"}, {1010, "Summer Cup"}, {1011, "hot"},
             {1020, "Club Day"},  {1021, "for fun"},     {1030, "Finale"},     {1031, "the end"},
             {4000, "Carb"},      {4001, "Pipe"}};
    add_track(5, "alps", 100);
    c.cars = {car(1, "Roadster", 2), car(2, "Coupe", 1, false), car(3, "Saloon", 1)};
    c.cars[0].part_ids = {40, 41};
    // Tournament 11 is stored before 10, yet the screen lists 10 first. That is why tests reach
    // the default selection through tournaments[1] and not tournaments[0].
    c.tournaments = {tournament(11, 0, false, 1010, 2), tournament(10, 0, false, 1000, 3),
                     tournament(20, 1, true, 1020, 1), tournament(21, 0, true, 1020, 1)};
    c.tournaments[0].eligible_cars = {1, 2, 3};
    c.parts = {part(40, 4000, 1000, 1950), part(41, 4001, 200, 1950)};
    // Builds the part index from the list above. A test that adds parts later has to call this
    // again.
    kvq_game::career::catalogues::index_parts(c);
  }
  // Appends a car without parts, asking price or offer, so the order of the calls is the garage
  // index.
  void own(std::uint16_t id) {
    kvq_game::career::record::OwnedCar c;
    c.car_id = id;
    s.career.garage.push_back(c);
  }
  // Draws into a new recorder, so nothing from an earlier draw can satisfy a check. Row 0 is the
  // event, 1 the car and 2 the part.
  Recorder page(bool focus = true, std::uint8_t row = 0) const {
    Recorder r;
    cu::career_screen(s, cu::CareerRows{focus, row}, r);
    return r;
  }
};

// ---------------------------------------------------------------- text menu

struct MenuSetup {
  RaceSetupState st;
  // The menu draws nothing without a font or, in the race modes, without an offered car. An empty
  // font object is enough here, because the recorder never measures glyphs.
  MenuSetup() {
    st.menu_font = MenuFont{"menu", std::make_shared<kvq_game::text::FeFont>()};
    st.tracks = {"alps", "coast"};
    st.offered_cars = {car(1, "Roadster", 3)};
  }
  // The career may be null. The career modes then print that their tables are unavailable.
  Recorder draw(const cu::CareerSession* career = nullptr) const {
    Recorder r;
    cu::text_mode_menu(st, career, r);
    return r;
  }
};

TEST(TextModeMenu, RaceRowsTable) {
  struct Case {
    const char* name;
    void (*set)(RaceSetupState&);
    const char* want;
  };
  // Values out of range fall back in different ways: paint 5 of 3 shows the last paint, track 7
  // shows the first track, and an unknown mode shows KNOCKOUT. The title with braces and a percent
  // sign must come out unchanged, which proves that it isn't used as a format pattern.
  const Case cases[] = {
      {"traffic 9 is heavy", [](RaceSetupState& s) { s.race_traffic = 9; }, "TRAFFIC    < HEAVY >   (7 CARS)"},
      {"knockout of 0 races one lap", [](RaceSetupState& s) { s.menu_mode = 4; s.knockout_opponents = 0; },
       "LAPS    1  (ONE CAR OUT PER LAP)"},
      {"knockout series", [](RaceSetupState& s) { s.menu_mode = 5; s.knockout_opponents = 3; s.race_laps = 4; },
       "RACES   3   LAPS < 4 >   (LAST CAR OUT EACH RACE)"},
      {"paint 5 of 3", [](RaceSetupState& s) { s.colour_index = 5; }, "PAINT   < 3 / 3 >"},
      {"a car without paints", [](RaceSetupState& s) { s.offered_cars[0].paint_sets.clear(); }, "PAINT   < 1 / 0 >"},
      {"track past the list", [](RaceSetupState& s) { s.race_track = 7; }, "TRACK   < alps >"},
      {"backward mirrored", [](RaceSetupState& s) { s.race_backwards = s.race_mirror = true; },
       "DIRECTION  < BACKWARD MIRRORED >"},
      {"police on", [](RaceSetupState& s) { s.police = true; }, "POLICE     < ON  (4 CARS) >"},
      {"they drive past the list", [](RaceSetupState& s) { s.opponent_car = 9; }, "THEY DRIVE < RANDOM CAR >"},
      {"mode past the list", [](RaceSetupState& s) { s.menu_mode = 8; }, "MODE    < KNOCKOUT >"},
      {"knockout line", [](RaceSetupState& s) { s.menu_mode = 5; s.title = "KO {x} 100%"; }, "KO {x} 100%"},
      {"knockout opponents", [](RaceSetupState& s) { s.menu_mode = 4; s.knockout_opponents = 6; }, "OPPONENTS  < 6 >"},
  };
  for (const auto& c : cases) {
    MenuSetup m;
    c.set(m.st);
    const auto r = m.draw();
    // This is a prefix match, so a row may go on after the expected text. On failure the drawn
    // texts are printed to help find the difference.
    EXPECT_TRUE(r.starting(c.want)) << c.name << "\n" << testing::PrintToString(r.texts());
  }
}

TEST(TextModeMenu, RowNineHighlightsTheyDriveAndTheSwatchTakesThePaint) {
  MenuSetup m;
  m.st.debug_row = 9;
  // Paint 5 of 3 is held at the third one, whose red is 10 * 3 = 30. The swatch below is therefore
  // expected at 30 / 255.
  m.st.colour_index = 5;
  const auto r = m.draw();
  ASSERT_GE(r.calls.size(), 13u);
  EXPECT_EQ(r.calls[0].text, "OpenDriftmoor");
  expect_at(&r.calls[0], 0.05f, 0.08f, 0.05f, cu::kWhite, "title");
  expect_at(r.starting("THEY DRIVE"), 0.08f, 0.602f, 0.04f, cu::kHighlightColour, "they drive");
  expect_at(r.starting("LAPS"), 0.08f, 0.66f, 0.045f, cu::kRowColour, "laps");
  expect_at(r.starting("MODE"), 0.08f, 0.15f, 0.04f, cu::kRowColour, "mode");
  // Drawn between OPPONENTS and LAPS.
  const auto texts = r.texts();
  // Gives a text's place in drawing order. A missing text yields the list's size, so as the left
  // side of a comparison it fails the test.
  const auto at = [&](std::string_view p) {
    return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(p); }) - texts.begin();
  };
  EXPECT_LT(at("OPPONENTS"), at("THEY DRIVE"));
  EXPECT_LT(at("THEY DRIVE"), at("LAPS"));
  expect_at(r.starting("####"), 0.42f, 0.48f, 0.045f, cu::Rgba{30 / 255.0f, 51 / 255.0f, 1.0f, 1.0f}, "swatch");
  expect_at(r.starting("UP/DOWN"), 0.08f, 0.91f, 0.026f, cu::kHelpColour, "help");
}

TEST(TextModeMenu, NothingWithoutFontOrCarAndCareerModes) {
  MenuSetup m;
  m.st.menu_font.reset();
  EXPECT_TRUE(m.draw().calls.empty());
  MenuSetup no_car;
  no_car.st.offered_cars.clear();
  EXPECT_TRUE(no_car.draw().calls.empty());
  MenuSetup career;
  // A career mode needs no offered car, unlike the race menu just above, so the cleared list must
  // still give a title, a mode row and the help.
  career.st.menu_mode = 1;
  career.st.offered_cars.clear();
  auto r = career.draw();
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"OpenDriftmoor", "MODE    < EVOLUTION >", "CAREER TABLES UNAVAILABLE",
                                                 "UP/DOWN SELECT ROW   LEFT/RIGHT CHANGE   ENTER BUY / RACE   ESC QUIT"}));
  // The career help stands higher and a little larger than the race menu's help, which is drawn at
  // 0.91 with height 0.026.
  expect_at(r.starting("UP/DOWN"), 0.08f, 0.85f, 0.028f, cu::kHelpColour, "career help");
  // With a career, the selected row 2 is the career's CAR row.
  Fixture f;
  // Owning car 1 makes the row read CAR. A dealer's car would read BUY.
  f.own(1);
  // The menu's rows are counted one further than the career page's, where the car is row 1,
  // because MODE stands above them.
  career.st.debug_row = 2;
  r = career.draw(&f.s);
  expect_at(r.starting("CAR  < Roadster >"), 0.08f, 0.54f, 0.045f, cu::kHighlightColour, "career car row");
  expect_at(r.starting("TOURNAMENT"), 0.08f, 0.30f, 0.045f, cu::kRowColour, "career event row");
  EXPECT_EQ(r.calls.back().text, "UP/DOWN SELECT ROW   LEFT/RIGHT CHANGE   ENTER BUY / RACE   ESC QUIT");
}

class NoUpload final : public kvq_renderer::images::ImageUpload {
 public:
  // Always answers with texture 7, so a test can tell that a sprite carries the font's own atlas.
  // Nothing reaches a GPU.
  kvq_renderer::scene::TextureId upload_image(const kvq_renderer::images::Image&) override { return 7; }
  void update_image_levels(kvq_renderer::scene::TextureId, const kvq_renderer::images::Image&) override {}
};

TEST(TextModeMenu, SpriteListIsTheGlyphLayoutOfEveryText) {
  // Every printable character but the space is a glyph: one sprite each.
  std::vector<kvq_testkit::FntGlyph> glyphs;
  for (std::uint16_t c = 33; c < 127; ++c) glyphs.push_back({c, 5, 7, 0, 0, 6, 0, 0});
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  NoUpload upload;
  MenuSetup m;
  m.st.menu_font->font = std::make_shared<kvq_game::text::FeFont>(kvq_game::text::load_fe_font(
      upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value()));
  // The expected count comes from the recorded texts: characters other than spaces, added up over
  // all lines. It therefore follows any change to the menu's wording.
  std::size_t glyph_count = 0;
  for (const auto& t : m.draw().texts())
    glyph_count += static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](char c) { return c != ' '; }));
  // Starts with three stale sprites. The exact count below holds only if the call empties the list
  // before drawing.
  std::vector<cu::Sprite> sprites(3);
  cu::text_mode_menu(m.st, nullptr, sprites);
  EXPECT_EQ(sprites.size(), glyph_count);
  EXPECT_EQ(sprites.front().texture, 7u);
  // Without the font the old list is emptied.
  m.st.menu_font->font.reset();
  cu::text_mode_menu(m.st, nullptr, sprites);
  EXPECT_TRUE(sprites.empty());
}

// A wide line is drawn smaller so that it ends inside the screen; a short
// one keeps its height. The notice over the menu names its answering keys.
TEST(TextModeMenu, WideLinesShrinkToTheScreenAndNoticesNameTheirKeys) {
  std::vector<kvq_testkit::FntGlyph> glyphs;
  for (std::uint16_t c = 33; c < 127; ++c) glyphs.push_back({c, 5, 7, 0, 0, 6, 0, 0});
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  NoUpload upload;
  const auto font = kvq_game::text::load_fe_font(
      upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
  // Finds the largest x position among the sprites, which serves as the end of the line.
  const auto right_end = [](const std::vector<cu::Sprite>& sprites) {
    float end = 0.0f;
    for (const auto& sp : sprites) end = std::max(end, sp.pos[0]);
    return end;
  };
  // Ten characters fit at the asked height, while two hundred would run far past the screen and
  // force the smaller size.
  for (const std::size_t length : {10u, 200u}) {
    std::vector<cu::Sprite> sprites;
    cu::GlyphSink sink(font, sprites);
    sink.text(std::string(length, 'W'), 0.08f, 0.5f, 0.045f, cu::kRowColour);
    ASSERT_EQ(sprites.size(), length);
    EXPECT_LT(right_end(sprites), 0.97f) << length;
    const float height = sprites.front().size[1];
    if (length == 10) {
      // The asked height applies to the font's tallest glyph, so a 7 pixel glyph gets 7 /
      // max_glyph_height of it.
      EXPECT_NEAR(height, 0.045f * 7.0f / static_cast<float>(font.fntf.max_glyph_height), 1e-6f);
    } else {
      // The long line must come out at less than half the normal glyph height. Merely cutting or
      // spacing the text would not pass.
      EXPECT_LT(height, 0.045f * 7.0f / static_cast<float>(font.fntf.max_glyph_height) / 2.0f);
    }
  }
  Recorder r;
  // The flag says whether the notice is a question. True offers yes and no, false just an OK, as
  // the second recorder shows.
  cu::text_mode_notice("Give up the series in progress?", true, r);
  expect_at(r.starting("Give up"), 0.08f, 0.72f, 0.04f, cu::kHighlightColour, "notice");
  EXPECT_TRUE(r.starting("ENTER YES   ESC NO"));
  Recorder one;
  cu::text_mode_notice("Not enough money.", false, one);
  EXPECT_EQ(one.texts(), (std::vector<std::string>{"Not enough money.", "ENTER OK"}));
}

// ------------------------------------------------------------ factory page

struct FactoryFixture : Fixture {
  FactoryFixture() {
    s.factory_mode = true;
    auto& texts = s.catalogues.texts.fe_texts;
    // Text 3330 serves as its own title, while 500 takes its title from 501. 18176 and 18181 are
    // the first and last category names.
    texts[3330] = "Self titled";
    texts[3331] = "not this";
    texts[501] = "The Hill";
    texts[500] = "Drive it %s, %s.";
    texts[18176] = "ROOKIE";
    texts[18181] = "BOSS";
    texts[900] = "Well done %s";
  }
  // Returns a reference into the catalogue's vector. Adding another mission may move the elements,
  // so fill in one mission before asking for the next.
  kf::FactoryRecord& mission(std::uint16_t stage, std::uint32_t text_id) {
    kf::FactoryRecord m;
    // The code is the position plus one, so the mission at index 1 is shown as M2.
    m.code = "M" + std::to_string(s.catalogues.factories.size() + 1);
    m.word_12 = text_id;
    m.word_32 = stage;
    m.word_36 = 1;
    m.word_8 = 5;
    m.word_16 = 1;  // the car
    m.word_0 = 900;
    // Byte 12 is the low half of goal word 6, the cone rule. Rule 2 keeps cones out of the goal
    // line, whereas rule 0 would print a limit.
    m.raw_88[12] = 2;  // no cone rule
    s.catalogues.factories.push_back(m);
    return s.catalogues.factories.back();
  }
  // Writes eight words low byte first, in pairs of switch and value: time and seconds, damage and
  // percent, place and position, cone rule and cones. It also replaces the default cone rule.
  static void goals(kf::FactoryRecord& m, std::array<std::uint16_t, 8> w) {
    for (std::size_t k = 0; k < 8; ++k) {
      m.raw_88[2 * k] = static_cast<std::uint8_t>(w[k]);
      m.raw_88[2 * k + 1] = static_cast<std::uint8_t>(w[k] >> 8);
    }
  }
};

TEST(FactoryDriverPage, HeaderRankTable) {
  struct Case {
    std::vector<bool> prizes;
    std::vector<std::int16_t> missions;
    const char* want;
  };
  // The rank follows the prizes taken and the count follows the missions. A mission value of 2
  // isn't counted as passed here, so {1, 2, 0} reads 1/3.
  const Case cases[] = {
      {{}, {}, "FACTORY DRIVER   JUNIOR TEST DRIVER   0/3 MISSIONS"},
      {{true, false}, {1}, "FACTORY DRIVER   TEST DRIVER   1/3 MISSIONS"},
      {{true, true, true, true, true}, {1, 1, 1}, "FACTORY DRIVER   ACE TEST DRIVER   3/3 MISSIONS"},
      {{}, {1, 2, 0}, "FACTORY DRIVER   JUNIOR TEST DRIVER   1/3 MISSIONS"},
  };
  for (const auto& c : cases) {
    FactoryFixture f;
    for (int i = 0; i < 3; ++i) f.mission(1, 500);
    f.s.career.prize_taken = c.prizes;
    f.s.career.missions = c.missions;
    const auto r = f.page();
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls[0].text, c.want);
    expect_at(&r.calls[0], 0.08f, 0.20f, 0.04f, cu::kHeaderColour, c.want);
  }
}

TEST(FactoryDriverPage, GoalPartsTable) {
  struct Case {
    const char* name;
    std::array<std::uint16_t, 8> goals;
    std::uint16_t laps;
    const char* want;
  };
  // In the first case 65 seconds become 1:05 and the 4 cones stay hidden, because rule 2 switches
  // them off. Rule 0 reads the same 4 as a maximum, and rule 3 reads its value as seconds added
  // per cone. A single lap isn't mentioned, three are.
  const Case cases[] = {
      {"65 s and cone rule 2", {1, 65, 0, 0, 0, 0, 2, 4}, 1, "Roadster - ALPS GOAL TIME 1:05"},
      {"cone rule 0", {0, 0, 0, 0, 0, 0, 0, 4}, 1, "Roadster - ALPS MAX 4 CONES"},
      {"cone rule 3", {0, 0, 0, 0, 0, 0, 3, 2}, 1, "Roadster - ALPS +2 S PER CONE"},
      {"place 1, damage, laps", {0, 0, 1, 15, 1, 1, 2, 0}, 3, "Roadster - ALPS DAMAGE UNDER 15% FINISH 1ST 3 LAPS"},
      {"place 3", {0, 0, 0, 0, 1, 3, 2, 0}, 1, "Roadster - ALPS FINISH TOP 3"},
  };
  // The parts are joined with three spaces, and the wrap joins its words
  // with one.
  for (const auto& c : cases) {
    FactoryFixture f;
    auto& m = f.mission(1, 500);
    FactoryFixture::goals(m, c.goals);
    m.word_34 = c.laps;
    const auto r = f.page();
    expect_at(r.starting("Roadster"), 0.12f, 0.36f, 0.028f, cu::kDetailColour, c.name);
    // The position check above doesn't stop this loop when the line is missing, so the pointer is
    // tested before its text is read.
    if (const auto* l = r.starting("Roadster")) {
      EXPECT_EQ(l->text, c.want) << c.name;
    }
  }
}

TEST(FactoryDriverPage, CurrentMissionRowsAndTexts) {
  FactoryFixture f;
  f.mission(1, 500);
  // Taken after the first mission was added, and no further one follows, so the reference stays
  // usable for the two changes below.
  auto& second = f.mission(1, 3330);
  second.word_112 = 9;  // category past the five: the last one
  second.word_8 = 77;  // a track the catalogue lacks
  f.s.career.missions = {1};  // shorter than the catalogue
  f.s.status_line = "HELLO";
  const auto r = f.page(true, 0);
  const auto texts = r.texts();
  ASSERT_GE(texts.size(), 5u) << testing::PrintToString(texts);
  // Mission 0 is passed, and mission 1 has no entry in the shorter list, which counts as not
  // passed. Its title is text 3330 itself, and not "not this" from 3331.
  EXPECT_EQ(texts[1], "MISSION M2  < Self titled >");
  expect_at(&r.calls[1], 0.08f, 0.30f, 0.045f, cu::kHighlightColour, "mission row");
  EXPECT_EQ(texts[2], "Roadster - Not Found");
  // The y value is built up from the goal line at 0.36, one line step of 0.035 and a gap of 0.02.
  // It moves down when the goals wrap to more lines.
  expect_at(r.starting("BOSS:"), 0.08f, 0.36f + 0.035f + 0.02f, 0.028f, cu::kRowColour, "category");
  expect_at(r.starting("Self titled"), 0.08f, 0.36f + 0.035f + 0.02f + 0.04f, 0.026f, cu::kDetailColour, "text");
  expect_at(r.starting("HELLO"), 0.08f, 0.72f, 0.026f, cu::kStatusColour, "status");
  // The first mission: its title is the next text, marks become the name.
  FactoryFixture g;
  // Text 500 takes its title from 501, and both %s marks in it are filled with the career's name,
  // DRIVER. Category 0 gives ROOKIE.
  g.mission(1, 500);
  const auto first = g.page(false, 0);
  EXPECT_TRUE(first.starting("MISSION M1  < The Hill >"));
  EXPECT_TRUE(first.starting("ROOKIE:"));
  EXPECT_TRUE(first.starting("Drive it DRIVER, DRIVER."));
  EXPECT_EQ(first.starting("MISSION")->colour, cu::kRowColour);
  // All bits set: no title.
  FactoryFixture h;
  h.mission(1, 0xFFFFFFFFu);
  // Adding one to this id would wrap round to 0, so the title is left empty instead of being
  // looked up.
  EXPECT_TRUE(h.page().starting("MISSION M1  <  >"));
}

TEST(FactoryDriverPage, AllCompleteAndPromotion) {
  // An empty catalogue has no mission left to pass, so it shows the same line as a finished one.
  FactoryFixture none;
  const auto empty = none.page();
  EXPECT_EQ(empty.texts(),
            (std::vector<std::string>{"FACTORY DRIVER   JUNIOR TEST DRIVER   0/0 MISSIONS", "ALL MISSIONS COMPLETE"}));
  // Stage 1 passed, the last filed mission in it, its prize not taken.
  FactoryFixture f;
  f.mission(1, 500);
  f.mission(1, 500);
  f.mission(2, 500);
  f.s.career.missions = {1, 1};
  // The offer depends on the stage of the last filed mission. Index 1 is in stage 1, where both
  // missions are passed and no prize is recorded.
  f.s.career.current_mission = 1;
  const auto r = f.page(true, 0);
  expect_at(r.starting("PROMOTION  < ACCEPT THE Roadster >"), 0.08f, 0.30f, 0.045f, cu::kHighlightColour, "offer");
  expect_at(r.starting("Well done DRIVER"), 0.08f, 0.37f, 0.026f, cu::kDetailColour, "promotion text");
  // Prize taken: the next mission shows.
  f.s.career.prize_taken = {false, true};
  // prize_taken is indexed by the stage number itself, so stage 1 is entry 1 and entry 0 is
  // filler. With it set, the first mission not yet passed is M3.
  EXPECT_TRUE(f.page().starting("MISSION M3"));
  // The stage not complete: no offer.
  f.s.career.prize_taken.clear();
  f.s.career.missions = {1, 0};
  f.s.career.current_mission = 0;
  // Mission 1 is still open, so stage 1 isn't complete although its first mission was the last one
  // filed.
  EXPECT_TRUE(f.page().starting("MISSION M2"));
}

TEST(WordWrap, Table) {
  const std::string long_word(80, 'w');
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> want;
  };
  // The width is inclusive: "aa bb" fits 5 and "one two" fits 7. A word longer than the width is
  // never split but gets a line to itself. Runs of blanks, the no-break and ideographic spaces
  // included, become one space, and blank input gives no lines at all.
  const std::vector<Case> cases = {
      {long_word, 66, {long_word}},
      {"", 10, {}},
      {" \t\n ", 10, {}},
      {"aa bb cc", 5, {"aa bb", "cc"}},
      {"aa  bb\u00a0\u3000cc", 8, {"aa bb cc"}},
      {"ab " + long_word + " cd", 66, {"ab", long_word, "cd"}},
      {"one two", 7, {"one two"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cu::word_wrap(c.text, c.width), c.want) << c.text;
}

TEST(FactoryDriverPage, LongTextsAreCutAtTheirLimits) {
  FactoryFixture f;
  std::string many;
  // Sixty rounds of 12 characters make 720, far more than the mission text or the status area can
  // show.
  for (int i = 0; i < 60; ++i) many += "wordy words ";
  f.s.catalogues.texts.fe_texts[500] = many;
  f.s.status_line = many;
  f.mission(1, 500);
  const auto r = f.page();
  std::size_t text_lines = 0, status = 0;
  for (const auto& c : r.calls) {
    if (c.colour == cu::kStatusColour) ++status;
    // The status lines have the same height of 0.026, so the colour is needed to tell mission text
    // from them.
    if (c.h == 0.026f && c.colour == cu::kDetailColour) ++text_lines;
  }
  // The page keeps seven lines of mission text and four of status and drops the rest, so long
  // texts can't run into the rows below.
  EXPECT_EQ(text_lines, 7u);
  EXPECT_EQ(status, 4u);
}

// --------------------------------------------------------------- event page

TEST(CareerEventPage, EventRowTable) {
  struct Case {
    const char* name;
    void (*set)(cu::CareerSession&);
    const char* row;
    const char* progress;
  };
  // An index past the list shows the last tournament but keeps its own number, hence 8/2 with the
  // Summer Cup. A club event gets its era in front of its name.
  const Case cases[] = {
      {"fresh tournament", [](cu::CareerSession&) {}, "TOURNAMENT 1/2  < Spring Cup >",
       "FEE $700  3 EVENTS   four rounds"},
      {"club event with the era prefix", [](cu::CareerSession& s) { s.club_mode = true; },
       "CLUB EVENT 1/2  < CLASSIC Club Day >", "FEE $700  1 EVENTS   for fun"},
      {"index 7 of 2", [](cu::CareerSession& s) { s.tournament_index = 7; }, "TOURNAMENT 8/2  < Summer Cup >",
       "FEE $700  2 EVENTS   hot"},
      {"entered with one result", [](cu::CareerSession& s) {
         // Index 1 is tournament 11, which has two events. With event 0 played, the line shows the
         // one to come, 2/2.
         s.tournament_index = 1;
         auto& t = s.career.tournaments[11];
         t.entered = true;
         t.events.resize(1);
         t.events[0].event = 0;
       }, "TOURNAMENT 2/2  < Summer Cup >", "EVENT 2/2   hot"},
      {"entered and completed", [](cu::CareerSession& s) {
         // Being completed takes precedence over being entered, so the line counts the completions
         // and leaves out the event number.
         auto& t = s.career.tournaments[10];
         t.entered = t.completed = true;
         t.completions = 2;
       }, "TOURNAMENT 1/2  < Spring Cup >", "DONE  2X   four rounds"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.set(f.s);
    const auto r = f.page(true, 0);
    expect_at(r.starting(c.row), 0.08f, 0.30f, 0.045f, cu::kHighlightColour, c.name);
    expect_at(r.starting(c.progress), 0.12f, 0.36f, 0.03f, cu::kDetailColour, c.name);
  }
}

TEST(CareerEventPage, ClubPrefixOfAGoldenEventDropsTheEraWord) {
  Fixture f;
  f.s.club_mode = true;
  // The Classic club event 21 comes before the Golden 20 in spite of its higher id, so index 1 is
  // the Golden one. Its prefix is "GOLDEN ERA" without the last word.
  f.s.tournament_index = 1;
  EXPECT_TRUE(f.page().starting("CLUB EVENT 2/2  < GOLDEN Club Day >"));
}

TEST(CareerEventPage, HeaderNextAndPoints) {
  Fixture f;
  f.own(1);
  f.s.career.money = 4321;
  f.s.catalogues.personalities.resize(1);
  f.s.catalogues.personalities[0].word_0 = 7;
  // The two bytes read low byte first as 0x03E8, which is 1000, so the driver borrows the text
  // "Spring Cup" as a name.
  f.s.catalogues.personalities[0].raw_4[0] = 0xE8;  // name text 1000
  f.s.catalogues.personalities[0].raw_4[1] = 0x03;
  auto& t = f.s.catalogues.tournaments[1];
  t.opponents.resize(1);
  t.opponents[0].word_0 = {7, 0, 1, 0};
  auto& state = f.s.career.tournaments[10];
  state.entered = true;
  kvq_game::career::record::EventResult res;
  // The result is for event 1, so event 0 is still open and the NEXT line shows its $2000 prize.
  res.event = 1;
  // Slot 1 has the most points and is named after opponent 0, so slot 0 lies outside the opponent
  // list. The line stops after the four best, 8, 7, 6 and 5, and slot 0's 2 points don't appear.
  res.points = {2, 8, 7, 6, 5, 4, 3, 1};
  state.events.push_back(res);
  const auto r = f.page();
  expect_at(r.starting("CLASSIC ERA   1950   $4321   GARAGE 1"), 0.08f, 0.20f, 0.04f, cu::kHeaderColour, "header");
  expect_at(r.starting("NEXT: ALPS   1ST $2000  BONUS $300"), 0.12f, 0.41f, 0.03f, cu::kDetailColour, "next");
  expect_at(r.starting("POINTS: Spring Cup 8   7   6   5"), 0.12f, 0.46f, 0.03f,
            cu::kDetailColour, "points");
  // Beyond the opponent list the name is empty.
  Fixture g;
  auto& gs = g.s.career.tournaments[10];
  gs.entered = true;
  gs.events.push_back(res);
  // This tournament has no opponent list, so the leader's name is empty and the two spaces around
  // it stand together.
  EXPECT_TRUE(g.page().starting("POINTS:  8   7   6   5"));
}

TEST(CareerEventPage, NoNextLineOnceEveryEventIsPlayed) {
  Fixture f;
  f.s.tournament_index = 1;
  auto& t = f.s.career.tournaments[11];
  t.entered = true;
  t.events.resize(2);
  t.events[0].event = 0;
  t.events[1].event = 1;
  const auto r = f.page();
  // The number is the count of results plus one, so two results out of two events read 3/2. With
  // no event left the NEXT line disappears, while the points stay.
  EXPECT_TRUE(r.starting("EVENT 3/2"));
  EXPECT_FALSE(r.starting("NEXT:"));
  EXPECT_TRUE(r.starting("POINTS:"));
}

TEST(CareerEventPage, FinaleOfferReplacesTheList) {
  Fixture f;
  auto fin = tournament(30, 2, false, 1030, 1);
  fin.word_228 = {2, 0, 0, 0};
  // Names the car that is lent for the race: id 3, the Saloon, which the player doesn't own, as
  // GARAGE 0 shows.
  fin.word_224 = 3;
  fin.events[0].word_2 = 6;
  f.s.catalogues.tournaments.push_back(fin);
  // Removes the two regular tournaments, which stand first in the catalogue, and leaves the club
  // events and the finale.
  f.s.catalogues.tournaments.erase(f.s.catalogues.tournaments.begin(), f.s.catalogues.tournaments.begin() + 2);
  f.s.finale_offer = true;
  f.s.status_line = "GO";
  const auto r = f.page(true, 1);
  // The whole list is compared, so the test also proves that the part row and the fee line are
  // absent from the offer page.
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"CLASSIC ERA   1950   $11000   GARAGE 0", "ERA FINALE  < Finale >",
                                                 "WIN IT IN THE LOANED Saloon AND KEEP THE CAR   (6 LAPS)",
                                                 "CAR  < Saloon >  (LOANED)", "ENTER RACE   BACKSPACE DECLINE", "GO"}));
  expect_at(r.starting("CAR  <"), 0.08f, 0.54f, 0.045f, cu::kHighlightColour, "loaned row");
  expect_at(r.starting("GO"), 0.08f, 0.66f, 0.035f, cu::kStatusColour, "status");
}

TEST(CareerEventPage, NoTournamentsHidesTheRows) {
  Fixture f;
  f.s.catalogues.tournaments.clear();
  f.s.status_line = "HIDDEN";
  // With nothing to select, the page stops after two lines: car row, part row and even the status
  // text set above are left out.
  const auto r = f.page();
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"CLASSIC ERA   1950   $11000   GARAGE 0", "NO TOURNAMENTS"}));
  EXPECT_EQ(r.calls[1].colour, cu::kRowColour);
}

// ---------------------------------------------------------- car, part rows

TEST(CareerCarRows, CarRowTable) {
  struct Case {
    const char* name;
    void (*set)(Fixture&);
    const char* car;
    const char* part;
  };
  // Garage cars come first and dealer cars after them. A car stays on sale although one is owned,
  // so row 9, held at the last entry, becomes BUY Roadster. Parts are offered for owned cars
  // alone.
  const Case cases[] = {
      {"no rows", [](Fixture& f) { f.s.catalogues.tournaments[1].eligible_cars.clear(); }, "NO ELIGIBLE CAR",
       "PART  -  (OWNED CARS ONLY)"},
      {"dealer car", [](Fixture&) {}, "BUY  < Roadster >  $1000", "PART  -  (OWNED CARS ONLY)"},
      {"listed beats the offer", [](Fixture& f) {
         // Both an asking price and an offer are set, and the listing is what the row shows.
         f.own(1);
         f.s.career.garage[0].asking_price = 900;
         f.s.career.garage[0].offer = 800;
       }, "CAR  < Roadster >  LISTED AT $900  (BACKSPACE = WITHDRAW)", "PART 1/2"},
      {"offer", [](Fixture& f) {
         f.own(1);
         f.s.career.garage[0].offer = 800;
       }, "CAR  < Roadster >  OFFER $800  (BACKSPACE = ACCEPT)", "PART 1/2"},
      {"garage car", [](Fixture& f) { f.own(2); }, "CAR  < Coupe >  (GARAGE, VALUE $", "PART  -  NONE FOR THIS CAR"},
      {"car row past the end", [](Fixture& f) {
         f.own(1);
         f.s.car_row = 9;
       }, "BUY  < Roadster >", "PART  -  (OWNED CARS ONLY)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.set(f);
    const auto r = f.page(true, 1);
    // The garage value is left open in the expected prefix, so this table doesn't depend on how a
    // used car is valued.
    expect_at(r.starting(c.car), 0.08f, 0.54f, 0.045f, cu::kHighlightColour, c.name);
    expect_at(r.starting(c.part), 0.08f, 0.60f, 0.035f, cu::kRowColour, c.name);
  }
}

TEST(CareerCarRows, PartRowTable) {
  struct Case {
    const char* name;
    std::uint16_t year;
    void (*set)(Fixture&);
    const char* want;
  };
  // Pipe at $200 stands before Carb at $1000, although Carb has the lower id and comes first in
  // the catalogue. Prices rise with the years since the part's first year. An index past the list
  // shows the last part under its own number, 6/2.
  const Case cases[] = {
      {"own year", 1950, [](Fixture&) {}, "PART 1/2  < Car 1: Pipe >  $200"},
      {"three years on", 1953, [](Fixture&) {}, "PART 1/2  < Car 1: Pipe >  $210"},
      {"seventy years on", 2020, [](Fixture&) {}, "PART 1/2  < Car 1: Pipe >  $748"},
      {"installed over in list", 1950, [](Fixture& f) {
         // The part is both fitted and on the shopping list. The row marks it as installed, while
         // the list total still includes it.
         f.s.career.garage[0].parts = {41};
         f.s.shopping_list = {41};
       }, "PART 1/2  < Car 1: Pipe >  $200  (INSTALLED)   LIST 1 = $200  (BACKSPACE = BUY)"},
      {"in list", 1950, [](Fixture& f) { f.s.shopping_list = {40, 41}; },
       "PART 1/2  < Car 1: Pipe >  $200  (IN LIST)   LIST 2 = $1200  (BACKSPACE = BUY)"},
      {"repair offer", 1950, [](Fixture& f) {
         // The worn part is the Carb, but the row shown is the Pipe's: the repair offer concerns
         // the car as a whole, not the selected part.
         f.s.career.garage[0].parts = {40};
         f.s.career.garage[0].part_state = {{40, 10.0f}};
       }, "PART 1/2  < Car 1: Pipe >  $200   REPAIR $200  (BACKSPACE)"},
      {"list over repair", 1950, [](Fixture& f) {
         f.s.career.garage[0].parts = {40};
         f.s.career.garage[0].part_state = {{40, 10.0f}};
         // Backspace can mean one thing at a time, so a list with something in it replaces the
         // repair offer.
         f.s.shopping_list = {40};
       }, "PART 1/2  < Car 1: Pipe >  $200   LIST 1 = $1000  (BACKSPACE = BUY)"},
      {"part row past the list", 1950, [](Fixture& f) { f.s.part_row = 5; }, "PART 6/2  < Car 1: Carb >  $1000"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.own(1);
    f.s.career.year = c.year;
    f.s.catalogues.tournaments[1].word_232 = 0;
    // Runs after the car is owned and the year is set, since several cases write to the first
    // garage car.
    c.set(f);
    const auto r = f.page(true, 2);
    const auto* row = r.starting("PART");
    expect_at(row, 0.08f, 0.60f, 0.035f, cu::kHighlightColour, c.name);
    if (row) {
      EXPECT_EQ(row->text, c.want) << c.name;
    }
  }
}

// --------------------------------------------------------------------- keys

TEST(CareerScreenKeys, ChangeWrapsPerPage) {
  Fixture f;
  f.own(1);
  // Car 2 has no simulation data and isn't sold, so the dealer adds cars 1 and 3 to the one in the
  // garage, three rows together.
  f.s.catalogues.tournaments[1].eligible_cars = {1, 2, 3};
  // Page 1 holds the garage car and the dealer's two.
  f.s.page = 1;
  f.s.part_row = 4;
  f.s.status_line = "OLD";
  // Stepping back from row 0 wraps to the last of three rows. The part row restarts because the
  // parts belong to the car, and the old status text goes.
  EXPECT_EQ(cu::career_screen_change(f.s, -1), 2);
  EXPECT_EQ(f.s.car_row, 2u);
  EXPECT_EQ(f.s.part_row, 0u);
  EXPECT_TRUE(f.s.status_line.empty());
  EXPECT_EQ(cu::career_screen_change(f.s, 1), 0);
  // Page 2 over the selected garage car's two parts; the car row stays.
  f.s.page = 2;
  // The car row is back at 0, the garage car with its two parts, so one step back from part 0
  // lands on part 1.
  EXPECT_EQ(cu::career_screen_change(f.s, -1), 1);
  EXPECT_EQ(cu::career_screen_change(f.s, 1), 0);
  // Page 0 resets the lower rows.
  f.s.page = 0;
  f.s.car_row = 2;
  f.s.part_row = 1;
  // Another tournament can have other eligible cars, so both lower rows return to 0 rather than
  // point into the old lists.
  EXPECT_EQ(cu::career_screen_change(f.s, 1), 1);
  EXPECT_EQ(f.s.tournament_index, 1u);
  EXPECT_EQ(f.s.car_row, 0u);
  EXPECT_EQ(f.s.part_row, 0u);
  // An empty list counts as one entry.
  f.s.catalogues.tournaments.clear();
  f.s.tournament_index = 0;
  // Counting an empty list as one entry keeps the wrap from dividing by zero and leaves the index
  // at 0.
  EXPECT_EQ(cu::career_screen_change(f.s, 1), 0);
  EXPECT_EQ(f.s.tournament_index, 0u);
  // The factory page moves the hidden index too.
  Fixture g;
  g.s.factory_mode = true;
  g.s.status_line = "X";
  // Two regular tournaments exist behind the factory page, so one step back from 0 gives 1.
  EXPECT_EQ(cu::career_screen_change(g.s, -1), 1);
  EXPECT_TRUE(g.s.status_line.empty());
}

TEST(CareerScreenKeys, EnterOnThePartRowTogglesTheShoppingList) {
  Fixture f;
  f.own(1);
  f.s.page = 2;
  // Row 1 is the Carb, id 40, because the cheaper Pipe is listed first. Pressing Enter again takes
  // it off the list.
  f.s.part_row = 1;
  EXPECT_FALSE(cu::career_screen_enter(f.s));
  EXPECT_EQ(f.s.shopping_list, (std::vector<std::uint16_t>{40}));
  EXPECT_EQ(f.s.status_line, "ADDED Carb  (TOTAL $1000)");
  EXPECT_FALSE(cu::career_screen_enter(f.s));
  EXPECT_TRUE(f.s.shopping_list.empty());
  EXPECT_EQ(f.s.status_line, "REMOVED Carb");
  // A dealer car selected, or a part row past the list.
  for (const auto& [car_row, part_row] : {std::pair{1u, 0u}, std::pair{0u, 2u}}) {
    f.s.car_row = car_row;
    f.s.part_row = part_row;
    f.s.status_line.clear();
    EXPECT_FALSE(cu::career_screen_enter(f.s));
    EXPECT_EQ(f.s.status_line, "SELECT AN OWNED CAR FIRST");
    EXPECT_TRUE(f.s.shopping_list.empty());
  }
}

TEST(CareerScreenKeys, EnterBuysTheDealerCar) {
  Fixture f;
  f.s.car_row = 0;
  // Buying returns no launch: the same key has to be pressed again to race, now with the car in
  // the garage.
  EXPECT_FALSE(cu::career_screen_enter(f.s));
  EXPECT_EQ(f.s.status_line, "BOUGHT Roadster");
  ASSERT_EQ(f.s.career.garage.size(), 1u);
  // The new car takes the first place in the list, so the untouched row 0 now selects the car just
  // bought.
  EXPECT_EQ(f.s.car_row, 0u);
  // Too poor: notice 802; a full garage: notice 61.
  Fixture poor;
  poor.s.career.money = 10;
  EXPECT_FALSE(cu::career_screen_enter(poor.s));
  EXPECT_EQ(poor.s.notice_text_id, 802u);
  EXPECT_EQ(poor.s.notice_kind, cu::kNoticePlain);
  EXPECT_TRUE(poor.s.career.garage.empty());
  Fixture full;
  for (std::size_t i = 0; i < kvq_game::career::errors::kGarageLimit; ++i) full.own(3);
  // The garage is filled with car 3, so allowing car 1 alone leaves no garage car in the list. Row
  // 0 is then the dealer's car, and Enter really tries to buy.
  full.s.catalogues.tournaments[1].eligible_cars = {1};
  EXPECT_FALSE(cu::career_screen_enter(full.s));
  EXPECT_EQ(full.s.notice_text_id, 61u);
}

TEST(CareerScreenKeys, EnterRefusalsTable) {
  struct Case {
    const char* name;
    void (*set)(Fixture&);
    std::uint32_t notice;
    std::uint8_t kind;
    const char* status;
  };
  // Problems with the car are reported in the status line, while money and a run in progress raise
  // a notice. Only giving up another run is a question, so its kind is confirm.
  const Case cases[] = {
      {"no car rows", [](Fixture& f) { f.s.catalogues.tournaments[1].eligible_cars.clear(); }, 0, cu::kNoNotice,
       "NO CAR AVAILABLE"},
      {"no simulation data", [](Fixture& f) { f.own(2); }, 0, cu::kNoNotice, "CAR HAS NO SIMULATION DATA"},
      {"entry fee too high", [](Fixture& f) {
         f.own(1);
         // 5 is below the entry fee of 700. The car is owned already, so the notice concerns the
         // fee and not a purchase.
         f.s.career.money = 5;
       }, 857, cu::kNoticePlain, ""},
      {"another tournament part-way", [](Fixture& f) {
         f.own(1);
         // The selected tournament is 10, so a result in 11 is a run that entering would give up.
         f.s.career.tournaments[11].events.resize(1);
       }, 858, cu::kNoticeConfirm, ""},
      {"every event played", [](Fixture& f) {
         f.own(1);
         auto& t = f.s.career.tournaments[10];
         t.events.resize(3);
         // Results carry their event's number. All three have to be distinct, or an event of
         // tournament 10 would still count as open.
         for (std::uint8_t k = 0; k < 3; ++k) t.events[k].event = k;
       }, 0, cu::kNoNotice, "TOURNAMENT 10 HAS NO REMAINING EVENTS"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.set(f);
    EXPECT_FALSE(cu::career_screen_enter(f.s)) << c.name;
    EXPECT_EQ(f.s.notice_kind, c.kind) << c.name;
    // A notice id of 0 in the table means that no notice is expected, and then the kind and the
    // status line are what is checked.
    if (c.notice != 0) {
      EXPECT_EQ(f.s.notice_text_id, c.notice) << c.name;
    }
    EXPECT_EQ(f.s.status_line, c.status) << c.name;
  }
}

TEST(CareerScreenKeys, EnterStartsTheEventAndSavesTheProfile) {
  Fixture f;
  f.own(1);
  // With this set, the run begun in tournament 11 raises no question. The launch uses the answer
  // up, so it can't cover a later forfeit.
  f.s.forfeit_confirmed = true;
  f.s.career.tournaments[11].events.resize(1);
  const auto launch = cu::career_screen_enter(f.s);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->track_name, "alps");
  EXPECT_EQ(launch->car.car_id, 1);
  EXPECT_FALSE(f.s.forfeit_confirmed);
  // The fixture's career starts with 11000, and entering takes the fee of 700 once.
  EXPECT_EQ(f.s.career.money, 11000 - 700);
  ASSERT_TRUE(f.s.pending_event);
  EXPECT_EQ(f.s.pending_event->tournament_id, 10);
  EXPECT_TRUE(std::filesystem::exists(f.s.save_dir / "8DRIVER.sav"));
}

// The menus' view of the session: the event types open, the forfeit asked
// and confirmed.
// The debug menu's TOURNAMENT and FACTORY DRIVER modes reach the session's
// club list and factory page, each change starting its rows afresh.
TEST(ProgramCareerMenus, PlayModesSetTheClubAndFactoryPages) {
  Fixture f;
  // Leftovers from another page. Each must be reset by the change of mode, or it would point into
  // a different list.
  f.s.tournament_index = 2;
  f.s.car_row = 1;
  f.s.part_row = 3;
  f.s.status_line = "RESULT";
  // The session is moved out of the fixture, so from here on it has to be reached through the
  // shared pointer.
  auto session = std::make_shared<cu::CareerSession>(std::move(f.s));
  cu::SessionCareer career(session);
  // The two flags stand for club and factory mode, in this order.
  cu::follow_play_mode(career, true, false);
  EXPECT_TRUE(session->club_mode);
  EXPECT_FALSE(session->factory_mode);
  EXPECT_EQ(session->tournament_index, 0u);
  EXPECT_EQ(session->car_row, 0u);
  EXPECT_EQ(session->part_row, 0u);
  EXPECT_TRUE(session->status_line.empty());
  cu::follow_play_mode(career, false, true);
  EXPECT_FALSE(session->club_mode);
  EXPECT_TRUE(session->factory_mode);
  // No change of mode leaves the rows alone.
  session->car_row = 1;
  cu::follow_play_mode(career, false, true);
  // Calling again with the same mode must do nothing, or the player's selection would jump back to
  // the top.
  EXPECT_EQ(session->car_row, 1u);
}

TEST(ProgramCareerMenus, EventTypesOpenFollowTheEras) {
  using Era = kvq_game::career::record::CareerEra;
  struct Case {
    Era era;
    bool evolution;
    std::pair<bool, std::int32_t> open;
  };
  // The number is the highest type open: 0, 1 and 2 for the three eras, and 3 once the evolution
  // is complete, which also sets the flag.
  const Case cases[] = {{Era::Classic, false, {false, 0}},
                        {Era::Golden, false, {false, 1}},
                        {Era::Modern, false, {false, 2}},
                        {Era::Modern, true, {true, 3}}};
  for (const auto& c : cases) {
    Fixture f;
    f.s.career.era = c.era;
    f.s.career.evolution_complete = c.evolution;
    const cu::SessionCareer career(std::make_shared<cu::CareerSession>(std::move(f.s)));
    EXPECT_EQ(career.event_types_open(), c.open) << static_cast<int>(c.era) << c.evolution;
  }
  // Type 1 of a Golden career: the Classic club events, club 21 selected.
  Fixture f;
  f.s.career.era = Era::Golden;
  cu::SessionCareer career(std::make_shared<cu::CareerSession>(std::move(f.s)));
  career.select_tournament_event_type(1);
  // Types are counted in steps of era and club list, so type 1 switches to the club list.
  EXPECT_TRUE(career.session()->club_mode);
  EXPECT_EQ(career.selected_tournament_id(), std::optional<std::uint16_t>(21));
  // Type 0 of a Golden career without Golden tournaments picks nothing.
  career.select_tournament_event_type(0);
  // The choice that found no tournament leaves the session as it was, still on the club list.
  EXPECT_TRUE(career.session()->club_mode);
  career.session()->career.era = Era::Classic;
  career.select_tournament_event_type(0);
  EXPECT_FALSE(career.session()->club_mode);
  EXPECT_EQ(career.selected_tournament_id(), std::optional<std::uint16_t>(10));
}

// The factory screen greets once, then introduces the first mission once
// (id 3015, not passed), then briefs; a buyer's offer is the menus' award.
TEST(ProgramCareerMenus, FactoryPopUpsAndOffers) {
  Fixture f;
  f.own(1);
  f.own(3);
  f.s.catalogues.factories.resize(2);
  // This id marks the mission that gets the one-time introduction, and the record must not be
  // passed for it to appear.
  f.s.catalogues.factories[0].word_0 = 3015;
  cu::SessionCareer career(std::make_shared<cu::CareerSession>(std::move(f.s)));
  auto& s = *career.session();
  // Asking has a side effect: each greeting sets its seen flag in the career, so three equal calls
  // give three different answers, and the brief remains as the lasting one.
  EXPECT_EQ(career.factory_entry_popup(), std::optional<std::string>("factwelcome"));
  EXPECT_EQ(career.factory_entry_popup(), std::optional<std::string>("factfirst"));
  EXPECT_EQ(career.factory_entry_popup(), std::optional<std::string>("missionbrief"));
  EXPECT_TRUE(s.career.seen_factory_welcome && s.career.seen_first_mission);
  EXPECT_EQ(career.first_pending_award(), std::nullopt);
  s.career.garage[1].offer = 4500;
  // The award holds the garage index 1, the amount, no further value, and the car id 3. The index
  // counts from 0, so this is the second car.
  EXPECT_EQ(career.first_pending_award(), (cu::PendingAward{1, 4500, std::nullopt, 3}));
  EXPECT_EQ(career.career_car_name(3), "Saloon");
  EXPECT_EQ(career.career_car_name(99), "");
}

TEST(ProgramCareerMenus, ForfeitIsAskedThenConfirmedByEnteringTheTournament) {
  Fixture f;
  f.own(1);
  f.s.career.tournaments[11].events.resize(1);
  cu::SessionCareer career(std::make_shared<cu::CareerSession>(std::move(f.s)));
  auto& s = *career.session();
  // A full copy of the career, to prove below that asking the question costs no money and deletes
  // no results.
  const auto before = s.career;
  EXPECT_FALSE(cu::start_tournament_event(s, 0));
  // Looking at the dialog leaves it in place. Taking the message returns the same id together with
  // its kind and clears it.
  EXPECT_EQ(career.pending_dialog(), std::optional<std::uint32_t>(858));
  EXPECT_EQ(s.career, before);
  EXPECT_EQ(career.take_pending_message(), (cu::PendingCareerMessage{858, cu::kNoticeConfirm}));
  EXPECT_EQ(career.pending_dialog(), std::nullopt);
  // The dialog's yes: the other run is given up, and the event starts.
  career.enter_selected_tournament();
  // Only the confirmed answer deletes the other run's results. Up to then they were untouched.
  EXPECT_TRUE(s.career.tournaments[11].events.empty());
  const auto launch = cu::start_tournament_event(s, 0);
  ASSERT_TRUE(launch);
  // Entering and starting together charge the fee of 700 once, not twice.
  EXPECT_EQ(s.career.money, before.money - 700);
  EXPECT_FALSE(s.forfeit_confirmed);
  EXPECT_EQ(career.pending_dialog(), std::nullopt);
}

// The menus' car-offer notice: the first garage car with a buyer's offer,
// until the answer withdraws the offer or sells the car.
TEST(ProgramCareerMenus, OffersAreShownOneCarAtATime) {
  Fixture f;
  f.own(1);
  f.own(3);
  f.own(2);
  // The order of the garage is car 1, car 3, car 2, so the offers are at indexes 1 and 2 and the
  // lower index is shown first.
  f.s.career.garage[1].asking_price = 5000;
  f.s.career.garage[1].offer = 4500;
  f.s.career.garage[2].asking_price = 900;
  f.s.career.garage[2].offer = 800;
  cu::SessionCareer career(std::make_shared<cu::CareerSession>(std::move(f.s)));
  EXPECT_EQ(career.first_pending_award(), (cu::PendingAward{1, 4500, std::nullopt, 3}));
  EXPECT_EQ(career.career_car_name(3), "Saloon");
  EXPECT_EQ(career.career_car_name(99), "");
  career.clear_offer(1);  // the answer no
  // With the first offer withdrawn the next car moves up. Its garage index is still 2, because
  // declining removes no car.
  EXPECT_EQ(career.first_pending_award(), (cu::PendingAward{2, 800, std::nullopt, 2}));
  const auto money = career.session()->career.money;
  ASSERT_TRUE(career.sell_car_to_offer(2));  // the answer yes
  // The buyer's offer of 800 is paid, not the asking price of 900.
  EXPECT_EQ(career.session()->career.money, money + 800);
  EXPECT_EQ(career.first_pending_award(), std::nullopt);
}

// The set-up's leave check: a part state counts as fitted when a fitted part
// has its name and slot, whatever its id; states of unknown parts name nothing.
TEST(ProgramCareerMenus, UnmatchedPartsAreTheStatesWithoutAFittedTwin) {
  Fixture f;
  auto& c = f.s.catalogues;
  c.texts.fe_texts[4002] = "Disc";
  auto twin = part(42, 4000, 900, 1950);        // Carb again under another id
  auto other_slot = part(43, 4000, 900, 1950);  // a Carb of another category
  other_slot.part_type = 2;
  auto other_kind = part(44, 4000, 900, 1950);  // and of another kind
  other_kind.type_name = "Body";
  c.parts.push_back(twin);
  c.parts.push_back(other_slot);
  c.parts.push_back(other_kind);
  c.parts.push_back(part(45, 4002, 900, 1950));
  // The fixture built its index before these four parts were added, so it is built again to let
  // them be found by id.
  kvq_game::career::catalogues::index_parts(c);
  f.own(1);
  f.own(1);
  // Both cars were added before this reference is taken, as a later one could move the garage's
  // elements.
  auto& car = f.s.career.garage[0];
  car.parts = {40};
  // Traced in order: 45 is Disc and not fitted, 40 is fitted, 42 has the fitted Carb's name and
  // slot, 99 is unknown, 43 is a Carb in another category, 41 is Pipe, and 44 is a Carb of another
  // kind. That leaves Disc, Carb, Pipe, Carb, with repeated names kept.
  car.part_state = {{45, 0.0f}, {40, 0.0f}, {42, 0.0f}, {99, 0.0f}, {43, 0.0f}, {41, 0.0f}, {44, 0.0f}};
  f.s.career.garage[1].parts = {40, 41};
  f.s.career.garage[1].part_state = {{40, 0.0f}, {41, 0.0f}};
  cu::SessionCareer career(std::make_shared<cu::CareerSession>(std::move(f.s)));
  EXPECT_EQ(career.unmatched_part_names(0), (std::vector<std::string>{"Disc", "Carb", "Pipe", "Carb"}));
  EXPECT_TRUE(career.unmatched_part_names(1).empty());
  EXPECT_TRUE(career.unmatched_part_names(2).empty());  // no such car
}

TEST(CareerScreenKeys, EnterOnTheFinaleLaunchesItInTheLoanedCar) {
  Fixture f;
  auto fin = tournament(30, 0, false, 1030, 1);
  fin.word_228 = {2, 0, 0, 0};
  // The garage stays empty in this test, so a launch in car 3 can come from the loan alone.
  fin.word_224 = 3;
  // The finale stands first; the era's tournament keeps a selection.
  f.s.catalogues.tournaments = {fin, tournament(10, 0, false, 1000, 3)};
  f.s.finale_offer = true;
  const auto launch = cu::career_screen_enter(f.s);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->car.car_id, 3);
  ASSERT_TRUE(f.s.pending_event);
  EXPECT_TRUE(f.s.pending_event->is_finale);
  EXPECT_TRUE(std::filesystem::exists(f.s.save_dir / "8DRIVER.sav"));
  // A finale record without events launches nothing.
  Fixture g;
  // The first session holds its own copy of the record, so emptying this one affects the second
  // session only.
  fin.events.clear();
  g.s.catalogues.tournaments = {fin, tournament(10, 0, false, 1000, 3)};
  g.s.finale_offer = true;
  EXPECT_FALSE(cu::career_screen_enter(g.s));
  EXPECT_FALSE(g.s.pending_event);
}

TEST(CareerScreenKeys, FactoryModeHandsOverToTheMissionStart) {
  Fixture f;
  f.s.factory_mode = true;
  // On the ordinary page this row and an owned car would put a part on the shopping list. Factory
  // mode has to be decided before the row is looked at.
  f.s.page = 2;
  f.own(1);
  EXPECT_FALSE(cu::career_screen_enter(f.s));
  // Not the shopping list: the PART row is not the factory page's.
  EXPECT_TRUE(f.s.shopping_list.empty());
}

// ------------------------------------------------------------------ summary

TEST(CareerSummaryLine, FreshAndFilledCareers) {
  Fixture f;
  // Every era has a regular tournament left: no era is complete.
  f.s.catalogues.tournaments.push_back(tournament(40, 1, false, 0, 1));
  f.s.catalogues.tournaments.push_back(tournament(50, 2, false, 0, 1));
  EXPECT_EQ(cu::career_summary_line(f.s),
            "money=11000 year=1950 era=Classic evolution_complete=false completed_era=None cars=[] tournaments=[] "
            "missions_passed=0 prize_taken=[]");
  f.own(1);
  f.own(3);
  f.s.career.garage[1].mileage = 3000;
  f.s.career.era = kvq_game::career::record::CareerEra::Golden;
  f.s.career.evolution_complete = true;
  // Writing to a tournament that isn't in the map creates its entry, so the summary lists it from
  // here on. The entries come out in id order, 10, 11, 21, not in the order written.
  f.s.career.tournaments[11].events.resize(2);
  f.s.career.tournaments[10].completed = true;
  f.s.career.tournaments[10].completions = 1;
  f.s.career.tournaments[21].completions = 0;
  // The summary counts the 2 as well as the 1 and arrives at two passed missions, unlike the
  // factory page's header, which counts only the 1.
  f.s.career.missions = {1, 0, 2};
  // Printed as the indexes that are true, so entries 0 and 2 give [0, 2].
  f.s.career.prize_taken = {true, false, true};
  // Keeps just tournaments 11 and 10, both Classic and both completed. The later eras then have no
  // regular tournament left to finish, so the completed era is reported as Modern.
  f.s.catalogues.tournaments.resize(2);
  f.s.career.tournaments[11].completed = true;
  EXPECT_EQ(cu::career_summary_line(f.s),
            "money=11000 year=1950 era=Golden evolution_complete=true completed_era=Some(Modern) "
            "cars=[1@0km 3@3000km] tournaments=[10:0ev/1x 11:2ev/0x 21:0ev/0x] missions_passed=2 prize_taken=[0, 2]");
}

TEST(DamagePercent, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 10> zones;
    std::uint32_t want;
  };
  // A running total is cut to an integer after each zone, then divided by ten. Ten times 10.9 adds
  // up to 100, not 109, and gives 10. A NaN turns the total so far into 0: the three 500s are
  // lost, and 30 + 20 gives 5. Totals too large stop at 2147483647, a tenth of which is 214748364.
  const Case cases[] = {
      {{10.9f, 10.9f, 10.9f, 10.9f, 10.9f, 10.9f, 10.9f, 10.9f, 10.9f, 10.9f}, 10},
      {{100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 100},
      {{500, 500, 500, nan, 30, 20, 0, 0, 0, 0}, 5},
      {{3e9f, 3e9f, 0, 0, 0, 0, 0, 0, 0, 0}, 214748364},
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cu::damage_percent(c.zones), c.want);
}

}  // namespace
}  // namespace career_screens_test
