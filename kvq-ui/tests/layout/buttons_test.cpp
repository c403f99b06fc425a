/*
 * Builds small screens from lists of class ids and attributes and checks how their buttons are
 * listed, looked up by name and measured. The functions under test share one numbering: a screen's
 * own elements come first, from 0, and the elements of its panels follow. The number found by
 * listing or by name search can therefore be handed to the single-element queries. Hidden panels
 * drop out of the button list, yet a name search still reaches them. Slider rectangles also need a
 * template and a cached picture, so those two must be set up before a rectangle can be expected.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/state.hpp"

namespace screen_buttons_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using buttons::ScreenButton;
using screen::Screen;

// Keeps the positions alone, in list order, so that one comparison checks both which buttons were
// taken and how they were sorted.
std::vector<std::pair<float, float>> positions(const std::vector<ScreenButton>& b) {
  std::vector<std::pair<float, float>> out;
  for (const auto& x : b) out.push_back(x.pos);
  return out;
}

TEST(ScreenButtons, WhatIsListedAndHowItSorts) {
  // The ten elements get the numbers 0 to 9. A button class needs a non-empty destination,
  // callback or accessor to be listed, which drops element 2. The check box is left out although
  // it has a callback, and so is the lower-case gotobutton, because here the class is compared
  // with case.
  Screen s = draw_fixture::screen_of(
      {{"KVQ5.LABEL", {}},
       {"KVQ5.GOTOBUTTON", {{"pos", "100,50"}, {"destination", "Garage"}, {"stringID", "12"}, {"step", "-3"}}},
       {"KVQ5.GOTOBUTTON", {{"pos", "20,60"}, {"stringID", "13"}}},  // nothing to lead to
       {"KVQ5.BOTTOMBARBUTTON", {{"pos", "20,60"}, {"callback", "Back"}, {"offset", "1e12"}}},
       {"KVQ5.GOTOBUTTON", {{"pos", "300,50"}, {"accessor", "A"}, {"destination", ""}}},
       {"KVQ5.ComboBoxSlider", {{"pos", "5,5"}, {"accessor", "Gear"}}},
       {"KVQ5.CheckBox", {{"pos", "0,0"}, {"callback", "Toggle"}}},
       {"KVQ5.gotobutton", {{"pos", "0,0"}, {"callback", "Lower"}}},
       {"KVQ5.PANEL", {{"pos", "400,400"}}},
       {"KVQ5.PANEL", {}}});
  // The map key is the number of the panel element that holds the nested screen. With ten elements
  // on the outer screen, the one button inside gets number 10.
  s.panels.emplace(8, std::make_unique<Screen>(draw_fixture::screen_of(
                          {{"KVQ5.GOTOBUTTON", {{"pos", "10,10"}, {"callback", "InPanel"}}}})));
  s.panels.emplace(9, std::make_unique<Screen>(draw_fixture::screen_of(
                          {{"KVQ5.GOTOBUTTON", {{"pos", "0,0"}, {"callback", "Hidden"}}}})));
  s.hidden_panels.insert(9);
  const auto b = buttons::collect_screen_buttons(s);
  // The order is by y first and then by x: (300,50) comes before (20,60) because 50 is less than
  // 60, and at y 50 the x values 100 and 300 decide.
  EXPECT_EQ(positions(b), (std::vector<std::pair<float, float>>{{5, 5}, {10, 10}, {100, 50}, {300, 50}, {20, 60}}));
  EXPECT_EQ(b[0].accessor, "Gear");
  EXPECT_EQ(b[1].index, 10u) << "a panel button keeps its own pos, whatever the panel's";
  EXPECT_EQ(b[1].callback, "InPanel");
  // The 12 is the stringID, the 1 the element's number and the -3 the step. The offset was not
  // given and reads as 0, while the two missing texts stay absent instead of becoming empty
  // strings.
  EXPECT_EQ(b[2], (ScreenButton{"Garage", std::nullopt, std::nullopt, 12, 1, {100, 50}, 0, -3}));
  EXPECT_FALSE(b[3].destination) << "an empty value is absent";
  // 1e12 does not fit in 32 bits, so the value stops at the largest one, 2147483647, instead of
  // wrapping.
  EXPECT_EQ(b[4].offset, INT32_MAX);
  EXPECT_EQ(b[4].callback, "Back");
  // One element read alone gives the listed button, or none (also inside
  // the hidden panel and past the screen).
  for (std::uint64_t g = 0; g < 13; ++g) {
    // The expected value comes from the list itself, so the two ways of reading a button have to
    // agree. Numbers 0 to 9 are the screen's own, 10 is the visible panel's button, 11 lies in the
    // hidden panel and 12 is past the end.
    const auto it = std::find_if(b.begin(), b.end(), [&](const ScreenButton& x) { return x.index == g; });
    EXPECT_EQ(buttons::screen_button_of(s, g), it == b.end() ? std::nullopt : std::optional<ScreenButton>(*it)) << g;
  }

  // Equal positions keep element order.
  Screen tie = draw_fixture::screen_of({{"KVQ5.GOTOBUTTON", {{"pos", "1,1"}, {"callback", "a"}}},
                                        {"KVQ5.GOTOBUTTON", {{"pos", "1,1"}, {"callback", "b"}}},
                                        {"KVQ5.GOTOBUTTON", {{"pos", "nan,1"}, {"callback", "c"}}},
                                        {"KVQ5.GOTOBUTTON", {{"pos", "1,1"}, {"callback", "d"}}}});
  // The button with nan as its x moves behind the later one at 1,1, which gives "abdc". NaN is
  // neither less nor greater than a number, so a plain comparison of positions would give the sort
  // no consistent order.
  std::string order;
  for (const auto& x : buttons::collect_screen_buttons(tie)) order += x.callback.value_or("?");
  EXPECT_EQ(order, "abdc");
}

TEST(ScreenButtons, NamesAndNamedRectangles) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.GOTOBUTTON", {{"name", "ID_BACKBUTTON"}, {"pos", "5,6"}, {"size", "20,10"}}},
                                      {"KVQ5.GOTOBUTTON", {{"name", "ID_OK"}, {"pos", "5,6"}, {"size", "20,10"}}},
                                      {"KVQ5.GOTOBUTTON", {{"name", "ID_OK"}, {"pos", "5,6"}, {"size", "20,10"}}},
                                      {"KVQ5.PANEL", {}}});
  s.panels.emplace(4, std::make_unique<Screen>(
                          draw_fixture::screen_of({{"KVQ5.LABEL", {{"name", "id_backbutton"}}}})));
  s.hidden_panels.insert(4);
  const std::string_view names[] = {"id_backbutton", "ID_BACKBUTTON", "ID_OK"};
  // Each pair is an element number and the index of the name it matched, in element order. Case is
  // ignored and the first matching name wins, so element 1 reports name 0 although name 1 is
  // spelled exactly like it. Both ID_OK elements are reported, and so is element 5 in the hidden
  // panel.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{1, 0}, {2, 2}, {3, 2}, {5, 0}};
  EXPECT_EQ(buttons::find_elements_by_name(s, names), want);

  EXPECT_EQ(buttons::named_element_rect(s, "id_backbutton"), (std::array<float, 4>{5, 6, 20, 10}));
  // Element 3 has the same name and rectangle and is still enabled, so a search that went on after
  // the disabled element 2 would find it.
  state::set_element_disabled(s, 2, true);
  EXPECT_FALSE(buttons::named_element_rect(s, "ID_OK")) << "only the first match counts";
  state::set_element_hidden(s, 1, true);
  EXPECT_FALSE(buttons::named_element_rect(s, "ID_BACKBUTTON"));
  Screen only_panel = draw_fixture::screen_of({{"KVQ5.PANEL", {}}});
  only_panel.panels.emplace(0, std::make_unique<Screen>(
                                   draw_fixture::screen_of({{"KVQ5.LABEL", {{"name", "x"}, {"size", "9,9"}}}})));
  // This differs from find_elements_by_name, which does go into panels.
  EXPECT_FALSE(buttons::named_element_rect(only_panel, "x")) << "elements inside panels are not used";
}

TEST(ScreenButtons, ElementQueriesAndNumbers) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {{"callback", ""}}},
                                      {"KVQ5.CAMERASELECT", {}},
                                      {"KVQ5.CAMERAPICTURE", {{"picturenum", "-9e99"}}},
                                      {"KVQ5.PLAYERDRIVERPICTURE", {{"ournumber", "0x10"}}},
                                      {"KVQ5.PLAYERPICTURE", {{"ournumber", "3"}}},
                                      {"KVQ5.PANEL", {}}});
  s.panels.emplace(5, std::make_unique<Screen>(
                          draw_fixture::screen_of({{"KVQ5.CAMERASELECT", {{"accessornum", "2"}, {"callback", "Cam"}}}})));
  EXPECT_FALSE(buttons::element_callback(s, 0));
  EXPECT_EQ(buttons::element_callback(s, 6), "Cam");
  EXPECT_EQ(buttons::element_class_name(s, 6), "KVQ5.CAMERASELECT");
  EXPECT_FALSE(buttons::element_class_name(s, 7));
  // A missing accessornum gives 0, while an element of another class gives no value, as the next
  // line shows. Callers can tell the two apart.
  EXPECT_EQ(buttons::camera_select_number(s, 1), 0) << "absent still answers";
  EXPECT_FALSE(buttons::camera_select_number(s, 2));
  EXPECT_EQ(buttons::camera_select_number(s, 6), 2);
  // Out-of-range numbers stop at the lower limit too.
  EXPECT_EQ(buttons::camera_picture_number(s, 2), INT32_MIN);
  // The 0x prefix is understood, so "0x10" is 16 and not 0 or 10.
  EXPECT_EQ(buttons::player_picture_number(s, 3), 16);
  EXPECT_FALSE(buttons::player_picture_number(s, 4)) << "the class is matched exactly";
}

TEST(ScreenButtons, SliderRectangles) {
  // Both slider classes take their thumb from shape 2 of slider.fsh. The thumb size is not in the
  // template; it comes from the cached picture, here 16 by 24.
  const auto templates = templates_of(
      {{"KVQ5.CHRONICLESLIDER", {"thumb"}, {{"normal", {"thumb"}}}, {},
        {{"thumb", "shape", {{"shapepathname.value", "slider.fsh"}, {"shapeindex.value", "2"}}}}},
       {"KVQ5.CarSettingSlider", {"thumb"}, {}, {},
        {{"thumb", "shape", {{"shapepathname.value", "slider.fsh"}, {"shapeindex.value", "2"}}}}}});
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.CHRONICLESLIDER", {{"pos", "10,20"}, {"size", "300,12"}}},
                                      {"KVQ5.CarSettingSlider", {{"pos", "1,2"}, {"width", "150"}, {"height", "9"}}},
                                      {"KVQ5.CarSettingSlider", {{"pos", "1,2"}, {"width", "150"}}}},
                                     templates);
  EXPECT_FALSE(buttons::chronicle_slider_rect(s)) << "no picture cached";
  draw_fixture::add_picture(s, "slider.fsh", 2, 5, 16, 24);
  // The chronicle slider is searched for and reports the number it was found at. The car setting
  // slider is asked for by number and reads width and height as separate attributes instead of
  // size.
  EXPECT_EQ(buttons::chronicle_slider_rect(s), (buttons::ChronicleSliderRect{1, {10, 20}, {300, 12}, {16, 24}}));
  EXPECT_EQ(buttons::car_setting_slider_rect(s, 2), (buttons::CarSettingSliderRect{2, {1, 2}, 150, 9, {16, 24}}));
  EXPECT_FALSE(buttons::car_setting_slider_rect(s, 3)) << "no height";
  // Element 1 has a position and a size but is of the other slider class, so there is no answer.
  EXPECT_FALSE(buttons::car_setting_slider_rect(s, 1));
  Screen no_size = draw_fixture::screen_of({{"KVQ5.CHRONICLESLIDER", {{"pos", "1,1"}}},
                                            {"KVQ5.CHRONICLESLIDER", {{"size", "5,5"}}}},
                                           templates);
  // With the picture cached, the missing size of the first slider is what leaves the answer empty.
  draw_fixture::add_picture(no_size, "slider.fsh", 2, 5, 16, 24);
  EXPECT_FALSE(buttons::chronicle_slider_rect(no_size)) << "later sliders are not tried";
}

}  // namespace screen_buttons_test
