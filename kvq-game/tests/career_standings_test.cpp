#include "kvq_game/career/standings.hpp"

#include <gtest/gtest.h>

namespace career_standings_test {

namespace st = kvq_game::career::standings;
using kvq_game::career::record::EventResult;

EventResult event(std::array<std::uint8_t, 8> points, std::array<std::uint32_t, 8> money,
                  std::array<std::int32_t, 8> times) {
  EventResult e;
  e.points = points;
  e.earned = money;
  e.times = times;
  return e;
}

std::vector<std::uint64_t> drivers(const std::array<st::StandingsEntry, 8>& s) {
  std::vector<std::uint64_t> d;
  for (const auto& e : s) d.push_back(e.driver);
  return d;
}

TEST(CareerStandings, OrderByPointsMoneyThenTimeAndByTime) {
  // Drivers 2 and 5 tie on points, money and time: they keep their order;
  // 3 and 4, and 0 and 1, tie on points and money: the faster goes first.
  const std::vector<EventResult> events = {
      event({1, 2, 8, 3, 4, 8, 6, 7}, {0, 0, 50, 0, 0, 50, 0, 0}, {90, 80, 70, 60, 50, 70, 30, 20}),
      event({2, 1, 6, 4, 3, 6, 7, 8}, {0, 0, 50, 0, 0, 50, 0, 0}, {90, 80, 70, 60, 50, 70, 30, 10}),
  };
  const auto points = st::tournament_standings_order(events, false);
  EXPECT_EQ(drivers(points), (std::vector<std::uint64_t>{7, 2, 5, 6, 4, 3, 1, 0}));
  EXPECT_EQ(points[0], (st::StandingsEntry{7, 15, 0, 30}));
  // By time, the fastest total first, whatever the points.
  EXPECT_EQ(drivers(st::tournament_standings_order(events, true)), (std::vector<std::uint64_t>{7, 6, 4, 3, 2, 5, 1, 0}));
  // Equal times: less money first.
  const std::vector<EventResult> tie = {event({}, {9, 1, 0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5})};
  EXPECT_EQ(drivers(st::tournament_standings_order(tie, true)), (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 1, 0}));
  EXPECT_EQ(drivers(st::tournament_standings_order({}, false)), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

std::vector<std::int32_t> grid(const st::KnockoutSeries& s) {
  std::vector<std::int32_t> g;
  for (const auto v : s.slots) g.push_back(static_cast<std::int32_t>(v));
  return g;
}
std::vector<std::int32_t> results(const st::KnockoutSeries& s) {
  std::vector<std::int32_t> g;
  for (const auto v : s.results) g.push_back(static_cast<std::int32_t>(v));
  return g;
}

TEST(CareerKnockout, StartSetsGridTracksAndDrivers) {
  st::KnockoutSeries s;
  s.in_series.assign(16, true);  // beyond racer 8 left as it was
  const std::uint16_t tracks[] = {4, 5};
  const std::uint16_t ids[] = {70, 71, 72, 73};
  const auto t = st::start_knockout_series(s, 3, tracks, ids);
  EXPECT_EQ(t, (st::KnockoutTracks{4, 5, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.round_index, 0u);
  EXPECT_EQ(s.opponents, 3u);
  EXPECT_TRUE(st::series_running(s));
  EXPECT_EQ(grid(s), (std::vector<std::int32_t>{4, 1, 2, 3, -5, -6, -7, -8, -9}));
  EXPECT_EQ(results(s), std::vector<std::int32_t>(9, -1));
  EXPECT_EQ(std::vector<bool>(s.in_series.begin(), s.in_series.begin() + 9),
            (std::vector<bool>{true, true, true, true, false, false, false, false, false}));
  EXPECT_TRUE(s.in_series[9]);
  EXPECT_EQ(std::vector<std::int16_t>(s.drivers.begin(), s.drivers.begin() + 3), (std::vector<std::int16_t>{70, 71, 72}));
  // One opponent writes one track id; more than eight count as eight.
  EXPECT_EQ(st::start_knockout_series(s, 1, tracks), (st::KnockoutTracks{4, 0, 0, 0, 0, 0, 0, 0}));
  st::start_knockout_series(s, 20, {});
  EXPECT_EQ(s.opponents, 8u);
  EXPECT_EQ(grid(s)[0], 9);
}

TEST(CareerKnockout, ThreeOpponentsOverThreeRaces) {
  st::KnockoutSeries s;
  st::start_knockout_series(s, 3, {});
  // Race 1: four race, places 1-3 go on.
  EXPECT_EQ(st::file_knockout_race(s, std::vector<std::int32_t>{2, 1, 4, 3}, 3), 1u);
  EXPECT_EQ(results(s), (std::vector<std::int32_t>{2, 1, 4, 3, -1, -1, -1, -1, -1}));
  EXPECT_EQ(grid(s), (std::vector<std::int32_t>{2, 1, -3, 3, -5, -6, -7, -8, -9}));
  EXPECT_FALSE(s.in_series[2]);
  // Race 2: the positions go to racers 0, 1, 3 in that order.
  EXPECT_EQ(st::file_knockout_race(s, std::vector<std::int32_t>{1, 3, 2}, 3), 2u);
  EXPECT_FALSE(s.in_series[1]);
  EXPECT_EQ(results(s)[3], 2);
  EXPECT_TRUE(st::series_running(s));
  // Race 3: the winner is left and the series ends.
  EXPECT_EQ(st::file_knockout_race(s, std::vector<std::int32_t>{1, 2}, 3), 3u);
  EXPECT_FALSE(st::series_running(s));
  EXPECT_TRUE(s.in_series[0]);
  EXPECT_FALSE(s.in_series[3]);
}

TEST(CareerKnockout, EndsAtOnceWhenThePlayerIsOut) {
  const struct {
    const char* what;
    std::vector<std::int32_t> positions;
  } cases[] = {
      {"player last", {4, 1, 2, 3}},
      {"empty list", {}},
  };
  for (const auto& c : cases) {
    st::KnockoutSeries s;
    st::start_knockout_series(s, 3, {});
    const auto before = s;
    EXPECT_EQ(st::file_knockout_race(s, c.positions, 3), 0u) << c.what;
    EXPECT_FALSE(st::series_running(s)) << c.what;
    EXPECT_EQ(s.results, before.results) << c.what;  // the others' results unchanged
    EXPECT_EQ(s.in_series, before.in_series) << c.what;
    EXPECT_EQ(grid(s), (std::vector<std::int32_t>{-1, -2, -3, -4, -5, -6, -7, -8, -9})) << c.what;
  }
}

TEST(CareerKnockout, MissingPositionsAre99AndLeave) {
  st::KnockoutSeries s;
  st::start_knockout_series(s, 3, {});
  st::file_knockout_race(s, std::vector<std::int32_t>{1, 2}, 3);
  EXPECT_EQ(results(s), (std::vector<std::int32_t>{1, 2, 99, 99, -1, -1, -1, -1, -1}));
  EXPECT_FALSE(s.in_series[2]);
  EXPECT_FALSE(s.in_series[3]);
  EXPECT_TRUE(st::series_running(s));
}

TEST(CareerKnockout, CountsAndListsFromOutsideStayInRange) {
  // Ten positions and an opponent count of 12: nine positions, racers 0-8.
  st::KnockoutSeries s;
  st::start_knockout_series(s, 8, {});
  const std::vector<std::int32_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(st::file_knockout_race(s, ten, 12), 1u);
  EXPECT_EQ(results(s), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(s.in_series[8]);
  // A negative count hands out nothing, the race still counts.
  st::KnockoutSeries n;
  st::start_knockout_series(n, 2, {});
  EXPECT_EQ(st::file_knockout_race(n, std::vector<std::int32_t>{1, 2, 3}, -1), 1u);
  EXPECT_EQ(results(n), std::vector<std::int32_t>(9, -1));
  // A saved series with short lists.
  st::KnockoutSeries saved;
  saved.opponents = 2;
  saved.active = 1;
  saved.in_series = {true, true};
  EXPECT_EQ(st::file_knockout_race(saved, std::vector<std::int32_t>{1, 2, 3}, 2), 1u);
  EXPECT_EQ(results(saved), (std::vector<std::int32_t>{1, 2, -1, -1, -1, -1, -1, -1, -1}));
}

}  // namespace career_standings_test
