/*
 * Checks dragging a picture inside its element, finding the indicator bar under a point, and
 * pushing shared values into nested screens. A drag is stored on the screen or panel that owns the
 * picture, and each move writes an offset there that outlives the drag. The drag functions search
 * the panels as well, so callers work with the outer screen alone. Dragging and bar hits treat
 * panel positions differently: a drag uses the point as given, while a bar hit first subtracts the
 * panel's position.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/pictures.hpp"

namespace picture_drag_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using drag::DraggedElement;
using drag::IndicatorHit;
using screen::Screen;

// Both panels hold the same picture, at 50 to 150 in their own coordinates, and so does the outer
// screen. A mix-up of coordinates or owners therefore shows in the results.
Screen two_panels() {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.PICTURE", {{"pos", "50,50"}, {"size", "100,100"}}},
                                      {"KVQ5.PANEL", {{"pos", "300,0"}}},
                                      {"KVQ5.PANEL", {{"pos", "0,300"}}}});
  for (std::uint64_t k : {2, 3}) {
    s.panels.emplace(k, std::make_unique<Screen>(draw_fixture::screen_of(
                            {{"KVQ5.LABEL", {}}, {"KVQ5.PICTURE", {{"pos", "50,50"}, {"size", "100,100"}}}})));
  }
  return s;
}

TEST(PictureDrag, OffsetsEndAndQueries) {
  Screen s = two_panels();
  pictures::begin_picture_drag(s, 1, 100, 100);
  EXPECT_FALSE(drag::dragged_element(s)) << "no offset before the first move";
  // The offset is the start point less the pointer: 100 - 90 = 10 and 100 - 120 = -20. Moving the
  // pointer left gives a positive x.
  drag::drag_element_to(s, {90, 120});
  EXPECT_EQ(drag::dragged_element(s), (DraggedElement{1, {10, -20}}));
  drag::drag_element_to(s, {150, 150});  // the far corner still counts
  EXPECT_EQ(s.drag_offsets.at(1), (drag::Point{-50, -50}));
  // One unit past the edge ends the drag before anything is written, so the offset of the last
  // inside point remains.
  drag::drag_element_to(s, {151, 150});
  EXPECT_FALSE(s.picture_drag) << "leaving the element ends the drag";
  EXPECT_EQ(s.drag_offsets.at(1), (drag::Point{-50, -50}));
  EXPECT_FALSE(drag::dragged_element(s));

  // A second drag starts from the stored pan and is answered at once.
  s.picture_drag = screen::PictureDrag{1, 100, 100, -50, -50};
  // The last two numbers are the pan the drag starts from. An offset for element 1 is already
  // stored, so the query answers before any move.
  EXPECT_EQ(drag::dragged_element(s), (DraggedElement{1, {-50, -50}}));
  drag::end_drag(s);
  EXPECT_FALSE(s.picture_drag);
}

TEST(PictureDrag, PanelsTestTheUntranslatedPointer) {
  Screen s = two_panels();
  Screen& right = *s.panels.at(2);
  // Element 1 of the panel at (300, 0) covers 350..450 on screen, but the
  // panel tests the point against its own rectangle as given.
  right.picture_drag = screen::PictureDrag{1, 100, 100, 0, 0};
  drag::drag_element_to(s, {360, 60});
  EXPECT_FALSE(right.picture_drag) << "the screen position is outside the panel's own rectangle";
  // The move outside ended the drag, so it has to be set up again.
  right.picture_drag = screen::PictureDrag{1, 100, 100, 0, 0};
  // The point (60, 60) lies left of the panel on screen but inside the picture's own 50 to 150, so
  // the drag goes on with 100 - 60 = 40 on both axes.
  drag::drag_element_to(s, {60, 60});
  EXPECT_EQ(right.drag_offsets.at(1), (drag::Point{40, 40}));
  EXPECT_EQ(drag::dragged_element(s), (DraggedElement{1, {40, 40}})) << "the panel's own index";
  // Ending goes through the panels too; the caller need not know which one holds the drag.
  drag::end_drag(s);
  EXPECT_FALSE(right.picture_drag);
}

TEST(IndicatorBar, FirstHitBarAnswers) {
  // Elements 3 and 4 cover the same place. The first has an empty accessor, the second has none,
  // which shows that an empty accessor is not treated like a missing one.
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.GouraudIndicatorBar", {{"pos", "50,10"}, {"size", "200,10"}, {"accessor", "A"}}},
                                      {"KVQ5.GouraudIndicatorBar",
                                       {{"pos", "50,40"}, {"size", "200,10"}, {"changeable", "1"}, {"accessor", "Volume"}}},
                                      {"KVQ5.GouraudIndicatorBar",
                                       {{"pos", "50,70"}, {"size", "200,10"}, {"changeable", "1"}, {"accessor", ""},
                                        {"othersource", "Other"}}},
                                      {"KVQ5.GouraudIndicatorBar",
                                       {{"pos", "50,70"}, {"size", "200,10"}, {"changeable", "1"}, {"othersource", "Late"}}},
                                      {"KVQ5.GouraudIndicatorBar",
                                       {{"pos", "50,100"}, {"size", "200,10"}, {"changeable", "1"}, {"othersource", "Src"}}},
                                      {"KVQ5.PANEL", {{"pos", "0,200"}}}});
  s.panels.emplace(6, std::make_unique<Screen>(draw_fixture::screen_of(
                          {{"KVQ5.LABEL", {}},
                           {"KVQ5.GouraudIndicatorBar",
                            {{"pos", "10,10"}, {"size", "100,10"}, {"changeable", "1"}, {"accessor", "Pan"}}}})));
  struct Case {
    drag::Point p;
    std::optional<IndicatorHit> want;
  };
  // The last number is how far along the bar the point lies, with both ends included: for a bar at
  // 50 that is 200 wide, x 50 gives 0, x 100 gives 0.25 and x 250 gives 1.
  const Case cases[] = {
      {{150, 15}, std::nullopt},  // not changeable
      {{250, 45}, IndicatorHit{"Volume", 2, 1.0f}},
      {{50, 45}, IndicatorHit{"Volume", 2, 0.0f}},
      {{100, 75}, std::nullopt},  // an empty accessor ends the search
      {{100, 105}, IndicatorHit{"Src", 5, 0.25f}},
      {{35, 215}, IndicatorHit{"Pan", 8, 0.25f}},
  };
  for (const Case& c : cases) EXPECT_EQ(drag::indicator_bar_at_point(s, c.p), c.want) << c.p.first << "," << c.p.second;
  s.hidden_panels.insert(6);
  EXPECT_FALSE(drag::indicator_bar_at_point(s, {35, 215}));
}

TEST(ScreenValues, PushedIntoEveryPanel) {
  Screen s = two_panels();
  // This adds a third level below the right-hand panel, so a push that stopped at the direct
  // panels would fail here.
  s.panels.at(2)->panels.emplace(1, std::make_unique<Screen>(draw_fixture::screen_of({{"KVQ5.LABEL", {}}})));
  const Screen& deep = *s.panels.at(2)->panels.at(1);
  drag::set_camera_picture_numbers(s, {4, 5, 6, 7});
  drag::set_selected_camera(s, 3);
  drag::set_hud_preview_options(s, {{"speed", 1}}, 0.5f, 2.0f);
  drag::set_shared_entry_list(s, {{"a", 1}, {"b", 2}});
  // The outer screen, a direct panel and the nested one are compared, so each setter has to reach
  // all depths.
  for (const Screen* x : std::initializer_list<const Screen*>{&s, s.panels.at(3).get(), &deep}) {
    EXPECT_EQ(x->camera_picture_numbers, (std::array<std::int32_t, 4>{4, 5, 6, 7}));
    EXPECT_EQ(x->selected_camera, 3u);
    ASSERT_EQ(x->hud_preview_options.size(), 1u);
    EXPECT_EQ(x->hud_preview_options[0].text, "speed");
    EXPECT_EQ(x->hud_preview_scale, (std::pair{0.5f, 2.0f}));
    EXPECT_EQ(x->shared_entries.size(), 2u);
  }
  // A new list replaces the old one instead of adding to it, so an empty list clears the entries
  // at each level.
  drag::set_shared_entry_list(s, {});
  EXPECT_TRUE(s.shared_entries.empty());
  EXPECT_TRUE(deep.shared_entries.empty());
}

}  // namespace picture_drag_test
