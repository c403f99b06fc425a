// Where the pad focus goes: the nearest target in a direction, button
// groups, list entries and their edges, and the reading order.

#include <gtest/gtest.h>

#include "kvq_ui/layout/pad.hpp"

namespace pad_focus_test {

using namespace kvq_game::layout::pad;

PadTarget at(std::uint64_t element, float x, float y, PadRole role = PadRole::Button, std::uint64_t row = 0,
             float w = 10.0f, float h = 10.0f) {
  PadTarget t;
  t.index = element;
  t.rect = {x, y, w, h};
  t.centre = {x + w / 2, y + h / 2};
  t.role = role;
  t.row = row;
  return t;
}

std::optional<std::uint64_t> focused(const PadMove& m) {
  if (const auto* f = std::get_if<PadFocusTo>(&m)) return f->target.index;
  return std::nullopt;
}

TEST(PadFocus, NearestInDirectionTable) {
  // A column of three and one to the right of the middle.
  const std::vector<PadTarget> t{at(1, 100, 100), at(2, 100, 200), at(3, 100, 300), at(4, 300, 200)};
  struct Case {
    std::size_t from;
    PadDirection d;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {1, PadDirection::Up, 0},    {1, PadDirection::Down, 2},  {1, PadDirection::Right, 3},
      {3, PadDirection::Left, 1},  // straight left beats the diagonal ones
      {2, PadDirection::Down, 0},  // the bottom wraps to the top of its column
      {0, PadDirection::Up, 2},    {9, PadDirection::Up, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nearest_target_in_direction(t, c.from, c.d), c.want) << c.from << " " << static_cast<int>(c.d);
}

TEST(PadFocus, OneUnitAheadDoesNotCompeteAndTiesGoFirst) {
  // Centre exactly 1 unit right: passed over for the one further on.
  const std::vector<PadTarget> t{at(1, 100, 100), at(2, 101, 100), at(3, 150, 100)};
  EXPECT_EQ(nearest_target_in_direction(t, 0, PadDirection::Right), std::optional<std::size_t>(2));
  // Two at the same score: the first listed.
  const std::vector<PadTarget> tie{at(1, 100, 100), at(2, 150, 80), at(3, 150, 120)};
  EXPECT_EQ(nearest_target_in_direction(tie, 0, PadDirection::Right), std::optional<std::size_t>(1));
  // Only the origin itself: no result, and the move stays.
  const std::vector<PadTarget> one{at(1, 100, 100)};
  EXPECT_EQ(nearest_target_in_direction(one, 0, PadDirection::Down), std::nullopt);
  for (const auto d : {PadDirection::Up, PadDirection::Down, PadDirection::Left, PadDirection::Right})
    EXPECT_EQ(pad_focus_move(one, 0, {}, d), PadMove{PadStay{}});
}

TEST(PadFocus, NearestFromCandidates) {
  const PadTarget from = at(1, 100, 100);
  const std::vector<PadTarget> c{at(5, 100, 300), at(6, 100, 150)};
  EXPECT_EQ(focused(nearest_target_from(from, c, PadDirection::Down)), std::optional<std::uint64_t>(6));
  EXPECT_EQ(nearest_target_from(from, {}, PadDirection::Down), PadMove{PadNowhere{}});
}

TEST(PadFocus, TabStripInARow) {
  // Three tabs in a row above a button; groups in strip order.
  const std::vector<PadTarget> t{at(10, 100, 50, PadRole::Tab), at(11, 200, 50, PadRole::Tab),
                                 at(12, 300, 55, PadRole::Tab), at(20, 200, 200)};
  const std::vector<ButtonGroup> groups{{10, 11, 12}};
  EXPECT_EQ(focused(pad_focus_move(t, 0, groups, PadDirection::Right)), std::optional<std::uint64_t>(11));
  EXPECT_EQ(focused(pad_focus_move(t, 1, groups, PadDirection::Left)), std::optional<std::uint64_t>(10));
  // At the ends and up or down the nearest widget outside the group takes over.
  EXPECT_EQ(focused(pad_focus_move(t, 2, groups, PadDirection::Right)), std::optional<std::uint64_t>(20));
  EXPECT_EQ(focused(pad_focus_move(t, 1, groups, PadDirection::Down)), std::optional<std::uint64_t>(20));
  // A column strip walks up and down instead.
  const std::vector<PadTarget> col{at(10, 50, 100, PadRole::Tab), at(11, 50, 150, PadRole::Tab), at(20, 300, 100)};
  const std::vector<ButtonGroup> cg{{10, 11}};
  EXPECT_EQ(focused(pad_focus_move(col, 0, cg, PadDirection::Down)), std::optional<std::uint64_t>(11));
  EXPECT_EQ(focused(pad_focus_move(col, 0, cg, PadDirection::Right)), std::optional<std::uint64_t>(20));
  // Only the group: stay.
  const std::vector<PadTarget> alone{at(10, 100, 50, PadRole::Tab), at(11, 200, 50, PadRole::Tab)};
  EXPECT_EQ(pad_focus_move(alone, 1, std::vector<ButtonGroup>{{10, 11}}, PadDirection::Right), PadMove{PadStay{}});
}

TEST(PadFocus, ListEntriesAndEdges) {
  // A list (element 7) of rows 3..5 listed out of order, and a button right of it.
  std::vector<PadTarget> t{at(7, 100, 120, PadRole::ListRow, 4), at(7, 100, 100, PadRole::ListRow, 3),
                           at(7, 100, 140, PadRole::ListRow, 5), at(9, 300, 120)};
  EXPECT_EQ(std::get<PadFocusTo>(pad_focus_move(t, 1, {}, PadDirection::Down)).target.row, 4u);
  EXPECT_EQ(std::get<PadFocusTo>(pad_focus_move(t, 0, {}, PadDirection::Up)).target.row, 3u);
  EXPECT_EQ(pad_focus_move(t, 2, {}, PadDirection::Down), (PadMove{PadListEdge{3, 5, 1}}));
  EXPECT_EQ(pad_focus_move(t, 1, {}, PadDirection::Up), (PadMove{PadListEdge{3, 5, -1}}));
  // Sideways: a role-4 list leads out, a drop-down's rows stay.
  EXPECT_EQ(focused(pad_focus_move(t, 0, {}, PadDirection::Right)), std::optional<std::uint64_t>(9));
  for (auto& x : t)
    if (x.index == 7) x.role = PadRole::DropDownRow;
  EXPECT_EQ(pad_focus_move(t, 0, {}, PadDirection::Left), PadMove{PadStay{}});
}

TEST(PadFocus, AfterScroll) {
  const std::vector<PadTarget> entries{at(7, 100, 100, PadRole::ListRow, 8), at(7, 100, 120, PadRole::ListRow, 9)};
  std::vector<PadTarget> all = entries;
  all.push_back(at(9, 100, 300));
  const PadTarget cur = entries[1];
  EXPECT_EQ(std::get<PadFocusTo>(pad_focus_after_scroll(all, cur, PadDirection::Down, true, entries)).target.row, 9u);
  EXPECT_EQ(std::get<PadFocusTo>(pad_focus_after_scroll(all, cur, PadDirection::Up, true, entries)).target.row, 8u);
  EXPECT_EQ(pad_focus_after_scroll(all, cur, PadDirection::Down, true, {}), PadMove{PadNowhere{}});
  // Not scrolled: a role-4 list leaves for the nearest other widget; role 3 goes nowhere.
  EXPECT_EQ(focused(pad_focus_after_scroll(all, cur, PadDirection::Down, false, entries)),
            std::optional<std::uint64_t>(9));
  PadTarget drop = cur;
  drop.role = PadRole::DropDownRow;
  EXPECT_EQ(pad_focus_after_scroll(all, drop, PadDirection::Down, false, entries), PadMove{PadNowhere{}});
}

TEST(PadFocus, ReadingOrder) {
  const std::vector<PadTarget> t{at(1, 300, 100), at(2, 100, 100), at(3, 50, 200), at(4, 100, 100)};
  EXPECT_EQ(first_target_in_reading_order(t), std::optional<std::size_t>(1));  // stable: the first of equals
  EXPECT_EQ(first_target_in_reading_order({}), std::nullopt);
}

}  // namespace pad_focus_test
