/*
 * Checks how the option records received for network seats become opponents' cars, from reading a
 * single option to reserving the seats. Records are matched to opponents by position, and each
 * opponent starts as the same recognisable local entry, so a kept value is easy to tell from a
 * replaced one. network_items reads the same kind of map separately, for the values that a car
 * gets later, such as colours, parts and set-up. The remaining tests cover seat names and
 * reservation, both with a live session and with a replay's seat table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/launch_script.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "launch_session_fake.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"
#include "open_driftmoor/app/state.hpp"

namespace net_seats_test {
namespace {

namespace ns = open_driftmoor::app::race_stages::net_seats;
namespace nl = open_driftmoor::app::net::launch;
using kvq_formats::career::CarDbEntry;
using kvq_testkit::launch::SeatMapBuilder;
using open_driftmoor::app::race_start::settings::OpponentEntry;
using open_driftmoor::app::state::AppState;
using Rgb = std::array<std::uint8_t, 3>;

// Every car gets the same text_277, so after a run any value other than own.ais must have come
// from the record's option 319.
CarDbEntry seat_car(std::uint16_t id, std::string model, std::string sim, std::vector<std::uint16_t> stock = {}) {
  CarDbEntry e;
  e.car_id = id;
  e.name = "car " + std::to_string(id);
  e.model_code = std::move(model);
  e.variant_key = std::move(sim);
  e.text_277 = "own.ais";
  e.stock_parts = std::move(stock);
  return e;
}

// Body styles the catalogue does not carry, by car id.
ns::BodyStyleOf styles() {
  // Only the twins, cars 2 and 3, have a style; the other cars answer nullopt.
  return [](const CarDbEntry& e) -> std::optional<std::int16_t> {
    if (e.car_id == 2) return 1;
    if (e.car_id == 3) return 2;
    return std::nullopt;
  };
}

// Cars 2 and 3 are twins whose model codes and variant keys differ only in case, so a match must
// ignore case and then needs the body style or the catalogue order to choose. Only car 2 has stock
// parts, which the step-eight test compares with the received list.
const std::vector<CarDbEntry> kCatalogue{seat_car(1, "moorvan", "other"), seat_car(2, "MoorCab", "cab_a", {5, 6}),
                                         seat_car(3, "moorcab", "CAB_A"), seat_car(4, "tram", "tram")};

// Car id 99 is not in the catalogue, so finding it after a run means that the seat kept its own
// car. The package is set so that a test can see it being dropped.
OpponentEntry own_entry() {
  OpponentEntry e;
  e.car = seat_car(99, "own", "own");
  e.driver_name = "Local";
  e.main_colour = {7, 7, 7};
  e.package = 3;
  return e;
}

// records has one pointer per opponent: the map that was applied, or null where the seat kept its
// car. The pointers lead into the caller's maps, so a call that passes a temporary vector may read
// only entries afterwards.
struct SeatRun {
  std::vector<OpponentEntry> entries;
  std::vector<const ns::SeatMap*> records;
};

// names and grids may be shorter than the number of opponents; a seat past their end simply has no
// name or slot.
SeatRun run_seats(const std::vector<ns::SeatMap>& maps, std::size_t opponents, std::vector<std::string> names = {},
                  std::vector<std::array<std::uint8_t, 8>> grids = {}) {
  SeatRun r;
  r.entries.assign(opponents, own_entry());
  r.records = ns::apply_seat_records(r.entries, {maps, names, grids, kCatalogue, styles()});
  return r;
}

// Seats that sent no record at all still race from their slots; a slot entry
// of none leaves the opponent's own.
TEST(NetSeats, SeatsWithoutARecordTakeTheirGridSlots) {
  const std::vector<ns::SeatMap> maps{SeatMapBuilder().text(318, "x").build()};  // no file name
  // One map for three seats: seat 0 has a record without a car, so its slot 4 is not applied,
  // while seats 1 and 2 have no record and do take their entries.
  const auto run = run_seats(maps, 3, {}, {nl::seat_grid_entry(4), nl::seat_grid_entry(1), nl::seat_grid_entry(std::nullopt)});
  EXPECT_EQ(run.entries[0].grid_slot, std::nullopt);  // its record named no car: kept
  EXPECT_EQ(run.entries[1].grid_slot, std::optional<std::uint32_t>(1));
  EXPECT_EQ(run.entries[2].grid_slot, std::nullopt);
  // Slot 0 is a real slot and must not be mistaken for no slot.
  EXPECT_EQ(run_seats({}, 1, {}, {nl::seat_grid_entry(0)}).entries[0].grid_slot, std::optional<std::uint32_t>(0));
}

TEST(NetSeats, ValueFormsOfASeatRecord) {
  const auto map = SeatMapBuilder()
                       .text(316, "Pl\xE9te")  // Windows-1252 e-acute
                       .colour(549, 0x12, 0x34, 0x56)
                       .fixed(559, 1.5)
                       .real(593, 2.25f)
                       .list(331, {7, 0, 0x10009})
                       .build();
  EXPECT_EQ(ns::option_text(map, 316), std::optional<std::string>("Pl\u00e9te"));
  EXPECT_EQ(ns::option_text(map, 317), std::nullopt);
  EXPECT_EQ(ns::option_colour(map, 549), (std::optional<Rgb>(Rgb{0x12, 0x34, 0x56})));
  // Fixed-point values have 16 fraction bits, so 1.5 is 1.5 * 65536 = 0x18000. option_number
  // returns these raw bits without converting them.
  EXPECT_EQ(ns::option_number(map, 559), std::optional<std::uint32_t>(0x18000));
  EXPECT_EQ(ns::option_float(map, 593), std::optional<float>(2.25f));
  // The reader keeps the zero and the full 32-bit word; dropping zeros and cutting to 16 bits are
  // left to network_items. An absent list reads as empty, where an absent text reads as nullopt.
  EXPECT_EQ(ns::option_list(map, 331), (std::vector<std::uint32_t>{7, 0, 0x10009}));
  EXPECT_TRUE(ns::option_list(map, 329).empty());
}

// The passes go from strict to loose: file, sim and style, then file and sim, then file alone. A
// looser pass counts only when the stricter ones found nothing, and no pass goes without the file
// name, so "bus" ends with null.
TEST(NetSeats, CatalogueMatchPasses) {
  struct Case {
    const char* file;
    const char* sim;
    std::optional<std::uint16_t> style;
    std::optional<std::uint16_t> car;
  };
  const Case cases[] = {
      {"MOORCAB", "cab_a", 2, 3},           // (a) the body style tells the twins apart
      {"moorcab", "cab_a", std::nullopt, 2},  // (b) without it the first
      {"moorcab", "cab_a", 9, 2},           // (a) finds none, (b) the first
      {"moorcab", "nosuch", std::nullopt, 2}, // (c) the first of the file name
      {"moorvan", "", std::nullopt, 1},
      {"bus", "bus", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const CarDbEntry* hit = ns::match_seat_car(kCatalogue, c.file, c.sim, c.style, styles());
    SCOPED_TRACE(c.file);
    // Stops the test on a disagreement, so the *c.car below is not reached with an empty optional.
    ASSERT_EQ(hit != nullptr, c.car.has_value());
    if (hit != nullptr) {
      EXPECT_EQ(hit->car_id, *c.car);
    }
  }
}

TEST(NetSeats, SeatRecordsReplaceTheirOpponentsCarsAndValues) {
  kvq_testkit::LogCapture log;
  const std::vector<ns::SeatMap> maps{
      SeatMapBuilder().text(317, "moorcab").text(318, "Cab_A").number(586, 2).text(319, "their.ais")
          .colour(549, 1, 2, 3).text(316, "PLATE").number(589, 44).build(),
      SeatMapBuilder().text(317, "moorvan").build(),  // no plate: the seat's name
      SeatMapBuilder().text(318, "x").build(),        // no file name
      SeatMapBuilder().text(317, "tram").build(),     // past the opponents: not looked at
  };
  const auto run = run_seats(maps, 3, {"Ann\x80", "Bo"},
                             {nl::seat_grid_entry(5), nl::seat_grid_entry(std::nullopt)});
  ASSERT_EQ(run.records.size(), 3u);
  EXPECT_EQ(run.records[0], &maps[0]);
  EXPECT_EQ(run.records[1], &maps[1]);
  EXPECT_EQ(run.records[2], nullptr);
  const auto& a = run.entries[0];
  // Both names fit cars 2 and 3, and style 2 from option 586 picks car 3; without it the first
  // twin, car 2, would win.
  EXPECT_EQ(a.car.car_id, 3);
  EXPECT_EQ(a.car.variant_key, "Cab_A");  // as received
  EXPECT_EQ(a.car.text_277, "their.ais");
  EXPECT_EQ(a.main_colour, (Rgb{1, 2, 3}));
  // The local package 3 goes with the replaced car, as the record sent none.
  EXPECT_FALSE(a.package.has_value());
  // Option 316 wins over the seat's name "Ann\x80"; seat 1 sends no 316 and falls back to "Bo".
  EXPECT_EQ(a.driver_name, "PLATE");
  EXPECT_EQ(a.grid_slot, std::optional<std::uint32_t>(5));
  EXPECT_EQ(a.extra, 44);
  const auto& b = run.entries[1];
  EXPECT_EQ(b.car.car_id, 1);
  EXPECT_EQ(b.driver_name, "Bo");
  EXPECT_EQ(b.main_colour, (Rgb{7, 7, 7}));  // no colour option: kept
  EXPECT_EQ(b.car.variant_key, "other");     // an empty 318 keeps the catalogue's
  EXPECT_EQ(run.entries[2].car.car_id, 99);  // keeps its own car
  EXPECT_EQ(log.count({"sent no car record", "seat=2"}), 1u);
  // The log counts grid slots from one: slot 5 is written as 6, and a seat without a slot as a
  // dash.
  EXPECT_EQ(log.count({"network opponent's car (0x4EEDA0", "seat=0", "plate=\"PLATE\"", "grid=\"6\""}), 1u);
  EXPECT_EQ(log.count({"network opponent's car (0x4EEDA0", "seat=1", "grid=\"-\""}), 1u);
  EXPECT_EQ(log.count("seat=3"), 0u);
}

TEST(NetSeats, UnusableNamesKeepTheSeatsOwnCar) {
  kvq_testkit::LogCapture log;
  // A path in 318 or 319 turns down the whole record even though moorcab is in the catalogue. A
  // merely unknown 318 would still match by file name, as "nosuch" does in the pass test.
  const std::vector<ns::SeatMap> maps{
      SeatMapBuilder().text(317, "moorcab").text(318, "../../etc/passwd").build(),  // a refused 318
      SeatMapBuilder().text(317, "moorcab").text(319, "/abs.ais").build(),
      SeatMapBuilder().text(317, "bus").build(),
      SeatMapBuilder().text(317, "").build(),
  };
  const auto run = run_seats(maps, 4);
  for (std::size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(run.records[s], nullptr) << s;
    EXPECT_EQ(run.entries[s].car.car_id, 99) << s;
    EXPECT_EQ(run.entries[s].driver_name, "Local") << s;
  }
  // Both refused moorcab records are logged as a car that is not installed, whereas an empty 317
  // counts as no car record and gets the other message.
  EXPECT_EQ(log.count({"not in this install: the seat keeps its own", "file=\"moorcab\""}), 2u);
  EXPECT_EQ(log.count({"not in this install: the seat keeps its own", "file=\"bus\""}), 1u);
  EXPECT_EQ(log.count({"sent no car record", "seat=3"}), 1u);
}

TEST(NetSeats, NetworkReplayWithoutNamesGivesAnEmptyPlate) {
  AppState app;
  // A seat table is enough for seats_apply to answer true; no launch session is needed.
  app.race.seat_table = open_driftmoor::app::race_start::race_state::SeatTable{{3}, 0};
  EXPECT_TRUE(ns::seats_apply(app));
  const auto names = ns::seat_names(app);
  EXPECT_TRUE(names.empty());
  const auto run = run_seats({SeatMapBuilder().text(317, "tram").build()}, 1, names);
  // With neither a 316 nor a seat name the driver name becomes empty; the local entry's "Local"
  // must not stay on a replaced car.
  EXPECT_EQ(run.entries[0].driver_name, "");
}

TEST(NetSeats, LiveSeatNamesSkipTheOwnSeatAndDecodeWindows1252) {
  AppState app;
  // Neither a session nor a seat table is present yet, so there are no seats to fill.
  EXPECT_FALSE(ns::seats_apply(app));
  kvq_testkit::FakeClock clock;
  kvq_testkit::launch::LaunchScript script;
  script.own_seat = 1;
  script.players = {{{'Z', 0x9A}, 0}, {{'M', 'e'}, 1}, {{'Q'}, 2}};
  app.launch_session = std::make_unique<open_driftmoor::testing::ScriptedLaunchSession>(script, clock);
  EXPECT_TRUE(ns::seats_apply(app));
  // Leaving out the own seat closes the gap: the player in seat 2 lands at index 1, so the list is
  // indexed by opponent and not by session seat.
  EXPECT_EQ(ns::seat_names(app), (std::vector<std::string>{"Z\u0161", "Q"}));
}

TEST(NetSeats, StepEightItemsFromTheRecord) {
  const CarDbEntry& stocked = kCatalogue[1];  // stock parts 5, 6
  {
    // Absent options: the local rules.
    const auto it = ns::network_items(SeatMapBuilder().text(317, "moorcab").build(), stocked);
    EXPECT_FALSE(it.tiny);
    EXPECT_FALSE(it.colours.has_value());
    EXPECT_FALSE(it.driver_number.has_value());
    EXPECT_FALSE(it.parts.has_value());
    EXPECT_FALSE(it.automatic.has_value());
    EXPECT_FALSE(it.setup.has_value());
    EXPECT_FALSE(it.tcs);
    // The two gearbox values differ on purpose: automatic stays empty to say that 545 was not
    // sent, while vehicle_automatic already holds the default, true.
    EXPECT_TRUE(it.vehicle_automatic);
    EXPECT_FALSE(it.model_values.has_value());
    EXPECT_EQ(it.roof, 0u);
  }
  {
    // Several values here are present but unusable and must end like absent ones. 300 does not fit
    // a byte, one NaN among 593 to 596 discards all four model values, and 559 alone does not make
    // a set-up. In 331 the zero is skipped, which leaves 5, 6, the stock parts, so no parts are
    // reported.
    const auto map = SeatMapBuilder()
                         .list(329, {0x010203, 0x040506, 0x070809})  // three words: the local look
                         .list(331, {5, 0, 6})                       // the stock parts
                         .number(573, 300)                           // past a byte: the local rule
                         .number(545, 0)
                         .number(571, 1)
                         .number(591, 1)
                         .real(593, std::numeric_limits<float>::quiet_NaN())
                         .real(594, 1.0f)
                         .number(595, 2)
                         .number(596, 3)
                         .fixed(559, 60.0)  // one set-up option alone
                         .build();
    const auto it = ns::network_items(map, stocked);
    EXPECT_FALSE(it.colours.has_value());
    EXPECT_FALSE(it.parts.has_value());
    EXPECT_FALSE(it.driver_number.has_value());
    EXPECT_EQ(it.automatic, std::optional<bool>(false));
    EXPECT_FALSE(it.vehicle_automatic);
    EXPECT_TRUE(it.tcs);
    EXPECT_TRUE(it.tiny);
    EXPECT_FALSE(it.model_values.has_value());
    EXPECT_FALSE(it.setup.has_value());
  }
  {
    // Here the lists and groups are complete. Each colour word splits into its three low bytes, so
    // 0x0A0B0C gives 10, 11, 12, and part 0x10005 is cut to its low 16 bits, 5.
    const auto map = SeatMapBuilder()
                         .list(329, {0x010203, 0x040506, 0x070809, 0x0A0B0C})
                         .number(590, 4)
                         .list(331, {6, 0x10005})
                         .number(573, 200)
                         .number(545, 1)
                         .number(587, 2)
                         .real(593, 0.5f)
                         .real(594, 1.5f)
                         .number(595, 7)
                         .number(596, 0xFFFFFFFFu)
                         .full_setup(30.0)
                         .fixed(559, 55.5)
                         .build();
    const auto it = ns::network_items(map, stocked);
    ASSERT_TRUE(it.colours.has_value());
    EXPECT_EQ((*it.colours)[0], (Rgb{1, 2, 3}));
    EXPECT_EQ((*it.colours)[3], (Rgb{10, 11, 12}));
    EXPECT_EQ(it.package, 4u);
    EXPECT_EQ(it.parts, (std::optional<std::vector<std::uint16_t>>({6, 5})));  // other order: not the stock
    EXPECT_EQ(it.driver_number, std::optional<std::uint8_t>(200));
    EXPECT_EQ(it.automatic, std::optional<bool>(true));
    EXPECT_EQ(it.roof, 2u);
    ASSERT_TRUE(it.setup.has_value());
    // full_setup first gives the options 30 and the later 559 overrides one of them, which ties
    // 559 to frontdownforce while finalratio stays at 30.
    EXPECT_EQ(it.setup->frontdownforce, 55.5f);
    EXPECT_EQ(it.setup->finalratio, 30.0f);
    ASSERT_TRUE(it.model_values.has_value());
    EXPECT_EQ(it.model_values->f[1], 1.5f);
    // The unsigned word 0xFFFFFFFF is taken as a signed number, -1.
    EXPECT_EQ(it.model_values->i[1], -1);
    // A round trip: what set_model_values writes must be what the catalogue's own reader returns,
    // so the two have to agree on the fields.
    CarDbEntry copy = stocked;
    ns::set_model_values(copy, *it.model_values);
    EXPECT_EQ(open_driftmoor::app::catalogue::model_values(copy), *it.model_values);
    kvq_testkit::LogCapture log;
    ns::log_network_setup(1, map, it);
    EXPECT_EQ(log.count({"carries its owner's carinfo", "seat=1", "parts=2", "abs=None", "setup=Some(\"[55.50, 30.00"}),
              1u);
  }
}

TEST(NetSeats, SeatReservationLiveAndReplay) {
  for (const bool live : {true, false}) {
    AppState app;
    kvq_testkit::FakeClock clock;
    // Does not own the session; it stays null in the replay pass and is read only in the live
    // branch.
    open_driftmoor::testing::ScriptedLaunchSession* session = nullptr;
    if (live) {
      kvq_testkit::launch::LaunchScript script;
      script.remote_seats = {{0, 1}, {2, 3}};  // racer 1 is no player's
      auto s = std::make_unique<open_driftmoor::testing::ScriptedLaunchSession>(script, clock);
      session = s.get();
      app.launch_session = std::move(s);
    } else {
      // The entry -1 leaves the first car without a seat, so it stays with the AI; the other two
      // are fed from the stream.
      app.race.seat_table = open_driftmoor::app::race_start::race_state::SeatTable{{-1, 2, 4}, 0};
    }
    app.race.opponent_cars.resize(3);
    // Every flag starts switched on and every car has an AI, so a cleared value below is the work
    // of reserve_seats.
    for (auto& c : app.race.opponent_cars) {
      c.vehicle.traction_control = true;
      c.vehicle.ai_driven = true;
      c.ai_kind = 2;
      c.ai.emplace();
    }
    kvq_testkit::LogCapture log;
    ns::reserve_seats(app);
    const auto& cars = app.race.opponent_cars;
    if (live) {
      // All three cars are reserved in ascending order, racer 1 included, although no player
      // drives it.
      EXPECT_EQ(session->seat_order, (std::vector<std::uint64_t>{0, 1, 2}));
      EXPECT_EQ(session->bookkeeping_clears, 1u);
      for (const auto& c : cars) EXPECT_FALSE(c.vehicle.ai_driven || c.vehicle.traction_control);
      // Live, the AI kind is left alone even though the car no longer drives itself.
      EXPECT_EQ(cars[0].ai_kind, 2);
      // The players' cars, listed now that the stages built them.
      EXPECT_EQ(app.race.remote_seats, (std::vector<std::uint64_t>{0, 2}));
      EXPECT_EQ(log.count({"network seats reserved", "seats=3", "host=true"}), 1u);
    } else {
      EXPECT_TRUE(cars[0].vehicle.ai_driven);
      EXPECT_FALSE(cars[1].vehicle.ai_driven || cars[2].vehicle.traction_control);
      // In a replay every car is set to kind 1 and loses its AI state, even the first, whose
      // ai_driven flag stays on.
      for (const auto& c : cars) EXPECT_TRUE(c.ai_kind == 1 && !c.ai.has_value());
      EXPECT_EQ(log.count({"fed from the stream", "seats=3"}), 1u);
    }
  }
}

}  // namespace
}  // namespace net_seats_test
