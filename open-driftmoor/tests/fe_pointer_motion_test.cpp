// Pointer motion over the front end: the hover and its sound, the busy
// screen, the pinned cursor, the FE dialog's button rows and the list drag.
#include "open_driftmoor/app/pointer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "menu_fixture.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/pointer/dialog_hover.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_pointer_motion_test {
namespace {

namespace od = open_driftmoor;
namespace pt = od::app::pointer;
namespace dh = pt::dialog_hover;
namespace layout = kvq_game::layout;
using E = kvq_testkit::layout_text::LayElement;
using od::testing::MenuApp;
using Point = std::pair<float, float>;

E button(std::string name, std::string pos) {
  return {"KVQ5.GOTOBUTTON", {{"name", std::move(name)}, {"pos", std::move(pos)}, {"destination", "x"}}};
}

struct Motion {
  MenuApp m;
  std::uint64_t a = 0, b = 0;
  Point at_a{}, at_b{};

  Motion() {
    m.t.screen("two", "ID_TWO", {button("ID_A", "100,100"), button("ID_B", "100,300")});
    od::app::fe_flow::open_fe_screen(m.app, "two", 0, true);
    for (int i = 0; i < 200 && m.app.fe.fe_screen; ++i) layout::transition::tick_screen(*m.app.fe.fe_screen, 16);
    a = find("ID_A", at_a);
    b = find("ID_B", at_b);
    m.services->sounds.clear();
  }
  layout::screen::Screen& screen() { return *m.app.fe.fe_screen; }
  // A point where the hit test finds the element.
  std::uint64_t find(std::string_view name, Point& at) {
    const std::string_view names[] = {name};
    const auto found = layout::buttons::find_elements_by_name(screen(), names);
    EXPECT_FALSE(found.empty()) << name;
    if (found.empty()) return 0;
    for (float y = 0; y < 480; y += 2) {
      for (float x = 0; x < 640; x += 2) {
        layout::pointer::set_screen_pointer(screen(), Point{x, y});
        if (layout::pointer::hit_index(layout::pointer::element_under_pointer(screen())) == found.front().first) {
          at = {x + 1.0f, y + 1.0f};
          layout::pointer::set_screen_pointer(screen(), std::nullopt);
          return found.front().first;
        }
      }
    }
    ADD_FAILURE() << "no point hits " << name;
    return 0;
  }
  void move(Point p) {
    m.app.window_loop.pointer = {true, p.first, p.second};
    pt::handle_fe_pointer(m.app);
  }
  std::size_t hover_sounds() const { return std::count(m.services->sounds.begin(), m.services->sounds.end(), 6u); }
};

TEST(FePointerMotion, EnteringAnElementSoundsOnceUntilItIsLeft) {
  Motion f;
  f.move(f.at_a);
  f.move({f.at_a.first + 1.0f, f.at_a.second});
  f.move({f.at_a.first + 2.0f, f.at_a.second + 1.0f});
  EXPECT_EQ(f.m.app.fe.pointer_hover, std::optional<std::uint64_t>(f.a));
  EXPECT_EQ(f.hover_sounds(), 1u);
  f.move({600.0f, 470.0f});  // over nothing
  EXPECT_FALSE(f.m.app.fe.pointer_hover);
  f.move(f.at_a);
  EXPECT_EQ(f.hover_sounds(), 2u);
  f.move(f.at_b);
  EXPECT_EQ(f.m.app.fe.pointer_hover, std::optional<std::uint64_t>(f.b));
  EXPECT_EQ(f.hover_sounds(), 3u);
}

TEST(FePointerMotion, FocusDisabledAndBusyScreensHoverSilently) {
  {
    Motion f;  // A focused: B under the pointer is no hover
    layout::state::set_screen_focus(f.screen(), f.a);
    f.move(f.at_b);
    EXPECT_FALSE(f.m.app.fe.pointer_hover);
    EXPECT_EQ(f.hover_sounds(), 0u);
  }
  {
    Motion f;  // a disabled element is hovered without a sound
    layout::state::set_element_disabled(f.screen(), f.a, true);
    f.move(f.at_a);
    EXPECT_EQ(f.m.app.fe.pointer_hover, std::optional<std::uint64_t>(f.a));
    EXPECT_EQ(f.hover_sounds(), 0u);
  }
  {
    Motion f;  // in a transition only the stored pointers change
    f.screen().transition_phase = 1;
    const auto before = f.screen().pointer;
    f.move(f.at_a);
    EXPECT_EQ(f.screen().pointer, before);
    EXPECT_EQ(f.screen().pointer_override, std::optional<std::optional<Point>>(f.at_a));
    EXPECT_FALSE(f.m.app.fe.pointer_hover);
    EXPECT_EQ(f.hover_sounds(), 0u);
    f.m.app.window_loop.pointer.valid = false;
    pt::handle_fe_pointer(f.m.app);
    EXPECT_EQ(f.screen().pointer_override, std::optional<std::optional<Point>>(std::optional<Point>()));
  }
}

TEST(FePointerMotion, APinnedCursorKeepsTheScreensOwnPointer) {
  Motion f;
  f.m.app.fe.layout_env.switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_FE_CURSOR", "1,1"}});
  layout::pointer::set_screen_pointer(f.screen(), f.at_b);
  f.move(f.at_a);
  // The hover follows the screen's pointer, not the window's.
  EXPECT_EQ(f.screen().pointer, std::optional<Point>(f.at_b));
  EXPECT_EQ(f.m.app.fe.pointer_hover, std::optional<std::uint64_t>(f.b));
  // While the front end's own pointer still moves the slider drags.
  EXPECT_EQ(f.m.app.fe.fe_pointer, std::optional<Point>(f.at_a));
}

TEST(FePointerMotion, DialogButtonRowsAndTheirSounds) {
  // Style 2, text 10 high: t = 30, H = 90, the first row from 243 to 261.
  EXPECT_EQ(dh::button_row_top(2, 10.0f, 0), 243.0f);
  EXPECT_EQ(dh::button_row_top(2, 10.0f, 1), 264.0f);
  EXPECT_EQ(dh::button_row_top(0, 10.0f, 0), 240.0f - 25.0f + 30.0f);  // H = 51, half 25
  EXPECT_EQ(dh::button_row_top(1, 10.9f, 0), 240.0f - 36.0f + 30.0f);  // t cut to 30, H = 72
  kvq_game::layout::overlays::FeDialog d;
  d.box_kind = 2;
  d.buttons.resize(2);
  struct Step {
    Point p;
    std::uint32_t sounds;
    bool first, second;
  } steps[] = {
      {{280.0f, 243.0f}, 1, true, false},   // the first row's corner
      {{360.0f, 261.0f}, 0, true, false},   // still inside: no sound
      {{361.0f, 243.0f}, 0, false, false},  // just right of it
      {{320.0f, 264.0f}, 1, false, true},   // the second row
      {{320.0f, 243.0f}, 1, true, false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(dh::dialog_hover_sounds(d, s.p, 10.0f), s.sounds) << s.p.first << "," << s.p.second;
    EXPECT_EQ(d.buttons[0].lit, s.first) << s.p.first << "," << s.p.second;
    EXPECT_EQ(d.buttons[1].lit, s.second) << s.p.first << "," << s.p.second;
  }
}

TEST(FePointerMotion, ListDragPositions) {
  struct Case {
    std::uint64_t start;
    float start_y, y;
    std::uint64_t steps;
    float track;
    std::optional<std::int32_t> position;
  } cases[] = {
      {3, 100.0f, 150.0f, 11, 100.0f, 8},        // 50 x 10 / 100 = 5
      {3, 100.0f, 105.0f, 11, 100.0f, 4},        // 0.5 rounds away from zero
      {3, 100.0f, 95.0f, 11, 100.0f, 2},         // -0.5 too
      {3, 100.0f, 150.0f, 1, 100.0f, std::nullopt},   // one step: no drag
      {3, 100.0f, 150.0f, 11, 0.0f, std::nullopt},    // no track
      {3, 100.0f, std::nanf(""), 11, 100.0f, 3},       // not a number: no move
      {0, 0.0f, 3.0e9f, 1000, 1.0f, INT32_MAX},        // held to 32 bits
      {0, 0.0f, -3.0e9f, 1000, 1.0f, INT32_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pt::list_drag_position(c.start, c.start_y, c.y, c.steps, c.track), c.position) << c.y;
}

}  // namespace
}  // namespace fe_pointer_motion_test
