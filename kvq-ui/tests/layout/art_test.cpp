/*
 * Checks what a screen layout asks for before it can be drawn: picture entries, icon positions,
 * fonts and the starting state of its animations. Each test writes invented art files into a Tree,
 * parses a few elements and compares the gathered requests, which are pairs of file name and entry
 * index. One test goes through load_screen_layout and counts the uploads. The animation test seeds
 * the random generator twice, once for the code and once to work out the expected values.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/art.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace layout_art_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using art::ArtRequest;

// Raises the log filter to debug for the lifetime of the object, so that debug events can be
// counted. The destructor sets the filter to info, whatever it was before.
struct ArtDebugLog {
  ArtDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~ArtDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

// The requests of one element's script, without the 34 pointer requests.
std::vector<ArtRequest> element_requests(const Tree& t, std::initializer_list<lt::LayElement> elements,
                                         const lc::ControlTemplates* templates = nullptr) {
  art::ArtFiles files(t.tree.fe_data() / "Art");
  const auto elems = lc::parse_lc_layout(lay(elements));
  auto g = art::gather_art_requests(elems, templates, files);
  EXPECT_GE(g.requests.size(), art::kPointerEntries);
  // The pointer's requests stand at the end of the list, so cutting the tail leaves only what the
  // elements asked for.
  g.requests.resize(g.requests.size() - art::kPointerEntries);
  return g.requests;
}

// Builds the expected list for one file, keeping the indices in the given order, since the
// comparison depends on order.
std::vector<ArtRequest> reqs(std::string_view file, std::initializer_list<std::uint64_t> indices) {
  std::vector<ArtRequest> out;
  for (auto i : indices) out.push_back({std::string(file), i});
  return out;
}

TEST(ScreenArt, ElementRequests) {
  Tree t;
  t.tree.write_art("anim.fsh", fsh_file(8));
  struct Case {
    lt::LayElement element;
    std::vector<ArtRequest> want;
  };
  // The first case has its range reversed: 5 to 2 is requested as 2, 3, 4, 5, followed by the
  // separate shapeIndex 7. The button names no shapeIndex and gets entry 0 after its frames.
  // Negative indices become 0, and an element without a path asks for nothing.
  const Case cases[] = {
      {{"KVQ5.AnimatingPicture", {{"shapePathName", "anim.fsh"}, {"start_frame", "5"}, {"end_frame", "2"},
                                  {"shapeIndex", "7"}}},
       reqs("anim.fsh", {2, 3, 4, 5, 7})},
      {{"KVQ5.BOTTOMBARBUTTON", {{"shapePathName", "anim.fsh"}, {"startframe", "1"}, {"endframe", "2"}}},
       reqs("anim.fsh", {1, 2, 0})},
      {{"KVQ5.CheckBox", {{"shapePathName", "anim.fsh"}, {"onIndex", "-1"}, {"offIndex", "3"}}},
       reqs("anim.fsh", {0, 3})},
      {{"KVQ5.LABEL", {{"shapePathName", "anim.fsh"}, {"shapeIndex", "-4"}}}, reqs("anim.fsh", {0})},
      {{"KVQ5.LABEL", {}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(element_requests(t, {c.element}), c.want) << c.element.id;
}

TEST(ScreenArt, TemplateShapeParts) {
  Tree t;
  // Part b is listed before a, yet the request from a is expected first, so parts are taken in
  // name order. Parts c, d and e add no request of their own.
  const auto templates = templates_of({{"KVQ5.Pic",
                                        {},
                                        {},
                                        {},
                                        {{"b", "shape", {{"shapePathName.value", "b.fsh"}, {"shapeIndex.value", "+2"}}},
                                         {"a", "shape", {{"shapePathName.value", "%data.art%"}, {"shapeIndex.value", "data.n"}}},
                                         {"c", "shape", {{"shapePathName.value", "%b.shapePathName%"}, {"shapeIndex.value", "-1"}}},
                                         {"d", "shape", {{"shapePathName.value", "%nodot%"}}},
                                         {"e", "data", {{"shapePathName.value", "x.fsh"}}}}}});
  // The element's own data fills in part a: art gives the file name and n the index 4. Part b has
  // fixed values, and its "+2" reads as 2.
  EXPECT_EQ(element_requests(t, {{"KVQ5.Pic", {{"art", "own.fsh"}, {"n", "4"}}}}, templates.get()),
            (std::vector<ArtRequest>{{"own.fsh", 4}, {"b.fsh", 2}}));
  // data.n negative skips part a.
  EXPECT_EQ(element_requests(t, {{"KVQ5.Pic", {{"art", "own.fsh"}, {"n", "-4"}}}}, templates.get()),
            (std::vector<ArtRequest>{{"b.fsh", 2}}));
}

TEST(ScreenArt, PickerArrowsNeedAllSix) {
  Tree t;
  // Five of the arrow names are present and the sixth entry is called zzzz, so the whole set is
  // reported as absent instead of in part.
  t.tree.write_art("weeicons.fsh", fsh_file(6, {"arup", "ARov", "arin", "a2up", "a2ov", "zzzz"}));
  art::ArtFiles files(t.tree.fe_data() / "Art");
  const auto elems = lc::parse_lc_layout(lay({{"KVQ5.ComboBoxSlider", {}}}));
  EXPECT_FALSE(art::gather_art_requests(elems, nullptr, files).icons.picker_arrows);

  Tree u;
  // Both the file name and some entry names are in mixed case and must still be found. The glnt
  // entry comes first, which moves the arrows to 1 to 6 and puts the glint icon at 0.
  u.tree.write_art("WeeIcons.FSH", fsh_file(7, {"glnt", "arup", "ARov", "arin", "a2up", "a2ov", "A2IN"}));
  art::ArtFiles files2(u.tree.fe_data() / "Art");
  const auto elems2 = lc::parse_lc_layout(lay({{"KVQ5.ComboBoxSlider", {}}, {"KVQ5.HEADER", {}}}));
  const auto g = art::gather_art_requests(elems2, nullptr, files2);
  EXPECT_EQ(g.icons.picker_arrows, (std::array<std::uint64_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(g.icons.glint_icon, 0u);
}

TEST(ScreenArt, RepeatsCollapse) {
  Tree t;
  t.tree.write_art("anim.fsh", fsh_file(50));
  const lt::LayElement anim{"KVQ5.AnimatingPicture",
                            {{"shapePathName", "anim.fsh"}, {"start_frame", "0"}, {"end_frame", "49"}}};
  const auto requests = element_requests(t, {anim, anim, anim, {"KVQ5.LABEL", {{"shapePathName", "Anim.fsh"}}}});
  // Three equal animations collapse to 50 requests. The label adds one more, because Anim.fsh
  // differs from anim.fsh in case and counts as another file name here.
  ASSERT_EQ(requests.size(), 51u);
  EXPECT_EQ(requests.back(), (ArtRequest{"Anim.fsh", 0}));
}

TEST(ScreenArt, HugeFrameRangeStopsAtTheEntryCount) {
  // Needed for the whole test, since the counted events are logged below the info level.
  ArtDebugLog debug;
  Tree t;
  t.tree.write_art("anim.fsh", fsh_file(3));
  kvq_testkit::LogCapture log;
  // The end frame is one above the largest signed 32-bit value. The file has entries 0 to 2, so
  // the range stops after 2 and logs index 3 once; the final 0 is the default shapeIndex.
  EXPECT_EQ(element_requests(t, {{"KVQ5.AnimatingPicture",
                                  {{"shapePathName", "anim.fsh"}, {"start_frame", "1"}, {"end_frame", "2147483648"}}}}),
            reqs("anim.fsh", {1, 2, 0}));
  EXPECT_EQ(log.count({"layout art entry missing", "index=3"}), 1u);
  // A missing file: no requests from the range, one event.
  EXPECT_EQ(element_requests(t, {{"KVQ5.AnimatingPicture",
                                  {{"shapePathName", "none.fsh"}, {"start_frame", "1"}, {"end_frame", "2147483648"}}}}),
            reqs("none.fsh", {0}));
  EXPECT_EQ(log.count({"layout art entry missing", "none.fsh"}), 1u);
}

TEST(ScreenArt, LoadedScreenDefaultsPointerAndFonts) {
  Tree t;
  t.tree.write_art("Pointer.fsh", fsh_file(34));
  // The file is stored as UNIVERS8B.ffn and requested as Univers8B.FFN, and the loaded entry is
  // found under the name in lower case.
  t.tree.write_art("UNIVERS8B.ffn", font_file());
  t.tree.write_art("univers10b.ffn", font_file());
  t.tree.write_layout("Main.lay", lay({{"KVQ5.LABEL", {{"fontPathName", "Univers8B.FFN"}}}}));
  auto s = loader::load_screen_layout(t.upload, t.root, "Main", nullptr, nullptr, title_env());
  // Stops the test on failure, because the lines below read through s.
  ASSERT_TRUE(s) << s.error().full_message();
  EXPECT_EQ(s->pictures.size(), 34u);
  // Entries count from 0, so 33 is the last of the 34.
  EXPECT_TRUE(s->pictures.contains(records::PictureKey{"Pointer.fsh", 33}));
  // Two fonts found of the three defaults; the element's is the same entry.
  EXPECT_EQ(s->fonts.size(), 2u);
  EXPECT_TRUE(s->fonts.contains("univers8b.ffn"));
  // White texture, 34 pictures and two font atlases.
  EXPECT_EQ(t.upload.uploads().size(), 1u + 34u + 2u);
  // The white texture is uploaded before the pictures and fonts, and it is one pixel wide.
  EXPECT_EQ(t.upload.uploads()[0].width, 1u);
}

TEST(ScreenArt, FontNames) {
  const auto elems = lc::parse_lc_layout(lay({{"KVQ5.ColorBox", {}}, {"KVQ5.LABEL", {{"fontPathName", "Big.FFN"}}}}));
  // The names come back sorted and in lower case, so Big.FFN appears as big.ffn. The other five
  // are added without any element naming them.
  EXPECT_EQ(art::screen_font_names(elems, nullptr),
            (std::vector<std::string>{"big.ffn", "univers10b.ffn", "univers7b.ffn", "univers8b.ffn",
                                      "universc11b.ffn", "universc11m.ffn"}));
}

TEST(ScreenArt, Animations) {
  // The order of the elements matters, because each animated one takes its random draws in turn.
  // Moving one changes the values expected from those behind it.
  auto s = screen::make_screen(lc::parse_lc_layout(lay({{"KVQ5.HEADER", {}},
                                                         {"KVQ5.CarLogo", {}},
                                                         {"KVQ5.AnimatingPicture", {{"mindelay", "40"}, {"maxdelay", "40"}}},
                                                         {"KVQ5.AnimatingPicture", {{"mindelay", "10"}, {"maxdelay", "20"}}},
                                                         {"KVQ5.GLINTYLINE", {{"size", "100,4"}}},
                                                         {"KVQ5.LABEL", {}}})),
                               nullptr, nullptr);
  units::fe_random_seed(1);
  art::init_screen_animations(s);
  // Replay the draws to know what each timer should hold.
  units::fe_random_seed(1);
  // One draw each for the header and the logo, one for the picture with unequal bounds and four
  // for the line. Separate declarators keep them in this order.
  const std::uint32_t header = units::fe_random_next(), logo = units::fe_random_next();
  const std::uint32_t pic = units::fe_random_next();
  const std::uint32_t g1 = units::fe_random_next(), g2 = units::fe_random_next();
  const std::uint32_t g3 = units::fe_random_next(), g4 = units::fe_random_next();
  auto a = s.animations.borrow();
  // Six elements give five animations, because the label has none.
  ASSERT_EQ(a->size(), 5u);
  EXPECT_EQ(a->at(0).variant, records::AnimVariant::SweepGlint);
  // Seven random bits plus 128 give a delay of 128 to 255; the logo below takes the same bits
  // without the offset and gets 0 to 127.
  EXPECT_EQ(a->at(0).delay, ((header >> 16) & 0x7F) + 128);
  EXPECT_EQ(a->at(0).parameter, 0);
  EXPECT_EQ(a->at(1).delay, (logo >> 16) & 0x7F);
  EXPECT_EQ(a->at(1).parameter, 1);
  // Equal bounds take no draw.
  EXPECT_EQ(a->at(2).delay, 40);
  EXPECT_EQ(a->at(2).parameter, 0);
  // Bounds 10 and 20 give a delay of 10 to 19, and the parameter holds their distance, 10.
  EXPECT_EQ(a->at(3).delay, 10 + ((pic >> 16) & 0x7FFF) % 10);
  EXPECT_EQ(a->at(3).parameter, 10);
  const auto& line = a->at(4);
  EXPECT_EQ(line.variant, records::AnimVariant::LineGlint);
  // The length is the first number of the size "100,4".
  EXPECT_EQ(line.line_length, 100);
  EXPECT_EQ(line.start_offset, ((g1 >> 16) & 0x7FFF) % 4);
  // The speed lies between 5 and 9.
  EXPECT_EQ(line.speed, ((g2 >> 16) & 0x7FFF) % 5 + 5);
  EXPECT_EQ(line.direction, (g3 >> 16) & 1);
  EXPECT_EQ(line.delay, (g4 >> 16) & 0x7F);
}

}  // namespace

}  // namespace layout_art_test
