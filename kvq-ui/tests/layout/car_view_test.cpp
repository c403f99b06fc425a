/*
 * Checks how a pointer position over a car view turns into a zone, and how a click on that zone
 * changes the view's state and produces events. The zone depends on the car's turn and on where
 * the pointer is inside the element. The state step then opens or closes a part, or holds a click
 * off for a while, using tick counts kept in the state. car_view_events joins the two for a click,
 * while set_car_view_state moves the roof without one.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/car_view.hpp"

namespace layout_car_view_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using car_view::CarViewEvent;
using records::CarViewState;
using screen::Screen;
using Events = std::vector<CarViewEvent>;

// The 90 by 160 element at the origin gives round borders: the thirds of the width end at 30 and
// 60, and 5/16 of the height is 50.
Screen car_screen(const char* id = "KVQ5.3DCAR") {
  return screen::make_screen(
      lc::parse_lc_layout(lt::lay_script(std::vector<lt::LayElement>{{id, {{"pos", "0,0"}, {"size", "90,160"}}}})),
      nullptr, nullptr);
}

// The turn and the pointer are read from the screen, so they are stored there first and stay set
// after the call.
std::optional<std::uint8_t> zone_at(Screen& s, float turn, float x, float y) {
  s.car_turn = turn;
  s.pointer = std::pair{x, y};
  return car_view::car_view_zone(s, 0);
}

TEST(CarView, Zones) {
  Screen s = car_screen();
  struct Case {
    float turn, x, y;
    std::optional<std::uint8_t> zone;
  };
  // At turn 0.25 the left, middle and right thirds give 4, 2 and 3; at -0.25 they give 3, 1 and 4.
  // The right edge is outside: x 89 hits and x 90 does not.
  const Case cases[] = {
      {0.5f, 1, 100, 3},     {0.5f, 89, 159, 3},    // every point
      {0.25f, 10, 100, 4},   {0.25f, 45, 100, 2},   {0.25f, 80, 100, 3},
      {-0.25f, 10, 100, 3},  {-0.25f, 45, 100, 1},  {-0.25f, 80, 100, 4},
      {0.25f, 30, 100, 2},   {0.25f, 60, 100, 2},   // the third's boundaries are the middle's
      {0.0f, 45, 100, 4},    {1.95f, 45, 100, 4},
      {0.5f, 90, 100, std::nullopt}, {0.5f, -1, 100, std::nullopt},
      {0.5f, 45, 10, 3},     // the top zone only for views that offer it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_at(s, c.turn, c.x, c.y), c.zone) << c.turn << " " << c.x << "," << c.y;
  }
  s.roof_car_views.insert(0);
  EXPECT_EQ(zone_at(s, 0.5f, 45, 50), 0);  // ey + eh * 5/16 is still the top
  EXPECT_EQ(zone_at(s, 0.5f, 45, 50.5f), 3);
  s.pointer.reset();
  EXPECT_EQ(car_view::car_view_zone(s, 0), std::nullopt);
}

TEST(CarView, StateStep) {
  struct Case {
    const char* what;
    CarViewState state;
    std::uint8_t zone;
    std::uint32_t now;
    Events events;
    std::uint32_t result;
  };
  // A part value of 255 means fully open, so the next click closes the part. The roof is part 0,
  // and zones 3 and 4 work on the parts with those same numbers.
  CarViewState roof_open;
  roof_open.part_values[0] = 255;
  CarViewState end_open;
  end_open.part_values[3] = 255;
  CarViewState moving;
  moving.part_animating[4] = 1;
  // Ticks count from 100 here. At 120 the side still answers, at 165 the click is held off and the
  // lock is set. A set lock holds at 164, 64 ticks on, and is released at 165.
  CarViewState latched;
  latched.side_flags[0] = 1;
  latched.last_action_tick = 100;
  CarViewState locked = latched;
  locked.lock = 1;
  // In an event pair, kind 0 carries a sound number, and kinds 1 to 3 name a part with 1 for
  // opening and 0 for closing. Closing an end makes no sound event, unlike closing the roof.
  const Case cases[] = {
      {"the roof opens", {}, 0, 5, {{3, 1}, {0, 13}}, 0},
      {"the roof closes", roof_open, 0, 5, {{3, 0}, {0, 13}}, 0},
      {"an end opens", {}, 3, 5, {{1, 1}, {0, 50}}, 0},
      {"an end closes", end_open, 3, 5, {{1, 0}}, 0},
      {"the other end opens", {}, 4, 5, {{2, 1}, {0, 52}}, 0},
      {"a moving part ignores the click", moving, 4, 5, {}, 0},
      {"a side opens", {}, 1, 5, {{0, 48}}, 0},
      {"a latched side soon after", latched, 1, 120, {{0, 48}}, 0},
      {"a latched side later is held off", latched, 1, 165, {}, 1},
      {"locked, too soon", locked, 2, 164, {}, 1},
      {"locked, later clears the lock", locked, 1, 165, {}, 0},
      {"no such zone", {}, 5, 5, {}, 0},
  };
  for (const Case& c : cases) {
    // The step changes the state, so each case works on a copy; several of them share the same
    // starting state.
    CarViewState s = c.state;
    Events events;
    EXPECT_EQ(car_view::car_view_state_step(s, c.zone, c.now, s.lock, events) & 0xFF, c.result) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
  }
  CarViewState s = latched;
  Events events;
  car_view::car_view_state_step(s, 1, 165, s.lock, events);
  EXPECT_EQ(s.lock, 1);
  EXPECT_EQ(s.last_action_tick, 165u);
  // The held-off click moved the last tick to 165, so the wait starts again there. At 230, 65
  // ticks later, the click clears the lock and the side flag but opens nothing.
  car_view::car_view_state_step(s, 1, 230, s.lock, events);
  EXPECT_EQ(s.lock, 0);
  EXPECT_EQ(s.side_flags[0], 0);
  EXPECT_TRUE(events.empty());

  CarViewState roof;
  car_view::car_view_state_step(roof, 0, 9, roof.lock, events);
  EXPECT_EQ(roof.roof, 1);
  EXPECT_EQ(roof.part_animating[0], 1);
  EXPECT_EQ(roof.part_start_ticks[0], 9u);
  EXPECT_EQ(roof.part_directions[0], 1);
}

TEST(CarView, ClicksAndTheRoof) {
  // The class id is matched without case but in full: this spelling works, while KVQ5.3DCARS below
  // gets no events and no stored state.
  Screen s = car_screen("kvq5.3dCar");
  s.pointer = std::pair{45.0f, 100.0f};
  s.car_turn = 0.5f;
  EXPECT_EQ(car_view::car_view_events(s, 0), (Events{{1, 1}, {0, 50}}));
  EXPECT_EQ(car_view::car_view_events(s, 1), Events{});
  Screen longer = car_screen("KVQ5.3DCARS");
  longer.pointer = s.pointer;
  EXPECT_EQ(car_view::car_view_events(longer, 0), Events{});
  EXPECT_TRUE(longer.car_views.empty());

  // Set in place first, then animated with sound 13, then unchanged.
  Screen r = car_screen();
  EXPECT_EQ(car_view::set_car_view_state(r, 0, true), Events{});
  EXPECT_EQ(r.car_views.at(0).part_values[0], 255u);
  // A click on the roof would also send {3, 0}; setting the state sends the sound alone.
  EXPECT_EQ(car_view::set_car_view_state(r, 0, false), (Events{{0, 13}}));
  EXPECT_EQ(r.car_views.at(0).part_directions[0], -1);
  EXPECT_EQ(car_view::set_car_view_state(r, 0, false), Events{});
}

}  // namespace

}  // namespace layout_car_view_test
